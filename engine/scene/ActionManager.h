// The action manager: keeps the running actions of every target and steps them
// once per frame.
#pragma once
#include "engine/base/IntegerMap.h"
#include "engine/base/Ref.h"
#include "engine/base/RecordPool.h"
#include "engine/base/Vector.h"
#include <sys/types.h>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

namespace cc {

class Action;
class Node;

// Where a node's address starts its search in the action bookkeeping's tables. Nodes come from
// 64 KiB slabs (engine/base/SlabPool.h) and games stop the actions of nodes made together in the
// order they were made: the nodes of one slab start in neighbouring slots (one per 64 bytes of
// the slab), the slabs scattered, so that such a walk jumps to a far part of a table (a miss
// the processor cannot foresee, and a new page) once per slab of some 390 nodes, not once per
// 4 KiB page of 24 nodes as with NearbySlots. Small tables, which stay in the cache, use
// NearbySlots.
struct NodeSlots {
    static std::size_t home(std::uint64_t key, unsigned bits) {
        if (bits < 14) return NearbySlots::home(key, bits);
        const std::uint64_t slab = ScatteredSlots::home(key >> 16, bits);
        return static_cast<std::size_t>((slab + ((key >> 6) & 1023)) & ((std::uint64_t{1} << bits) - 1));
    }
};

// Targets are not retained: a node that is destroyed leaves every manager
// (targetDestroyed) with its actions. Actions are retained while they run.
class ActionManager : public Ref {
public:
    ActionManager();
    ~ActionManager() override;

    virtual void addAction(Action* action, Node* target, bool paused);
    virtual void removeAllActions();
    virtual void removeAllActionsFromTarget(Node* target);
    virtual void removeAction(Action* action);
    virtual void removeActionByTag(int tag, Node* target);
    virtual void removeAllActionsByTag(int tag, Node* target);
    // Removes the target's actions that share a bit with `flags`.
    virtual void removeActionsByFlags(unsigned int flags, Node* target);
    virtual Action* getActionByTag(int tag, const Node* target) const;
    virtual ssize_t getNumberOfRunningActionsInTarget(const Node* target) const;
    virtual ssize_t getNumberOfRunningActions() const;
    virtual unsigned int getNumberOfRunningActionsInTargetByTag(const Node* target, int tag);
    virtual void pauseTarget(Node* target);
    virtual void resumeTarget(Node* target);
    // Pauses every target that has actions and returns those targets.
    virtual Vector<Node*> pauseAllRunningActions();
    virtual void resumeTargets(const Vector<Node*>& targets);
    // One frame: steps every action of every target that is not paused; actions
    // that are done are stopped and removed.
    virtual void update(float dt);

    // The node is being destroyed: every live manager drops its actions.
    static void targetDestroyed(Node* node);

private:
    // A target's actions in the order they were added: the first in place in the element (most
    // targets run one action, which then costs no block and no miss of its own), the others
    // in a vector of their own. 24 bytes, so that a whole element is one cache line.
    struct ActionSlots {
        Action* first = nullptr;
        std::unique_ptr<std::vector<Action*>> rest;
        uint32_t count = 0;            // slots, holes included
        uint32_t live = 0;             // non-null slots
        size_t size() const { return count; }
        Action*& operator[](size_t i) { return i == 0 ? first : (*rest)[i - 1]; }
        Action* operator[](size_t i) const { return i == 0 ? first : (*rest)[i - 1]; }
        void push_back(Action* action) {
            if (count == 0) {
                first = action;
            } else {
                if (!rest) rest.reset(new std::vector<Action*>());
                rest->push_back(action);
            }
            ++count;
        }
        template <class F>
        void forEach(F&& f) const {
            if (count == 0) return;
            f(first);
            if (rest)
                for (Action* a : *rest) f(a);
        }
        // Closes the holes, keeping the order, and tells each action its new place.
        template <class TellPlace>
        void closeHoles(TellPlace&& tellPlace) {
            size_t place = 0;
            const size_t n = size();
            for (size_t i = 0; i < n; ++i) {
                Action* a = (*this)[i];
                if (!a) continue;
                tellPlace(a, place);
                (*this)[place++] = a;
            }
            if (place == 0) first = nullptr;
            if (place <= 1)
                rest.reset();
            else
                rest->resize(place - 1);
            count = static_cast<uint32_t>(place);
        }
    };

    // Tags are mostly small numbers given in sequence: runs of 16 neighbouring tags start in
    // neighbouring slots, the runs scattered, so that stopping actions in tag order walks the
    // table instead of missing the cache on every tag once it outgrows it.
    struct TagRuns {
        static std::size_t home(std::uint64_t key, unsigned bits) {
            if (bits < 8) return ScatteredSlots::home(key, bits);
            const std::uint64_t run = ScatteredSlots::home(key >> 4, bits);
            return static_cast<std::size_t>((run + (key & 15)) & ((std::uint64_t{1} << bits) - 1));
        }
    };

    // The places of a target's actions by tag: for each tag the first and last place with it,
    // and for each place the next and the previous with the same tag, in list order.
    struct TagIndex {
        static constexpr uint32_t kNone = UINT32_MAX;
        struct Ends {
            uint32_t first = kNone, last = kNone;
        };
        IntegerMap<Ends, TagRuns> byTag;
        // By place: the next and the previous place with the same tag (one entry, so that
        // unlinking a place reads one cache line).
        struct Link {
            uint32_t next = kNone, previous = kNone;
        };
        std::vector<Link> links;
        uint64_t epoch;                       // Action::s_tagChangesWhileRunning when built
        static std::uint64_t keyOf(int tag) { return static_cast<uint32_t>(tag); }
        void append(size_t place, int tag);
        void remove(size_t place, int tag);
    };

    // A target's actions. A removed action leaves a hole (no shifting, so a walk over the list
    // keeps its place); holes are squeezed out once they outnumber the actions, whenever no
    // walk is on the list. 64 bytes: stopping a target's action reads one line of it.
    struct Element {
        static void* operator new(std::size_t size) { return RecordPool::allocate(size); }
        static void operator delete(void* block, std::size_t size) noexcept { RecordPool::release(block, size); }
        Node* target;
        ActionSlots actions;          // null: removed; actions.live: the non-null ones
        Action* current;              // the action stepping now
        // For targets with many actions: the first action with a tag is found without a walk.
        // Built when first asked for; dropped when a running action's tag changes or the
        // holes are squeezed out.
        std::unique_ptr<TagIndex> tags;
        uint32_t slot;                // place in _order
        int32_t index;                // the action being stepped
        int32_t walkers;              // removal loops on `actions` now running
        bool currentSalvaged;         // removed while it steps; released after its step
        bool paused;
    };
    Element* find(const Node* target) const;
    long slotOf(const Element* element, const Action* action) const;
    long firstWithTag(Element* element, int tag, const Node* target) const;
    void removeActionAt(long index, Element* element);
    void deleteElement(Element* element);
    void compactActions(Element* element);
    static void releaseAll(const ActionSlots& actions);
    void compact();

    // By the target's address, in one open-addressed array (no allocation per target); the
    // targets made together sit together in it (see NodeSlots).
    IntegerMap<Element*, NodeSlots> _elements;
    static std::uint64_t keyOf(const Node* target) { return reinterpret_cast<std::uintptr_t>(target); }
    std::vector<Element*> _order; // targets in the order they got actions; null: deleted
    size_t _orderHoles = 0;
    Element* _current = nullptr;
    bool _currentSalvaged = false;
    bool _updating = false;
};

} // namespace cc
