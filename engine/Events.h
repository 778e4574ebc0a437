// Input events and the listeners that receive them, beyond the custom ones of engine/Event.h.
#pragma once
#include "engine/Event.h"
#include <string>
#include <vector>

namespace cc {

// Gives the input events and listeners distinct types. Each event constructor passes its own fixed
// Type to Event, so the kind is settled at construction, while the listener classes add nothing to
// EventListener but a type of their own. EventTouch alone carries data here, a phase and a list of
// touches, which the sender sets before handing the event on.
class Touch;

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
// Touches the view dispatches: the touches of one event and their phase.
class EventTouch : public Event {
public:
    enum class EventCode { BEGAN, MOVED, ENDED, CANCELLED };
    EventTouch() : Event(Type::TOUCH) {}
    EventCode getEventCode() const { return _eventCode; }
    void setEventCode(EventCode code) { _eventCode = code; }
    const std::vector<Touch*>& getTouches() const { return _touches; }
    // Copies the pointers, not the touches, so each Touch must stay alive for as long as
    // getTouches is used.
    void setTouches(const std::vector<Touch*>& touches) { _touches = touches; }

private:
    EventCode _eventCode = EventCode::BEGAN;
    std::vector<Touch*> _touches;
};
class EventListenerTouchOneByOne : public EventListener {};

} // namespace cc
