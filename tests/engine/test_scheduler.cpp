// Scheduler: per-frame and interval callbacks, keys and targets, script ticks.
#include "engine/base/Scheduler.h"
#include "engine/base/ScriptEngine.h"
#include "tests/support/StubScriptEngine.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

struct Updatable {
    int calls = 0;
    float total = 0;
    void update(float dt) { ++calls; total += dt; }
};

TEST(Scheduler, IntervalCallbackFiresAtItsInterval) {
    cc::Scheduler s;
    int target = 0;
    int fired = 0;
    s.schedule([&](float) { ++fired; }, &target, 0.5f, false, "tick");
    EXPECT_TRUE(s.isScheduled("tick", &target));
    EXPECT_FALSE(s.isScheduled("tick", &fired));
    for (int i = 0; i < 10; ++i) s.update(0.1f);
    EXPECT_EQ(fired, 2);
    s.unschedule("tick", &target);
    EXPECT_FALSE(s.isScheduled("tick", &target));
    s.update(1.0f);
    EXPECT_EQ(fired, 2);
}

TEST(Scheduler, RepeatAndDelay) {
    cc::Scheduler s;
    int target = 0;
    std::vector<float> seen;
    s.schedule([&](float dt) { seen.push_back(dt); }, &target, 0.0f, 2, 0.3f, false, "r");
    for (int i = 0; i < 10; ++i) s.update(0.1f);
    EXPECT_EQ(seen.size(), 3u) << "repeat 2 means three calls";
    EXPECT_FALSE(s.isScheduled("r", &target));
}

TEST(Scheduler, CallbackMayUnscheduleItselfAndOthers) {
    cc::Scheduler s;
    int a = 0, b = 0;
    int aCalls = 0, bCalls = 0;
    s.schedule([&](float) { ++aCalls; s.unschedule("a", &a); s.unscheduleAllForTarget(&b); }, &a, 0, false, "a");
    s.schedule([&](float) { ++bCalls; }, &b, 0, false, "b");
    s.update(0.016f);
    s.update(0.016f);
    EXPECT_EQ(aCalls, 1);
    EXPECT_EQ(bCalls, 0);
}

TEST(Scheduler, ScheduleUpdateRunsEveryFrameByPriority) {
    cc::Scheduler s;
    Updatable late, early;
    std::vector<std::string> order;
    s.scheduleUpdateCallback([&](float) { order.push_back("late"); }, &late, 5, false);
    s.scheduleUpdateCallback([&](float) { order.push_back("early"); }, &early, -5, false);
    s.update(0.1f);
    ASSERT_EQ(order.size(), 2u);
    EXPECT_EQ(order[0], "early");
    Updatable u;
    s.scheduleUpdate(&u, 0, false);
    s.update(0.25f);
    s.update(0.25f);
    EXPECT_EQ(u.calls, 2);
    EXPECT_FLOAT_EQ(u.total, 0.5f);
    s.pauseTarget(&u);
    s.update(0.25f);
    EXPECT_EQ(u.calls, 2);
    s.resumeTarget(&u);
    s.update(0.25f);
    EXPECT_EQ(u.calls, 3);
}

class TickEngine : public testsupport::StubScriptEngine {
public:
    std::vector<std::pair<int, float>> ticks;
    int dispatchScriptEvent(const cc::ScriptEvent& event) override {
        if (const auto* tick = std::get_if<cc::SchedulerTickEvent>(&event))
            ticks.emplace_back(tick->handler, tick->elapsed);
        return 0;
    }
};

TEST(Scheduler, ScriptTicksReachTheScriptEngine) {
    auto* engine = new TickEngine();
    cc::ScriptEngineManager::getInstance()->setScriptEngine(engine);
    cc::Scheduler s;
    unsigned int id = s.scheduleScriptFunc(42, 0.2f, false);
    for (int i = 0; i < 5; ++i) s.update(0.1f);
    ASSERT_EQ(engine->ticks.size(), 2u);
    EXPECT_EQ(engine->ticks[0].first, 42);
    EXPECT_NEAR(engine->ticks[0].second, 0.2f, 1e-5);
    s.unscheduleScriptEntry(id);
    s.update(1.0f);
    EXPECT_EQ(engine->ticks.size(), 2u);
    cc::ScriptEngineManager::getInstance()->removeScriptEngine();
}

} // namespace

namespace {

// A timer on its own: firing times, repeats, the initial delay and the end.
class CountingTimer : public cc::Timer {
public:
    std::vector<float> fired;
    int cancels = 0;
    void trigger(float dt) override { fired.push_back(dt); }
    void cancel() override { ++cancels; }
};

TEST(Timer, DelayThenIntervalUntilExhausted) {
    struct Case {
        float interval;
        unsigned int repeat;
        float delay;
        size_t firings; // after 16 steps of 1/8 s
    };
    const Case cases[] = {
        {0.25f, 2, 0.5f, 3}, // at 0.5 s, then twice every 0.25 s
        {0.0f, 4, 0.0f, 5},  // every step, five times
        {0.375f, cc::Scheduler::REPEAT_FOREVER, 0.0f, 5},
    };
    for (const Case& c : cases) {
        auto* timer = new CountingTimer();
        timer->setupTimerWithInterval(c.interval, c.repeat, c.delay);
        for (int i = 0; i < 16; ++i) timer->update(0.125f);
        EXPECT_EQ(timer->fired.size(), c.firings) << "interval " << c.interval;
        const bool finite = c.repeat != cc::Scheduler::REPEAT_FOREVER;
        EXPECT_EQ(timer->isExhausted(), finite);
        EXPECT_EQ(timer->cancels, finite ? 1 : 0) << "an exhausted timer ends its schedule once";
        timer->release();
    }
}

TEST(Timer, AbortedTimerStopsFiring) {
    auto* timer = new CountingTimer();
    timer->setupTimerWithInterval(0.0f, cc::Scheduler::REPEAT_FOREVER, 0.0f);
    timer->update(0.1f);
    timer->setAborted();
    EXPECT_TRUE(timer->isAborted());
    timer->update(0.1f);
    EXPECT_EQ(timer->fired.size(), 1u);
    timer->release();
}

TEST(Scheduler, TimeScaleScalesTimersAndUpdates) {
    cc::Scheduler s;
    int target = 0;
    int fired = 0;
    float updateDt = 0;
    s.schedule([&](float) { ++fired; }, &target, 0.5f, false, "t");
    s.scheduleUpdateCallback([&](float dt) { updateDt = dt; }, &fired, 0, false);
    s.setTimeScale(2.0f);
    for (int i = 0; i < 4; ++i) s.update(0.25f);
    EXPECT_EQ(fired, 4);
    EXPECT_FLOAT_EQ(updateDt, 0.5f);
}

class ReleaseEngine : public testsupport::StubScriptEngine {
public:
    std::vector<int> released;
    void releaseHandler(int handler) override { released.push_back(handler); }
};

TEST(Scheduler, ScriptHandlersAreReleasedWhenTheirEntriesEnd) {
    auto* engine = new ReleaseEngine();
    cc::ScriptEngineManager::getInstance()->setScriptEngine(engine);
    {
        cc::Scheduler s;
        int node = 0;
        unsigned int id = s.scheduleScriptFunc(7, 0.1f, false);
        s.scheduleScriptUpdate(8, &node, 0, false);
        s.scheduleScriptUpdate(9, &node, 0, false); // replaces 8
        EXPECT_EQ(engine->released, std::vector<int>({8}));
        s.unscheduleScriptEntry(id);
        s.unscheduleAllForTarget(&node);
        EXPECT_EQ(engine->released, std::vector<int>({8, 7, 9}));
        s.scheduleScriptFunc(10, 0.1f, false);
        EXPECT_EQ(s.scheduleScriptFunc(0, 0.1f, false), 0u) << "no handler, no entry";
    }
    EXPECT_EQ(engine->released.back(), 10) << "a scheduler going away releases what it still holds";
    cc::ScriptEngineManager::getInstance()->removeScriptEngine();
}

} // namespace

namespace {

// Order and re-entry: what the scheduler's lists and indexes must keep as entries come and go.

TEST(SchedulerOrder, UpdatesRunByPriorityThenInTheOrderScheduled) {
    cc::Scheduler s;
    int targets[8] = {};
    std::string order;
    const struct {
        char name;
        int priority;
    } updates[] = {{'a', 0}, {'b', -1}, {'c', 0}, {'d', 1}, {'e', -1}, {'f', 0}, {'g', -7}, {'h', 1}};
    for (int i = 0; i < 8; ++i) {
        const char name = updates[i].name;
        s.scheduleUpdateCallback([&order, name](float) { order += name; }, &targets[i], updates[i].priority, false);
    }
    s.update(0.1f);
    EXPECT_EQ(order, "gbeacfdh");
    // Gone and back: a target scheduled again joins the end of its priority.
    s.unscheduleUpdate(&targets[0]);
    s.scheduleUpdateCallback([&order](float) { order += 'a'; }, &targets[0], 0, false);
    order.clear();
    s.update(0.1f);
    EXPECT_EQ(order, "gbecfadh");
}

// Many updates removed, so that the lists close their gaps, and a priority emptied and used again.
TEST(SchedulerOrder, UpdatesKeepTheirOrderAsMostAreRemoved) {
    cc::Scheduler s;
    int targets[90] = {};
    std::vector<int> ran;
    auto add = [&](int i, int priority) {
        s.scheduleUpdateCallback([&ran, i](float) { ran.push_back(i); }, &targets[i], priority, false);
    };
    for (int i = 0; i < 60; ++i) add(i, i % 3);
    for (int i = 0; i < 60; ++i)
        if (i % 4 != 0) s.unscheduleUpdate(&targets[i]);
    // Priority 1 empties (its last ones, 4 and 16..52 by 12, go) and comes back after the others.
    for (int i = 4; i < 60; i += 12) s.unscheduleUpdate(&targets[i]);
    add(61, 1);
    add(62, 0);
    s.update(0.1f);
    EXPECT_EQ(ran, std::vector<int>({0, 12, 24, 36, 48, 62, 61, 8, 20, 32, 44, 56}));
    // Ended from a walk: the rest still run in order, this frame and the next.
    for (int i = 63; i < 90; ++i) add(i, 0);
    s.scheduleUpdateCallback([&](float) {
        ran.push_back(-1);
        for (int i = 63; i < 90; i += 2) s.unscheduleUpdate(&targets[i]);
    }, &targets[60], -1, false);
    std::vector<int> expected = {-1, 0, 12, 24, 36, 48, 62};
    for (int i = 64; i < 90; i += 2) expected.push_back(i);
    for (int i : {61, 8, 20, 32, 44, 56}) expected.push_back(i);
    for (int frame = 0; frame < 2; ++frame) {
        ran.clear();
        s.update(0.1f);
        EXPECT_EQ(ran, expected) << "frame " << frame;
    }
}

TEST(SchedulerOrder, ANewPriorityMovesAnUpdateAfterTheWalk) {
    cc::Scheduler s;
    int a = 0, b = 0, c = 0;
    std::string order;
    bool move = false;
    s.scheduleUpdateCallback([&](float) {
        order += 'a';
        if (move) s.scheduleUpdateCallback([&](float) { order += 'a'; }, &a, 5, false);
    }, &a, 0, false);
    s.scheduleUpdateCallback([&](float) { order += 'b'; }, &b, 1, false);
    s.scheduleUpdateCallback([&](float) { order += 'c'; }, &c, 2, false);
    s.update(0.1f);
    EXPECT_EQ(order, "abc");
    // Moved from its own callback: this frame keeps the old order, the next one has the new.
    move = true;
    order.clear();
    s.update(0.1f);
    EXPECT_EQ(order, "abc");
    move = false;
    order.clear();
    s.update(0.1f);
    EXPECT_EQ(order, "bca") << "the callback is kept; only the place changes";
    // Outside a walk the move is at once, and the same priority again keeps the place.
    s.scheduleUpdateCallback([](float) {}, &b, 9, false);
    s.scheduleUpdateCallback([](float) {}, &c, 2, false);
    order.clear();
    s.update(0.1f);
    EXPECT_EQ(order, "cab");
}

TEST(SchedulerOrder, EntriesAddedDuringAWalkWaitForTheNextFrame) {
    cc::Scheduler s;
    int early = 0, late = 0, timerTarget = 0;
    std::string order;
    bool added = false;
    s.scheduleUpdateCallback([&](float) {
        order += 'u';
        if (added) return;
        added = true;
        // Before and after the running entry alike.
        s.scheduleUpdateCallback([&](float) { order += 'E'; }, &early, -5, false);
        s.scheduleUpdateCallback([&](float) { order += 'L'; }, &late, 5, false);
        s.schedule([&](float) { order += 'T'; }, &timerTarget, 0, false, "t");
    }, &order, 0, false);
    s.update(0.1f);
    EXPECT_EQ(order, "u");
    order.clear();
    s.update(0.1f);
    EXPECT_EQ(order, "EuLT");
}

TEST(SchedulerOrder, TimersAndScriptTicksRunAfterUpdatesInArrivalOrder) {
    auto* engine = new TickEngine();
    cc::ScriptEngineManager::getInstance()->setScriptEngine(engine);
    {
        cc::Scheduler s;
        int x = 0, y = 0;
        std::string order;
        s.schedule([&](float) { order += 'x'; }, &x, 0, false, "k");
        s.scheduleScriptFunc(1, 0, false);
        s.schedule([&](float) { order += 'y'; }, &y, 0, false, "k");
        s.scheduleScriptFunc(2, 0, false);
        s.scheduleUpdateCallback([&](float) { order += 'u'; }, &x, 100, false);
        s.update(0.1f);
        EXPECT_EQ(order, "uxy");
        ASSERT_EQ(engine->ticks.size(), 2u);
        EXPECT_EQ(engine->ticks[0].first, 1);
        EXPECT_EQ(engine->ticks[1].first, 2);
    }
    cc::ScriptEngineManager::getInstance()->removeScriptEngine();
}

// Script ticks that end themselves (as a one-shot script timer does) among ticks that keep running.
class SelfEndingTicks : public testsupport::StubScriptEngine {
public:
    cc::Scheduler* scheduler = nullptr;
    std::vector<unsigned int> ids; // by handler
    std::vector<int> ran;
    std::vector<int> released;
    int dispatchScriptEvent(const cc::ScriptEvent& event) override {
        if (const auto* tick = std::get_if<cc::SchedulerTickEvent>(&event)) {
            ran.push_back(tick->handler);
            // Odd handlers end themselves; handler 2 also ends handler 4, which comes later.
            if (tick->handler % 2 == 1) scheduler->unscheduleScriptEntry(ids[tick->handler]);
            if (tick->handler == 2) scheduler->unscheduleScriptEntry(ids[4]);
        }
        return 0;
    }
    void releaseHandler(int handler) override { released.push_back(handler); }
};

TEST(SchedulerOrder, ScriptTicksEndingThemselvesAndOthersFromTheirOwnTick) {
    auto* engine = new SelfEndingTicks();
    cc::ScriptEngineManager::getInstance()->setScriptEngine(engine);
    {
        cc::Scheduler s;
        engine->scheduler = &s;
        engine->ids.push_back(0);
        for (int h = 1; h <= 6; ++h) engine->ids.push_back(s.scheduleScriptFunc(h, 0, false));
        s.update(0.1f);
        EXPECT_EQ(engine->ran, std::vector<int>({1, 2, 3, 5, 6}));
        std::vector<int> released = engine->released;
        std::sort(released.begin(), released.end());
        EXPECT_EQ(released, std::vector<int>({1, 3, 4, 5})) << "the ended ones are released after the walk";
        engine->ran.clear();
        s.update(0.1f);
        EXPECT_EQ(engine->ran, std::vector<int>({2, 6}));
        // An id already ended, or never given, changes nothing.
        s.unscheduleScriptEntry(engine->ids[1]);
        s.unscheduleScriptEntry(12345);
        engine->ran.clear();
        s.update(0.1f);
        EXPECT_EQ(engine->ran, std::vector<int>({2, 6}));
    }
    cc::ScriptEngineManager::getInstance()->removeScriptEngine();
}

TEST(SchedulerOrder, AKeyEndedAndScheduledAgainInOneWalkIsANewEntry) {
    cc::Scheduler s;
    int target = 0;
    std::string order;
    s.schedule([&](float) {
        order += '1';
        s.unschedule("k", &target);
        s.schedule([&](float) { order += '2'; }, &target, 0, false, "k");
        EXPECT_TRUE(s.isScheduled("k", &target));
    }, &target, 0, false, "k");
    s.update(0.1f);
    s.update(0.1f);
    s.update(0.1f);
    EXPECT_EQ(order, "122");
    EXPECT_TRUE(s.hasEntries(&target));
    s.unscheduleAllForTarget(&target);
    EXPECT_FALSE(s.hasEntries(&target));
    EXPECT_FALSE(s.isScheduled("k", &target));
}

TEST(SchedulerOrder, PausedTargetsAndCleanupOfOneTargetAmongMany) {
    cc::Scheduler s;
    constexpr int kTargets = 50;
    int targets[kTargets] = {};
    std::vector<int> counts(kTargets);
    for (int i = 0; i < kTargets; ++i) {
        s.schedule([&counts, i](float) { ++counts[i]; }, &targets[i], 0, false, "a");
        s.schedule([&counts, i](float) { ++counts[i]; }, &targets[i], 0, false, "b");
        s.scheduleUpdateCallback([&counts, i](float) { ++counts[i]; }, &targets[i], i % 3, false);
    }
    s.pauseTarget(&targets[7]);
    s.unscheduleAllForTarget(&targets[8]);
    s.unschedule("a", &targets[9]);
    // An entry scheduled paused waits for its target's resume.
    int waiting = 0, waited = 0;
    s.schedule([&](float) { ++waited; }, &waiting, 0, true, "w");
    s.update(0.1f);
    EXPECT_EQ(counts[6], 3);
    EXPECT_EQ(counts[7], 0);
    EXPECT_EQ(counts[8], 0);
    EXPECT_EQ(counts[9], 2);
    EXPECT_EQ(waited, 0);
    s.resumeTarget(&targets[7]);
    s.resumeTarget(&waiting);
    s.update(0.1f);
    EXPECT_EQ(counts[7], 3);
    EXPECT_EQ(waited, 1);
    EXPECT_FALSE(s.hasEntries(&targets[8]));
    EXPECT_FALSE(s.isScheduled("a", &targets[9]));
    EXPECT_TRUE(s.isScheduled("b", &targets[9]));
}

// Every entry ended (a scene gone, its many updates and timers with it), then new ones: the
// room of the old is used again, and order, keys and targets are the new entries' alone.
TEST(SchedulerOrder, EntriesAfterAllOfManyHaveEnded) {
    cc::Scheduler s;
    constexpr int kTargets = 200;
    int targets[kTargets] = {};
    std::vector<int> ran;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        // Many at one priority, and timers beside them; all end, from outside a walk in the
        // first two rounds and from a walk in the last.
        for (int i = 0; i < kTargets; ++i) {
            s.scheduleUpdateCallback([&ran, i](float) { ran.push_back(i); }, &targets[i], 0, false);
            s.schedule([&ran, i](float) { ran.push_back(1000 + i); }, &targets[i], 0, false, "t");
        }
        s.update(0.1f);
        EXPECT_EQ(ran.size(), 2u * kTargets);
        if (round < 2) {
            for (int i = kTargets; i-- > 0;) s.unscheduleAllForTarget(&targets[i]);
        } else {
            s.scheduleUpdateCallback([&](float) { s.unscheduleAll(); }, &ran, -1, false);
            s.update(0.1f);
        }
        for (int i = 0; i < kTargets; ++i) EXPECT_FALSE(s.hasEntries(&targets[i]));
        // The same priority and more again: by priority, then in the order scheduled.
        ran.clear();
        s.scheduleUpdateCallback([&ran](float) { ran.push_back(3); }, &targets[3], 0, false);
        s.scheduleUpdateCallback([&ran](float) { ran.push_back(1); }, &targets[1], 1, false);
        s.scheduleUpdateCallback([&ran](float) { ran.push_back(2); }, &targets[2], 0, false);
        s.scheduleUpdateCallback([&ran](float) { ran.push_back(0); }, &targets[0], -1, false);
        s.schedule([&ran](float) { ran.push_back(1005); }, &targets[5], 0, false, "t");
        s.update(0.1f);
        EXPECT_EQ(ran, std::vector<int>({0, 3, 2, 1, 1005}));
        EXPECT_TRUE(s.isScheduled("t", &targets[5]));
        EXPECT_FALSE(s.isScheduled("t", &targets[4]));
        s.unscheduleAll();
        ran.clear();
    }
}

} // namespace

namespace {

// Records every script tick and script update by handler, and every handler let go.
class RecordingEngine : public testsupport::StubScriptEngine {
public:
    std::vector<int>* ran = nullptr;
    std::vector<int> released;
    int dispatchScriptEvent(const cc::ScriptEvent& event) override {
        if (const auto* tick = std::get_if<cc::SchedulerTickEvent>(&event)) ran->push_back(tick->handler);
        return 0;
    }
    void releaseHandler(int handler) override { released.push_back(handler); }
};

// A long random mix of what games do (updates native and scripted at a few priorities, moved,
// replaced and ended; keyed timers; thousands of script ticks ended in any order, and ids ended
// twice; targets paused, resumed and cleaned up; frames), checked after each frame against a
// plain list: the order the entries run in (by priority then arrival, then timers and ticks by
// arrival), which targets and keys are scheduled, and which handlers were let go.
TEST(SchedulerOrder, AgreesWithAPlainListThroughAMixOfChanges) {
    auto* engine = new RecordingEngine();
    cc::ScriptEngineManager::getInstance()->setScriptEngine(engine);
    {
        cc::Scheduler s;
        std::vector<int> ran;
        engine->ran = &ran;
        constexpr int kTargets = 60;
        int targets[kTargets] = {};
        struct Item {
            int name;   // what it logs: native callbacks their name, script entries their handler
            int target; // -1: a script tick
            bool update;
            bool script;
            int priority;
            long arrival;
            std::string key;
            unsigned int tickId;
        };
        std::vector<Item> live;
        std::vector<int> releasedModel;
        std::vector<bool> paused(kTargets, false);
        std::vector<unsigned int> endedTicks;
        long arrivals = 0;
        int names = 1;
        std::mt19937 random(20261218);
        auto updateOf = [&](int t) {
            return std::find_if(live.begin(), live.end(), [&](const Item& i) { return i.update && i.target == t; });
        };
        auto endItem = [&](std::vector<Item>::iterator it) {
            if (it->script) releasedModel.push_back(it->name);
            live.erase(it);
        };
        auto scheduleUpdate = [&](int t, int priority, bool script) {
            auto old = updateOf(t);
            if (script) {
                // A new handler replaces the update (scheduled anew, at the end of its priority).
                if (old != live.end()) endItem(old);
                const int name = names++;
                s.scheduleScriptUpdate(name, &targets[t], priority, false);
                live.push_back({name, t, true, true, priority, arrivals++, "", 0});
                return;
            }
            if (old != live.end()) {
                // Scheduled again: the callback stays, a new priority moves it to the end of that one.
                s.scheduleUpdateCallback([](float) {}, &targets[t], priority, false);
                if (old->priority != priority) {
                    old->priority = priority;
                    old->arrival = arrivals++;
                }
                return;
            }
            const int name = names++;
            s.scheduleUpdateCallback([&ran, name](float) { ran.push_back(name); }, &targets[t], priority, false);
            live.push_back({name, t, true, false, priority, arrivals++, "", 0});
        };
        for (int round = 0; round < 4000; ++round) {
            const int t = static_cast<int>(random() % kTargets);
            const int priority = static_cast<int>(random() % 5) - 2;
            switch (random() % 12) {
            case 0:
                scheduleUpdate(t, priority, false);
                break;
            case 1:
                scheduleUpdate(t, priority, true);
                break;
            case 2: {
                s.unscheduleUpdate(&targets[t]);
                auto old = updateOf(t);
                if (old != live.end()) endItem(old);
                break;
            }
            case 3: {
                const std::string key = "k" + std::to_string(random() % 3);
                auto same = std::find_if(live.begin(), live.end(),
                                         [&](const Item& i) { return !i.update && i.target == t && i.key == key; });
                const int name = names++;
                s.schedule([&ran, name](float) { ran.push_back(name); }, &targets[t], 0, false, key);
                if (same == live.end()) live.push_back({name, t, false, false, 0, arrivals++, key, 0});
                break;
            }
            case 4: {
                const std::string key = "k" + std::to_string(random() % 3);
                s.unschedule(key, &targets[t]);
                auto same = std::find_if(live.begin(), live.end(),
                                         [&](const Item& i) { return !i.update && i.target == t && i.key == key; });
                if (same != live.end()) endItem(same);
                break;
            }
            case 5:
            case 6: {
                // Script ticks come in bursts, so that many pages of them fill and empty.
                for (int n = 0; n < 20; ++n) {
                    const int name = names++;
                    const unsigned int id = s.scheduleScriptFunc(name, 0, false);
                    ASSERT_NE(id, 0u);
                    live.push_back({name, -1, false, true, 0, arrivals++, "", id});
                }
                break;
            }
            case 7:
            case 8: {
                // Ticks ended in random order; now and then an id already ended again.
                std::vector<unsigned int> ticks;
                for (const Item& i : live)
                    if (i.target == -1) ticks.push_back(i.tickId);
                std::shuffle(ticks.begin(), ticks.end(), random);
                for (size_t n = 0; n < 20; ++n) {
                    if (n >= ticks.size() || random() % 10 == 0) {
                        if (!endedTicks.empty()) s.unscheduleScriptEntry(endedTicks[random() % endedTicks.size()]);
                        continue;
                    }
                    s.unscheduleScriptEntry(ticks[n]);
                    endedTicks.push_back(ticks[n]);
                    endItem(std::find_if(live.begin(), live.end(),
                                         [&](const Item& i) { return i.target == -1 && i.tickId == ticks[n]; }));
                }
                break;
            }
            case 9:
                s.unscheduleAllForTarget(&targets[t]);
                paused[static_cast<size_t>(t)] = false;
                for (auto it = live.begin(); it != live.end();)
                    if (it->target == t) {
                        if (it->script) releasedModel.push_back(it->name);
                        it = live.erase(it);
                    } else {
                        ++it;
                    }
                break;
            case 10:
                if (random() % 2) {
                    s.pauseTarget(&targets[t]);
                    paused[static_cast<size_t>(t)] = true;
                } else {
                    s.resumeTarget(&targets[t]);
                    paused[static_cast<size_t>(t)] = false;
                }
                break;
            case 11: {
                ran.clear();
                s.update(0.1f);
                std::vector<const Item*> expected;
                for (const Item& i : live)
                    if (i.update) expected.push_back(&i);
                std::stable_sort(expected.begin(), expected.end(), [](const Item* a, const Item* b) {
                    return a->priority != b->priority ? a->priority < b->priority : a->arrival < b->arrival;
                });
                std::vector<const Item*> timers;
                for (const Item& i : live)
                    if (!i.update) timers.push_back(&i);
                std::stable_sort(timers.begin(), timers.end(),
                                 [](const Item* a, const Item* b) { return a->arrival < b->arrival; });
                expected.insert(expected.end(), timers.begin(), timers.end());
                std::vector<int> names;
                for (const Item* i : expected)
                    if (i->target < 0 || !paused[static_cast<size_t>(i->target)]) names.push_back(i->name);
                ASSERT_EQ(ran, names) << "round " << round;
                std::vector<int> entriesOf(kTargets);
                std::set<std::pair<int, std::string>> keys;
                for (const Item& i : live) {
                    if (i.target < 0) continue;
                    ++entriesOf[static_cast<size_t>(i.target)];
                    if (!i.update) keys.emplace(i.target, i.key);
                }
                for (int u = 0; u < kTargets; ++u) {
                    ASSERT_EQ(s.hasEntries(&targets[u]), entriesOf[static_cast<size_t>(u)] > 0) << "round " << round;
                    for (const char* key : {"k0", "k1", "k2"})
                        ASSERT_EQ(s.isScheduled(key, &targets[u]), keys.count({u, key}) > 0) << "round " << round;
                }
                ASSERT_EQ(engine->released, releasedModel) << "round " << round;
                break;
            }
            }
        }
        engine->ran = nullptr;
    }
    cc::ScriptEngineManager::getInstance()->removeScriptEngine();
}

// Updates by the hundred at a few priorities, scheduled, moved, replaced and ended in bursts
// between frames (in the order they came, in reverse or shuffled, so that lists fill with holes,
// are squeezed by later adds or before a walk, empty and fill again), and during frames ended
// by other updates (before and after their turn, and themselves) while new ones come. Checked
// against a plain list: every frame's run order, which targets have entries, and every handler
// let go, in the order they are let go.
TEST(SchedulerOrder, UpdatesEndedInBurstsAgreeWithAPlainList) {
    auto* engine = new RecordingEngine();
    cc::ScriptEngineManager::getInstance()->setScriptEngine(engine);
    {
        cc::Scheduler s;
        std::vector<int> ran;
        engine->ran = &ran;
        constexpr int kTargets = 1200;
        std::vector<int> targets(kTargets);
        struct Item {
            int name;
            bool script;
            int priority;
            long arrival;
        };
        std::vector<Item> updateOf(kTargets, Item{0, false, 0, 0}); // name 0: none
        std::vector<int> releasedModel;
        long arrivals = 0;
        int names = 1;
        std::mt19937 random(1812);
        // What a native update does when it runs in the frame being checked: the targets whose
        // updates it ends, and the targets it gives a new update (of the priority given).
        struct Plan {
            std::vector<int> ends;
            std::vector<std::pair<int, int>> adds;
        };
        std::map<int, Plan> plans;
        std::function<void(int)> run = [&](int name) {
            ran.push_back(name);
            auto plan = plans.find(name);
            if (plan == plans.end()) return;
            for (int t : plan->second.ends) s.unscheduleUpdate(&targets[static_cast<size_t>(t)]);
            for (auto [t, priority] : plan->second.adds) {
                const int added = names++;
                s.scheduleUpdateCallback([&run, added](float) { run(added); }, &targets[static_cast<size_t>(t)],
                                         priority, false);
            }
        };
        auto end = [&](int t) {
            Item& item = updateOf[static_cast<size_t>(t)];
            if (item.name && item.script) releasedModel.push_back(item.name);
            item.name = 0;
        };
        auto schedule = [&](int t, int priority, bool script) {
            Item& item = updateOf[static_cast<size_t>(t)];
            if (script) {
                // A new handler replaces the update (scheduled anew, at the end of its priority).
                end(t);
                const int name = names++;
                s.scheduleScriptUpdate(name, &targets[static_cast<size_t>(t)], priority, false);
                item = Item{name, true, priority, arrivals++};
                return;
            }
            if (item.name) {
                // Scheduled again: a new priority moves it to the end of that one.
                s.scheduleUpdateCallback([](float) {}, &targets[static_cast<size_t>(t)], priority, false);
                if (item.priority != priority) item = Item{item.name, item.script, priority, arrivals++};
                return;
            }
            const int name = names++;
            s.scheduleUpdateCallback([&run, name](float) { run(name); }, &targets[static_cast<size_t>(t)], priority, false);
            item = Item{name, false, priority, arrivals++};
        };
        auto inArrivalOrder = [&] {
            std::vector<int> live;
            for (int t = 0; t < kTargets; ++t)
                if (updateOf[static_cast<size_t>(t)].name) live.push_back(t);
            std::sort(live.begin(), live.end(), [&](int a, int b) {
                const Item& x = updateOf[static_cast<size_t>(a)];
                const Item& y = updateOf[static_cast<size_t>(b)];
                return x.priority != y.priority ? x.priority < y.priority : x.arrival < y.arrival;
            });
            return live;
        };
        for (int round = 0; round < 1500; ++round) {
            // Mostly one priority, so that its list grows long.
            auto priority = [&] { return random() % 3 == 0 ? static_cast<int>(random() % 5) - 2 : 1; };
            switch (random() % 6) {
            case 0:
            case 1: {
                const int n = static_cast<int>(random() % 300);
                for (int i = 0; i < n; ++i)
                    schedule(static_cast<int>(random() % kTargets), priority(), random() % 4 == 0);
                break;
            }
            case 2:
            case 3: {
                std::vector<int> order = inArrivalOrder();
                const unsigned how = random() % 3;
                if (how == 1) std::reverse(order.begin(), order.end());
                if (how == 2) std::shuffle(order.begin(), order.end(), random);
                order.resize(std::min(order.size(), static_cast<size_t>(random() % 400)));
                for (int t : order) {
                    s.unscheduleUpdate(&targets[static_cast<size_t>(t)]);
                    end(t);
                    if (random() % 8 == 0) {
                        // Now and then a target with none, or one that has just ended.
                        const int other = static_cast<int>(random() % kTargets);
                        s.unscheduleUpdate(&targets[static_cast<size_t>(other)]);
                        end(other);
                    }
                }
                break;
            }
            case 4: {
                const int t = static_cast<int>(random() % kTargets);
                s.unscheduleAllForTarget(&targets[static_cast<size_t>(t)]);
                end(t);
                break;
            }
            case 5: {
                // A frame. Some native updates end others (already run or still to run, or
                // themselves) and add new ones, which wait for the next frame.
                const std::vector<int> order = inArrivalOrder();
                plans.clear();
                std::vector<bool> touched(kTargets, false);
                for (int t : order) {
                    const Item& item = updateOf[static_cast<size_t>(t)];
                    if (item.script || random() % 10 != 0) continue;
                    Plan& plan = plans[item.name];
                    for (int k = static_cast<int>(random() % 4); k > 0; --k)
                        plan.ends.push_back(order[random() % order.size()]);
                    if (random() % 3 == 0) plan.ends.push_back(t);
                    const int added = static_cast<int>(random() % kTargets);
                    if (!updateOf[static_cast<size_t>(added)].name && !touched[static_cast<size_t>(added)]) {
                        touched[static_cast<size_t>(added)] = true;
                        plan.adds.emplace_back(added, priority());
                    }
                }
                std::vector<int> expected;
                std::vector<int> addedTargets;
                std::vector<int> addedPriorities;
                std::vector<bool> ended(kTargets, false);
                for (int t : order) {
                    if (ended[static_cast<size_t>(t)]) continue;
                    const int name = updateOf[static_cast<size_t>(t)].name;
                    expected.push_back(name);
                    auto plan = plans.find(name);
                    if (plan == plans.end()) continue;
                    for (int e : plan->second.ends) {
                        if (!ended[static_cast<size_t>(e)] && updateOf[static_cast<size_t>(e)].script)
                            releasedModel.push_back(updateOf[static_cast<size_t>(e)].name);
                        ended[static_cast<size_t>(e)] = true;
                    }
                    for (auto [a, p] : plan->second.adds) {
                        addedTargets.push_back(a);
                        addedPriorities.push_back(p);
                    }
                }
                ran.clear();
                s.update(0.1f);
                ASSERT_EQ(ran, expected) << "round " << round;
                for (int t = 0; t < kTargets; ++t)
                    if (ended[static_cast<size_t>(t)]) updateOf[static_cast<size_t>(t)].name = 0;
                // New names were given in the order the adds ran.
                int name = names - static_cast<int>(addedTargets.size());
                for (size_t i = 0; i < addedTargets.size(); ++i)
                    updateOf[static_cast<size_t>(addedTargets[i])] = Item{name++, false, addedPriorities[i], arrivals++};
                // The next frame runs what is left and what came, in order.
                plans.clear();
                ran.clear();
                s.update(0.1f);
                std::vector<int> next;
                for (int t : inArrivalOrder()) next.push_back(updateOf[static_cast<size_t>(t)].name);
                ASSERT_EQ(ran, next) << "round " << round;
                for (int t = 0; t < kTargets; ++t)
                    ASSERT_EQ(s.hasEntries(&targets[static_cast<size_t>(t)]), updateOf[static_cast<size_t>(t)].name != 0)
                        << "round " << round << " target " << t;
                ASSERT_EQ(engine->released, releasedModel) << "round " << round;
                break;
            }
            }
        }
        engine->ran = nullptr;
    }
    cc::ScriptEngineManager::getInstance()->removeScriptEngine();
}

} // namespace

namespace {

// Script ticks by the thousand among keyed timers (all run every frame, in arrival order),
// ended in random order from outside a frame (many at once, so that the run list is
// squeezed, emptied and the ticks' pages given out again), ended again or never given; and
// during a frame ticks that end themselves, end ticks before and after them and schedule new
// ones. Checked against a plain list: every frame's run order and every handler let go, in
// the order they are let go.
TEST(SchedulerOrder, ManyTicksEndedInAnyOrderAgreeWithAPlainList) {
    class Engine : public testsupport::StubScriptEngine {
    public:
        std::function<void(int)> onTick;
        std::vector<int> released;
        int dispatchScriptEvent(const cc::ScriptEvent& event) override {
            if (const auto* tick = std::get_if<cc::SchedulerTickEvent>(&event)) onTick(tick->handler);
            return 0;
        }
        void releaseHandler(int handler) override { released.push_back(handler); }
    };
    auto* engine = new Engine();
    cc::ScriptEngineManager::getInstance()->setScriptEngine(engine);
    {
        cc::Scheduler s;
        struct Item {
            int name;   // a tick's handler, or what a timer logs
            int target; // -1: a script tick
            std::string key;
        };
        std::vector<Item> live; // in arrival order
        std::vector<unsigned int> idOf(1, 0); // by tick name; 0 for timers' names
        std::vector<int> ran, expectedRan, releasedModel;
        int targets[6] = {};
        int names = 1;
        int frame = 0;
        std::mt19937 random(20261218);
        auto liveTick = [&](int name) {
            return std::find_if(live.begin(), live.end(), [&](const Item& i) { return i.target < 0 && i.name == name; });
        };
        auto endTickInModel = [&](int name, std::vector<int>& releases) {
            auto it = liveTick(name);
            if (it == live.end()) return;
            live.erase(it);
            releases.push_back(name);
        };
        // What a tick does in a frame: 0 ends itself, 1 a tick five names later, 2 one five
        // names earlier, 3 schedules a new tick (which waits for the next frame).
        auto planOf = [&](int name) { return (name * 7 + frame * 13) % 23; };
        std::vector<int> newNames; // planned during the model's walk, taken by the real one
        size_t nextNew = 0;
        engine->onTick = [&](int name) {
            ran.push_back(name);
            const int plan = planOf(name);
            const int other = plan == 1 ? name + 5 : name - 5;
            if (plan == 0) s.unscheduleScriptEntry(idOf[static_cast<size_t>(name)]);
            if ((plan == 1 || plan == 2) && other > 0 && static_cast<size_t>(other) < idOf.size())
                s.unscheduleScriptEntry(idOf[static_cast<size_t>(other)]);
            if (plan == 3 && nextNew < newNames.size()) {
                const int fresh = newNames[nextNew++];
                idOf[static_cast<size_t>(fresh)] = s.scheduleScriptFunc(fresh, 0, false);
            }
        };
        auto scheduleTick = [&] {
            const int name = names++;
            idOf.push_back(s.scheduleScriptFunc(name, 0, false));
            ASSERT_NE(idOf.back(), 0u);
            live.push_back({name, -1, ""});
        };
        for (int round = 0; round < 400; ++round) {
            SCOPED_TRACE(round);
            switch (random() % 8) {
            case 0:
            case 1: {
                const int count = static_cast<int>(random() % 700) + 1;
                for (int n = 0; n < count; ++n) scheduleTick();
                break;
            }
            case 2: {
                // A keyed timer among the ticks; scheduled again, it keeps its place.
                const int t = static_cast<int>(random() % 6);
                const std::string key = "k" + std::to_string(random() % 2);
                const int name = names++;
                idOf.push_back(0);
                s.schedule([&ran, name](float) { ran.push_back(name); }, &targets[t], 0, false, key);
                if (std::none_of(live.begin(), live.end(), [&](const Item& i) { return i.target == t && i.key == key; }))
                    live.push_back({name, t, key});
                break;
            }
            case 3: {
                const int t = static_cast<int>(random() % 6);
                const std::string key = "k" + std::to_string(random() % 2);
                s.unschedule(key, &targets[t]);
                auto it = std::find_if(live.begin(), live.end(), [&](const Item& i) { return i.target == t && i.key == key; });
                if (it != live.end()) live.erase(it);
                break;
            }
            case 4:
            case 5: {
                // Most or all of the ticks, in random order; ids ended already, 0 and one never given.
                std::vector<int> ticks;
                for (const Item& i : live)
                    if (i.target < 0) ticks.push_back(i.name);
                std::shuffle(ticks.begin(), ticks.end(), random);
                const size_t keep = random() % 3 == 0 ? 0 : random() % (ticks.size() / 4 + 1);
                for (size_t n = keep; n < ticks.size(); ++n) {
                    s.unscheduleScriptEntry(idOf[static_cast<size_t>(ticks[n])]);
                    endTickInModel(ticks[n], releasedModel);
                    if (random() % 16 == 0) s.unscheduleScriptEntry(idOf[static_cast<size_t>(ticks[n])]);
                }
                s.unscheduleScriptEntry(0);
                s.unscheduleScriptEntry(0xfffffff0u);
                break;
            }
            default: {
                // A frame: the model's walk first, then the scheduler's.
                ++frame;
                expectedRan.clear();
                newNames.clear();
                nextNew = 0;
                std::vector<int> releasedInWalk;
                const std::vector<Item> atStart = live;
                for (const Item& i : atStart) {
                    const bool stillLive = i.target < 0 ? liveTick(i.name) != live.end()
                                                        : std::any_of(live.begin(), live.end(), [&](const Item& l) {
                                                              return l.target == i.target && l.key == i.key;
                                                          });
                    if (!stillLive) continue;
                    expectedRan.push_back(i.name);
                    if (i.target >= 0) continue;
                    const int plan = planOf(i.name);
                    const int other = plan == 1 ? i.name + 5 : i.name - 5;
                    if (plan == 0) endTickInModel(i.name, releasedInWalk);
                    // Ticks scheduled earlier in this walk have their ids by then in the real one.
                    const bool given = other > 0 && other < names &&
                                       (idOf[static_cast<size_t>(other)] != 0 ||
                                        std::find(newNames.begin(), newNames.end(), other) != newNames.end());
                    if ((plan == 1 || plan == 2) && given) endTickInModel(other, releasedInWalk);
                    if (plan == 3) {
                        const int fresh = names++;
                        idOf.push_back(0); // given by the real walk
                        newNames.push_back(fresh);
                        live.push_back({fresh, -1, ""});
                    }
                }
                releasedModel.insert(releasedModel.end(), releasedInWalk.begin(), releasedInWalk.end());
                ran.clear();
                s.update(0.1f);
                ASSERT_EQ(ran, expectedRan);
                ASSERT_EQ(nextNew, newNames.size());
                break;
            }
            }
            ASSERT_EQ(engine->released, releasedModel);
        }
        engine->onTick = [](int) {};
    }
    cc::ScriptEngineManager::getInstance()->removeScriptEngine();
}

} // namespace
