// The debug log file on a real file system: what is there in its place decides whether it is
// emptied and written, and its size stays bounded.
#include "host/DebugLogFile.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using testsupport::TempDir;

// Works on real paths inside a TempDir and reads the results back from disk, not through the class
// under test. One test puts something different at the log path per case and compares the answer
// of open, its reason text and two bystander paths. The other fills a single file to its limit and
// checks that later writes add no more than a short notice.
TEST(DebugLogFile, OnlyANewFileOrTheUsersOwnLogIsEmptiedAndWritten) {
    TempDir dir;
    const std::string victim = dir.write("victim.txt", "precious");
    const std::string log = dir.path() + "/debug.log";
    struct Case {
        const char* what;
        std::function<void()> prepare; // puts something at `log`
        const char* refusedBecause;    // null: opened, emptied, written
    } cases[] = {
        {"no file yet", [] {}, nullptr},
        {"the log of an earlier run", [&] { dir.write("debug.log", "earlier run"); }, nullptr},
        {"a link to another file", [&] { ASSERT_EQ(symlink(victim.c_str(), log.c_str()), 0); }, "symbolic link"},
        {"a dangling link", [&] { ASSERT_EQ(symlink((dir.path() + "/made-by-link").c_str(), log.c_str()), 0); },
         "symbolic link"},
        {"a second name of another file", [&] { ASSERT_EQ(link(victim.c_str(), log.c_str()), 0); }, "other names"},
        {"a pipe", [&] { ASSERT_EQ(mkfifo(log.c_str(), 0600), 0); }, ""},
        {"a folder", [&] { ASSERT_EQ(mkdir(log.c_str(), 0700), 0); }, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one path, so what the last one left has to go first. remove_all deletes
        // a link itself and not its target, which is why victim.txt outlives the link rows.
        std::filesystem::remove_all(log);
        c.prepare();
        DebugLogFile file;
        std::string why;
        const bool opened = file.open(log, &why);
        EXPECT_EQ(opened, c.refusedBecause == nullptr) << why;
        if (opened) {
            file.write("new run\n");
            file.close();
            EXPECT_EQ(TempDir::read(log), "new run\n");
        } else {
            // The pipe and the folder expect an empty text, which find locates at 0, so those rows
            // demand a refusal but leave its wording open.
            EXPECT_NE(why.find(c.refusedBecause), std::string::npos) << why;
            EXPECT_FALSE(file.isOpen());
        }
        EXPECT_EQ(TempDir::read(victim), "precious") << "another file is never emptied or written";
        EXPECT_NE(access((dir.path() + "/made-by-link").c_str(), F_OK), 0) << "nothing is made through a link";
    }
}

TEST(DebugLogFile, TextPastTheSizeLimitIsLeftOutWithOneLine) {
    TempDir dir;
    const std::string log = dir.path() + "/debug.log";
    DebugLogFile file;
    std::string why;
    ASSERT_TRUE(file.open(log, &why)) << why;
    const std::string block(1 << 20, 'x');
    // The equality below needs kMaxBytes to be a multiple of the 1 MiB block; otherwise the whole
    // blocks would end short of it.
    for (size_t i = 0; i < DebugLogFile::kMaxBytes / block.size(); ++i) file.write(block);
    EXPECT_EQ(file.size(), DebugLogFile::kMaxBytes);
    file.write("one more\n");
    // Taken after the first line over the limit, because that write may still add the notice; from
    // here on the size must stand still.
    const size_t full = file.size();
    for (int i = 0; i < 100; ++i) file.write(block);
    EXPECT_EQ(file.size(), full) << "nothing more is written";
    file.close();
    struct stat st;
    ASSERT_EQ(stat(log.c_str(), &st), 0);
    EXPECT_LT(static_cast<size_t>(st.st_size), DebugLogFile::kMaxBytes + 200);
    // What was written before the limit is all x, so cutting at kMaxBytes leaves just what came
    // after it.
    const std::string tail = TempDir::read(log).substr(DebugLogFile::kMaxBytes);
    EXPECT_NE(tail.find("size limit"), std::string::npos) << tail;
    EXPECT_EQ(tail.find("one more"), std::string::npos);
}

} // namespace
