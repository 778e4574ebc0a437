// Event dispatch: listeners are retained while registered, filed by listener id and by node,
// and ordered at each dispatch of their id; removal during a dispatch silences a listener at
// once and lets it go when the outermost dispatch ends.
#include "engine/scene/EventDispatcher.h"
#include "engine/base/Log.h"
#include "engine/scene/Director.h"
#include "engine/scene/ProtectedNode.h"
#include "engine/scene/Events.h"
#include "engine/scene/Node.h"
#include "engine/scene/Scene.h"
#include <algorithm>
#include <cstdint>

namespace cc {

std::string listenerIdForEvent(Event* event) {
    switch (event->getType()) {
    case Event::Type::CUSTOM: return static_cast<EventCustom*>(event)->getEventName();
    case Event::Type::TOUCH: return kListenerIdTouchOneByOne;
    case Event::Type::KEYBOARD: return kListenerIdKeyboard;
    case Event::Type::MOUSE: return kListenerIdMouse;
    case Event::Type::ACCELERATION: return kListenerIdAcceleration;
    case Event::Type::FOCUS: return kListenerIdFocus;
    case Event::Type::GAME_CONTROLLER: return kListenerIdController;
    }
    return std::string();
}

EventDispatcher::EventDispatcher() = default;

EventDispatcher::~EventDispatcher() {
    std::vector<ListenerGroup*> groups;
    forEachGroup([&groups](ListenerGroup& group) { groups.push_back(&group); });
    _groups.clear();
    for (ListenerGroup* group : groups) {
        for (ListenerList* list : {&group->fixed, &group->graph})
            list->forEach([](EventListener* l) {
                l->_isRegistered = false;
                l->_inSceneGraph = false;
                l->_node = nullptr;
                l->_group = nullptr;
                l->release();
            });
        delete group;
    }
    for (EventListener* l : _releaseLater) l->release();
}

static_assert(sizeof(ListenerGroup) <= 128, "a group is two cache lines");

void ListenerList::addGrowingBits(EventListener* listener) {
    const std::size_t words = (places.capacity() + 63) / 64;
    places.push_back(listener);
    const std::size_t newWords = (places.capacity() + 63) / 64;
    if (newWords == words) return;
    std::unique_ptr<std::uint64_t[]> bits(new std::uint64_t[newWords]());
    std::copy(emptiedBits.get(), emptiedBits.get() + words, bits.get());
    emptiedBits = std::move(bits);
}

void ListenerList::makeBits() { emptiedBits.reset(new std::uint64_t[(places.capacity() + 63) / 64]()); }

void ListenerList::dropEnd() {
    std::size_t size = places.size() - 1;
    // A word of bits at a time: the run of set bits below the new end, cleared.
    while (size && emptiedBits) {
        std::uint64_t& word = emptiedBits[(size - 1) >> 6];
        const unsigned top = static_cast<unsigned>((size - 1) & 63);
        const std::uint64_t below = ~(word << (63 - top)); // the end's bit first, as bit 63
        const unsigned run = below ? static_cast<unsigned>(__builtin_clzll(below)) : 64;
        if (run == 0) break;
        const unsigned dropped = run < top + 1 ? run : top + 1;
        const unsigned kept = top + 1 - dropped; // below 64
        word &= (std::uint64_t{1} << kept) - 1;
        size -= dropped;
        if (kept) break;
    }
    places.resize(size);
}

ListenerGroup* EventDispatcher::findGroup(const std::string& listenerID) const {
    ListenerGroup* const* first = _groups.find(keyOfId(listenerID));
    for (ListenerGroup* g = first ? *first : nullptr; g; g = g->sameHash)
        if (g->id == listenerID) return g;
    return nullptr;
}

ListenerGroup& EventDispatcher::groupFor(const std::string& listenerID) {
    if (_lastGroup && _lastGroup->id == listenerID) return *_lastGroup;
    ListenerGroup*& first = _groups[keyOfId(listenerID)];
    for (ListenerGroup* g = first; g; g = g->sameHash)
        if (g->id == listenerID) return *(_lastGroup = g);
    auto* group = new ListenerGroup();
    group->id = listenerID;
    group->sameHash = first;
    first = group;
    return *(_lastGroup = group);
}

void EventDispatcher::dropGroup(ListenerGroup* group) {
    _lastGroup = nullptr;
    const std::uint64_t key = keyOfId(group->id);
    ListenerGroup** first = _groups.find(key);
    if (*first == group) {
        *first = group->sameHash;
        if (!*first) _groups.erase(key);
    } else {
        ListenerGroup* before = *first;
        while (before->sameHash != group) before = before->sameHash;
        before->sameHash = group->sameHash;
    }
    delete group;
}

void EventDispatcher::addListener(EventListener* listener) {
    ListenerGroup& group = groupFor(listener->_listenerID);
    // A listener's place is 32 bits (it shares a cache line with what else a removal reads);
    // memory runs out long before, but a list never wraps.
    if ((listener->_node ? group.graph : group.fixed).size() >= kMaxListSlots) {
        cc::log("EventDispatcher: more than %u listeners for \"%s\"; this one is refused",
                static_cast<unsigned>(kMaxListSlots), listener->_listenerID.c_str());
        if (group.live() == 0) dropGroup(&group);
        listener->_node = nullptr;
        return;
    }
    if (listener->_node && _nodesListened >= kMaxListenedNodes && findNode(listener->_node) == kNoPlace) {
        cc::log("EventDispatcher: more than %zu nodes with scene-graph listeners; this listener is refused",
                kMaxListenedNodes);
        if (group.live() == 0) dropGroup(&group);
        listener->_node = nullptr;
        return;
    }
    listener->retain();
    listener->_isRegistered = true;
    listener->_order = _nextOrder++;
    // A dispatch under way works on the listeners it ordered when it began, so this one
    // hears the next event.
    group.owner = this;
    listener->_group = &group;
    listener->_inSceneGraph = listener->_node != nullptr;
    if (Node* node = listener->_node) {
        makeRoom(group.graph);
        listener->_slot = static_cast<std::uint32_t>(group.graph.size());
        group.graph.add(listener);
        ++group.graph.live;
        node->_heardByListeners = true;
        joinNode(listener, node);
    } else {
        // The newest comes last among its equals: the list stays in order unless a lower
        // priority comes after a higher one.
        // (The last place is never an emptied one.)
        if (group.fixed.size() && group.fixed.places.back()->_fixedPriority > listener->_fixedPriority)
            group.fixed.sorted = false;
        makeRoom(group.fixed);
        listener->_slot = static_cast<std::uint32_t>(group.fixed.size());
        group.fixed.add(listener);
        ++group.fixed.live;
    }
    ++_count;
}

bool EventDispatcher::mayHaveListeners(const Node* node) { return node->_heardByListeners; }

std::size_t EventDispatcher::findNode(const Node* node) const {
    if (_nodeTable.empty()) return kNoPlace;
    const auto key = reinterpret_cast<std::uintptr_t>(node);
    const std::size_t mask = _nodeTable.size() - 1;
    for (std::size_t i = ScatteredSlots::home(key, static_cast<unsigned>(__builtin_ctzll(_nodeTable.size())));;
         i = (i + 1) & mask) {
        // An emptied entry of this node (it had listeners before) is not its entry: a later
        // one may be.
        if (_nodeTable[i].key == key && !emptiedNode(i)) return i;
        if (_nodeTable[i].key == kFreeNode) return kNoPlace;
    }
}

void EventDispatcher::joinNode(EventListener* listener, Node* node) {
    const std::size_t place = findNode(node);
    if (place != kNoPlace) {
        // The last of its node's: before the first in the ring.
        EventListener* first = _nodeTable[place].first;
        EventListener* last = first->_nodePrev;
        listener->_nodePrev = last;
        listener->_nodeNext = first;
        last->_nodeNext = listener;
        first->_nodePrev = listener;
        listener->_nodeSlot = static_cast<std::uint32_t>(place);
        listener->_firstOfNode = false;
        return;
    }
    if ((_nodeEntriesUsed + 1) * 2 > _nodeTable.size()) rebuildNodeTable(1);
    const auto key = reinterpret_cast<std::uintptr_t>(node);
    const std::size_t mask = _nodeTable.size() - 1;
    std::size_t i = ScatteredSlots::home(key, static_cast<unsigned>(__builtin_ctzll(_nodeTable.size())));
    // An emptied entry is taken again (the key is not in the table, so none after it matters).
    while (_nodeTable[i].key != kFreeNode && !emptiedNode(i)) i = (i + 1) & mask;
    if (_nodeTable[i].key == kFreeNode) ++_nodeEntriesUsed;
    _nodeTable[i] = {key, listener};
    _emptiedNodes[i >> 6] &= ~(std::uint64_t{1} << (i & 63));
    ++_nodesListened;
    listener->_nodePrev = listener->_nodeNext = listener;
    listener->_nodeSlot = static_cast<std::uint32_t>(i);
    listener->_firstOfNode = true;
}

void EventDispatcher::leaveNode(EventListener* listener) {
    const std::size_t place = listener->_nodeSlot;
    EventListener* next = listener->_nodeNext;
    if (next == listener) {
        _emptiedNodes[place >> 6] |= std::uint64_t{1} << (place & 63);
        // The last node with listeners went (a scene left): the table starts small again, so
        // the next scene's nodes do not read the last one's sparse entries.
        if (--_nodesListened == 0) dropNodeTable();
    } else {
        NodeEntry& entry = _nodeTable[place];
        EventListener* prev = listener->_nodePrev;
        prev->_nodeNext = next;
        next->_nodePrev = prev;
        if (listener->_firstOfNode) {
            entry.first = next;
            next->_firstOfNode = true;
        }
    }
    listener->_nodePrev = listener->_nodeNext = nullptr;
}

void EventDispatcher::rebuildNodeTable(std::size_t atLeast) {
    // At most half used after the adds to come, a third after rebuilding: emptied entries
    // go, and the table grows only with the nodes it names.
    std::size_t capacity = 16;
    while (capacity < (_nodesListened + atLeast) * 3) capacity *= 2;
    const NodeTable old = std::move(_nodeTable);
    const std::vector<std::uint64_t> oldEmptied = std::move(_emptiedNodes);
    _nodeTable.assign(capacity, NodeEntry{kFreeNode, nullptr});
    _emptiedNodes.assign((capacity + 63) / 64, 0);
    const std::size_t mask = capacity - 1;
    const auto bits = static_cast<unsigned>(__builtin_ctzll(capacity));
    for (std::size_t place = 0; place < old.size(); ++place) {
        const NodeEntry& e = old[place];
        if (e.key == kFreeNode || oldEmptied[place >> 6] >> (place & 63) & 1) continue;
        std::size_t i = ScatteredSlots::home(e.key, bits);
        while (_nodeTable[i].key != kFreeNode) i = (i + 1) & mask;
        _nodeTable[i] = e;
        EventListener* l = e.first;
        do {
            l->_nodeSlot = static_cast<std::uint32_t>(i);
            l = l->_nodeNext;
        } while (l != e.first);
    }
    _nodeEntriesUsed = _nodesListened;
}

void EventDispatcher::dropNodeTable() {
    _nodeTable.clear();
    _nodeTable.shrink_to_fit();
    _emptiedNodes.clear();
    _emptiedNodes.shrink_to_fit();
    _nodesListened = _nodeEntriesUsed = 0;
}

void EventDispatcher::addEventListenerWithSceneGraphPriority(EventListener* listener, Node* node) {
    if (!listener || !node || listener->isRegistered() || !listener->checkAvailable()) return;
    listener->_node = node;
    listener->_fixedPriority = 0;
    listener->_paused = !node->isRunning();
    addListener(listener);
}

void EventDispatcher::addEventListenerWithFixedPriority(EventListener* listener, int fixedPriority) {
    if (!listener || fixedPriority == 0 || listener->isRegistered() || !listener->checkAvailable()) return;
    listener->_node = nullptr;
    listener->_fixedPriority = fixedPriority;
    listener->_paused = false;
    addListener(listener);
}

EventListenerCustom* EventDispatcher::addCustomEventListener(const std::string& eventName,
                                                             const std::function<void(EventCustom*)>& callback) {
    EventListenerCustom* listener = EventListenerCustom::create(eventName, callback);
    addEventListenerWithFixedPriority(listener, 1);
    return listener;
}

inline bool EventDispatcher::owns(EventListener* listener) const {
    return listener->_isRegistered && listener->_group && listener->_group->owner == this;
}

inline void EventDispatcher::letGo(EventListener* gone) {
    if (_dispatching)
        _releaseLater.push_back(gone);
    else
        gone->release();
}

void EventDispatcher::setPriority(EventListener* listener, int fixedPriority) {
    if (!listener || fixedPriority == 0 || !owns(listener) || listener->_inSceneGraph) return;
    if (listener->_fixedPriority == fixedPriority) return;
    listener->_fixedPriority = fixedPriority;
    listener->_group->fixed.sorted = false;
}

void EventDispatcher::closeAndTell(ListenerList& list) {
    // Called before an add to a full list at least half emptied (makeRoom): closed instead
    // of grown, so the list holds at most about one emptied place per listener it had at
    // once, and a close (a write to each listener left) comes after at least as many adds.
    // Emptied places stay until then or the next ordering: closing tells every listener left
    // its new place, a write to a listener anywhere in memory, so a run of removals writes to
    // none.
    list.close([](EventListener* l, std::size_t place) { l->_slot = static_cast<std::uint32_t>(place); });
}

inline void EventDispatcher::detach(EventListener* listener) {
    // Loads the listener's first line and what stays in the cache (the group, its lists'
    // bits and ends); the rest are stores. _node stays as it was (the node may be on its way
    // out, and it lies in the second line): nothing reads it once the listener is out.
    ListenerGroup& group = *listener->_group;
    if (listener->_inSceneGraph) {
        group.graph.empty(listener->_slot);
        leaveNode(listener);
    } else {
        group.fixed.empty(listener->_slot);
    }
    listener->_group = nullptr;
    if (group.live() == 0) dropGroup(&group);
    --_count;
    listener->_isRegistered = false;
    listener->_inSceneGraph = false;
}

void EventDispatcher::letGo(std::vector<EventListener*>& gone) {
    if (_dispatching) {
        _releaseLater.insert(_releaseLater.end(), gone.begin(), gone.end());
        return;
    }
    // Last: letting go may destroy a listener, and with it what its callbacks held.
    for (EventListener* l : gone) l->release();
}

void EventDispatcher::removeEventListener(EventListener* listener) {
    // A game's most common removal: in one body, without calls but the release, so that the
    // processor has the next removals' loads under way while this one's listener line comes.
    if (!listener || !owns(listener)) return;
    detach(listener);
    letGo(listener);
}

void EventDispatcher::removeEventListenersForListenerID(const std::string& listenerID) {
    ListenerGroup* group = findGroup(listenerID);
    if (!group) return;
    std::vector<EventListener*> gone;
    for (ListenerList* list : {&group->fixed, &group->graph})
        list->forEach([&gone](EventListener* l) { gone.push_back(l); });
    for (EventListener* l : gone) detach(l);
    letGo(gone);
}

void EventDispatcher::removeEventListenersForType(EventListener::Type listenerType) {
    switch (listenerType) {
    case EventListener::Type::TOUCH_ONE_BY_ONE: removeEventListenersForListenerID(kListenerIdTouchOneByOne); break;
    case EventListener::Type::TOUCH_ALL_AT_ONCE: removeEventListenersForListenerID(kListenerIdTouchAllAtOnce); break;
    case EventListener::Type::KEYBOARD: removeEventListenersForListenerID(kListenerIdKeyboard); break;
    case EventListener::Type::MOUSE: removeEventListenersForListenerID(kListenerIdMouse); break;
    case EventListener::Type::ACCELERATION: removeEventListenersForListenerID(kListenerIdAcceleration); break;
    case EventListener::Type::FOCUS: removeEventListenersForListenerID(kListenerIdFocus); break;
    case EventListener::Type::GAME_CONTROLLER: removeEventListenersForListenerID(kListenerIdController); break;
    default: break; // custom listeners go by their event name
    }
}

void EventDispatcher::removeCustomEventListeners(const std::string& customEventName) {
    removeEventListenersForListenerID(customEventName);
}

std::vector<EventListener*> EventDispatcher::listenersOfTarget(Node* target, bool recursive) const {
    std::vector<EventListener*> found;
    // Every node entering, leaving and going asks: without scene-graph listeners it costs nothing.
    if (!target || !_nodesListened) return found;
    auto take = [this, &found](Node* node) { forEachOfNode(node, [&found](EventListener* l) { found.push_back(l); }); };
    if (!recursive) {
        take(target);
        return found;
    }
    // The nodes under the target, protected children too, without a call per level (a tree
    // may be deep).
    std::vector<Node*> pending{target};
    while (!pending.empty()) {
        Node* node = pending.back();
        pending.pop_back();
        take(node);
        for (Node* child : node->_children)
            if (child) pending.push_back(child); // an emptied slot is null
        if (auto* holder = dynamic_cast<ProtectedNode*>(node))
            for (Node* child : holder->getProtectedChildren()) pending.push_back(child);
    }
    return found;
}

void EventDispatcher::removeEventListenersForTarget(Node* target, bool recursive) {
    // Every node that goes asks: without scene-graph listeners it costs nothing, and a node
    // with one (the most common) lets go of it without a list.
    if (!target || !_nodesListened) return;
    if (!recursive) {
        if (!mayHaveListeners(target)) return;
        const std::size_t place = findNode(target);
        if (place == kNoPlace) return;
        EventListener* first = _nodeTable[place].first;
        if (first->_nodeNext == first) {
            detach(first);
            letGo(first);
            return;
        }
    }
    std::vector<EventListener*> gone = listenersOfTarget(target, recursive);
    if (gone.empty()) return;
    for (EventListener* l : gone) detach(l);
    letGo(gone);
}

void EventDispatcher::removeAllEventListeners() {
    std::vector<EventListener*> gone;
    gone.reserve(_count);
    std::vector<ListenerGroup*> groups;
    forEachGroup([&gone, &groups](ListenerGroup& group) {
        groups.push_back(&group);
        for (ListenerList* list : {&group.fixed, &group.graph})
            list->forEach([&gone](EventListener* l) { gone.push_back(l); });
    });
    for (EventListener* l : gone) {
        l->_isRegistered = false;
        l->_inSceneGraph = false;
        l->_node = nullptr;
        l->_group = nullptr;
    }
    _groups.clear();
    for (ListenerGroup* group : groups) delete group;
    _lastGroup = nullptr;
    dropNodeTable();
    _count = 0;
    letGo(gone);
}

void EventDispatcher::setPausedForTarget(Node* target, bool recursive, bool paused) {
    if (!target || !_nodesListened) return;
    if (recursive) {
        for (EventListener* l : listenersOfTarget(target, true)) l->_paused = paused;
        return;
    }
    // Every node that enters or leaves asks this: its ring is read in place, nothing gathered.
    forEachOfNode(target, [paused](EventListener* l) { l->_paused = paused; });
}

void EventDispatcher::fetchForLeaving(const Node* node) const {
    if (!_nodesListened) return;
    const std::size_t place = findNode(node);
    if (place == kNoPlace) return;
    // Every listener is at least three lines (a reference count, what the dispatcher keeps,
    // its node and id, its callback); letting go of the last reads all three.
    static_assert(sizeof(EventListener) > 128, "a listener spans three lines");
    const EventListener* first = _nodeTable[place].first;
    const char* at = reinterpret_cast<const char*>(first);
    __builtin_prefetch(at + 64);
    __builtin_prefetch(at + 128);
    RecordPool::fetchForRelease(first);
    // Its place in its group's list is not written as it goes (a bit beside the list is).
}

void EventDispatcher::pauseEventListenersForTarget(Node* target, bool recursive) {
    setPausedForTarget(target, recursive, true);
}

void EventDispatcher::resumeEventListenersForTarget(Node* target, bool recursive) {
    setPausedForTarget(target, recursive, false);
}

namespace {

// A node's place in drawing order is the list of its steps down from the root: at each level
// the place of the next node among its parent's, and last the node itself, which is drawn
// after its children below zero and before the others; protected children (a scroll view's
// container, a widget's parts) come after them all. Comparing two such lists compares the
// nodes' drawing order.
constexpr std::uint64_t kBelowZero = 0, kItself = 1, kChild = 2, kProtected = 3, kUnknown = 4;
std::uint64_t stepOf(std::uint64_t kind, std::size_t place) { return kind << 40 | place; }

} // namespace

void EventDispatcher::sortByDrawingOrder(std::vector<EventListener*>& graph) {
    struct Entry {
        EventListener* listener;
        float globalZ;
        int root; // 2: the notification node's, 1: the running scene's, 0: neither
        std::size_t begin, end;
    };
    Director* director = Director::getInstance();
    Node* scene = director->getRunningScene();
    Node* notification = director->getNotificationNode();
    std::vector<std::uint64_t> steps;
    std::vector<Entry> entries;
    entries.reserve(graph.size());
    for (EventListener* l : graph) {
        Node* node = l->_node;
        const std::size_t begin = steps.size();
        steps.push_back(stepOf(kItself, 0));
        for (; node->_parent; node = node->_parent) {
            Node* parent = node->_parent;
            parent->sortChildren();
            ssize_t place = parent->indexOfChild(node);
            std::uint64_t kind = node->_localZOrder < 0 ? kBelowZero : kChild;
            if (place < 0) {
                auto* holder = dynamic_cast<ProtectedNode*>(parent);
                place = holder ? holder->getProtectedChildren().getIndex(node) : -1;
                kind = place < 0 ? kUnknown : kProtected;
            }
            steps.push_back(stepOf(kind, place < 0 ? 0 : static_cast<std::size_t>(place)));
        }
        const int root = node == notification ? 2 : node == scene ? 1 : 0;
        if (!root) steps.resize(begin); // outside both: all equal, the newest first
        std::reverse(steps.begin() + begin, steps.end());
        entries.push_back({l, l->_node->getGlobalZOrder(), root, begin, steps.size()});
    }
    // Top-most first: a higher global Z, then the later drawn; one node's listeners newest first.
    auto before = [&steps](const Entry& a, const Entry& b) {
        if (a.globalZ != b.globalZ) return a.globalZ > b.globalZ;
        if (a.root != b.root) return a.root > b.root;
        const auto a0 = steps.begin() + a.begin, a1 = steps.begin() + a.end;
        const auto b0 = steps.begin() + b.begin, b1 = steps.begin() + b.end;
        if (std::lexicographical_compare(b0, b1, a0, a1)) return true;
        if (std::lexicographical_compare(a0, a1, b0, b1)) return false;
        return a.listener->_order > b.listener->_order;
    };
    // A scene that did not change since the last dispatch left the list in order.
    if (std::is_sorted(entries.begin(), entries.end(), before)) return;
    std::sort(entries.begin(), entries.end(), before);
    for (std::size_t i = 0; i < entries.size(); ++i) graph[i] = entries[i].listener;
}

void EventDispatcher::sortByPriority(std::vector<EventListener*>& fixed) {
    // Sorted by copies of what is compared: a comparison that read the listeners would read
    // two of them anywhere in memory, about log n times each.
    struct Entry {
        int priority;
        unsigned bucket;
        unsigned long order;
        EventListener* listener;
    };
    // A game gives one event's listeners a few priorities: they are counted into one run per
    // priority, each run taking its listeners in the order the list has them, in a pass that
    // does not grow with log n. The list keeps equals in arrival order (adds come last, and
    // an earlier ordering left it so), unless a priority was changed in place: such a run is
    // sorted by arrival on its own.
    constexpr unsigned kFewPriorities = 32;
    int priorities[kFewPriorities];
    std::size_t counts[kFewPriorities];
    unsigned distinct = 0, bucket = 0;
    bool few = true;
    std::vector<Entry> entries;
    entries.reserve(fixed.size());
    for (EventListener* l : fixed) {
        const int priority = l->_fixedPriority;
        if (few && (distinct == 0 || priorities[bucket] != priority)) {
            bucket = 0;
            while (bucket < distinct && priorities[bucket] != priority) ++bucket;
            if (bucket == distinct) {
                if (distinct == kFewPriorities) {
                    few = false;
                    bucket = 0;
                } else {
                    priorities[distinct] = priority;
                    counts[distinct++] = 0;
                }
            }
        }
        if (few) ++counts[bucket];
        entries.push_back({priority, bucket, l->_order, l});
    }
    if (!few) {
        std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
            return a.priority != b.priority ? a.priority < b.priority : a.order < b.order;
        });
        for (std::size_t i = 0; i < entries.size(); ++i) fixed[i] = entries[i].listener;
        return;
    }
    // Where each priority's run begins, lowest first.
    unsigned rank[kFewPriorities];
    for (unsigned b = 0; b < distinct; ++b) rank[b] = b;
    std::sort(rank, rank + distinct, [&priorities](unsigned a, unsigned b) { return priorities[a] < priorities[b]; });
    std::size_t begin[kFewPriorities], next[kFewPriorities];
    std::size_t at = 0;
    for (unsigned r = 0; r < distinct; ++r) {
        begin[rank[r]] = next[rank[r]] = at;
        at += counts[rank[r]];
    }
    bool inArrival[kFewPriorities];
    unsigned long last[kFewPriorities];
    for (unsigned b = 0; b < distinct; ++b) {
        inArrival[b] = true;
        last[b] = 0;
    }
    for (const Entry& e : entries) {
        if (e.order < last[e.bucket]) inArrival[e.bucket] = false;
        last[e.bucket] = e.order;
        fixed[next[e.bucket]++] = e.listener;
    }
    for (unsigned b = 0; b < distinct; ++b) {
        if (inArrival[b]) continue;
        std::vector<Entry> run;
        for (std::size_t i = begin[b]; i < next[b]; ++i) run.push_back({0, 0, fixed[i]->_order, fixed[i]});
        std::sort(run.begin(), run.end(), [](const Entry& a, const Entry& b) { return a.order < b.order; });
        for (std::size_t i = begin[b]; i < next[b]; ++i) fixed[i] = run[i - begin[b]].listener;
    }
}

std::vector<EventListener*> EventDispatcher::orderedListeners(const std::string& listenerID) {
    std::vector<EventListener*> ordered;
    ListenerGroup* found = findGroup(listenerID);
    if (!found) return ordered;
    ListenerGroup& group = *found;
    // Places are told below, after the sorts.
    group.fixed.close([](EventListener*, std::size_t) {});
    group.graph.close([](EventListener*, std::size_t) {});
    if (!group.fixed.sorted) {
        sortByPriority(group.fixed.places);
        group.fixed.sorted = true;
    }
    if (group.graph.size() > 1) sortByDrawingOrder(group.graph.places);
    // Each listener's place and the dispatch's hold on it in one pass over them (one write
    // to each listener, not two).
    for (const auto* list : {&group.fixed.places, &group.graph.places})
        for (std::size_t i = 0; i < list->size(); ++i) {
            EventListener* l = (*list)[i];
            l->_slot = static_cast<std::uint32_t>(i);
            l->retain();
        }
    // Negative priorities, the scene graph, positive priorities.
    std::vector<EventListener*>& fixed = group.fixed.places;
    std::vector<EventListener*>& graph = group.graph.places;
    auto firstAfter = std::partition_point(fixed.begin(), fixed.end(), [](EventListener* l) { return l->_fixedPriority < 0; });
    ordered.reserve(group.live());
    ordered.insert(ordered.end(), fixed.begin(), firstAfter);
    ordered.insert(ordered.end(), graph.begin(), graph.end());
    ordered.insert(ordered.end(), firstAfter, fixed.end());
    return ordered;
}

Node* EventDispatcher::targetOf(EventListener* l) { return l->_inSceneGraph ? l->_node : nullptr; }

bool EventDispatcher::canHear(EventListener* l) const {
    if (!l->_isRegistered || !l->_isEnabled || l->_paused) return false;
    // A fixed-priority listener's node is not read: hearing reads its first and last lines.
    return !l->_inSceneGraph || l->_node->isRunning();
}

void EventDispatcher::dispatchTouchEvent(EventTouch* event) {
    std::vector<EventListener*> oneByOne = orderedListeners(kListenerIdTouchOneByOne);
    std::vector<EventListener*> allAtOnce = orderedListeners(kListenerIdTouchAllAtOnce);
    const auto code = event->getEventCode();
    std::vector<Touch*> remaining = event->getTouches();
    bool stopped = false;
    for (Touch* touch : event->getTouches()) {
        for (EventListener* base : oneByOne) {
            auto* l = static_cast<EventListenerTouchOneByOne*>(base);
            auto& claimed = l->_claimedTouches;
            auto mine = std::find(claimed.begin(), claimed.end(), touch);
            if (!canHear(base)) {
                // A touch that ends while its claimer cannot hear is no longer its own.
                if (mine != claimed.end() && code != EventTouch::EventCode::MOVED) claimed.erase(mine);
                continue;
            }
            bool claims = false;
            event->setCurrentTarget(targetOf(l));
            if (code == EventTouch::EventCode::BEGAN) {
                claims = l->onTouchBegan && l->onTouchBegan(touch, event);
                if (claims && l->_isRegistered) claimed.push_back(touch);
            } else if (mine != claimed.end()) {
                claims = true;
                if (code != EventTouch::EventCode::MOVED) claimed.erase(mine);
                auto& callback = code == EventTouch::EventCode::MOVED ? l->onTouchMoved
                                 : code == EventTouch::EventCode::ENDED ? l->onTouchEnded
                                                                        : l->onTouchCancelled;
                if (callback) callback(touch, event);
            }
            if (event->isStopped()) {
                stopped = true;
                break;
            }
            if (claims && l->_isRegistered && l->_needSwallow) {
                remaining.erase(std::remove(remaining.begin(), remaining.end(), touch), remaining.end());
                break;
            }
        }
        if (stopped) break;
    }
    if (!stopped && !remaining.empty()) {
        for (EventListener* base : allAtOnce) {
            if (!canHear(base)) continue;
            auto* l = static_cast<EventListenerTouchAllAtOnce*>(base);
            auto& callback = code == EventTouch::EventCode::BEGAN   ? l->onTouchesBegan
                             : code == EventTouch::EventCode::MOVED ? l->onTouchesMoved
                             : code == EventTouch::EventCode::ENDED ? l->onTouchesEnded
                                                                    : l->onTouchesCancelled;
            event->setCurrentTarget(targetOf(l));
            if (callback) callback(remaining, event);
            if (event->isStopped()) break;
        }
    }
    for (EventListener* l : oneByOne) l->release();
    for (EventListener* l : allAtOnce) l->release();
}

void EventDispatcher::dispatchEvent(Event* event) {
    if (!_isEnabled || !event) return;
    ++_dispatching;
    event->resetStopped();
    if (event->getType() == Event::Type::TOUCH) {
        dispatchTouchEvent(static_cast<EventTouch*>(event));
    } else {
        std::vector<EventListener*> targets = orderedListeners(listenerIdForEvent(event));
        // Each is let go after its turn: the release never frees it here (the dispatcher holds
        // it, or, removed meanwhile, keeps it until the outermost dispatch ends), and one pass
        // over the listeners is saved.
        std::size_t next = 0;
        for (; next < targets.size() && !event->isStopped(); ++next) {
            EventListener* l = targets[next];
            if (canHear(l)) {
                event->setCurrentTarget(targetOf(l));
                l->onEvent(event);
            }
            l->release();
        }
        for (; next < targets.size(); ++next) targets[next]->release();
    }
    event->setCurrentTarget(nullptr);
    if (--_dispatching == 0) {
        // Letting go may end in another dispatch (a destructor's); it keeps its own.
        std::vector<EventListener*> later;
        later.swap(_releaseLater);
        for (EventListener* l : later) l->release();
    }
}

void EventDispatcher::dispatchCustomEvent(const std::string& eventName, void* optionalUserData) {
    EventCustom event(eventName);
    event.setUserData(optionalUserData);
    dispatchEvent(&event);
}

bool EventDispatcher::hasEventListener(const std::string& listenerID) const {
    return findGroup(listenerID) != nullptr;
}

std::size_t EventDispatcher::listenerCount() const { return _count; }

} // namespace cc
