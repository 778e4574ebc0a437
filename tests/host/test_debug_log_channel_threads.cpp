// The debug log's channel from other programs: real datagrams on a real Unix socket.
#include "host/DebugLogChannel.h"
#include "tests/host/LogCapture.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace {

using testsupport::TempDir;

bool sendText(const std::string& path, const std::string& bytes) {
    const int fd = socket(AF_UNIX, SOCK_DGRAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    const ssize_t sent = sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&address), sizeof address);
    close(fd);
    return sent == static_cast<ssize_t>(bytes.size());
}

struct Received {
    std::mutex lock;
    std::vector<std::string> texts;
    size_t count() {
        std::lock_guard<std::mutex> guard(lock);
        return texts.size();
    }
};

bool waitFor(const std::function<bool()>& done) {
    for (int i = 0; i < 500 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return done();
}

TEST(DebugLogChannel, TextsFromAnotherProgramArriveWholeUpToTheirEnd) {
    TempDir dir;
    const std::string path = dir.path() + "/run/debug-log.sock";
    Received got;
    DebugLogChannel channel;
    ASSERT_TRUE(channel.open(path, [&](const std::string& text) {
        std::lock_guard<std::mutex> guard(got.lock);
        got.texts.push_back(text);
    }));
    struct stat folder, socketFile;
    ASSERT_EQ(stat((dir.path() + "/run").c_str(), &folder), 0);
    ASSERT_EQ(stat(path.c_str(), &socketFile), 0);
    EXPECT_EQ(folder.st_mode & 0777, 0700u) << "only this user may enter the folder";
    EXPECT_EQ(socketFile.st_mode & 0077, 0u) << "nor reach the socket";

    const std::string large(DebugLogChannel::kMaxMessageBytes, 'x');
    ASSERT_TRUE(sendText(path, "no line end"));
    ASSERT_TRUE(sendText(path, std::string("cut\0here", 8)));
    ASSERT_TRUE(sendText(path, "\xe4\xbd\xa0\xe5\xa5\xbd\n"));
    ASSERT_TRUE(sendText(path, large));
    sendText(path, large + "y"); // over the cap: dropped whole
    ASSERT_TRUE(sendText(path, "last"));
    ASSERT_TRUE(waitFor([&] { return got.count() == 5; })) << got.count();
    std::lock_guard<std::mutex> guard(got.lock);
    EXPECT_EQ(got.texts[0], "no line end");
    EXPECT_EQ(got.texts[1], "cut");
    EXPECT_EQ(got.texts[2], "\xe4\xbd\xa0\xe5\xa5\xbd\n");
    EXPECT_EQ(got.texts[3], large);
    EXPECT_EQ(got.texts[4], "last");
    EXPECT_EQ(channel.dropped(), 1u);
}

TEST(DebugLogChannel, AFolderOthersMayEnterIsRefusedAndClosingRemovesTheSocket) {
    TempDir dir;
    const std::string open = dir.path() + "/open";
    ASSERT_EQ(mkdir(open.c_str(), 0755), 0);
    chmod(open.c_str(), 0755);
    LogCapture log;
    DebugLogChannel refused;
    EXPECT_FALSE(refused.open(open + "/debug-log.sock", [](const std::string&) {}));
    EXPECT_TRUE(log.anyContains("open to others"));

    const std::string path = dir.path() + "/private/debug-log.sock";
    {
        DebugLogChannel channel;
        ASSERT_TRUE(channel.open(path, [](const std::string&) {}));
        EXPECT_EQ(access(path.c_str(), F_OK), 0);
    }
    EXPECT_NE(access(path.c_str(), F_OK), 0) << "the socket goes with the channel";
    EXPECT_NE(DebugLogChannel::defaultPath(42).find("/debug-log-42.sock"), std::string::npos);
}

} // namespace
