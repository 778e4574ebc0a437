// The input method: one delegate at a time takes the text the view's keyboard produces (the
// view's injected IME input, headless) and the keyboard's notices.
#pragma once
#include "engine/base/Types.h"
#include <cstddef>
#include <string>

namespace cc {

// The editing keys a desktop keyboard sends besides text, the return key and backspace
// (which arrive as "\n" and as deleteBackward).
enum class IMEEditingKey { Left = 0, Right, Home, End, Delete, Escape };

// Where the keyboard was and is going to be, and how long it takes.
struct IMEKeyboardNotificationInfo {
    Rect begin;
    Rect end;
    float duration = 0;
};

// A receiver of input-method text. A delegate that goes away detaches itself.
class IMEDelegate {
public:
    virtual ~IMEDelegate();
    // Asks to become (or stop being) the one receiver (the previous one is detached); false
    // when refused.
    virtual bool attachWithIME();
    virtual bool detachWithIME();
    bool isAttachedWithIME() const;

    virtual bool canAttachWithIME() { return true; }
    virtual void didAttachWithIME() {}
    virtual bool canDetachWithIME() { return true; }
    virtual void didDetachWithIME() {}
    // Typed text arrives as one UTF-8 piece; by default it goes on as a string.
    virtual void insertText(const char* text, size_t length) { insertText(std::string(text, length)); }
    virtual void insertText(const std::string& text) {}
    virtual void deleteBackward() {}
    // Cursor keys, the delete key and escape; ignored by default.
    virtual void editingKey(IMEEditingKey key) {}
    virtual const std::string& getContentText();
    virtual void keyboardWillShow(IMEKeyboardNotificationInfo& info) {}
    virtual void keyboardDidShow(IMEKeyboardNotificationInfo& info) {}
    virtual void keyboardWillHide(IMEKeyboardNotificationInfo& info) {}
    virtual void keyboardDidHide(IMEKeyboardNotificationInfo& info) {}
};

class IMEDispatcher {
public:
    static IMEDispatcher* sharedDispatcher();
    // The attached delegate takes the text (or the delete), on the main thread; nothing
    // happens without one.
    void dispatchInsertText(const char* text, size_t length);
    void dispatchInsertText(const std::string& text) { dispatchInsertText(text.data(), text.size()); }
    void dispatchDeleteBackward();
    void dispatchEditingKey(IMEEditingKey key);
    // Attaching detaches the previous delegate first; each step asks the delegate. The view's
    // keyboard opens while a delegate is attached.
    bool attachDelegateWithIME(IMEDelegate* delegate);
    bool detachDelegateWithIME(IMEDelegate* delegate);
    IMEDelegate* getAttachedDelegate() const { return _attached; }
    IMEDelegate* attachedDelegate() const { return _attached; }
    // A delegate being destroyed: forgotten without being asked.
    void forgetDelegate(IMEDelegate* delegate);
    // The view's keyboard closed from outside (a script): the attached delegate is detached
    // and kept in mind; opened again, it is attached again when nothing else is attached and
    // no other delegate was since.
    void keyboardClosed();
    void keyboardOpened();

private:
    void setKeyboardOpen(bool open);
    IMEDelegate* _attached = nullptr;
    IMEDelegate* _closedByKeyboard = nullptr;  // not owned: forgotten when destroyed
};

} // namespace cc
