// Event dispatch: listeners are retained while registered; removal during a
// dispatch is deferred until the dispatch ends.
#include "engine/Event.h"
#include "engine/Node.h"
#include <algorithm>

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
    // The wrapper captures this and looks up _onCustomEvent at call time. The listener owns the
    // wrapper, so the captured pointer lasts as long as the listener. The cast is unchecked and
    // relies on the listener id matching custom events alone.
    return EventListener::init(Type::CUSTOM, eventName, [this](Event* event) {
        if (_onCustomEvent) _onCustomEvent(static_cast<EventCustom*>(event));
    });
}

EventListenerCustom* EventListenerCustom::clone() {
    // The copy shares the id and callback but starts unregistered, without the node, priority or
    // paused state of the original.
    return EventListenerCustom::create(_listenerID, _onCustomEvent);
}

std::string listenerIdForEvent(Event* event) {
    switch (event->getType()) {
    case Event::Type::CUSTOM: return static_cast<EventCustom*>(event)->getEventName();
    // Built-in ids and custom event names are compared as plain strings in the same way, so a
    // custom event must not use one of these names.
    case Event::Type::TOUCH: return "__cc_touch";
    case Event::Type::KEYBOARD: return "__cc_keyboard";
    case Event::Type::MOUSE: return "__cc_mouse";
    case Event::Type::ACCELERATION: return "__cc_acceleration";
    case Event::Type::FOCUS: return "__cc_focus_event";
    case Event::Type::GAME_CONTROLLER: return "__cc_controller";
    }
    return std::string();
}

EventDispatcher::EventDispatcher() = default;

EventDispatcher::~EventDispatcher() {
    for (EventListener* l : _listeners) {
        // A listener may outlive the dispatcher through another reference; clearing the flag lets
        // it be registered again elsewhere.
        l->_isRegistered = false;
        l->release();
    }
}

void EventDispatcher::addListener(EventListener* listener) {
    listener->retain();
    listener->_isRegistered = true;
    listener->_order = _nextOrder++;
    _listeners.push_back(listener);
}

void EventDispatcher::addEventListenerWithSceneGraphPriority(EventListener* listener, Node* node) {
    // Turns away a listener that is already registered, since a second entry would deliver each
    // event twice.
    if (!listener || !node || listener->isRegistered() || !listener->checkAvailable()) return;
    listener->_node = node;
    listener->_fixedPriority = 0;
    addListener(listener);
}

void EventDispatcher::addEventListenerWithFixedPriority(EventListener* listener, int fixedPriority) {
    // Priority 0 is the value node-bound listeners carry, so it is refused here.
    if (!listener || fixedPriority == 0 || listener->isRegistered() || !listener->checkAvailable()) return;
    listener->_node = nullptr;
    listener->_fixedPriority = fixedPriority;
    addListener(listener);
}

EventListenerCustom* EventDispatcher::addCustomEventListener(const std::string& eventName,
                                                             const std::function<void(EventCustom*)>& callback) {
    EventListenerCustom* listener = EventListenerCustom::create(eventName, callback);
    // Priority 1 places these after node-bound listeners, and equal priorities run in the order
    // added. The result is borrowed: the dispatcher's reference keeps it alive. With an empty
    // callback the listener comes back unregistered.
    addEventListenerWithFixedPriority(listener, 1);
    return listener;
}

void EventDispatcher::removeEventListener(EventListener* listener) {
    if (!listener) return;
    for (EventListener*& l : _listeners)
        if (l == listener && l->_isRegistered) {
            l->_isRegistered = false;
            break;
        }
    purgeRemoved();
}

void EventDispatcher::removeEventListenersForListenerID(const std::string& listenerID) {
    for (EventListener* l : _listeners)
        if (l->_listenerID == listenerID) l->_isRegistered = false;
    purgeRemoved();
}

void EventDispatcher::removeCustomEventListeners(const std::string& customEventName) {
    removeEventListenersForListenerID(customEventName);
}

static bool isDescendantOrSelf(Node* node, Node* target, bool recursive) {
    if (node == target) return true;
    if (!recursive) return false;
    // Climbs from the listener's node towards the root, so a recursive call on a panel also
    // matches a listener on a button inside it.
    for (Node* p = node ? node->getParent() : nullptr; p; p = p->getParent())
        if (p == target) return true;
    return false;
}

void EventDispatcher::removeEventListenersForTarget(Node* target, bool recursive) {
    for (EventListener* l : _listeners)
        if (l->_node && isDescendantOrSelf(l->_node, target, recursive)) l->_isRegistered = false;
    purgeRemoved();
}

void EventDispatcher::removeAllEventListeners() {
    for (EventListener* l : _listeners) l->_isRegistered = false;
    purgeRemoved();
}

void EventDispatcher::pauseEventListenersForTarget(Node* target, bool recursive) {
    // Marks the listeners present now; one added to the same node later is not paused by this
    // call.
    for (EventListener* l : _listeners)
        if (l->_node && isDescendantOrSelf(l->_node, target, recursive)) l->_paused = true;
}

void EventDispatcher::resumeEventListenersForTarget(Node* target, bool recursive) {
    for (EventListener* l : _listeners)
        if (l->_node && isDescendantOrSelf(l->_node, target, recursive)) l->_paused = false;
}

void EventDispatcher::purgeRemoved() {
    // During a dispatch removed listeners merely stay flagged. The outermost dispatchEvent() calls
    // this again once its depth is back to 0.
    if (_dispatching) return;
    std::vector<EventListener*> keep;
    std::vector<EventListener*> gone;
    for (EventListener* l : _listeners) (l->_isRegistered ? keep : gone).push_back(l);
    // The list is put in order before anything is released, because a release may destroy a
    // listener and whatever its callback captured.
    _listeners.swap(keep);
    for (EventListener* l : gone) {
        l->_node = nullptr;
        l->release();
    }
}

void EventDispatcher::dispatchEvent(Event* event) {
    if (!_isEnabled || !event) return;
    const std::string id = listenerIdForEvent(event);
    std::vector<EventListener*> targets;
    // Works on a snapshot: a listener added by a handler does not hear the event being delivered,
    // and changes to _listeners cannot upset the loop.
    for (EventListener* l : _listeners)
        if (l->_isRegistered && l->_listenerID == id) targets.push_back(l);
    // Node-bound listeners orders 3 and 5 plus fixed priorities 1 and -1 run as 5, 3, -1, 1. The
    // stable sort keeps equal fixed priorities in the order added.
    std::stable_sort(targets.begin(), targets.end(), [](EventListener* a, EventListener* b) {
        bool ag = a->_node != nullptr, bg = b->_node != nullptr;
        if (ag != bg) return ag; // scene-graph listeners first
        if (ag) return a->_order > b->_order;
        return a->_fixedPriority < b->_fixedPriority;
    });
    for (EventListener* l : targets) l->retain();
    // A depth count, not a flag, because a handler may dispatch another event from inside this
    // one.
    ++_dispatching;
    // Clears a stop left over from an earlier dispatch, so the same event object can be sent
    // again.
    event->resetStopped();
    for (EventListener* l : targets) {
        if (event->isStopped()) break;
        // Checked again just before each call, since an earlier handler may have removed, disabled
        // or paused this listener.
        if (!l->_isRegistered || !l->_isEnabled || l->_paused) continue;
        if (l->_node && !l->_node->isRunning()) continue;
        event->setCurrentTarget(l->_node);
        l->onEvent(event);
    }
    // Must come before purgeRemoved(), which returns at once while the depth is above 0.
    --_dispatching;
    for (EventListener* l : targets) l->release();
    purgeRemoved();
}

void EventDispatcher::dispatchCustomEvent(const std::string& eventName, void* optionalUserData) {
    // The event lives on the stack, so a handler must not keep the pointer after it returns.
    EventCustom event(eventName);
    event.setUserData(optionalUserData);
    dispatchEvent(&event);
}

bool EventDispatcher::hasEventListener(const std::string& listenerID) const {
    for (EventListener* l : _listeners)
        if (l->_isRegistered && l->_listenerID == listenerID) return true;
    return false;
}

std::size_t EventDispatcher::listenerCount() const {
    std::size_t n = 0;
    // Counts flags instead of using the list size, because removed entries can linger until a
    // dispatch ends.
    for (EventListener* l : _listeners) n += l->_isRegistered ? 1 : 0;
    return n;
}

} // namespace cc
