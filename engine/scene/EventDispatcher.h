// The event dispatcher: delivers events to the listeners registered with it.
#pragma once
#include "engine/base/IntegerMap.h"
#include "engine/base/RecordPool.h"
#include "engine/base/Ref.h"
#include "engine/scene/Event.h"
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace cc {

class Node;
class EventTouch;
class EventDispatcher;

// One of a group's two lists (fixed priority, scene graph): its listeners in their places, and
// one bit per place that says the place was emptied. A removal sets its place's bit and leaves
// the place alone: the bits (a sixty-fourth of the list's size) stay in the cache where the
// places of a long list do not, so a removal in any order writes nothing of the list itself.
// An emptied place keeps its pointer, which may name a listener already freed, so nothing
// reads a place whose bit is set. Emptied places at the end go at once: a list never ends on
// one, and the bits past its end are clear (an add writes no bit). The bits are made by the
// first removal that leaves a hole: a list whose listeners go last first, or never, has none.
struct ListenerList {
    std::vector<EventListener*> places;
    // Null, or one bit per place the vector has room for (made anew when it grows).
    std::unique_ptr<std::uint64_t[]> emptiedBits;
    std::uint32_t live = 0; // places not emptied
    bool sorted = true;     // the fixed list: in hearing order (see ListenerGroup)

    std::size_t size() const { return places.size(); }
    std::size_t holes() const { return places.size() - live; }
    bool emptied(std::size_t place) const { return emptiedBits && (emptiedBits[place >> 6] >> (place & 63) & 1); }
    // Puts the listener in a new place at the end (the caller tells it the place).
    void add(EventListener* listener) {
        if (emptiedBits && places.size() == places.capacity())
            addGrowingBits(listener);
        else
            places.push_back(listener);
    }
    void addGrowingBits(EventListener* listener);
    // Empties the place (the listener is leaving); the last place goes, with the emptied
    // places before it.
    void empty(std::size_t place) {
        --live;
        if (place + 1 == places.size()) {
            dropEnd();
            return;
        }
        if (!emptiedBits) makeBits();
        emptiedBits[place >> 6] |= std::uint64_t{1} << (place & 63);
    }
    void dropEnd();
    void makeBits();
    // Calls f(place) for each place not emptied, in order, a word of bits at a time.
    template <class F>
    void forEachLivePlace(F&& f) const {
        const std::size_t n = places.size();
        if (!emptiedBits) {
            for (std::size_t i = 0; i < n; ++i) f(i);
            return;
        }
        for (std::size_t base = 0; base < n; base += 64) {
            std::uint64_t left = ~emptiedBits[base >> 6];
            if (n - base < 64) left &= (std::uint64_t{1} << (n - base)) - 1;
            for (; left; left &= left - 1) f(base + static_cast<std::size_t>(__builtin_ctzll(left)));
        }
    }
    // Calls f(listener) for each listener in place order.
    template <class F>
    void forEach(F&& f) const {
        forEachLivePlace([this, &f](std::size_t i) { f(places[i]); });
    }
    // Closes the emptied places, keeping the order of the rest; tellPlace(listener, place) for
    // each listener left.
    template <class TellPlace>
    void close(TellPlace&& tellPlace) {
        if (live == places.size()) return;
        std::size_t to = 0;
        forEachLivePlace([this, &to, &tellPlace](std::size_t i) {
            EventListener* l = places[i];
            tellPlace(l, to);
            places[to++] = l;
        });
        std::fill(emptiedBits.get(), emptiedBits.get() + (places.size() + 63) / 64, std::uint64_t{0});
        places.resize(to);
    }
};

// The listeners of one listener id. Removal empties a place (the listener's _slot names it),
// so a list keeps its order; emptied places go when the list is next ordered, or when it is
// full and half of it emptied. The fixed-priority list stays in hearing order until a
// priority changes or one comes below the last; the scene-graph list is put in drawing order
// when its event is dispatched (the scene may have changed since). A registered listener
// points at its group (it lasts while it has listeners), so a removal hashes no id.
struct ListenerGroup {
    // Two cache lines (its slab's blocks of this size start on one): a look-up by id reads the
    // first, and a dispatch that finds it the second beside it.
    std::string id;
    ListenerList fixed;
    ListenerList graph;
    EventDispatcher* owner = nullptr;
    ListenerGroup* sameHash = nullptr; // the next group whose id has the same key (see _groups)
    std::size_t live() const { return std::size_t{fixed.live} + graph.live; }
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
    // `node`, heard by scene-graph listeners, is about to leave its parent: asks the processor
    // for the lines its leaving and going read here (its entry, its first listener's lines and
    // that listener's slab header), so that they come together with the node's own instead of
    // one after the other. Changes nothing.
    void fetchForLeaving(const Node* node) const;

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
    // Before an add: closes the emptied places of a full list that is half emptied.
    static void makeRoom(ListenerList& list) {
        if (list.size() == list.places.capacity() && list.holes() && list.holes() * 2 >= list.size()) closeAndTell(list);
    }
    // Closes the emptied places, telling every listener left its new place.
    static void closeAndTell(ListenerList& list);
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
