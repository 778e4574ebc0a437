// The input method: one delegate at a time takes the text the view's keyboard produces.
#pragma once
#include <string>

namespace cc {

// A receiver of input-method text. A delegate that goes away detaches itself.
class IMEDelegate {
public:
    virtual ~IMEDelegate();
    // Asks to become (or stop being) the one receiver; false when refused.
    virtual bool attachWithIME();
    virtual bool detachWithIME();

protected:
    friend class IMEDispatcher;
    virtual bool canAttachWithIME() { return true; }
    virtual bool canDetachWithIME() { return true; }
    virtual void didAttachWithIME() {}
    virtual void didDetachWithIME() {}
    virtual void insertText(const std::string& text) {}
    virtual void deleteBackward() {}
};

class IMEDispatcher {
public:
    static IMEDispatcher* sharedDispatcher();
    // The attached delegate takes the text (or the delete); nothing happens without one.
    void dispatchInsertText(const std::string& text);
    void dispatchDeleteBackward();
    // Attaching detaches the previous delegate first; each step asks the delegate. The view's
    // keyboard opens while a delegate is attached.
    bool attachDelegateWithIME(IMEDelegate* delegate);
    bool detachDelegateWithIME(IMEDelegate* delegate);
    IMEDelegate* getAttachedDelegate() const { return _attached; }
    // A delegate being destroyed: forgotten without being asked.
    void forgetDelegate(IMEDelegate* delegate);

private:
    void setKeyboardOpen(bool open);
    IMEDelegate* _attached = nullptr;
};

} // namespace cc
