// A stop signal while a dialog's own process is on screen: the process is ended at once and
// the dialog answers as cancelled, so the frame loop can end with status 0. Alone in its
// process: the signal's stop request cannot be taken back.
#include "engine/scene/Application.h"
#include "host/StopSignal.h"
#include "platform/Dialogs.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

TEST(StopSignal, EndsTheDialogToolkitsProcessAndTheDialogAnswersCancelled) {
    testsupport::TempDir dir;
    // A toolkit that shows its dialog until it is ended: it writes its process id and waits.
    const std::string pidFile = dir.path() + "/pid";
    const std::string toolkit = dir.write("toolkit", "#!/bin/sh\necho $$ > " + pidFile + ".tmp\nmv " + pidFile +
                                                         ".tmp " + pidFile + "\nexec sleep 120\n");
    chmod(toolkit.c_str(), 0755);
    platform::setDialogToolkitPath(toolkit);
    setenv("DISPLAY", ":424242", 1); // a display is named; the toolkit never opens it
    stop_signal::install(60);

    std::thread signaller([&] {
        for (int i = 0; i < 1000 && access(pidFile.c_str(), F_OK) != 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        kill(getpid(), SIGINT);
    });
    const auto start = std::chrono::steady_clock::now();
    platform::DialogReply reply = platform::askDialog({"--question", "--text=Quit?"});
    const auto waited = std::chrono::steady_clock::now() - start;
    signaller.join();
    alarm(0); // the grace period's watchdog is not needed any more

    EXPECT_TRUE(cc::Application::stopRequested());
    EXPECT_FALSE(reply.answered);
    EXPECT_EQ(reply.source, platform::DialogReply::Source::Toolkit);
    EXPECT_NE(platform::describeUnansweredDialog(reply).find("stopping"), std::string::npos);
    EXPECT_LT(waited, std::chrono::seconds(20)) << "the dialog did not wait for its process's own end";
    std::ifstream in(pidFile);
    pid_t child = 0;
    in >> child;
    ASSERT_GT(child, 0);
    EXPECT_EQ(kill(child, 0), -1) << "the toolkit's process is gone";
    EXPECT_EQ(errno, ESRCH);

    // A dialog asked for while stopping is not started at all.
    const auto again = std::chrono::steady_clock::now();
    reply = platform::askDialog({"--info"});
    EXPECT_FALSE(reply.answered);
    EXPECT_LT(std::chrono::steady_clock::now() - again, std::chrono::seconds(5));
}

} // namespace
