// The end of the process in one order: exit steps stop and join threads before the exit
// handlers run, each once, latest first, and a stuck step cannot hold the process. Each case
// ends a process of its own (a death test's child), with the status it must end with.
#include "platform/ProcessEnd.h"
#include <gtest/gtest.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

void say(const char* text) {
    std::fputs(text, stderr);
    std::fflush(stderr);
}

class ProcessEnd : public ::testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(ProcessEnd, StepsJoinTheirThreadsLatestFirstThenTheExitHandlersRunAndTheStatusStays) {
    EXPECT_EXIT(
        {
            std::atexit([] { say("exit handler\n"); });
            static std::atomic<bool> stop{false};
            static std::atomic<int> rounds{0};
            static std::thread worker([] {
                while (!stop.load()) {
                    rounds.fetch_add(1);
                    std::this_thread::sleep_for(1ms);
                }
            });
            platform::addExitStep([] { say("first added\n"); });
            platform::addExitStep([] {
                stop.store(true);
                worker.join(); // a thread left joinable in a static would end the process in terminate()
                say("worker joined\n");
            });
            const platform::ExitStepId taken = platform::addExitStep([] { say("taken back\n"); });
            platform::removeExitStep(taken);
            platform::endProcess(3);
        },
        ::testing::ExitedWithCode(3), "^worker joined\nfirst added\nexit handler\n$");
}

TEST_F(ProcessEnd, StepsRunOnceAndStepsAddedAfterwardsAreDropped) {
    EXPECT_EXIT(
        {
            static int runs = 0;
            platform::addExitStep([] { ++runs; });
            platform::runExitSteps(0);
            platform::runExitSteps(0);
            const platform::ExitStepId late = platform::addExitStep([] { ++runs; });
            platform::runExitSteps(0);
            say(runs == 1 && late == 0 ? "once\n" : "again\n");
            std::exit(runs == 1 && late == 0 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "^once\n$");
}

// A step that never returns: the process ends with its status after the bound, with no exit
// handler (the handler below would end it with 99).
TEST_F(ProcessEnd, AStuckStepEndsTheProcessAfterTheBoundWithoutTheExitHandlers) {
    EXPECT_EXIT(
        {
            std::atexit([] { _exit(99); });
            platform::addExitStep([] {
                for (;;) std::this_thread::sleep_for(1s);
            });
            platform::endProcess(5, 200ms);
        },
        ::testing::ExitedWithCode(5), "did not stop in time");
}

TEST_F(ProcessEnd, OutputWrittenBeforeTheEndIsFlushedEvenWhenAStepIsStuck) {
    EXPECT_EXIT(
        {
            std::fputs("buffered", stderr); // stderr is unbuffered: stdout is checked through it below
            setvbuf(stdout, nullptr, _IOFBF, 1 << 16);
            dup2(STDERR_FILENO, STDOUT_FILENO);
            std::fputs(" and kept\n", stdout);
            platform::addExitStep([] {
                for (;;) std::this_thread::sleep_for(1s);
            });
            platform::endProcess(4, 200ms);
        },
        ::testing::ExitedWithCode(4), "^buffered and kept\n");
}

} // namespace
