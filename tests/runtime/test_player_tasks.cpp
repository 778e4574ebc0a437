// Background tasks: real child processes, output collected frame by frame, one
// custom event at the end. Frames are stepped until the event arrives.
#include "engine/scene/Director.h"
#include "engine/scene/Event.h"
#include "engine/scene/EventDispatcher.h"
#include "runtime/PlayerTaskServiceWin.h"
#include "tests/support/TempDir.h"
#include <algorithm>
#include <chrono>
#include "tests/host/LogCapture.h"
#include <gtest/gtest.h>
#include <thread>

namespace {

using player::PlayerTask;
using player::PlayerTaskServiceWin;

// The child's path is a macro set by the build, so these tests launch a real program. Its flags
// script what it does, such as --bytes for bulk output or --wait-stdin to stay alive.
const std::string kChild = PLAYER_TASK_CHILD;

// Counts the custom events of one name.
struct EventCounter {
    int count = 0;
    // Kept so that the destructor can unregister it. The callback captures `this`, so a counter
    // must stay where it was built: a copy would remove the same listener twice and leave the
    // callback counting in the original.
    cc::EventListenerCustom* listener;
    explicit EventCounter(const std::string& name) {
        listener = cc::Director::getInstance()->getEventDispatcher()->addCustomEventListener(
            name, [this](cc::EventCustom*) { ++count; });
    }
    ~EventCounter() { cc::Director::getInstance()->getEventDispatcher()->removeEventListener(listener); }
};

// Steps frames until `done` holds; a minute at most, however loaded the machine.
template <class Done>
bool stepFramesUntil(Done done) {
    // The limit is wall-clock time from a steady clock, because a real child process does not
    // follow the 1/60 s frame time given to the director.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        cc::Director::getInstance()->mainLoop(1.0f / 60);
        // The short sleep gives the child processor time; without it the loop would spin through
        // frames while the child has written nothing.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

class PlayerTasks : public ::testing::Test {
protected:
    // One more frame lets the autorelease pool and the dispatcher let go of what the test made.
    void TearDown() override { cc::Director::getInstance()->mainLoop(0); }
};

TEST_F(PlayerTasks, AChildsOutputStateExitCodeAndOneEvent) {
    PlayerTaskServiceWin service(nullptr);
    // The counter is registered before run(), since an ending can be reported inside run() itself,
    // as it is when a program fails to start.
    EventCounter ended("hello-task");
    // The quoted argument contains a real newline, so the output check also shows that line ends
    // arrive unchanged.
    PlayerTask* task = service.addTask("hello-task", kChild, "--print \"hi\n\" --exit 3");
    ASSERT_TRUE(task->isNotStarted());
    ASSERT_TRUE(task->run());
    EXPECT_TRUE(task->isInProgress());
    ASSERT_TRUE(stepFramesUntil([&] { return ended.count > 0; }));
    EXPECT_EQ(task->outputText(), "hi\n");
    EXPECT_TRUE(task->isFinished());
    EXPECT_EQ(task->taskState(), PlayerTask::STATE_COMPLETED);
    EXPECT_EQ(task->exitCode(), 3);
    EXPECT_GT(task->elapsedTime(), 0.0f);
    // Five more frames give a repeated end event the chance to show up; the count has to stay at
    // 1.
    for (int i = 0; i < 5; ++i) cc::Director::getInstance()->mainLoop(1.0f / 60);
    EXPECT_EQ(ended.count, 1);

    // The capture starts only here, so the exact comparison below sees just the refused second
    // run. A completed task cannot be started again, and the refusal sends no event.
    LogCapture log;
    EXPECT_FALSE(task->run());
    EXPECT_EQ(log.lines, (std::vector<std::string>{"PlayerTaskWin::run() - task is not idle"}));
    EXPECT_EQ(ended.count, 1);
}

TEST_F(PlayerTasks, AChildWritingMoreThanTheLimitNeverBlocks) {
    PlayerTaskServiceWin service(nullptr);
    EventCounter ended("big");
    LogCapture log;
    // 100 KB: six times what a pipe holds, so a parent that stopped reading would hang it.
    PlayerTask* task = service.addTask("big", kChild, "--bytes 102400 --print END --exit 0");
    ASSERT_TRUE(task->run());
    ASSERT_TRUE(stepFramesUntil([&] { return ended.count > 0; })) << "the child blocked on its output";
    EXPECT_EQ(task->exitCode(), 0);
    // The read that crosses the limit is kept whole (a read is at most 4095 bytes); nothing after it.
    const std::string& output = task->outputText();
    EXPECT_GT(output.size(), PlayerTask::OUTPUT_LIMIT);
    EXPECT_LE(output.size(), PlayerTask::OUTPUT_LIMIT + 4095);
    // The child prints END after its 102400 bytes, so a text of nothing but 'x' proves that the
    // later output was read and thrown away.
    EXPECT_EQ(output, std::string(output.size(), 'x'));
    // The log names the size really kept, which may lie up to 4095 bytes above OUTPUT_LIMIT, so
    // the expected text is built from the output and not from the constant.
    const std::string kept = std::to_string(output.size());
    EXPECT_TRUE(log.anyContains("PlayerTaskWin::pollOutput() - task big wrote more than " + kept +
                                " bytes; only the first " + kept + " are kept"));
    EXPECT_NE(std::find(log.lines.begin(), log.lines.end(), "CMD: " + output), log.lines.end()) << "the kept output";
}

TEST_F(PlayerTasks, AProgramThatCannotStartCompletesTheTaskWithItsEvent) {
    PlayerTaskServiceWin service(nullptr);
    testsupport::TempDir dir;
    const std::string missing = dir / "no-such-program";
    struct Row {
        const char* name;
        std::string path, arguments;
    };
    // A command line past 4095 units is not started either.
    const Row rows[] = {{"missing", missing, ""}, {"too-long", kChild, std::string(4096, 'a')}};
    for (const Row& r : rows) {
        EventCounter ended(r.name);
        LogCapture log;
        PlayerTask* task = service.addTask(r.name, r.path, r.arguments);
        EXPECT_FALSE(task->run()) << r.name;
        EXPECT_TRUE(task->isFinished()) << r.name;
        // No frame is stepped between run() and this check: a failed start completes the task and
        // sends its event before run() returns false.
        EXPECT_EQ(ended.count, 1) << r.name;
        EXPECT_TRUE(log.anyContains("PlayerTaskWin::run() - create process failed, for execute " + r.path)) << r.name;
    }
}

TEST_F(PlayerTasks, WithoutADisplayTheConsoleRunOnlySaysSo) {
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    PlayerTaskServiceWin service(nullptr);
    PlayerTask* task = service.addTask("console", kChild, "--exit 0");
    LogCapture log;
    task->runInConsole();
    // The refusal leaves the task unstarted, unlike a failed run(), which finishes it.
    EXPECT_TRUE(task->isNotStarted());
    EXPECT_EQ(log.lines, (std::vector<std::string>{"PlayerTaskWin::runInConsole() - no display for a console, for "
                                                   "execute " + kChild}));
}

TEST_F(PlayerTasks, TerminateEndsTheChildWithMinusOneAndOneEvent) {
    PlayerTaskServiceWin service(nullptr);
    EventCounter ended("waiter");
    PlayerTask* task = service.addTask("waiter", kChild, "--print ready --wait-stdin --exit 9");
    ASSERT_TRUE(task->run());
    // Waiting for "ready" makes sure terminate() meets a child that is running and now waits on
    // its input. Its own exit code would be 9, so the -1 below can only come from the termination.
    ASSERT_TRUE(stepFramesUntil([&] { return task->outputText() == "ready"; }));
    task->terminate();
    EXPECT_TRUE(task->isFinished());
    EXPECT_EQ(task->exitCode(), -1);
    EXPECT_EQ(ended.count, 1);
    // The time is stored right after the end and compared exactly after five frames; a poll that
    // still ran would have increased it.
    const float elapsed = task->elapsedTime();
    for (int i = 0; i < 5; ++i) cc::Director::getInstance()->mainLoop(1.0f / 60);
    EXPECT_EQ(task->elapsedTime(), elapsed) << "no poll runs after the end";
    task->terminate();
    EXPECT_EQ(ended.count, 1) << "completed is final";
}

TEST_F(PlayerTasks, DropEndsAndForgetsAndTheServiceEndsWhatIsLeft) {
    // Both counters live outside the inner block, so they are still listening when the service's
    // destructor ends the second task.
    EventCounter first("first"), second("second");
    {
        PlayerTaskServiceWin service(nullptr);
        ASSERT_TRUE(service.addTask("first", kChild, "--wait-stdin")->run());
        ASSERT_TRUE(service.addTask("second", kChild, "--wait-stdin")->run());
        service.dropTask("first");
        EXPECT_EQ(service.findTask("first"), nullptr);
        EXPECT_EQ(first.count, 1);
        service.dropTask("first"); // unknown now: nothing happens
        EXPECT_NE(service.findTask("second"), nullptr);
    }
    EXPECT_EQ(second.count, 1);
}

TEST_F(PlayerTasks, ANameGivenAgainEndsTheOldTaskBeforeReplacingIt) {
    PlayerTaskServiceWin service(nullptr);
    EventCounter ended("twice");
    LogCapture log;
    PlayerTask* old = service.addTask("twice", kChild, "--wait-stdin");
    ASSERT_TRUE(old->run());
    // Adding a taken name logs a message, ends the running task with its event and then stores the
    // new one. `old` is not used after this line, because the service has let go of it.
    PlayerTask* fresh = service.addTask("twice", kChild, "--print new --exit 0");
    EXPECT_TRUE(log.anyContains("PlayerTaskServiceWin::addTask() - Task already exists. (twice)"));
    EXPECT_EQ(ended.count, 1);
    EXPECT_EQ(service.findTask("twice"), fresh);
    ASSERT_TRUE(fresh->run());
    // The old task is released with this frame's pool; it must not be polled any more.
    ASSERT_TRUE(stepFramesUntil([&] { return ended.count == 2; }));
    EXPECT_EQ(fresh->outputText(), "new");
}

TEST_F(PlayerTasks, ArgumentsReachTheProgramAsTheyAreAndNoShellReadsThem) {
    PlayerTaskServiceWin service(nullptr);
    testsupport::TempDir dir;
    EventCounter ended("args");
    const std::string marker = dir / "injected";
    const std::string argsFile = dir / "args.txt";
    // Only double quotes group words here. Single quotes, `$(` and backticks are plain characters,
    // so ';touch and the marker path become two arguments. The temporary paths stand unquoted and
    // therefore must not contain spaces.
    PlayerTask* task = service.addTask("args", kChild,
                                       "--args-to " + argsFile + " \"a b.lua\" ';touch " + marker + "' $(touch " +
                                           marker + ") `touch " + marker + "`");
    ASSERT_TRUE(task->run());
    ASSERT_TRUE(stepFramesUntil([&] { return ended.count > 0; }));
    EXPECT_EQ(task->exitCode(), 0);
    // The child writes each argument on its own line, starting with --args-to itself: nine lines,
    // with "a b.lua" as one of them and without its quotes.
    EXPECT_EQ(testsupport::TempDir::read(argsFile), "--args-to\n" + argsFile + "\na b.lua\n';touch\n" + marker +
                                                       "'\n$(touch\n" + marker + ")\n`touch\n" + marker + "`\n");
    EXPECT_FALSE(std::ifstream(marker).good()) << "a shell ran the argument text";
}

} // namespace
