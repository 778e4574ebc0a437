// A stack overflow on a thread the host started leaves a crash report, as a crash
// on the main thread does. The crashing child is this test program run again.
#include "host/CrashHandler.h"
#include "platform/Thread.h"
#include <gtest/gtest.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

const char* const kFolderVariable = "HOST_TEST_CRASH_FOLDER";

volatile bool s_stop = false;

int recurse(int depth) {
    volatile char frame[1024];
    frame[0] = static_cast<char>(depth);
    if (s_stop) return 0;
    return recurse(depth + 1) + frame[0];
}

std::vector<std::string> filesIn(const std::string& folder, const std::string& suffix) {
    std::vector<std::string> out;
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* e = readdir(dir)) {
            std::string name = e->d_name;
            if (name == "." || name == "..") continue;
            if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
                out.push_back(folder + name);
        }
        closedir(dir);
    }
    return out;
}

// Runs in the child only: the crash handler as the host installs it, then a thread
// started the host's way that overflows its stack.
TEST(HostThreadCrash, DISABLED_OverflowsItsStack) {
    const char* folder = std::getenv(kFolderVariable);
    if (!folder) GTEST_SKIP() << "runs only as the child of the test below";
    crash::installCrashHandler(folder);
    platform::startThread([] { recurse(0); }).join();
}

TEST(HostThreadCrash, AStackOverflowOnAHostThreadLeavesAReport) {
    std::string folder = std::string(::testing::TempDir()) + "thread_crash_" + std::to_string(getpid()) + "_" +
                         std::to_string(rand()) + "/";
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    pid_t pid = fork();
    if (pid == 0) {
        setenv(kFolderVariable, folder.c_str(), 1);
        // The address sanitizer gives every thread a signal stack of its own; without
        // it, the child has only what the host gives its threads.
        const char* asan = std::getenv("ASAN_OPTIONS");
        std::string options = std::string(asan ? asan : "") + ":use_sigaltstack=0";
        setenv("ASAN_OPTIONS", options.c_str(), 1);
        execl("/proc/self/exe", "crash_child", "--gtest_filter=HostThreadCrash.DISABLED_OverflowsItsStack",
              "--gtest_also_run_disabled_tests", static_cast<char*>(nullptr));
        _exit(127);
    }
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "the child died of signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0)
                                   << " without its handler";
    EXPECT_EQ(WEXITSTATUS(status), 128 + SIGSEGV);

    std::vector<std::string> reports = filesIn(folder, ".dmp");
    ASSERT_EQ(reports.size(), 1u);
    std::ifstream in(reports[0]);
    std::string first;
    std::getline(in, first);
    EXPECT_EQ(first.rfind("signal 11 (SEGV)", 0), 0u) << first;
    std::string backtraceLine;
    std::getline(in, backtraceLine);
    EXPECT_EQ(backtraceLine, "backtrace:");
    for (const std::string& file : filesIn(folder, "")) std::remove(file.c_str());
    rmdir(folder.c_str());
}

} // namespace
