// The attached input delegate and the text handed to it.
#include "engine/IMEDispatcher.h"

namespace cc {

// Hands keyboard input to one delegate at a time, through a single slot in the shared dispatcher.
// Attaching first asks the current holder to give the slot up, detaching and destruction empty it,
// and the two dispatch calls do nothing while it is empty. The slot is a bare pointer, so the
// destructor clears it to keep input from reaching a dead object.
IMEDelegate::~IMEDelegate() {
    IMEDispatcher* dispatcher = IMEDispatcher::sharedDispatcher();
    if (dispatcher->_attached == this) dispatcher->_attached = nullptr;
}

bool IMEDelegate::attachWithIME() {
    IMEDispatcher* dispatcher = IMEDispatcher::sharedDispatcher();
    if (dispatcher->_attached == this) return true;
    if (!canAttachWithIME()) return false;
    if (IMEDelegate* previous = dispatcher->_attached) {
        if (!previous->canDetachWithIME()) return false;
        // The slot is emptied before the notice, so the previous delegate already counts as
        // unattached inside didDetachWithIME.
        dispatcher->_attached = nullptr;
        previous->didDetachWithIME();
    }
    dispatcher->_attached = this;
    didAttachWithIME();
    return true;
}

bool IMEDelegate::detachWithIME() {
    IMEDispatcher* dispatcher = IMEDispatcher::sharedDispatcher();
    if (dispatcher->_attached != this || !canDetachWithIME()) return false;
    dispatcher->_attached = nullptr;
    didDetachWithIME();
    return true;
}

bool IMEDelegate::isAttachedWithIME() const { return IMEDispatcher::sharedDispatcher()->_attached == this; }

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

} // namespace cc
