// The event dispatcher: delivers events to the listeners registered with it.
#pragma once
#include "engine/base/Ref.h"
#include "engine/scene/Event.h"
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace cc {

class Node;
class EventTouch;

class EventDispatcher : public Ref {
public:
    EventDispatcher();
    ~EventDispatcher() override;

    // Listeners bound to a node hear events while the node runs and is not paused,
    // in the order the scene is drawn, top-most first.
    void addEventListenerWithSceneGraphPriority(EventListener* listener, Node* node);
    // Negative fixed priorities hear events before the scene-graph listeners, positive
    // ones after them, lower values first; 0 is reserved for the scene graph.
    void addEventListenerWithFixedPriority(EventListener* listener, int fixedPriority);
    EventListenerCustom* addCustomEventListener(const std::string& eventName, const std::function<void(EventCustom*)>& callback);
    void setPriority(EventListener* listener, int fixedPriority);

    // Removal inside a dispatch takes effect at once (the listener hears nothing more);
    // the dispatcher lets go of it when the dispatch ends. A listener added inside a
    // dispatch hears the next event, not the current one.
    void removeEventListener(EventListener* listener);
    void removeEventListenersForListenerID(const std::string& listenerID);
    void removeEventListenersForType(EventListener::Type listenerType);
    void removeCustomEventListeners(const std::string& customEventName);
    void removeEventListenersForTarget(Node* target, bool recursive = false);
    void removeAllEventListeners();
    void pauseEventListenersForTarget(Node* target, bool recursive = false);
    void resumeEventListenersForTarget(Node* target, bool recursive = false);

    void setEnabled(bool enabled) { _isEnabled = enabled; }
    bool isEnabled() const { return _isEnabled; }

    void dispatchEvent(Event* event);
    void dispatchCustomEvent(const std::string& eventName, void* optionalUserData = nullptr);
    bool hasEventListener(const std::string& listenerID) const;
    std::size_t listenerCount() const;

private:
    void addListener(EventListener* listener);
    void unregister(EventListener* listener);
    void purgeRemoved();
    // The listeners of `listenerID` in the order they hear an event.
    std::vector<EventListener*> orderedListeners(const std::string& listenerID);
    // Whether the listener may hear an event now.
    bool canHear(EventListener* listener) const;
    void dispatchTouchEvent(EventTouch* event);
    void forEachTarget(Node* target, bool recursive, const std::function<void(EventListener*)>& f);

    std::vector<EventListener*> _listeners;
    std::vector<EventListener*> _toAdd; // added inside a dispatch
    bool _isEnabled = true;
    int _dispatching = 0;
    unsigned long _nextOrder = 1;
};

// Listener id of keyboard, touch, mouse and acceleration events.
std::string listenerIdForEvent(Event* event);

} // namespace cc
