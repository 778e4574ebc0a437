// Scheduler: entries are marked removed during an update and purged afterwards,
// so callbacks may schedule and unschedule freely.
#include "engine/Scheduler.h"
#include "engine/ScriptEngine.h"
#include <algorithm>

namespace cc {

// Keeps one list of timed and per-frame callbacks and runs those that are due when update is
// called. New update entries go in at the front by priority, ahead of timers and script ticks, and
// step decides whether an entry fires. Removal only marks an entry; purgeRemoved erases it once no
// update is running. Functions posted from other threads wait in a separate queue behind a mutex
// and run at the end of update. The entry list has no lock, so scheduling calls belong on the
// thread that runs update.
Scheduler::Scheduler() = default;
Scheduler::~Scheduler() = default;

// Skipping removed entries lets a key that was unscheduled during an update be scheduled again at
// once, as a new entry.
Scheduler::Entry* Scheduler::find(const std::string& key, const void* target) {
    for (auto& e : _entries)
        if (!e.removed && !e.isUpdate && e.scriptHandler == 0 && e.target == target && e.key == key) return &e;
    return nullptr;
}

const Scheduler::Entry* Scheduler::find(const std::string& key, const void* target) const {
    return const_cast<Scheduler*>(this)->find(key, target);
}

Scheduler::Entry* Scheduler::findUpdate(const void* target) {
    for (auto& e : _entries)
        if (!e.removed && e.isUpdate && e.target == target) return &e;
    return nullptr;
}

void Scheduler::schedule(const Callback& callback, void* target, float interval, unsigned int repeat,
                         float delay, bool paused, const std::string& key) {
    if (!callback || key.empty()) return;
    // A live entry keeps its callback, elapsed time, delay, repeat count and pause flag; only the
    // interval changes.
    if (Entry* e = find(key, target)) {
        e->interval = interval;
        return;
    }
    Entry e{_nextId++, callback, target, key, interval, 0.f, delay, repeat, 0, paused, false, false, 0, 0};
    _entries.push_back(std::move(e));
}

void Scheduler::schedule(const Callback& callback, void* target, float interval, bool paused,
                         const std::string& key) {
    schedule(callback, target, interval, REPEAT_FOREVER, 0.0f, paused, key);
}

void Scheduler::scheduleOnce(const Callback& callback, void* target, float delay, const std::string& key) {
    // Repeat 0 means one run: after it timesExecuted is 1, which exceeds 0, so step marks the
    // entry removed.
    schedule(callback, target, 0.0f, 0, delay, false, key);
}

void Scheduler::unschedule(const std::string& key, void* target) {
    if (Entry* e = find(key, target)) e->removed = true;
    if (!_updating) purgeRemoved();
}

bool Scheduler::isScheduled(const std::string& key, const void* target) const {
    return find(key, target) != nullptr;
}

void Scheduler::scheduleUpdateCallback(const Callback& callback, void* target, int priority, bool paused) {
    if (Entry* e = findUpdate(target)) {
        e->priority = priority;
        e->paused = paused;
        return;
    }
    Entry e{_nextId++, callback, target, std::string(), 0.f, 0.f, 0.f, REPEAT_FOREVER, 0, paused, false, true,
            priority, 0};
    // Keep update entries ordered by priority (stable for equal priorities).
    auto it = std::find_if(_entries.begin(), _entries.end(),
                           [&](const Entry& x) { return !x.isUpdate || x.priority > priority; });
    // With update entries of priority 0, 0 and 5, a new 0 goes in just before the 5. With no
    // higher priority present it goes before the first timer.
    _entries.insert(it, std::move(e));
}

void Scheduler::unscheduleUpdate(void* target) {
    if (Entry* e = findUpdate(target)) e->removed = true;
    if (!_updating) purgeRemoved();
}

void Scheduler::unscheduleAllForTarget(void* target) {
    // Script ticks have a null target, so the handler test keeps a call with null from removing
    // them.
    for (auto& e : _entries)
        if (e.target == target && e.scriptHandler == 0) e.removed = true;
    _pausedTargets.erase(std::remove(_pausedTargets.begin(), _pausedTargets.end(), target), _pausedTargets.end());
    if (!_updating) purgeRemoved();
}

void Scheduler::unscheduleAll() {
    for (auto& e : _entries) e.removed = true;
    _pausedTargets.clear();
    if (!_updating) purgeRemoved();
}

// The pause is held by target, not by entry, so entries scheduled later for the same target are
// held back too.
void Scheduler::pauseTarget(void* target) {
    if (!isTargetPaused(target)) _pausedTargets.push_back(target);
}

// Lifts both kinds of pause: the flag on each of the target's entries and the target's place in
// the paused list.
void Scheduler::resumeTarget(void* target) {
    for (auto& e : _entries)
        if (e.target == target) e.paused = false;
    _pausedTargets.erase(std::remove(_pausedTargets.begin(), _pausedTargets.end(), target), _pausedTargets.end());
}

bool Scheduler::isTargetPaused(void* target) const {
    return std::find(_pausedTargets.begin(), _pausedTargets.end(), target) != _pausedTargets.end();
}

unsigned int Scheduler::scheduleScriptFunc(int handler, float interval, bool paused) {
    Entry e{_nextId++, Callback(), nullptr, std::string(), interval, 0.f, 0.f, REPEAT_FOREVER, 0, paused, false,
            false, 0, handler};
    unsigned int id = static_cast<unsigned int>(e.id);
    _entries.push_back(std::move(e));
    return id;
}

void Scheduler::unscheduleScriptEntry(unsigned int entryId) {
    for (auto& e : _entries)
        if (e.scriptHandler != 0 && e.id == entryId) e.removed = true;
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

// Erasing destroys the entry and its callback, so callers check _updating first; otherwise the
// walk in update could lose the entry it stands on.
void Scheduler::purgeRemoved() {
    _entries.remove_if([](const Entry& e) { return e.removed; });
}

// Advances one timer entry; returns true when it fired.
bool Scheduler::step(Entry& e, float dt) {
    if (e.isUpdate) {
        e.callback(dt);
        return true;
    }
    e.elapsed += dt;
    // The delay replaces the interval for the first run only: with delay 2 and interval 0.5, the
    // first run comes after 2 seconds and the next 0.5 later.
    float threshold = (e.timesExecuted == 0 && e.delay > 0) ? e.delay : e.interval;
    if (e.elapsed < threshold) return false;
    float fired = e.elapsed;
    // The excess is dropped, not carried over. With interval 1 and steps of 0.4, the entry fires
    // at about 1.2, passes that on and starts again from 0.
    e.elapsed = 0;
    ++e.timesExecuted;
    bool last = e.repeat != REPEAT_FOREVER && e.timesExecuted > e.repeat;
    // Marked before the callback runs, so the callback can schedule the same target and key again
    // without find returning this spent entry.
    if (last) e.removed = true;
    if (e.scriptHandler != 0) {
        if (ScriptEngineProtocol* engine = ScriptEngineManager::getInstance()->getScriptEngine()) {
            TickEventArgs args{e.scriptHandler, fired};
            ScriptEventRecord record{SchedulerTickScriptEvent, &args};
            engine->dispatchScriptEvent(&record);
        }
    } else {
        Callback cb = e.callback; // the entry may be unscheduled inside
        cb(fired);
    }
    return true;
}

void Scheduler::update(float dt) {
    dt *= _timeScale;
    // A count, so that an update nested inside a callback leaves the purge to the outermost one.
    ++_updating;
    // Walk by id so entries added during the walk wait for the next frame.
    uint64_t lastId = _nextId;
    for (auto it = _entries.begin(); it != _entries.end(); ++it) {
        Entry& e = *it;
        if (e.removed || e.id >= lastId || e.paused) continue;
        if (e.target && isTargetPaused(e.target)) continue;
        step(e, dt);
    }
    --_updating;
    if (!_updating) purgeRemoved();

    std::vector<std::function<void()>> functions;
    {
        std::lock_guard<std::mutex> lock(_performMutex);
        functions.swap(_functionsToPerform);
    }
    // Run with the mutex released, so a function may post another without deadlock; that one waits
    // for the next update.
    for (auto& f : functions) f();
}

} // namespace cc
