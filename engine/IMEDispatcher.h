// The text-input channel: the one delegate attached to the input method receives the text the
// user types (the view's injected IME input, headless) and the keyboard's notices.
#pragma once
#include "engine/Types.h"
#include <cstddef>
#include <string>
#include <vector>

namespace cc {

// Where the keyboard was and is going to be, and how long it takes.
struct IMEKeyboardNotificationInfo {
    Rect begin;
    Rect end;
    float duration = 0;
};

class IMEDelegate {
public:
    virtual ~IMEDelegate();
    // Becomes the delegate that receives input (the previous one is detached); false when refused.
    virtual bool attachWithIME();
    virtual bool detachWithIME();
    bool isAttachedWithIME() const;

    virtual bool canAttachWithIME() { return true; }
    virtual void didAttachWithIME() {}
    virtual bool canDetachWithIME() { return true; }
    virtual void didDetachWithIME() {}
    virtual void insertText(const char* text, size_t length) {}
    virtual void deleteBackward() {}
    virtual const std::string& getContentText();
    virtual void keyboardWillShow(IMEKeyboardNotificationInfo& info) {}
    virtual void keyboardDidShow(IMEKeyboardNotificationInfo& info) {}
    virtual void keyboardWillHide(IMEKeyboardNotificationInfo& info) {}
    virtual void keyboardDidHide(IMEKeyboardNotificationInfo& info) {}
};

class IMEDispatcher {
public:
    static IMEDispatcher* sharedDispatcher();
    // To the attached delegate, on the main thread; nothing when none is attached.
    void dispatchInsertText(const char* text, size_t length);
    void dispatchDeleteBackward();
    IMEDelegate* attachedDelegate() const { return _attached; }

private:
    friend class IMEDelegate;
    IMEDelegate* _attached = nullptr;
};

} // namespace cc
