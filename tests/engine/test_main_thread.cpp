// performFunctionInMainThread from many threads: every function runs once, on
// the main thread, in per-thread order.
#include "engine/base/Scheduler.h"
#include <gtest/gtest.h>
#include <atomic>
#include <thread>
#include <vector>

// Eight threads post numbered functions to one scheduler while the test's own thread keeps calling
// update, and the tallies those functions leave are checked once the threads have joined.
TEST(Scheduler, FunctionsPostedFromEightThreadsRunOnceInOrder) {
    cc::Scheduler s;
    constexpr int kThreads = 8, kPerThread = 10000;
    // Starts at -1 so that a thread's first function, i = 0, passes the lastSeen + 1 check.
    std::vector<int> lastSeen(kThreads, -1);
    std::vector<int> count(kThreads, 0);
    bool outOfOrder = false, offMain = false;
    const std::thread::id mainId = std::this_thread::get_id();
    std::atomic<int> done{0};

    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i) {
                s.performFunctionInMainThread([&, t, i] {
                    if (std::this_thread::get_id() != mainId) offMain = true;
                    if (i != lastSeen[t] + 1) outOfOrder = true;
                    lastSeen[t] = i;
                    ++count[t];
                });
            }
            // Counts threads that have finished posting, not functions that have run.
            ++done;
        });
    }
    while (done.load() < kThreads) s.update(0.016f);
    for (auto& th : threads) th.join();
    // Functions posted after the loop's last update took its work may still be waiting, so update
    // runs again before the counts are read.
    s.update(0.016f);
    s.update(0.016f);
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(count[t], kPerThread) << "thread " << t;
    EXPECT_FALSE(outOfOrder);
    EXPECT_FALSE(offMain);
}
