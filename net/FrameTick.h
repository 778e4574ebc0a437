// A per-frame callback on the director's scheduler, keyed by object, that knows whether it is scheduled.
#pragma once
#include "engine/scene/Director.h"
#include "engine/base/Scheduler.h"
#include <functional>

class FrameTick {
public:
    explicit FrameTick(const char* key) : _key(key) {}

    // Schedules `tick` every frame for `target` unless the scheduler already runs it.
    void start(void* target, std::function<void(float)> tick) {
        cc::Scheduler* s = cc::Director::getInstance()->getScheduler();
        if (_scheduled && s->isScheduled(_key, target)) return;
        _scheduled = true;
        s->schedule(std::move(tick), target, 0.0f, false, _key);
    }
    void stop(void* target) {
        if (!_scheduled) return;
        _scheduled = false;
        cc::Director::getInstance()->getScheduler()->unschedule(_key, target);
    }
    bool scheduled() const { return _scheduled; }

private:
    const char* _key;
    bool _scheduled = false;
};
