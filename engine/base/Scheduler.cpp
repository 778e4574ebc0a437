// Scheduler: entries are marked removed during an update and purged afterwards,
// so callbacks may schedule and unschedule freely.
#include "engine/base/Scheduler.h"
#include "engine/base/ScriptEngine.h"
#include <algorithm>

namespace cc {

void Timer::setupTimerWithInterval(float seconds, unsigned int repeat, float delay) {
    _interval = seconds;
    _repeat = repeat;
    _delay = delay;
    _elapsed = 0;
    _timesExecuted = 0;
}

bool Timer::isExhausted() const {
    return _repeat != Scheduler::REPEAT_FOREVER && _timesExecuted > _repeat;
}

void Timer::update(float dt) {
    if (_aborted || isExhausted()) return;
    _elapsed += dt;
    const float threshold = (_timesExecuted == 0 && _delay > 0) ? _delay : _interval;
    if (_elapsed < threshold) return;
    const float fired = _elapsed;
    _elapsed = 0;
    ++_timesExecuted;
    retain(); // firing or cancelling may end the schedule that holds this timer
    trigger(fired);
    if (isExhausted() && !_aborted) cancel();
    release();
}

namespace {

// A native callback keyed by (target, key).
class TimerTargetCallback : public Timer {
public:
    TimerTargetCallback(Scheduler* scheduler, const Scheduler::Callback& callback, void* target, const std::string& key)
        : _scheduler(scheduler), _callback(callback), _target(target), _key(key) {}
    void trigger(float dt) override {
        Scheduler::Callback callback = _callback; // the entry may be unscheduled inside
        callback(dt);
    }
    void cancel() override { _scheduler->unschedule(_key, _target); }

private:
    Scheduler* _scheduler;
    Scheduler::Callback _callback;
    void* _target;
    std::string _key;
};

// A script function; the script engine hears each firing as a tick of its handler.
class TimerScriptHandler : public Timer {
public:
    TimerScriptHandler(Scheduler* scheduler, int handler, unsigned int entryId)
        : _scheduler(scheduler), _handler(handler), _entryId(entryId) {}
    void trigger(float dt) override {
        ScriptEngineManager::sendScriptEvent(SchedulerTickEvent{_handler, dt});
    }
    void cancel() override { _scheduler->unscheduleScriptEntry(_entryId); }

private:
    Scheduler* _scheduler;
    int _handler;
    unsigned int _entryId;
};

} // namespace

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
    for (auto& e : _entries) e.removed = true;
    purgeRemoved();
}

Scheduler::Entry Scheduler::makeEntry(void* target, const std::string& key, bool paused, bool isUpdate, int priority,
                                      int scriptHandler) {
    // Every entry made is added to the list by its caller.
    if (target) ++_entriesPerTarget[target];
    return Entry{_nextId++, Callback(), nullptr, target, key, paused, false, isUpdate, priority, scriptHandler};
}

Scheduler::Entry* Scheduler::find(const std::string& key, const void* target) {
    for (auto& e : _entries)
        if (!e.removed && !e.isUpdate && e.scriptHandler == 0 && e.target == target && e.key == key) return &e;
    return nullptr;
}

const Scheduler::Entry* Scheduler::find(const std::string& key, const void* target) const {
    return const_cast<Scheduler*>(this)->find(key, target);
}

Scheduler::Entry* Scheduler::findUpdate(const void* target) {
    if (target && !hasEntries(target)) return nullptr;
    for (auto& e : _entries)
        if (!e.removed && e.isUpdate && e.target == target) return &e;
    return nullptr;
}

void Scheduler::schedule(const Callback& callback, void* target, float interval, unsigned int repeat,
                         float delay, bool paused, const std::string& key) {
    if (!callback || key.empty()) return;
    if (Entry* e = find(key, target)) {
        e->timer->setInterval(interval);
        return;
    }
    Entry e = makeEntry(target, key, paused, false, 0, 0);
    e.timer = new TimerTargetCallback(this, callback, target, key);
    e.timer->setupTimerWithInterval(interval, repeat, delay);
    _entries.push_back(std::move(e));
}

void Scheduler::schedule(const Callback& callback, void* target, float interval, bool paused,
                         const std::string& key) {
    schedule(callback, target, interval, REPEAT_FOREVER, 0.0f, paused, key);
}

void Scheduler::scheduleOnce(const Callback& callback, void* target, float delay, const std::string& key) {
    schedule(callback, target, 0.0f, 0, delay, false, key);
}

void Scheduler::unschedule(const std::string& key, void* target) {
    if (Entry* e = find(key, target)) markRemoved(*e);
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

void Scheduler::insertUpdate(const Callback& callback, void* target, int priority, bool paused, int scriptHandler) {
    if (Entry* e = findUpdate(target)) {
        e->priority = priority;
        e->paused = paused;
        return;
    }
    Entry e = makeEntry(target, std::string(), paused, true, priority, scriptHandler);
    e.callback = callback;
    // Keep update entries ordered by priority (stable for equal priorities).
    auto it = std::find_if(_entries.begin(), _entries.end(),
                           [&](const Entry& x) { return !x.isUpdate || x.priority > priority; });
    _entries.insert(it, std::move(e));
}

void Scheduler::unscheduleUpdate(void* target) {
    if (Entry* e = findUpdate(target)) markRemoved(*e);
    if (!_updating) purgeRemoved();
}

void Scheduler::unscheduleAllForTarget(void* target) {
    _pausedTargets.erase(target);
    // Outside an update nothing marked stays unpurged, so a target without entries (most
    // nodes, each unscheduled as it leaves and again as it goes) costs no walk of the list.
    if (!hasEntries(target)) return;
    for (auto& e : _entries)
        if (e.target == target && (e.isUpdate || e.scriptHandler == 0)) markRemoved(e);
    if (!_updating) purgeRemoved();
}

void Scheduler::unscheduleAll() {
    for (auto& e : _entries) markRemoved(e);
    _pausedTargets.clear();
    if (!_updating) purgeRemoved();
}

void Scheduler::pauseTarget(void* target) { _pausedTargets.insert(target); }

void Scheduler::resumeTarget(void* target) {
    if (hasEntries(target))
        for (auto& e : _entries)
            if (e.target == target) e.paused = false;
    _pausedTargets.erase(target);
}

bool Scheduler::isTargetPaused(void* target) const { return _pausedTargets.contains(target); }

unsigned int Scheduler::scheduleScriptFunc(int handler, float interval, bool paused) {
    if (handler <= 0) return 0; // no handler: nothing to run, and 0 is no entry
    Entry e = makeEntry(nullptr, std::string(), paused, false, 0, handler);
    const unsigned int id = static_cast<unsigned int>(e.id);
    e.timer = new TimerScriptHandler(this, handler, id);
    e.timer->setupTimerWithInterval(interval, REPEAT_FOREVER, 0.0f);
    _entries.push_back(std::move(e));
    return id;
}

void Scheduler::unscheduleScriptEntry(unsigned int entryId) {
    for (auto& e : _entries)
        if (!e.isUpdate && e.scriptHandler != 0 && e.id == entryId) markRemoved(e);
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

void Scheduler::markRemoved(Entry& e) {
    e.removed = true;
    if (e.timer) e.timer->setAborted();
}

void Scheduler::purgeRemoved() {
    std::vector<Timer*> timers;
    std::vector<int> handlers;
    for (auto it = _entries.begin(); it != _entries.end();) {
        if (!it->removed) {
            ++it;
            continue;
        }
        if (it->timer) timers.push_back(it->timer);
        if (it->scriptHandler != 0) handlers.push_back(it->scriptHandler);
        if (it->target) {
            auto count = _entriesPerTarget.find(it->target);
            if (count != _entriesPerTarget.end() && --count->second == 0) _entriesPerTarget.erase(count);
        }
        it = _entries.erase(it);
    }
    // Released after the list is consistent again: a handler's release may reach back here.
    for (Timer* t : timers) t->release();
    if (ScriptEngineProtocol* engine = ScriptEngineManager::getInstance()->getScriptEngine())
        for (int h : handlers) engine->releaseHandler(h);
}

void Scheduler::step(Entry& e, float dt) {
    if (!e.isUpdate) {
        e.timer->update(dt);
    } else if (e.scriptHandler != 0) {
        ScriptEngineManager::sendScriptEvent(SchedulerTickEvent{e.scriptHandler, dt});
    } else {
        Callback cb = e.callback; // the entry may be unscheduled inside
        cb(dt);
    }
}

void Scheduler::update(float dt) {
    dt *= _timeScale;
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
    for (auto& f : functions) f();
}

} // namespace cc
