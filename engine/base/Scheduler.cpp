// Scheduler: entries are marked removed during an update and purged afterwards,
// so callbacks may schedule and unschedule freely.
#include "engine/base/Scheduler.h"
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
    for (Entry* block : _entryBlocks) delete[] block;
}

Scheduler::Entry* Scheduler::allocateEntry() {
    if (!_freeEntries) {
        Entry* block = new Entry[kEntriesPerBlock];
        _entryBlocks.push_back(block);
        for (size_t i = kEntriesPerBlock; i-- > 0;) pushFreeEntry(&block[i]);
    }
    Entry* e = _freeEntries;
    _freeEntries = e->nextOfTarget;
    ++_liveEntries;
    return e;
}

void Scheduler::pushFreeEntry(Entry* e) {
    e->nextOfTarget = _freeEntries;
    _freeEntries = e;
}

void Scheduler::freeEntry(Entry* e) {
    pushFreeEntry(e);
    --_liveEntries;
    if (++_freedSinceOrdered < _entryBlocks.size() * kEntriesPerBlock || _liveEntries != 0) return;
    _freedSinceOrdered = 0;
    std::sort(_entryBlocks.begin(), _entryBlocks.end(), std::less<Entry*>());
    _freeEntries = nullptr;
    for (size_t b = _entryBlocks.size(); b-- > 0;)
        for (size_t i = kEntriesPerBlock; i-- > 0;) pushFreeEntry(&_entryBlocks[b][i]);
}

Scheduler::Entry* Scheduler::newEntry(void* target, const std::string& key, bool paused, bool isUpdate, int priority,
                                      int scriptHandler) {
    Entry* e = new (allocateEntry()) Entry{_nextId++, TimerClock(), scriptHandler, priority, priority, paused, false, isUpdate, false, 0,
                         target, nullptr, nullptr, nullptr};
    if (scriptHandler == 0) e->native = new Native{Callback(), key};
    // Script ticks belong to no target; everything else joins its target's chain.
    if (isUpdate || scriptHandler == 0) {
        TargetEntries& t = _byTarget[keyOf(target)];
        e->nextOfTarget = t.first;
        if (t.first) t.first->prevOfTarget = e;
        t.first = e;
        if (isUpdate) t.update = e;
    }
    if (!isUpdate && scriptHandler == 0) _byKey.emplace(KeyOf{target, e->native->key}, e);
    if (!isUpdate && scriptHandler != 0) addScriptTick(e);
    return e;
}

Scheduler::Entry* Scheduler::findScriptTick(uint64_t id) const {
    IdPage* const* page = _scriptPages.find(id / IdPage::kIds);
    return page ? (*page)->entries[id % IdPage::kIds] : nullptr;
}

void Scheduler::addScriptTick(Entry* e) {
    IdPage*& page = _scriptPages[e->id / IdPage::kIds];
    if (!page) page = new IdPage();
    page->entries[e->id % IdPage::kIds] = e;
    ++page->live;
}

void Scheduler::removeScriptTick(const Entry* e) {
    IdPage** page = _scriptPages.find(e->id / IdPage::kIds);
    if (!page || (*page)->entries[e->id % IdPage::kIds] != e) return;
    (*page)->entries[e->id % IdPage::kIds] = nullptr;
    if (--(*page)->live == 0) {
        delete *page;
        _scriptPages.erase(e->id / IdPage::kIds);
    }
}

Scheduler::Entry* Scheduler::find(const std::string& key, const void* target) const {
    auto it = _byKey.find(KeyOf{target, key});
    return it == _byKey.end() ? nullptr : it->second;
}

Scheduler::Entry* Scheduler::findUpdate(const void* target) const {
    const TargetEntries* t = _byTarget.find(keyOf(target));
    return t ? t->update : nullptr;
}

void Scheduler::schedule(const Callback& callback, void* target, float interval, unsigned int repeat,
                         float delay, bool paused, const std::string& key) {
    if (!callback || key.empty()) return;
    if (Entry* e = find(key, target)) {
        e->clock.interval = interval;
        return;
    }
    Entry* e = newEntry(target, key, paused, false, 0, 0);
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
    if (Entry* e = find(key, target)) markRemoved(e);
    if (!_updating) purgeRemoved();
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
    unscheduleUpdate(target);
    insertUpdate(Callback(), target, priority, paused, handler);
}

void Scheduler::placeUpdate(Entry* e) {
    // After every entry of its priority.
    std::vector<Entry*>& list = _updates[e->priority].entries;
    e->slot = static_cast<uint32_t>(list.size());
    list.push_back(e);
}

void Scheduler::leaveUpdates(Entry* e) {
    // Outside a walk only: the list may be squeezed or go.
    auto it = _updates.find(e->priority);
    Updates& updates = it->second;
    updates.entries[e->slot] = nullptr;
    if (++updates.holes == updates.entries.size()) {
        if (updates.entries.capacity() < 64) {
            _updates.erase(it);
        } else {
            updates.entries.clear();
            updates.holes = 0;
        }
    } else if (updates.holes > 16 && updates.holes * 2 > updates.entries.size()) {
        closeEmptySlots(updates.entries, [](Entry* moved, size_t place) { moved->slot = static_cast<uint32_t>(place); });
        updates.holes = 0;
    }
}

void Scheduler::insertUpdate(const Callback& callback, void* target, int priority, bool paused, int scriptHandler) {
    if (Entry* e = findUpdate(target)) {
        e->paused = paused;
        if (priority == (e->moving ? e->movedPriority : e->priority)) return;
        if (_updating) {
            // A walk is on the update list: the entry keeps its place until the walk ends.
            if (!e->moving) _moves.push_back(e);
            e->moving = true;
            e->movedPriority = priority;
            return;
        }
        leaveUpdates(e);
        e->priority = priority;
        placeUpdate(e);
        return;
    }
    Entry* e = newEntry(target, std::string(), paused, true, priority, scriptHandler);
    if (e->native) e->native->callback = callback;
    placeUpdate(e);
}

void Scheduler::applyMoves() {
    std::vector<Entry*> moves;
    moves.swap(_moves);
    for (Entry* e : moves) {
        e->moving = false;
        if (e->removed || e->movedPriority == e->priority) continue;
        leaveUpdates(e);
        e->priority = e->movedPriority;
        placeUpdate(e);
    }
}

void Scheduler::unscheduleUpdate(void* target) {
    if (Entry* e = findUpdate(target)) markRemoved(e);
    if (!_updating) purgeRemoved();
}

void Scheduler::unscheduleAllForTarget(void* target) {
    _pausedTargets.erase(target);
    if (!hasEntries(target)) return;
    // Marking unhooks each entry from the chain, so the chain is read ahead.
    for (Entry* e = _byTarget.find(keyOf(target))->first; e;) {
        Entry* next = e->nextOfTarget;
        markRemoved(e);
        e = next;
    }
    if (!_updating) purgeRemoved();
}

void Scheduler::addTimer(Entry* e) {
    e->slot = static_cast<uint32_t>(_timers.size());
    _timers.push_back(e);
}

void Scheduler::unscheduleAll() {
    for (auto& priority : _updates)
        for (Entry* e : priority.second.entries)
            if (e && !e->removed) markRemoved(e);
    for (size_t i = 0; i < _timers.size(); ++i)
        if (_timers[i] && !_timers[i]->removed) markRemoved(_timers[i]);
    _pausedTargets.clear();
    if (!_updating) purgeRemoved();
}

void Scheduler::pauseTarget(void* target) { _pausedTargets.insert(target); }

void Scheduler::resumeTarget(void* target) {
    if (hasEntries(target))
        for (Entry* e = _byTarget.find(keyOf(target))->first; e; e = e->nextOfTarget) e->paused = false;
    _pausedTargets.erase(target);
}

bool Scheduler::isTargetPaused(void* target) const { return _pausedTargets.contains(target); }

unsigned int Scheduler::scheduleScriptFunc(int handler, float interval, bool paused) {
    if (handler <= 0) return 0; // no handler: nothing to run, and 0 is no entry
    Entry* e = newEntry(nullptr, std::string(), paused, false, 0, handler);
    e->clock.setup(interval, REPEAT_FOREVER, 0.0f);
    addTimer(e);
    return static_cast<unsigned int>(e->id);
}

void Scheduler::unscheduleScriptEntry(unsigned int entryId) {
    if (Entry* e = findScriptTick(entryId)) markRemoved(e);
    if (!_updating) purgeRemoved();
}

void Scheduler::performFunctionInMainThread(std::function<void()> function) {
    std::lock_guard<std::mutex> lock(_performMutex);
    _functionsToPerform.push_back(std::move(function));
}

void Scheduler::removeAllFunctionsToBePerformedInMainThread() {
    std::lock_guard<std::mutex> lock(_performMutex);
    _functionsToPerform.clear();
}

void Scheduler::markRemoved(Entry* e) {
    if (e->removed) return;
    e->removed = true;
    if (!e->isUpdate && e->scriptHandler != 0) {
        removeScriptTick(e);
    } else {
        if (!e->isUpdate) _byKey.erase(KeyOf{e->target, e->native->key});
        if (TargetEntries* chain = _byTarget.find(keyOf(e->target))) {
            (e->prevOfTarget ? e->prevOfTarget->nextOfTarget : chain->first) = e->nextOfTarget;
            if (e->nextOfTarget) e->nextOfTarget->prevOfTarget = e->prevOfTarget;
            if (chain->update == e) chain->update = nullptr;
            if (!chain->first) _byTarget.erase(keyOf(e->target));
        }
        e->prevOfTarget = e->nextOfTarget = nullptr;
    }
    _removed.push_back(e);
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
        if (e->isUpdate) {
            leaveUpdates(e);
        } else {
            _timers[e->slot] = nullptr;
            ++_timerHoles;
        }
    }
    if (_timerHoles > 16 && _timerHoles * 2 > _timers.size()) {
        closeEmptySlots(_timers, [](Entry* e, size_t place) { e->slot = static_cast<uint32_t>(place); });
        _timerHoles = 0;
    }
    // Freed and released once no list reaches them: a callback's or a handler's release may
    // reach back here.
    for (Entry* e : removed) {
        const int handler = e->scriptHandler;
        delete e->native;
        freeEntry(e);
        if (handler != 0)
            if (ScriptEngineProtocol* engine = ScriptEngineManager::getInstance()->getScriptEngine())
                engine->releaseHandler(handler);
    }
}

void Scheduler::fire(Entry& e, float dt) {
    // The entry outlives the walk even if it is unscheduled inside (it is purged after it).
    float fired = 0;
    if (!e.clock.advance(dt, fired)) return;
    if (e.scriptHandler != 0) {
        ScriptEngineManager::sendScriptEvent(SchedulerTickEvent{e.scriptHandler, fired});
    } else {
        Callback callback = e.native->callback;
        callback(fired);
    }
    if (e.clock.isExhausted() && !e.removed) markRemoved(&e);
}

void Scheduler::step(Entry& e, float dt) {
    if (!e.isUpdate) {
        fire(e, dt);
    } else if (e.scriptHandler != 0) {
        ScriptEngineManager::sendScriptEvent(SchedulerTickEvent{e.scriptHandler, dt});
    } else {
        Callback cb = e.native->callback; // the entry may be unscheduled inside
        cb(dt);
    }
}

void Scheduler::update(float dt) {
    dt *= _timeScale;
    ++_updating;
    // Entries added during the walk (their ids are newer) wait for the next frame; removed ones
    // stay linked, marked, until the walk ends.
    const uint64_t lastId = _nextId;
    auto due = [&](const Entry* e) {
        return !e->removed && e->id < lastId && !e->paused && !(e->target && isTargetPaused(e->target));
    };
    // By place, as below; a priority added during the walk is met, its entries not due.
    for (auto& priority : _updates) {
        const std::vector<Entry*>& list = priority.second.entries;
        for (size_t i = 0; i < list.size(); ++i)
            if (Entry* e = list[i]; e && due(e)) step(*e, dt);
    }
    // By place: the list may grow during the walk (it is squeezed only after it).
    for (size_t i = 0; i < _timers.size(); ++i)
        if (Entry* e = _timers[i]; e && due(e)) step(*e, dt);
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
