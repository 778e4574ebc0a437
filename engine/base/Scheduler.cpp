// Scheduler: entries are marked removed during an update and purged afterwards,
// so callbacks may schedule and unschedule freely.
#include "engine/base/Scheduler.h"
#include "engine/base/HugePages.h"
#include "engine/base/SlotList.h"
#include "engine/base/ScriptEngine.h"
#include <algorithm>
#include <new>

namespace cc {

bool TimerClock::isExhausted() const {
    return repeat != Scheduler::REPEAT_FOREVER && timesExecuted > repeat;
}

bool TimerClock::advance(float dt, float& fired) {
    if (isExhausted()) return false;
    elapsed += dt;
    const float threshold = (timesExecuted == 0 && delay > 0) ? delay : interval;
    if (elapsed < threshold) return false;
    fired = elapsed;
    elapsed = 0;
    ++timesExecuted;
    return true;
}

void Timer::update(float dt) {
    float fired = 0;
    if (_aborted || !_clock.advance(dt, fired)) return;
    retain(); // firing or cancelling may end the schedule that holds this timer
    trigger(fired);
    if (isExhausted() && !_aborted) cancel();
    release();
}

Scheduler::Scheduler() = default;

static Scheduler* s_main = nullptr; // retained

Scheduler* Scheduler::getMain() {
    if (!s_main) s_main = new Scheduler();
    return s_main;
}

void Scheduler::setMain(Scheduler* scheduler) {
    if (scheduler == s_main) return;
    if (scheduler) scheduler->retain();
    if (s_main) s_main->release();
    s_main = scheduler;
}

Scheduler::~Scheduler() {
    unscheduleAll();
    purgeRemoved();
    for (Entry* block : _entryBlocks) ::operator delete(block, std::align_val_t(alignof(Entry)));
    for (TickPage* page : _heapTickPages) ::operator delete(page, std::align_val_t(alignof(TickPage)));
    delete[] _heapTickSides;
    for (TickPage* range : _tickRanges) hugepages::unmap(range, hugepages::kPageBytes);
}

Scheduler::TickRoom Scheduler::takeTickPage() {
    static_assert((sizeof(TickPage) + sizeof(TickSide) * kTicksPerPage) * kTickPagesPerRange <= hugepages::kPageBytes,
                  "a range holds its pages and their sides");
    if (!_spareTickPages.empty()) {
        TickRoom room = _spareTickPages.back();
        _spareTickPages.pop_back();
        return room;
    }
    if (_tickRangeCut == kTickPagesPerRange && _heapTickPages.size() >= kHeapTickPages) {
        if (void* range = hugepages::map(hugepages::kPageBytes)) {
            _tickRanges.reserve(_tickRanges.size() + 1);
            _tickRanges.push_back(static_cast<TickPage*>(range));
            _tickRangeCut = 0;
        }
    }
    if (_tickRangeCut < kTickPagesPerRange) {
        TickPage* range = _tickRanges.back();
        auto* sides = reinterpret_cast<TickSide*>(range + kTickPagesPerRange);
        const size_t cut = _tickRangeCut++;
        return TickRoom{range + cut, sides + cut * kTicksPerPage};
    }
    // No range to be had: a page from the heap (its sides too, past the first few).
    if (!_heapTickSides) _heapTickSides = new TickSide[kHeapTickPages * kTicksPerPage];
    TickSide* sides = _heapTickPages.size() < kHeapTickPages ? _heapTickSides + _heapTickPages.size() * kTicksPerPage
                                                              : nullptr;
    if (!sides) sides = _extraTickSides.emplace_back(std::make_unique<TickSide[]>(kTicksPerPage)).get();
    _heapTickPages.reserve(_heapTickPages.size() + 1);
    auto* page = static_cast<TickPage*>(::operator new(sizeof(TickPage), std::align_val_t(alignof(TickPage))));
    _heapTickPages.push_back(page);
    return TickRoom{page, sides};
}

Scheduler::Entry* Scheduler::allocateEntry() {
    Entry* e = _freeEntries;
    if (e) {
        _freeEntries = e->nextOfTarget;
    } else {
        // The blocks' entries not given out since they were put in order, in address order.
        if (_untouchedFrom == _entryBlocks.size() * kEntriesPerBlock)
            _entryBlocks.push_back(static_cast<Entry*>(
                ::operator new(sizeof(Entry) * kEntriesPerBlock, std::align_val_t(alignof(Entry)))));
        e = &_entryBlocks[_untouchedFrom / kEntriesPerBlock][_untouchedFrom % kEntriesPerBlock];
        ++_untouchedFrom;
    }
    ++_liveEntries;
    return e;
}

void Scheduler::freeEntry(Entry* e) {
    e->nextOfTarget = _freeEntries;
    _freeEntries = e;
    ++_freedSinceOrdered;
    if (--_liveEntries != 0 || _freedSinceOrdered < _entryBlocks.size() * kEntriesPerBlock) return;
    // None is held: every entry is given out again from the first, in address order, without
    // a pass that links them.
    _freedSinceOrdered = 0;
    std::sort(_entryBlocks.begin(), _entryBlocks.end(), std::less<Entry*>());
    _freeEntries = nullptr;
    _untouchedFrom = 0;
}

Scheduler::Entry* Scheduler::newEntry(void* target, const std::string& key, bool paused, Kind kind, int priority,
                                      int scriptHandler) {
    return newEntryAt(_byTarget[keyOf(target)], target, key, paused, kind, priority, scriptHandler);
}

Scheduler::Entry* Scheduler::newEntryAt(Entry*& first, void* target, const std::string& key, bool paused, Kind kind,
                                        int priority, int scriptHandler) {
    Entry* e = new (allocateEntry()) Entry(kind, target, paused, _nextSeq++);
    if (e->isUpdate()) e->order = UpdateOrder{priority, priority};
    if (e->isScript())
        e->scriptHandler = scriptHandler;
    else
        e->native = new Native{Callback(), key};
    // Everything else joins its target's chain: an update at the head, the others after it.
    if (e->isUpdate() || !first || !first->isUpdate()) {
        e->nextOfTarget = first;
        if (first) first->prevOfTarget = e;
        first = e;
    } else {
        e->prevOfTarget = first;
        e->nextOfTarget = first->nextOfTarget;
        if (first->nextOfTarget) first->nextOfTarget->prevOfTarget = e;
        first->nextOfTarget = e;
    }
    if (kind == kNativeTimer) _byKey.emplace(KeyOf{target, e->native->key}, e);
    return e;
}

inline void Scheduler::markTimerHole(size_t slot) {
    // Outside a walk only: the list may be squeezed.
    _timerHoleBits[slot / 64] |= uint64_t(1) << (slot % 64);
    ++_timerHoles;
    // Squeezed once holes are seven in eight, or all of a short list.
    if (_timerHoles > 16 ? _timerHoles * 8 > _timers.size() * 7 : _timerHoles == _timers.size()) squeezeTimers();
}

Scheduler::Entry* Scheduler::findScriptTick(uint64_t id) const {
    // In use until its entry is freed (one ended during a walk too, until the walk's end).
    const TickPageRef* ref = _tickPages.find(id / kTicksPerPage);
    if (!ref || ref->sides[id % kTicksPerPage].handler == 0) return nullptr;
    return &ref->page()->entries[id % kTicksPerPage];
}

Scheduler::Entry* Scheduler::newScriptTick(bool paused, int handler, TickSide*& side) {
    // Ids go round after four thousand million: 0 is no entry, and one still in use is skipped.
    uint32_t id = _nextScriptId++;
    if (id == 0xffffffffu) _scriptIdsWentRound = true;
    if (_scriptIdsWentRound)
        while (id == 0 || findScriptTick(id)) id = _nextScriptId++;
    TickPageRef& ref = _tickPages[id / kTicksPerPage];
    if (!ref.bits) {
        const TickRoom room = takeTickPage();
        ref.bits = reinterpret_cast<uintptr_t>(room.page);
        ref.sides = room.sides;
        for (size_t i = 0; i < kTicksPerPage; ++i) ref.sides[i].handler = 0;
    }
    ++ref.bits; // one more live
    Entry* e = new (&ref.page()->entries[id % kTicksPerPage]) Entry(kScriptTick, nullptr, paused, _nextSeq++);
    e->scriptHandler = handler;
    e->scriptId = id;
    side = &ref.sides[id % kTicksPerPage];
    side->handler = handler;
    return e;
}

Scheduler::TickSide& Scheduler::sideOf(const Entry* tick) {
    return _tickPages.find(tick->scriptId / kTicksPerPage)->sides[tick->scriptId % kTicksPerPage];
}

inline void Scheduler::freeScriptTick(TickPageRef* ref, uint64_t id) {
    TickSide& side = ref->sides[id % kTicksPerPage];
    const int handler = side.handler;
    side.handler = 0; // the id is free
    if ((--ref->bits & 4095) == 0) dropTickPage(ref, id / kTicksPerPage);
    if (ScriptEngineProtocol* engine = ScriptEngineManager::getInstance()->getScriptEngine())
        engine->releaseHandler(handler);
}

void Scheduler::dropTickPage(TickPageRef* ref, uint64_t pageNumber) {
    if (_nextScriptId / kTicksPerPage == pageNumber) return;
    _spareTickPages.push_back(TickRoom{ref->page(), ref->sides});
    _tickPages.erase(pageNumber);
}

Scheduler::Entry* Scheduler::find(const std::string& key, const void* target) const {
    auto it = _byKey.find(KeyOf{target, key});
    return it == _byKey.end() ? nullptr : it->second;
}

Scheduler::Entry* Scheduler::findUpdate(const void* target) const {
    Entry* const* first = _byTarget.find(keyOf(target));
    return first && (*first)->isUpdate() ? *first : nullptr;
}

void Scheduler::schedule(const Callback& callback, void* target, float interval, unsigned int repeat,
                         float delay, bool paused, const std::string& key) {
    if (!callback || key.empty()) return;
    if (Entry* e = find(key, target)) {
        e->clock.interval = interval;
        return;
    }
    Entry* e = newEntry(target, key, paused, kNativeTimer, 0, 0);
    e->native->callback = callback;
    e->clock.setup(interval, repeat, delay);
    addTimer(e);
}

void Scheduler::schedule(const Callback& callback, void* target, float interval, bool paused,
                         const std::string& key) {
    schedule(callback, target, interval, REPEAT_FOREVER, 0.0f, paused, key);
}

void Scheduler::scheduleOnce(const Callback& callback, void* target, float delay, const std::string& key) {
    schedule(callback, target, 0.0f, 0, delay, false, key);
}

void Scheduler::unschedule(const std::string& key, void* target) {
    if (Entry* e = find(key, target)) end(e);
}

bool Scheduler::isScheduled(const std::string& key, const void* target) const {
    return find(key, target) != nullptr;
}

void Scheduler::scheduleUpdateCallback(const Callback& callback, void* target, int priority, bool paused) {
    insertUpdate(callback, target, priority, paused, 0);
}

void Scheduler::scheduleScriptUpdate(int handler, void* target, int priority, bool paused) {
    if (handler <= 0) return;
    // A new handler replaces the one of an update already scheduled for the target.
    Entry*& first = _byTarget[keyOf(target)];
    if (first && first->isUpdate()) {
        end(first); // changes the index: the slot is found again
        addUpdate(Callback(), target, priority, paused, handler);
        return;
    }
    // The target's slot, found (or made) once.
    placeUpdate(newEntryAt(first, target, std::string(), paused, kScriptUpdate, priority, handler));
}

void Scheduler::placeUpdate(Entry* e) {
    // After every entry of its priority.
    Updates*& updates = _updatesOf[priorityKey(e->order.priority)];
    if (!updates) updates = &_updates[e->order.priority];
    // Removals leave their holes; an add outside a walk closes them once they are half the list.
    if (!_updating && updates->holes > 16 && updates->holes * 2 > updates->entries.size()) squeezeUpdates(*updates);
    std::vector<Entry*>& list = updates->entries;
    e->slot = static_cast<uint32_t>(list.size());
    list.push_back(e);
}

void Scheduler::leaveUpdates(Entry* e) {
    // Outside a walk only: the list may be squeezed or go.
    Updates& updates = **_updatesOf.find(priorityKey(e->order.priority));
    updates.entries[e->slot] = nullptr;
    if (++updates.holes == updates.entries.size()) {
        if (updates.entries.capacity() < 64) {
            _updatesOf.erase(priorityKey(e->order.priority));
            _updates.erase(e->order.priority);
        } else {
            updates.entries.clear();
            updates.holes = 0;
        }
    }
}

void Scheduler::squeezeUpdates(Updates& updates) {
    closeEmptySlots(updates.entries, [](Entry* moved, size_t place) { moved->slot = static_cast<uint32_t>(place); });
    updates.holes = 0;
}

void Scheduler::insertUpdate(const Callback& callback, void* target, int priority, bool paused, int scriptHandler) {
    if (Entry* e = findUpdate(target)) {
        e->paused = paused;
        if (priority == (e->moving ? e->order.movedPriority : e->order.priority)) return;
        if (_updating) {
            // A walk is on the update list: the entry keeps its place until the walk ends.
            if (!e->moving) _moves.push_back(e);
            e->moving = true;
            e->order.movedPriority = priority;
            return;
        }
        leaveUpdates(e);
        e->order.priority = priority;
        placeUpdate(e);
        return;
    }
    addUpdate(callback, target, priority, paused, scriptHandler);
}

void Scheduler::addUpdate(const Callback& callback, void* target, int priority, bool paused, int scriptHandler) {
    Entry* e = newEntry(target, std::string(), paused, scriptHandler ? kScriptUpdate : kNativeUpdate, priority,
                        scriptHandler);
    if (!e->isScript()) e->native->callback = callback;
    placeUpdate(e);
}

void Scheduler::applyMoves() {
    std::vector<Entry*> moves;
    moves.swap(_moves);
    for (Entry* e : moves) {
        e->moving = false;
        if (e->removed || e->order.movedPriority == e->order.priority) continue;
        leaveUpdates(e);
        e->order.priority = e->order.movedPriority;
        placeUpdate(e);
    }
}

void Scheduler::unscheduleUpdate(void* target) {
    // What end() does for an update, with its slot in the index found once: it is the head
    // of its target's chain.
    Entry** first = _byTarget.find(keyOf(target));
    if (!first || !(*first)->isUpdate()) return;
    Entry* e = *first;
    if (_updating) {
        markRemoved(e);
        return;
    }
    e->removed = true;
    if (Entry* next = e->nextOfTarget) {
        next->prevOfTarget = nullptr;
        *first = next;
        e->nextOfTarget = nullptr;
    } else {
        _byTarget.eraseFound(first);
    }
    leaveUpdates(e);
    letGo(e);
}

void Scheduler::unscheduleAllForTarget(void* target) {
    _pausedTargets.erase(target);
    if (!hasEntries(target)) return;
    // Marking unhooks each entry from the chain, so the chain is read ahead.
    for (Entry* e = *_byTarget.find(keyOf(target)); e;) {
        Entry* next = e->nextOfTarget;
        markRemoved(e);
        e = next;
    }
    if (!_updating) purgeRemoved();
}

void Scheduler::addTimer(Entry* e) {
    const size_t slot = _timers.size();
    if (slot % 64 == 0) _timerHoleBits.resize(slot / 64 + 1);
    _timers.push_back(e);
    e->slot = static_cast<uint32_t>(slot);
}

void Scheduler::unscheduleAll() {
    for (auto& priority : _updates)
        for (Entry* e : priority.second.entries)
            if (e && !e->removed) markRemoved(e);
    for (size_t i = 0; i < _timers.size(); ++i)
        if (!isTimerHole(i) && !_timers[i]->removed) markRemoved(_timers[i]);
    _pausedTargets.clear();
    if (!_updating) purgeRemoved();
}

void Scheduler::pauseTarget(void* target) { _pausedTargets.insert(target); }

void Scheduler::resumeTarget(void* target) {
    if (hasEntries(target))
        for (Entry* e = *_byTarget.find(keyOf(target)); e; e = e->nextOfTarget) e->paused = false;
    _pausedTargets.erase(target);
}

bool Scheduler::isTargetPaused(void* target) const { return _pausedTargets.contains(target); }

unsigned int Scheduler::scheduleScriptFunc(int handler, float interval, bool paused) {
    if (handler <= 0) return 0; // no handler: nothing to run, and 0 is no entry
    TickSide* side = nullptr;
    Entry* e = newScriptTick(paused, handler, side);
    e->clock.setup(interval, REPEAT_FOREVER, 0.0f);
    addTimer(e);
    side->slot = e->slot;
    return static_cast<unsigned int>(e->scriptId);
}

void Scheduler::unscheduleScriptEntry(unsigned int entryId) {
    // What end() does for a tick, with its page found once, from the tick's side alone: a game
    // ending many ticks reads a line of sides and the map of pages, not the entry.
    TickPageRef* ref = _tickPages.find(entryId / kTicksPerPage);
    if (!ref) return;
    const TickSide& side = ref->sides[entryId % kTicksPerPage];
    if (side.handler == 0) return;
    if (_updating) {
        markRemoved(&ref->page()->entries[entryId % kTicksPerPage]); // nothing if ended already
        return;
    }
    markTimerHole(side.slot);
    freeScriptTick(ref, entryId);
}

void Scheduler::renumberArrivals() {
    // Outside a walk every entry is older than the next walk, whatever its number.
    for (auto& priority : _updates)
        for (Entry* e : priority.second.entries)
            if (e) e->seq = 0;
    for (size_t i = 0; i < _timers.size(); ++i)
        if (!isTimerHole(i)) _timers[i]->seq = 0;
    _nextSeq = 1;
}

void Scheduler::performFunctionInMainThread(std::function<void()> function) {
    std::lock_guard<std::mutex> lock(_performMutex);
    _functionsToPerform.push_back(std::move(function));
}

void Scheduler::removeAllFunctionsToBePerformedInMainThread() {
    std::lock_guard<std::mutex> lock(_performMutex);
    _functionsToPerform.clear();
}

void Scheduler::end(Entry* e) {
    if (_updating) {
        markRemoved(e);
        return;
    }
    // Outside a walk no list can reach it once it is unhooked: it goes at once, the way
    // purgeRemoved ends many, without the list of removed entries.
    unhook(e);
    if (e->isUpdate())
        leaveUpdates(e);
    else
        markTimerHole(e->slot);
    letGo(e);
}

void Scheduler::squeezeTimers() {
    size_t place = 0;
    for (size_t i = 0; i < _timers.size(); ++i) {
        if (isTimerHole(i)) {
            if (i % 64 == 0 && _timerHoleBits[i / 64] == ~uint64_t(0)) i += 63; // a word of holes
            continue;
        }
        Entry* e = _timers[i];
        e->slot = static_cast<uint32_t>(place);
        if (e->kind == kScriptTick) sideOf(e).slot = e->slot;
        _timers[place++] = e;
    }
    _timers.resize(place);
    _timerHoleBits.assign((place + 63) / 64, 0);
    _timerHoles = 0;
}

void Scheduler::letGo(Entry* e) {
    // What the entry holds is let go after the entry: a callback's or a handler's release may
    // reach back here.
    if (e->kind == kScriptTick) {
        freeScriptTick(_tickPages.find(e->scriptId / kTicksPerPage), e->scriptId);
        return;
    }
    const int handler = e->handler();
    Native* native = e->isScript() ? nullptr : e->native;
    freeEntry(e);
    delete native;
    if (handler != 0)
        if (ScriptEngineProtocol* engine = ScriptEngineManager::getInstance()->getScriptEngine())
            engine->releaseHandler(handler);
}

void Scheduler::markRemoved(Entry* e) {
    if (e->removed) return;
    unhook(e);
    _removed.push_back(e);
}

void Scheduler::unhook(Entry* e) {
    e->removed = true;
    if (e->kind == kScriptTick) return; // its id is free from now on
    if (e->kind == kNativeTimer) _byKey.erase(KeyOf{e->target, e->native->key});
    unlinkFromTarget(e);
}

void Scheduler::unlinkFromTarget(Entry* e) {
    // Only the head is in the index (a target with one entry, the most common, is one erase).
    if (e->prevOfTarget)
        e->prevOfTarget->nextOfTarget = e->nextOfTarget;
    else if (!e->nextOfTarget)
        _byTarget.erase(keyOf(e->target));
    else if (Entry** first = _byTarget.find(keyOf(e->target)))
        *first = e->nextOfTarget;
    if (e->nextOfTarget) e->nextOfTarget->prevOfTarget = e->prevOfTarget;
    e->prevOfTarget = e->nextOfTarget = nullptr;
}

void Scheduler::purgeRemoved() {
    if (_removed.empty()) return;
    std::vector<Entry*> removed;
    removed.swap(_removed);
    // The list's room is kept for the next removals (most purges end one entry).
    struct GiveBack {
        std::vector<Entry*>& list;
        std::vector<Entry*>& removed;
        ~GiveBack() {
            if (list.empty()) {
                removed.clear();
                list.swap(removed);
            }
        }
    } giveBack{_removed, removed};
    for (Entry* e : removed) {
        if (e->isUpdate())
            leaveUpdates(e);
        else
            markTimerHole(e->slot);
    }
    // Freed and released once no list reaches them.
    for (Entry* e : removed) letGo(e);
}

void Scheduler::fire(Entry& e, float dt) {
    // The entry outlives the walk even if it is unscheduled inside (it is purged after it).
    float fired = 0;
    if (!e.clock.advance(dt, fired)) return;
    if (e.isScript()) {
        ScriptEngineManager::sendScriptEvent(SchedulerTickEvent{e.scriptHandler, fired});
    } else {
        Callback callback = e.native->callback;
        callback(fired);
    }
    if (e.clock.isExhausted() && !e.removed) markRemoved(&e);
}

void Scheduler::step(Entry& e, float dt) {
    if (!e.isUpdate()) {
        fire(e, dt);
    } else if (e.isScript()) {
        ScriptEngineManager::sendScriptEvent(SchedulerTickEvent{e.scriptHandler, dt});
    } else {
        Callback cb = e.native->callback; // the entry may be unscheduled inside
        cb(dt);
    }
}

void Scheduler::update(float dt) {
    dt *= _timeScale;
    if (!_updating) {
        if (_nextSeq >= (1u << 31)) renumberArrivals();
        // The holes that removals left in a list since its last add are closed before it is
        // walked, once they are half of it.
        for (auto& priority : _updates) {
            Updates& updates = priority.second;
            if (updates.holes > 16 && updates.holes * 2 > updates.entries.size()) squeezeUpdates(updates);
        }
    }
    ++_updating;
    // Entries added during the walk (they arrived later) wait for the next frame; removed ones
    // stay linked, marked, until the walk ends.
    const uint32_t lastSeq = _nextSeq;
    auto due = [&](const Entry* e) {
        return !e->removed && e->seq < lastSeq && !e->paused && !(e->target && isTargetPaused(e->target));
    };
    // By place, as below; a priority added during the walk is met, its entries not due.
    for (auto& priority : _updates) {
        const std::vector<Entry*>& list = priority.second.entries;
        for (size_t i = 0; i < list.size(); ++i)
            if (Entry* e = list[i]; e && due(e)) step(*e, dt);
    }
    // By place: the list may grow during the walk (it is squeezed only after it).
    for (size_t i = 0; i < _timers.size(); ++i)
        if (!isTimerHole(i))
            if (Entry* e = _timers[i]; due(e)) step(*e, dt);
    --_updating;
    if (!_updating) {
        applyMoves();
        purgeRemoved();
    }

    std::vector<std::function<void()>> functions;
    {
        std::lock_guard<std::mutex> lock(_performMutex);
        functions.swap(_functionsToPerform);
    }
    for (auto& f : functions) f();
}

} // namespace cc
