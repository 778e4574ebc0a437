// The event dispatcher: delivers events to the listeners registered with it.
#pragma once
#include "engine/base/IntegerMap.h"
#include "engine/base/Ref.h"
#include "engine/scene/Event.h"
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace cc {

class Node;
class EventTouch;
class EventDispatcher;

// The listeners of one listener id. Removal leaves an empty slot (the listener's _slot names
// its place), so a list keeps its order; the slots go when the list is next ordered, or when
// it is full and half of it empty. The fixed-priority list stays in hearing order until a
// priority changes or one comes below the last; the scene-graph list is put in drawing order
// when its event is dispatched (the scene may have changed since). A registered listener
// points at its group (it lasts while it has listeners), so a removal hashes no id.
struct ListenerGroup {
    EventDispatcher* owner = nullptr;
    std::vector<EventListener*> fixed;
    std::vector<EventListener*> graph;
    std::size_t fixedHoles = 0;
    std::size_t graphHoles = 0;
    std::size_t live = 0;
    bool fixedSorted = true;
};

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
    // The most slots one list of a group holds (a listener's place is 32 bits).
    static constexpr std::size_t kMaxListSlots = 0xFFFFFFFFu;
    void addListener(EventListener* listener);
    // Whether `listener` is registered here (it may be another dispatcher's).
    bool owns(EventListener* listener) const;
    // Takes the listener out of every list, unregistered; the caller lets go of it after.
    void detach(EventListener* listener);
    // Lets go of listeners detached; inside a dispatch, when the outermost one ends.
    void letGo(std::vector<EventListener*>& gone);
    static void takeOutSlot(std::vector<EventListener*>& list, std::size_t& holes, std::size_t slot);
    static void closeHoles(std::vector<EventListener*>& list, std::size_t& holes);
    // Before an add: closes the empty slots of a full list that is half empty.
    static void makeRoom(std::vector<EventListener*>& list, std::size_t& holes);
    // Drops the empty slots without telling the listeners their places (the caller does).
    static void dropHoles(std::vector<EventListener*>& list, std::size_t& holes);
    static void sortByPriority(std::vector<EventListener*>& fixed);
    void sortByDrawingOrder(std::vector<EventListener*>& graph);
    // The listeners of `listenerID` in the order they hear an event, each retained (the
    // caller releases them).
    std::vector<EventListener*> orderedListeners(const std::string& listenerID);
    // Whether the listener may hear an event now.
    bool canHear(EventListener* listener) const;
    void dispatchTouchEvent(EventTouch* event);
    // The scene-graph listeners of `target` (and of the nodes under it when recursive).
    std::vector<EventListener*> listenersOfTarget(Node* target, bool recursive) const;
    // Sets the paused flag of the scene-graph listeners of `target` (and under it).
    void setPausedForTarget(Node* target, bool recursive, bool paused);

    std::unordered_map<std::string, ListenerGroup> _groups;
    // The group an add found last (null after any group went).
    std::pair<const std::string, ListenerGroup>* _lastGroup = nullptr;
    void eraseGroup(const std::string& listenerID);
    // Each node's scene-graph listeners: the ends of a chain through the listeners, found by
    // the node's address in one open-addressed array (no allocation per node, and one probe
    // of one array when a node enters, leaves or goes).
    struct NodeChain {
        EventListener* first = nullptr;
        EventListener* last = nullptr;
    };
    static std::uint64_t keyOf(const Node* node) { return reinterpret_cast<std::uintptr_t>(node); }
    IntegerMap<NodeChain> _byNode;
    // A bit per hash of a node's address, set for every node in _byNode (and for some that
    // left it): a node that enters, leaves or goes asks first here, a few bits a node, so the
    // many nodes without listeners read no slot of the larger map. Made again, from the
    // listeners, once as many bits were set as it has bytes.
    std::vector<std::uint64_t> _mayHaveListeners;
    std::size_t _bitsSet = 0;
    std::size_t bitOf(const Node* node) const;
    void markMayHaveListeners(const Node* node);
    bool mayHaveListeners(const Node* node) const;
    std::vector<EventListener*> _releaseLater; // removed inside a dispatch
    std::size_t _count = 0;
    bool _isEnabled = true;
    int _dispatching = 0;
    unsigned long _nextOrder = 1;
};

// Listener id of keyboard, touch, mouse and acceleration events.
std::string listenerIdForEvent(Event* event);

} // namespace cc
