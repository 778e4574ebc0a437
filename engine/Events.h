// Input events and the listeners that receive them, beyond the custom ones of engine/Event.h.
#pragma once
#include "engine/Event.h"
#include <string>

namespace cc {

class EventListenerKeyboard : public EventListener {};
class EventListenerMouse : public EventListener {};
class EventController : public Event {
public:
    EventController() : Event(Type::GAME_CONTROLLER) {}
};
class EventMouse : public Event {
public:
    EventMouse() : Event(Type::MOUSE) {}
};
class EventAcceleration : public Event {
public:
    EventAcceleration() : Event(Type::ACCELERATION) {}
};
class EventKeyboard : public Event {
public:
    EventKeyboard() : Event(Type::KEYBOARD) {}
};
class EventListenerAcceleration : public EventListener {};
class EventListenerTouchAllAtOnce : public EventListener {};
class EventFocus : public Event {
public:
    EventFocus() : Event(Type::FOCUS) {}
};
class EventListenerFocus : public EventListener {};
class EventListenerController : public EventListener {};
class EventTouch : public Event {
public:
    EventTouch() : Event(Type::TOUCH) {}
};
class EventListenerTouchOneByOne : public EventListener {};

} // namespace cc
