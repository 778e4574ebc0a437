// The input method's one attached delegate and the view's keyboard state.
#include "engine/scene/IMEDispatcher.h"

#include "engine/scene/Director.h"
#include "engine/scene/GLView.h"

namespace cc {

// The derived parts are already gone here, so the dispatcher drops the delegate without calling
// its can or did handlers.
IMEDelegate::~IMEDelegate() { IMEDispatcher::sharedDispatcher()->forgetDelegate(this); }
bool IMEDelegate::attachWithIME() { return IMEDispatcher::sharedDispatcher()->attachDelegateWithIME(this); }
bool IMEDelegate::detachWithIME() { return IMEDispatcher::sharedDispatcher()->detachDelegateWithIME(this); }
bool IMEDelegate::isAttachedWithIME() const { return IMEDispatcher::sharedDispatcher()->getAttachedDelegate() == this; }

const std::string& IMEDelegate::getContentText() {
    // Static, so the returned reference stays valid after the call.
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
    // A handover asks both sides before anything changes, so a refusal leaves the previous
    // delegate attached. The keyboard is not closed in between.
    if (_attached) {
        if (!_attached->canDetachWithIME() || !delegate->canAttachWithIME()) return false;
        IMEDelegate* previous = _attached;
        _attached = nullptr;
        previous->didDetachWithIME();
    } else if (!delegate->canAttachWithIME()) {
        return false;
    }
    _attached = delegate;
    // Any new attachment cancels the pending give-back, so a later reopening cannot return the
    // keyboard to an older field.
    _closedByKeyboard = nullptr;
    setKeyboardOpen(true);
    delegate->didAttachWithIME();
    return true;
}

bool IMEDispatcher::detachDelegateWithIME(IMEDelegate* delegate) {
    // Only the attached delegate can detach, so a field that lost the input cannot close the
    // keyboard under its successor.
    if (!delegate || _attached != delegate || !delegate->canDetachWithIME()) return false;
    // Cleared before the view is told: a keyboardClosed arriving from that call finds no delegate
    // and returns.
    _attached = nullptr;
    setKeyboardOpen(false);
    delegate->didDetachWithIME();
    return true;
}

void IMEDispatcher::forgetDelegate(IMEDelegate* delegate) {
    if (_closedByKeyboard == delegate) _closedByKeyboard = nullptr;
    if (_attached != delegate) return;
    _attached = nullptr;
    setKeyboardOpen(false);
}

void IMEDispatcher::keyboardClosed() {
    IMEDelegate* field = _attached;
    if (!field) return;
    // Kept in mind first: the detach runs handlers that may destroy the field or attach
    // another, and either forgets it again.
    _closedByKeyboard = field;
    // A refused detach leaves the field attached, so there is nothing to give back later.
    if (!detachDelegateWithIME(field) && _closedByKeyboard == field) _closedByKeyboard = nullptr;
}

void IMEDispatcher::keyboardOpened() {
    IMEDelegate* field = _closedByKeyboard;
    // Emptied before attaching: a field that refuses now is not tried again at the next opening.
    _closedByKeyboard = nullptr;
    if (field && !_attached) attachDelegateWithIME(field);
}

void IMEDispatcher::setKeyboardOpen(bool open) {
    // Without a view the attachment still stands; just the keyboard state goes unset.
    if (GLView* view = Director::getInstance()->getOpenGLView()) view->setIMEKeyboardState(open);
}

} // namespace cc
