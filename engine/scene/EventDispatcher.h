// The event dispatcher: delivers events to the listeners registered with it.
#pragma once
#include "engine/base/IntegerMap.h"
#include "engine/base/RecordPool.h"
#include "engine/base/Ref.h"
#include "engine/scene/Event.h"
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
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
    // Two cache lines (its slab's blocks of this size start on one): a look-up by id reads the
    // first, and a dispatch that finds it the second beside it.
    std::string id;
    std::vector<EventListener*> fixed;
    EventDispatcher* owner = nullptr;
    std::vector<EventListener*> graph;
    std::size_t fixedHoles = 0;
    std::size_t graphHoles = 0;
    std::size_t live = 0;
    ListenerGroup* sameHash = nullptr; // the next group whose id has the same key (see _groups)
    bool fixedSorted = true;
    // Made and let go with their ids by the ten thousand (a custom event each): from slabs.
    static void* operator new(std::size_t size) { return RecordPool::allocate(size); }
    static void operator delete(void* block, std::size_t size) noexcept { RecordPool::release(block, size); }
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
    // The key that files the listeners of an id (public for tests: ids of one key share it).
    static std::uint32_t keyOfId(const std::string& listenerID) {
        return static_cast<std::uint32_t>(std::hash<std::string>{}(listenerID));
    }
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
    void letGo(EventListener* gone);
    static void takeOutSlot(std::vector<EventListener*>& list, std::size_t& holes, std::size_t slot);
    // Drops the empty slots at the end of the list.
    static void dropEmptyEnd(std::vector<EventListener*>& list, std::size_t& holes);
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
    // The node an event is delivered to when `listener` hears it (null for a fixed priority).
    static Node* targetOf(EventListener* listener);
    void dispatchTouchEvent(EventTouch* event);
    // The scene-graph listeners of `target` (and of the nodes under it when recursive).
    std::vector<EventListener*> listenersOfTarget(Node* target, bool recursive) const;
    // Sets the paused flag of the scene-graph listeners of `target` (and under it).
    void setPausedForTarget(Node* target, bool recursive, bool paused);

    // The groups by listener id: the id's key (32 bits of its hash) finds the first group with
    // that key in one open-addressed array, and the others follow it by sameHash. A look-up reads one slot and
    // the group, where a map of strings read a bucket, then each entry of its chain at both
    // ends (its key first, its cached hash last).
    IntegerMap<ListenerGroup*> _groups;
    ListenerGroup* findGroup(const std::string& listenerID) const;
    // The group of the id, made when new.
    ListenerGroup& groupFor(const std::string& listenerID);
    // Takes the group out of _groups and deletes it.
    void dropGroup(ListenerGroup* group);
    // The group an add found last (null after any group went): listeners mostly come many of
    // one id in a row, and a comparison of ids is cheaper than a hash and a probe.
    ListenerGroup* _lastGroup = nullptr;
    // Calls f(group) for every group (which must not come or go meanwhile).
    template <class F>
    void forEachGroup(F&& f) const {
        _groups.forEach([&f](std::uint64_t, ListenerGroup* const& first) {
            for (ListenerGroup* g = first; g; g = g->sameHash) f(*g);
        });
    }
    // Each node's scene-graph listeners: a ring through the listeners (in the order they
    // came), whose first is found by the node's address in one open-addressed table of its
    // own. Each listener keeps its node's place in the table, so a removal stores to that
    // place (the next listener as the first) without loading it. The last listener of a node
    // empties its entry by a bit of _emptiedNodes instead (a table's bits are a sixty-fourth
    // of its size and stay in the cache, where the entries are spread over megabytes): a
    // removal in any order then writes nothing outside the listener's line and its list but
    // that bit. An emptied entry keeps its key until it is taken again (the bit cleared) or
    // the table is rebuilt (when an add finds it half used) or no node is left; a look-up
    // passes over it as over any other key.
    struct NodeEntry {
        std::uintptr_t key; // the node's address, or kFreeNode
        EventListener* first;
    };
    static constexpr std::uintptr_t kFreeNode = 0;
    static constexpr std::size_t kNoPlace = static_cast<std::size_t>(-1);
    // The most nodes with scene-graph listeners at once (a place in the table is 32 bits and
    // the table at most half used).
    static constexpr std::size_t kMaxListenedNodes = std::size_t{1} << 30;
    // Empty, or a power of two of entries; in huge pages from 2 MiB (engine/base/HugePages.h).
    using NodeTable = std::vector<NodeEntry, TableAllocator<NodeEntry>>;
    NodeTable _nodeTable;
    // One bit per entry of _nodeTable: set, the entry is emptied (whatever its key says).
    std::vector<std::uint64_t> _emptiedNodes;
    bool emptiedNode(std::size_t place) const { return _emptiedNodes[place >> 6] >> (place & 63) & 1; }
    std::size_t _nodesListened = 0;    // entries naming a node
    std::size_t _nodeEntriesUsed = 0;  // entries naming a node or emptied
    // Drops the table and its bits (no node is left).
    void dropNodeTable();
    // The place of `node`'s entry, or npos.
    std::size_t findNode(const Node* node) const;
    // Puts a scene-graph listener in its node's ring (the last), making the entry if new.
    void joinNode(EventListener* listener, Node* node);
    // Takes it out of its ring; the entry is emptied with the last.
    void leaveNode(EventListener* listener);
    // Makes the table anew for `atLeast` more nodes, telling every listener its node's place.
    void rebuildNodeTable(std::size_t atLeast);
    // Calls f(listener) for each of `node`'s scene-graph listeners, first to last (f must not
    // take them out).
    template <class F>
    void forEachOfNode(const Node* node, F&& f) const {
        if (!_nodesListened || !mayHaveListeners(node)) return;
        const std::size_t place = findNode(node);
        if (place == kNoPlace) return;
        EventListener* const first = _nodeTable[place].first;
        EventListener* l = first;
        do {
            EventListener* next = l->_nodeNext;
            f(l);
            l = next;
        } while (l != first);
    }
    // Whether `node` may be in the table of nodes: only nodes that had a scene-graph listener are looked
    // up (a bit of the node, read where the node is read anyway), so the many nodes without
    // listeners that enter, leave or go read nothing of the map.
    static bool mayHaveListeners(const Node* node);
    std::vector<EventListener*> _releaseLater; // removed inside a dispatch
    std::size_t _count = 0;
    bool _isEnabled = true;
    int _dispatching = 0;
    unsigned long _nextOrder = 1;
};

// Listener id of keyboard, touch, mouse and acceleration events.
std::string listenerIdForEvent(Event* event);

} // namespace cc
