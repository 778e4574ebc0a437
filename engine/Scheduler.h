// Per-frame and interval callbacks by target and key, script ticks, and work
// posted to the main thread from other threads.
#pragma once
#include "engine/Ref.h"
#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <vector>

namespace cc {

class Scheduler : public Ref {
public:
    using Callback = std::function<void(float)>;
    static constexpr unsigned int REPEAT_FOREVER = 0xfffffffe;

    Scheduler();
    ~Scheduler() override;

    // Runs `callback` every `interval` seconds (0: every frame), `repeat` + 1 times
    // after an initial `delay`; (target, key) identifies the entry, re-scheduling replaces its interval.
    void schedule(const Callback& callback, void* target, float interval, unsigned int repeat,
                  float delay, bool paused, const std::string& key);
    void schedule(const Callback& callback, void* target, float interval, bool paused, const std::string& key);
    void scheduleOnce(const Callback& callback, void* target, float delay, const std::string& key);
    void unschedule(const std::string& key, void* target);
    bool isScheduled(const std::string& key, const void* target) const;

    // Calls target->update(dt) every frame, lower priorities first.
    template <class T>
    void scheduleUpdate(T* target, int priority, bool paused) {
        scheduleUpdateCallback([target](float dt) { target->update(dt); }, target, priority, paused);
    }
    void scheduleUpdateCallback(const Callback& callback, void* target, int priority, bool paused);
    void unscheduleUpdate(void* target);

    void unscheduleAllForTarget(void* target);
    void unscheduleAll();
    void pauseTarget(void* target);
    void resumeTarget(void* target);
    bool isTargetPaused(void* target) const;

    // Script ticks: the script engine's handler `handler` receives the elapsed time.
    unsigned int scheduleScriptFunc(int handler, float interval, bool paused);
    void unscheduleScriptEntry(unsigned int entryId);

    // Thread-safe: runs `function` once on the main thread at the next frame, in posting order.
    void performFunctionInMainThread(std::function<void()> function);
    void removeAllFunctionsToBePerformedInMainThread();

    void setTimeScale(float scale) { _timeScale = scale; }
    float getTimeScale() const { return _timeScale; }

    // One frame: update callbacks, timers, script ticks, then the main-thread functions.
    void update(float dt);

private:
    struct Entry {
        uint64_t id;
        Callback callback;
        void* target;
        std::string key;
        float interval;
        float elapsed;
        float delay;
        unsigned int repeat;
        unsigned int timesExecuted;
        bool paused;
        bool removed;
        bool isUpdate;
        int priority;
        int scriptHandler; // > 0 for script ticks
    };
    Entry* find(const std::string& key, const void* target);
    const Entry* find(const std::string& key, const void* target) const;
    Entry* findUpdate(const void* target);
    void purgeRemoved();
    bool step(Entry& e, float dt);

    std::list<Entry> _entries;
    std::vector<void*> _pausedTargets;
    uint64_t _nextId = 1;
    float _timeScale = 1.0f;
    int _updating = 0;

    std::mutex _performMutex;
    std::vector<std::function<void()>> _functionsToPerform;
};

} // namespace cc
