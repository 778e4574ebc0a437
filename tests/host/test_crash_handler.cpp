// The crash handler in a child process: report file, exit status, existing file.
#include "host/CrashHandler.h"
#include <gtest/gtest.h>
#include <csignal>
#include <ctime>
#include <fstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The process id keeps parallel runs apart, and rand() keeps the folders within one run apart.
std::string makeFolder() {
    std::string dir = std::string(::testing::TempDir()) + "crash_" + std::to_string(getpid()) + "_" +
                      std::to_string(rand()) + "/";
    mkdir(dir.c_str(), 0755);
    return dir;
}

// A real invalid write, hidden from the undefined-behaviour checker.
__attribute__((no_sanitize("undefined"))) void writeThroughNull() {
    // The volatile access keeps the compiler from removing the write.
    volatile int* p = nullptr;
    *p = 1;
}

// Returns the raw wait status. SIGSEGV comes from a real bad write, other signals from raise(). If
// the child outlives the signal, _exit(0) gives a status the tests reject, and it skips the exit
// handlers and buffers copied from the parent.
int crashChild(const std::string& folder, int how) {
    pid_t pid = fork();
    if (pid == 0) {
        crash::installCrashHandler(folder);
        if (how == SIGSEGV) writeThroughNull();
        raise(how);
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
}

// Gives -1 for a file that is not there, which keeps it distinct from an empty one at 0.
long fileSize(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

TEST(CrashHandler, WritesAReportNamedByExeAndTimeAndExitsNonZero) {
    std::string folder = makeFolder();
    long before = static_cast<long>(time(nullptr));
    int status = crashChild(folder, SIGSEGV);
    long after = static_cast<long>(time(nullptr));
    // The handler must end the process by exiting, not by letting the signal kill it; for SIGSEGV
    // the status is 128 + 11 = 139.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 128 + SIGSEGV);

    crash::installCrashHandler(folder); // forms the same names in this process
    std::string found;
    // Reports are named by the second, and the child crashed somewhere between the two clock
    // readings, so each second in that range is tried.
    for (long t = before; t <= after; ++t)
        if (fileSize(crash::dumpPathFor(t)) > 0) found = crash::dumpPathFor(t);
    ASSERT_FALSE(found.empty());
    std::ifstream in(found);
    std::string first;
    std::getline(in, first);
    EXPECT_NE(first.find("signal 11 (SEGV)"), std::string::npos) << first;

    std::vector<std::string> pending = crash::takePendingDumps();
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending[0], found);
    EXPECT_TRUE(crash::takePendingDumps().empty()) << "reported once";
    // Puts the default actions back, so that a crash in a later test does not go through this
    // handler.
    signal(SIGSEGV, SIG_DFL);
    signal(SIGFPE, SIG_DFL);
    signal(SIGABRT, SIG_DFL);
    signal(SIGBUS, SIG_DFL);
    signal(SIGILL, SIG_DFL);
}

TEST(CrashHandler, AnExistingReportOfThatSecondIsKeptAndTheProcessStillEnds) {
    std::string folder = makeFolder();
    crash::installCrashHandler(folder);
    long now = static_cast<long>(time(nullptr));
    // Occupies the names of this second and the next three with empty files, so a child crashing
    // within that time finds its name taken.
    for (long t = now; t <= now + 3; ++t) std::ofstream(crash::dumpPathFor(t)).flush();
    int status = crashChild(folder, SIGFPE);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 128 + SIGFPE);
    // Size 0 shows that the existing file was neither overwritten nor appended to.
    for (long t = now; t <= now + 3; ++t) EXPECT_EQ(fileSize(crash::dumpPathFor(t)), 0);
    EXPECT_TRUE(crash::takePendingDumps().empty());
    signal(SIGSEGV, SIG_DFL);
    signal(SIGFPE, SIG_DFL);
    signal(SIGABRT, SIG_DFL);
    signal(SIGBUS, SIG_DFL);
    signal(SIGILL, SIG_DFL);
}

TEST(CrashHandler, PendingReportsWhoseFileIsGoneAreNotHandedOver) {
    std::string folder = makeFolder();
    crash::installCrashHandler(folder);
    const std::string kept = crash::dumpPathFor(1000), gone = crash::dumpPathFor(1001);
    std::ofstream(kept) << "report";
    // The pending list sits beside the reports: "<exe>.dmp-pending".
    std::string pending = crash::dumpPathFor(0);
    // Cuts the six characters ".0.dmp" off the path, leaving the part that ends in the program's
    // name.
    pending = pending.substr(0, pending.size() - std::string(".0.dmp").size()) + ".dmp-pending";
    // The list holds a missing file, a real report, a blank line and a folder; only the real
    // report may come back.
    std::ofstream(pending) << gone << "\n" << kept << "\n\n" << folder << "\n";
    std::vector<std::string> taken = crash::takePendingDumps();
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken[0], kept);
    EXPECT_EQ(fileSize(pending), -1) << "the list is consumed";
    for (int sig : {SIGSEGV, SIGFPE, SIGABRT, SIGBUS, SIGILL}) signal(sig, SIG_DFL);
}

} // namespace
