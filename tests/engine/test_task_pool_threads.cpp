// The task pool: tasks on a worker thread per kind, callbacks on the main thread, stopping.
#include "engine/base/AsyncTaskPool.h"
#include "engine/scene/Director.h"
#include <chrono>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using Type = cc::AsyncTaskPool::TaskType;
// An upper bound on a wait, not a delay: framesUntil returns as soon as its condition holds, so
// only a failing run spends the whole 20 seconds.
constexpr auto kPatience = std::chrono::seconds(20);

// Runs one frame of 16 ms on the calling thread, which is the thread the tests expect callbacks
// on.
void frame() { cc::Director::getInstance()->mainLoop(0.016f); }

// Runs frames until `done` holds (or patience runs out); says whether it holds.
template <class F>
bool framesUntil(F done) {
    auto until = std::chrono::steady_clock::now() + kPatience;
    while (!done() && std::chrono::steady_clock::now() < until) {
        frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Asked once more after the loop, so a condition met by the very last frame still counts.
    // `done` is therefore called repeatedly and has to tolerate that.
    return done();
}

// A gate a task waits at until the test opens it.
struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
    void wait() {
        std::unique_lock<std::mutex> lock(mutex);
        // The predicate covers both a release that came before the wait, which then returns at
        // once, and wakeups without a release.
        changed.wait(lock, [this] { return open; });
    }
    // Opens the gate for good: `open` is never reset, so later waits pass straight through.
    void release() {
        std::lock_guard<std::mutex> lock(mutex);
        open = true;
        changed.notify_all();
    }
};

TEST(AsyncTaskPool, TasksRunOnTheirKindsThreadAndCallbacksOnTheMainThread) {
    cc::AsyncTaskPool pool;
    const std::thread::id mainId = std::this_thread::get_id();
    std::mutex mutex;
    // Sized up front with one slot per kind, 0 for IO and 1 for network, so the workers only
    // assign elements and never grow the vector.
    std::vector<std::thread::id> taskThreads(2);
    std::vector<int> order;
    std::vector<std::thread::id> callbackThreads;
    int param = 42;
    void* seenParam = nullptr;
    for (int i = 0; i < 4; ++i) {
        const Type type = i % 2 ? Type::TASK_NETWORK : Type::TASK_IO;
        pool.enqueue(
            type,
            [&, i](void* p) {
                // No lock here: these containers are touched by callbacks and by the test body,
                // which the test expects to share the main thread.
                callbackThreads.push_back(std::this_thread::get_id());
                order.push_back(i);
                seenParam = p;
            },
            &param,
            [&, i] {
                std::lock_guard<std::mutex> lock(mutex);
                taskThreads[i % 2] = std::this_thread::get_id();
            });
    }
    ASSERT_TRUE(framesUntil([&] { return order.size() == 4; }));
    EXPECT_EQ(seenParam, &param);
    for (auto id : callbackThreads) EXPECT_EQ(id, mainId);
    EXPECT_NE(taskThreads[0], mainId);
    EXPECT_NE(taskThreads[1], mainId);
    EXPECT_NE(taskThreads[0], taskThreads[1]) << "each kind has its own thread";
    // Within one kind the callbacks keep the order of the tasks.
    std::vector<int> io, network;
    // The order between the two kinds is not fixed, so they are split before comparing: 1, 0, 3, 2
    // is as good as 0, 1, 2, 3.
    for (int i : order) (i % 2 ? network : io).push_back(i);
    EXPECT_EQ(io, (std::vector<int>{0, 2}));
    EXPECT_EQ(network, (std::vector<int>{1, 3}));
}

TEST(AsyncTaskPool, EmptyFunctionsAreIgnored) {
    cc::AsyncTaskPool pool;
    EXPECT_NO_THROW(pool.enqueue(Type::TASK_OTHER, std::function<void()>()));
    EXPECT_EQ(pool.pendingTasks(Type::TASK_OTHER), 0);
    bool called = false;
    pool.enqueue(Type::TASK_OTHER, [&](void*) { called = true; }, nullptr, std::function<void()>());
    EXPECT_TRUE(framesUntil([&] { return called; })) << "a callback without work still comes";
    bool ran = false;
    pool.enqueue(Type::TASK_OTHER, cc::AsyncTaskPool::TaskCallBack(), nullptr, [&] { ran = true; });
    // There is no callback to wait for, so the pending count has to tell when the work is over.
    EXPECT_TRUE(framesUntil([&] { return pool.pendingTasks(Type::TASK_OTHER) == 0; }));
    EXPECT_TRUE(ran);
    EXPECT_NO_THROW(pool.stopTasks(static_cast<Type>(7)));
    EXPECT_NO_THROW(pool.stopTasks(Type::TASK_IO)) << "a kind that never had a task";
}

TEST(AsyncTaskPool, StopTasksDropsWhatHasNotStarted) {
    cc::AsyncTaskPool pool;
    Gate gate;
    std::vector<int> callbacks;
    // Holds the IO worker at the gate, so the three tasks behind it cannot finish and the count of
    // 4 below does not depend on timing.
    pool.enqueue(Type::TASK_IO, [&](void*) { callbacks.push_back(0); }, nullptr, [&] { gate.wait(); });
    for (int i = 1; i <= 3; ++i) pool.enqueue(Type::TASK_IO, [&, i](void*) { callbacks.push_back(i); }, nullptr, [] {});
    EXPECT_EQ(pool.pendingTasks(Type::TASK_IO), 4);
    pool.stopTasks(Type::TASK_IO);
    // Task 0 may not have been picked up yet. If it was, 1 remains; if not, it is dropped too and
    // 0 remains.
    EXPECT_LE(pool.pendingTasks(Type::TASK_IO), 1) << "at most the running task is left";
    gate.release();
    ASSERT_TRUE(framesUntil([&] { return pool.pendingTasks(Type::TASK_IO) == 0; }));
    frame();
    EXPECT_LE(callbacks.size(), 1u);
    // Whether task 0 still calls back is left open, but 1, 2 and 3 must not.
    for (int i : callbacks) EXPECT_EQ(i, 0);
    pool.enqueue(Type::TASK_IO, [&](void*) { callbacks.push_back(9); }, nullptr, [] {});
    EXPECT_TRUE(framesUntil([&] { return !callbacks.empty() && callbacks.back() == 9; })) << "the kind works on";
}

TEST(AsyncTaskPool, TheSharedPoolOutlivesDestroyInstance) {
    cc::AsyncTaskPool* shared = cc::AsyncTaskPool::getInstance();
    Gate gate;
    shared->enqueue(Type::TASK_NETWORK, [](void*) {}, nullptr, [&] { gate.wait(); });
    shared->enqueue(Type::TASK_NETWORK, [](void*) {}, nullptr, [] {});
    // The release needs its own thread, because destroyInstance blocks this one while the worker
    // may be sitting at the gate.
    std::thread opener([&] { gate.release(); });
    cc::AsyncTaskPool::destroyInstance(); // joins the worker; what has not started is dropped
    opener.join();
    EXPECT_EQ(shared->pendingTasks(Type::TASK_NETWORK), 0);
    EXPECT_EQ(cc::AsyncTaskPool::getInstance(), shared);
    bool again = false;
    shared->enqueue(Type::TASK_NETWORK, [&](void*) { again = true; }, nullptr, [] {});
    EXPECT_TRUE(framesUntil([&] { return again; }));
}

} // namespace
