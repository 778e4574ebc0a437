// The event dispatcher: delivers events to the listeners registered with it.
#pragma once
#include "engine/base/Ref.h"
#include "engine/scene/Event.h"
#include <cstddef>
#include <functional>
#include <string>
#include <unordered_map>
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
    // The listeners of one listener id. Removal leaves an empty slot (the listener's _slot
    // names its place), so a list keeps its order; the slots go when they outnumber the
    // listeners, or when the list is next ordered. The fixed-priority list stays in hearing
    // order until a priority changes or one comes below the last; the scene-graph list is
    // put in drawing order when its event is dispatched (the scene may have changed since).
    struct Group {
        std::vector<EventListener*> fixed;
        std::vector<EventListener*> graph;
        std::size_t fixedHoles = 0;
        std::size_t graphHoles = 0;
        std::size_t live = 0;
        bool fixedSorted = true;
    };

    void addListener(EventListener* listener);
    // Whether `listener` is registered here (it may be another dispatcher's).
    bool owns(EventListener* listener) const;
    // Takes the listener out of every list, unregistered; the caller lets go of it after.
    void detach(EventListener* listener);
    // Lets go of listeners detached; inside a dispatch, when the outermost one ends.
    void letGo(std::vector<EventListener*>& gone);
    static void takeOutSlot(std::vector<EventListener*>& list, std::size_t& holes, std::size_t slot);
    static void closeHoles(std::vector<EventListener*>& list, std::size_t& holes);
    void sortByDrawingOrder(std::vector<EventListener*>& graph);
    // The listeners of `listenerID` in the order they hear an event.
    std::vector<EventListener*> orderedListeners(const std::string& listenerID);
    // Whether the listener may hear an event now.
    bool canHear(EventListener* listener) const;
    void dispatchTouchEvent(EventTouch* event);
    // The scene-graph listeners of `target` (and of the nodes under it when recursive).
    std::vector<EventListener*> listenersOfTarget(Node* target, bool recursive) const;

    std::unordered_map<std::string, Group> _groups;
    // Each node's scene-graph listeners, in no particular order (_nodeSlot is the place).
    std::unordered_map<Node*, std::vector<EventListener*>> _byNode;
    std::vector<EventListener*> _releaseLater; // removed inside a dispatch
    std::size_t _count = 0;
    bool _isEnabled = true;
    int _dispatching = 0;
    unsigned long _nextOrder = 1;
};

// Listener id of keyboard, touch, mouse and acceleration events.
std::string listenerIdForEvent(Event* event);

} // namespace cc
