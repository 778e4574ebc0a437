// Events and listeners: the listener base's init and the custom listener (the input events
// and their listeners: Events.cpp).
#include "engine/scene/Event.h"
#include <utility>

namespace cc {

bool EventListener::init(Type type, const std::string& listenerID, std::function<void(Event*)> callback) {
    _type = type;
    _listenerID = listenerID;
    _onEvent = std::move(callback);
    return true;
}

EventListenerCustom* EventListenerCustom::create(const std::string& eventName,
                                                 const std::function<void(EventCustom*)>& callback) {
    auto* ret = new EventListenerCustom();
    ret->init(eventName, callback);
    ret->autorelease();
    return ret;
}

bool EventListenerCustom::init(const std::string& eventName, const std::function<void(EventCustom*)>& callback) {
    _onCustomEvent = callback;
    _customCallbackGiven = static_cast<bool>(callback); // set here only: the check may read this
    return EventListener::init(Type::CUSTOM, eventName, [this](Event* event) {
        if (_onCustomEvent) _onCustomEvent(static_cast<EventCustom*>(event));
    });
}

EventListenerCustom* EventListenerCustom::clone() {
    return EventListenerCustom::create(_listenerID, _onCustomEvent);
}

} // namespace cc
