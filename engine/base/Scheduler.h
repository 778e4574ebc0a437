// Per-frame and interval callbacks by target and key, script ticks, and work
// posted to the main thread from other threads.
#pragma once
#include "engine/base/IntegerMap.h"
#include "engine/base/PointerSet.h"
#include "engine/base/Ref.h"
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <unordered_map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace cc {

class Scheduler;

// The counting behind an interval schedule: fires every `interval` seconds (0: every frame),
// `repeat` + 1 times (or forever) after an initial `delay`.
struct TimerClock {
    float elapsed = 0;
    float interval = 0;
    float delay = 0;
    unsigned int repeat = 0;
    unsigned int timesExecuted = 0;
    void setup(float seconds, unsigned int repeatCount, float initialDelay) {
        interval = seconds;
        repeat = repeatCount;
        delay = initialDelay;
        elapsed = 0;
        timesExecuted = 0;
    }
    bool isExhausted() const;
    // Advances by dt; true when the schedule fires now, with the time accumulated since the
    // last firing in `fired`.
    bool advance(float dt, float& fired);
};

// One interval schedule on its own. Subclasses say what firing does and how the schedule ends.
class Timer : public Ref {
public:
    // repeat: number of calls after the first (Scheduler::REPEAT_FOREVER for no end).
    void setupTimerWithInterval(float seconds, unsigned int repeat, float delay) { _clock.setup(seconds, repeat, delay); }
    // Advances the schedule by dt seconds; fires with the time accumulated since the last firing.
    void update(float dt);
    virtual void trigger(float dt) = 0;
    // Ends the schedule (called once it is exhausted).
    virtual void cancel() = 0;

    void setAborted() { _aborted = true; }
    bool isAborted() const { return _aborted; }
    bool isExhausted() const { return _clock.isExhausted(); }
    float getInterval() const { return _clock.interval; }
    void setInterval(float interval) { _clock.interval = interval; }
    unsigned int getTimesExecuted() const { return _clock.timesExecuted; }

protected:
    Timer() = default;
    TimerClock _clock;
    bool _aborted = false;
};

class Scheduler : public Ref {
public:
    using Callback = std::function<void(float)>;
    static constexpr unsigned int REPEAT_FOREVER = 0xfffffffe;

    Scheduler();
    ~Scheduler() override;

    // The scheduler that runs the engine's frames, to which background work hands its
    // results. The director runs its frames on it; asked for before a director exists, it
    // is made here and the director then takes it as its own.
    static Scheduler* getMain();
    // The director's: the scheduler its frames run on from now on (null lets it go).
    static void setMain(Scheduler* scheduler);

    // Runs `callback` every `interval` seconds (0: every frame), `repeat` + 1 times
    // after an initial `delay`; (target, key) identifies the entry, re-scheduling replaces its interval.
    void schedule(const Callback& callback, void* target, float interval, unsigned int repeat,
                  float delay, bool paused, const std::string& key);
    void schedule(const Callback& callback, void* target, float interval, bool paused, const std::string& key);
    void scheduleOnce(const Callback& callback, void* target, float delay, const std::string& key);
    void unschedule(const std::string& key, void* target);
    bool isScheduled(const std::string& key, const void* target) const;

    // Calls target->update(dt) every frame, lower priorities first, equal ones in the order
    // they were scheduled. Scheduling a target's update again changes its priority and pause;
    // a new priority moves it to the end of that priority's updates (after the frame's walk
    // when done during one).
    template <class T>
    void scheduleUpdate(T* target, int priority, bool paused) {
        scheduleUpdateCallback([target](float dt) { target->update(dt); }, target, priority, paused);
    }
    void scheduleUpdateCallback(const Callback& callback, void* target, int priority, bool paused);
    void unscheduleUpdate(void* target);

    void unscheduleAllForTarget(void* target);
    void unscheduleAll();
    // A paused target's entries do not run until it is resumed. A target may leave the
    // pause of a target with nothing scheduled to itself (many nodes leaving a scene have
    // nothing scheduled), as long as it pauses itself here before its first entry.
    void pauseTarget(void* target);
    void resumeTarget(void* target);
    bool isTargetPaused(void* target) const;
    // Whether anything is scheduled for `target`.
    bool hasEntries(const void* target) const { return target && _byTarget.contains(keyOf(target)); }

    // Script ticks: the script engine's handler `handler` receives the elapsed time.
    // The scheduler owns the handler from then on and releases it when the entry ends.
    unsigned int scheduleScriptFunc(int handler, float interval, bool paused);
    void unscheduleScriptEntry(unsigned int entryId);
    // A per-frame update whose script handler receives dt; owned and released like a script tick's.
    void scheduleScriptUpdate(int handler, void* target, int priority, bool paused);

    // Thread-safe: runs `function` once on the main thread at the next frame, in posting order.
    void performFunctionInMainThread(std::function<void()> function);
    void removeAllFunctionsToBePerformedInMainThread();

    void setTimeScale(float scale) { _timeScale = scale; }
    float getTimeScale() const { return _timeScale; }

    // One frame: update callbacks, timers, script ticks, then the main-thread functions.
    void update(float dt);

private:
    // Entries live in blocks the scheduler keeps, one cache line each with its timing, held by
    // one of two run lists (updates in one arrival-ordered array per priority; then interval
    // entries and script ticks in arrival order, an array) and, unless a script tick, linked
    // into their target's chain. A native entry's callback and key sit in a second block of
    // their own. Removing one unhooks it from every index at once; it leaves its run list
    // later (at the end of the update that removed it, or at once outside an update), so a
    // walk of a run list never meets a freed entry.
    struct Native {
        Callback callback;
        std::string key;
    };
    enum Kind : uint8_t { kNativeTimer, kScriptTick, kNativeUpdate, kScriptUpdate };
    struct UpdateOrder {
        int priority;
        int movedPriority; // the priority asked for during a walk, applied after it
    };
    // One line: a removal, a frame's step and the chain's links read only this.
    struct alignas(64) Entry {
        union {
            TimerClock clock;  // interval entries and script ticks
            UpdateOrder order; // updates
        };
        uint32_t slot; // in its run list
        // Its arrival: entries newer than a walk's start wait for the next frame.
        uint32_t seq;
        bool paused;
        bool removed;
        bool moving;
        Kind kind;
        union {
            Native* native;    // native entries
            int scriptHandler; // script ticks and script updates (> 0)
        };
        void* target; // null for script ticks
        union {
            Entry* prevOfTarget; // entries of a target
            uint64_t scriptId;   // script ticks, which belong to no target
        };
        Entry* nextOfTarget; // also the free list's link
        Entry(Kind k, void* t, bool p, uint32_t s) : clock(), slot(0), seq(s), paused(p), removed(false), moving(false),
                                                     kind(k), native(nullptr), target(t), prevOfTarget(nullptr),
                                                     nextOfTarget(nullptr) {}
        bool isUpdate() const { return kind >= kNativeUpdate; }
        bool isScript() const { return kind == kScriptTick || kind == kScriptUpdate; }
        int handler() const { return isScript() ? scriptHandler : 0; }
    };
    static_assert(sizeof(Entry) == 64, "an entry is one cache line");
    // One priority's updates in arrival order; a removed one leaves a hole (its `slot` says
    // where). Holes are squeezed out, outside a walk, once they are half the list when an
    // update is added to it or before a frame walks it: not by removals, so that ending many
    // updates does not tell those left their new places again and again (a line each). A list
    // left with holes only is emptied, and kept if large, so that a priority used by many
    // updates in turn does not grow its array from nothing each time.
    struct Updates {
        std::vector<Entry*> entries;
        size_t holes = 0;
    };
    struct KeyOf {
        const void* target;
        std::string_view key; // the entry's own key text
        bool operator==(const KeyOf& o) const { return target == o.target && key == o.key; }
    };
    struct KeyHash {
        size_t operator()(const KeyOf& k) const {
            return std::hash<const void*>()(k.target) * 31u ^ std::hash<std::string_view>()(k.key);
        }
    };

    static uint64_t keyOf(const void* target) { return reinterpret_cast<uintptr_t>(target); }
    // Entries come from blocks the scheduler keeps, the last freed given out first: ending one
    // is a push on a list, not the general heap merging it with its freed neighbours (which,
    // by the ten thousand, it does again at its next large request), and a game that schedules
    // and ends many every frame reuses the same memory. The blocks, the room of the most
    // entries held at once, stay until the scheduler goes.
    // Once none is left (a scene gone) they are given out in address order again, so that the
    // next ones lie in memory in the order they run; at most once per the blocks' room of frees.
    // Those not given out since are not linked: they are taken in order from a place in the
    // blocks, so that neither putting them in order nor taking one reads or writes an entry.
    static constexpr size_t kEntriesPerBlock = 64;
    Entry* allocateEntry();
    void freeEntry(Entry* e);
    std::vector<Entry*> _entryBlocks;
    Entry* _freeEntries = nullptr; // freed since, the last first, linked through nextOfTarget
    size_t _untouchedFrom = 0;     // entries from this place in the blocks on are not given out
    size_t _liveEntries = 0;
    size_t _freedSinceOrdered = 0;
    Entry* find(const std::string& key, const void* target) const;
    Entry* findUpdate(const void* target) const;
    Entry* newEntry(void* target, const std::string& key, bool paused, Kind kind, int priority, int scriptHandler);
    // The same, with the target's slot in the index already found (`first`, its chain's head).
    Entry* newEntryAt(Entry*& first, void* target, const std::string& key, bool paused, Kind kind, int priority,
                      int scriptHandler);
    void insertUpdate(const Callback& callback, void* target, int priority, bool paused, int scriptHandler);
    // A new update for a target that has none.
    void addUpdate(const Callback& callback, void* target, int priority, bool paused, int scriptHandler);
    void placeUpdate(Entry* e);
    void leaveUpdates(Entry* e);
    void squeezeUpdates(Updates& updates);
    void fire(Entry& e, float dt);
    void applyMoves();
    // Ends an entry: at once outside a walk, marked until the walk ends during one.
    void end(Entry* e);
    // Marks it removed and takes it out of every index (not its run list).
    void unhook(Entry* e);
    void markRemoved(Entry* e);
    // Frees an entry out of every list and lets go of its callback or handler.
    void letGo(Entry* e);
    void unlinkFromTarget(Entry* e);
    void purgeRemoved();
    void step(Entry& e, float dt);
    // Arrival numbers are 32 bits: once half are used, the live entries (all older than any
    // walk to come) are numbered again from the start, outside a walk.
    void renumberArrivals();

    // By priority, lowest first. A walk may add priorities (a map's nodes stay in place); a
    // priority's small list goes when its last entry does, outside a walk.
    std::map<int, Updates> _updates;
    IntegerMap<Updates*> _updatesOf; // the same lists by priority, for a removal
    static uint64_t priorityKey(int priority) { return static_cast<uint32_t>(priority); }
    // Interval entries and script ticks in arrival order. A removed one leaves a hole, marked
    // by a bit of its own (its `slot` says which) and not in the list: ending ticks in no
    // particular order writes bits that stay in the cache (10 KB for 80,000), not a line of
    // the list each. What a hole's place still holds is never read. Holes are squeezed out,
    // outside a walk, once they are seven in eight of the list: a squeeze tells each entry
    // left its new place, a line each, and squeezing at half wrote about as many entries
    // again as had ended in random order (at seven in eight, a seventh).
    std::vector<Entry*> _timers;
    std::vector<uint64_t> _timerHoleBits; // bit i % 64 of word i / 64: _timers[i] is a hole
    size_t _timerHoles = 0;
    bool isTimerHole(size_t i) const { return (_timerHoleBits[i / 64] >> (i % 64)) & 1u; }
    void addTimer(Entry* e);
    void markTimerHole(size_t slot);
    void squeezeTimers();
    std::unordered_map<KeyOf, Entry*, KeyHash> _byKey;
    // Script ticks live in pages of consecutive ids, one 4 KiB page of entries each, found
    // through a map of the pages in use: an id reaches its entry with no read between (the
    // map of a few thousand pages stays in the processor's cache), and the entries of one
    // frame's ticks share pages. A page goes when its last tick does and no id of it is
    // still to be given.
    static constexpr unsigned kTicksPerPage = 64;
    struct alignas(4096) TickPage {
        Entry entries[kTicksPerPage];
    };
    static_assert(sizeof(TickPage) == 4096, "a page of ticks is one memory page");
    // What ending a tick by its id needs, apart from its entry, eight bytes a tick: ending
    // ticks in no particular order reads and writes these (a line holds eight ticks' and
    // 80,000 ticks' take 640 KB) and never the entries (a line each, 5 MB), which only a
    // frame's walk reads. `handler` is 0 once the id is free; `slot` is the entry's.
    struct TickSide {
        uint32_t slot;
        int handler;
    };
    // A page in use: its address, and in the low bits (a page is 4 KiB aligned) the number of
    // its live ticks; and its ticks' sides.
    struct TickPageRef {
        uintptr_t bits = 0;
        TickSide* sides = nullptr;
        TickPage* page() const { return reinterpret_cast<TickPage*>(bits & ~uintptr_t(4095)); }
    };
    struct TickRoom {
        TickPage* page;
        TickSide* sides;
    };
    Entry* findScriptTick(uint64_t id) const;
    Entry* newScriptTick(bool paused, int handler, TickSide*& side);
    TickSide& sideOf(const Entry* tick);
    // One tick of the page (page number `pageNumber`) has ended, and its handler is let go.
    void freeScriptTick(TickPageRef* ref, uint64_t id);
    void dropTickPage(TickPageRef* ref, uint64_t pageNumber);
    IntegerMap<TickPageRef> _tickPages; // by id / kTicksPerPage
    // Pages freed, the last first for the next: like the entries' blocks, the room of the most
    // ticks held at once stays until the scheduler goes.
    std::vector<TickRoom> _spareTickPages;
    // Where new pages come from: the first few from the general heap (a game with a handful
    // of ticks maps nothing for them), then cut in turn from 2 MiB ranges advised for huge
    // pages, so that ticks ended in any order do not each need an entry of the processor's
    // address cache (a page of 4 KiB holds 64 ticks; 80,000 of them would need 1,250). A
    // range holds 448 pages and, after them, their sides side by side.
    static constexpr size_t kHeapTickPages = 16;
    static constexpr size_t kTickPagesPerRange = 448;
    TickRoom takeTickPage();
    std::vector<TickPage*> _heapTickPages;
    TickSide* _heapTickSides = nullptr; // kHeapTickPages pages' sides
    std::vector<std::unique_ptr<TickSide[]>> _extraTickSides; // of pages from the heap past those
    std::vector<TickPage*> _tickRanges;
    size_t _tickRangeCut = kTickPagesPerRange; // pages cut from the last range
    uint32_t _nextScriptId = 1;
    bool _scriptIdsWentRound = false; // from then on a new id is checked against those in use
    // Each target's chain of live entries (by target address, null too; targets are mostly
    // nodes, made one after another), which node cleanup and resuming walk: its update, if
    // any, first, then the others newest first. One pointer, so that a slot is a quarter line.
    IntegerMap<Entry*, NearbySlots> _byTarget;
    std::vector<Entry*> _removed; // marked, still in a run list until purged
    std::vector<Entry*> _moves;   // updates whose priority changed during a walk
    // A hash set, not a list: a scene of many nodes pauses, resumes and unschedules each of them
    // when it leaves, and a search per node would make that quadratic. Open-addressed, so that
    // pausing a node allocates nothing.
    PointerSet _pausedTargets;
    uint32_t _nextSeq = 1;
    float _timeScale = 1.0f;
    int _updating = 0;

    std::mutex _performMutex;
    std::vector<std::function<void()>> _functionsToPerform;
};

} // namespace cc
