// The input method's one attached delegate and the view's keyboard state.
#include "engine/scene/IMEDispatcher.h"

#include "engine/scene/Director.h"
#include "engine/scene/GLView.h"

namespace cc {

IMEDelegate::~IMEDelegate() { IMEDispatcher::sharedDispatcher()->forgetDelegate(this); }
bool IMEDelegate::attachWithIME() { return IMEDispatcher::sharedDispatcher()->attachDelegateWithIME(this); }
bool IMEDelegate::detachWithIME() { return IMEDispatcher::sharedDispatcher()->detachDelegateWithIME(this); }
bool IMEDelegate::isAttachedWithIME() const { return IMEDispatcher::sharedDispatcher()->getAttachedDelegate() == this; }

const std::string& IMEDelegate::getContentText() {
    static const std::string empty;
    return empty;
}

IMEDispatcher* IMEDispatcher::sharedDispatcher() {
    static IMEDispatcher dispatcher;
    return &dispatcher;
}

void IMEDispatcher::dispatchInsertText(const char* text, size_t length) {
    if (_attached && text && length) _attached->insertText(text, length);
}

void IMEDispatcher::dispatchDeleteBackward() {
    if (_attached) _attached->deleteBackward();
}

void IMEDispatcher::dispatchEditingKey(IMEEditingKey key) {
    if (_attached) _attached->editingKey(key);
}

bool IMEDispatcher::attachDelegateWithIME(IMEDelegate* delegate) {
    if (!delegate) return false;
    if (_attached == delegate) return true;
    if (_attached) {
        if (!_attached->canDetachWithIME() || !delegate->canAttachWithIME()) return false;
        IMEDelegate* previous = _attached;
        _attached = nullptr;
        previous->didDetachWithIME();
    } else if (!delegate->canAttachWithIME()) {
        return false;
    }
    _attached = delegate;
    setKeyboardOpen(true);
    delegate->didAttachWithIME();
    return true;
}

bool IMEDispatcher::detachDelegateWithIME(IMEDelegate* delegate) {
    if (!delegate || _attached != delegate || !delegate->canDetachWithIME()) return false;
    _attached = nullptr;
    setKeyboardOpen(false);
    delegate->didDetachWithIME();
    return true;
}

void IMEDispatcher::forgetDelegate(IMEDelegate* delegate) {
    if (_attached != delegate) return;
    _attached = nullptr;
    setKeyboardOpen(false);
}

void IMEDispatcher::setKeyboardOpen(bool open) {
    if (GLView* view = Director::getInstance()->getOpenGLView()) view->setIMEKeyboardState(open);
}

} // namespace cc
