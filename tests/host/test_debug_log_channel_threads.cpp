// The debug log's channel from other programs: real datagrams on a real Unix socket.
#include "host/DebugLogChannel.h"
#include "tests/host/LogCapture.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using testsupport::TempDir;

// Sends one datagram from a socket of its own, as a separate program would, and reports whether
// all bytes went out. On Linux a Unix datagram socket keeps order and makes the sender wait while
// the receiver's queue is full, which is why the tests can expect exact counts.
bool sendText(const std::string& path, const std::string& bytes) {
    const int fd = socket(AF_UNIX, SOCK_DGRAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    const ssize_t sent = sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&address), sizeof address);
    close(fd);
    return sent == static_cast<ssize_t>(bytes.size());
}

// Texts are added by the channel's callback while the test polls the count, so both sides take the
// lock.
struct Received {
    std::mutex lock;
    std::vector<std::string> texts;
    size_t count() {
        std::lock_guard<std::mutex> guard(lock);
        return texts.size();
    }
};

// Polls every 10 ms for at most 500 rounds, about 5 seconds. The last call decides the result, so
// a condition met during the final sleep still counts.
bool waitFor(const std::function<bool()>& done) {
    for (int i = 0; i < 500 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return done();
}

TEST(DebugLogChannel, TextsFromAnotherProgramArriveWholeUpToTheirEnd) {
    TempDir dir;
    const std::string path = dir.path() + "/run/debug-log.sock";
    Received got;
    // Declared after got and so destroyed before it, because the callback writes into got for as
    // long as the channel is open.
    DebugLogChannel channel;
    // The "run" folder does not exist yet: open() creates it, with the narrow mode checked below.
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
    // The length 8 covers "cut", the NUL and "here"; without it the string would stop at the NUL
    // before being sent.
    ASSERT_TRUE(sendText(path, std::string("cut\0here", 8)));
    ASSERT_TRUE(sendText(path, "\xe4\xbd\xa0\xe5\xa5\xbd\n"));
    ASSERT_TRUE(sendText(path, large));
    // The result is ignored, since only the channel's reaction matters. As datagrams keep their
    // order, the arrival of "last" also proves that this one has been dealt with by then.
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
    // The mode given to mkdir() is narrowed by the umask, so it is set again to make sure others
    // really may enter.
    chmod(open.c_str(), 0755);
    LogCapture log;
    DebugLogChannel refused;
    EXPECT_FALSE(refused.open(open + "/debug-log.sock", [](const std::string&) {}));
    EXPECT_TRUE(log.anyContains("open to others"));

    const std::string path = dir.path() + "/private/debug-log.sock";
    {
        // The inner scope ends the channel, and its destructor alone has to remove the socket
        // file.
        DebugLogChannel channel;
        ASSERT_TRUE(channel.open(path, [](const std::string&) {}));
        EXPECT_EQ(access(path.c_str(), F_OK), 0);
    }
    EXPECT_NE(access(path.c_str(), F_OK), 0) << "the socket goes with the channel";
    EXPECT_NE(DebugLogChannel::defaultPath(42).find("/debug-log-42.sock"), std::string::npos);
}

// A program that floods the channel is held to the rate: with the clock standing still, one
// second's worth is taken and the rest dropped; as the clock moves on, more is taken again.
TEST(DebugLogChannel, TextsPastTheRateAreDropped) {
    TempDir dir;
    const std::string path = dir.path() + "/run/debug-log.sock";
    std::atomic<size_t> bytes{0};
    // Shared between the test and the clock function, so the value lives as long as either needs
    // it; atomic because the channel may read it from another thread.
    auto now = std::make_shared<std::atomic<int64_t>>(0);
    DebugLogChannel channel;
    // Set before open(), so the rate is measured on the test's clock from the first text on.
    channel.setClock([now] { return DebugLogChannel::Clock::time_point(std::chrono::milliseconds(now->load())); });
    LogCapture log;
    ASSERT_TRUE(channel.open(path, [&](const std::string& text) { bytes += text.size(); }));
    const std::string block(DebugLogChannel::kMaxMessageBytes, 'f');
    // The byte count expected below is exact, which requires the rate to be a whole multiple of
    // the largest message.
    const size_t perSecond = DebugLogChannel::kMaxBytesPerSecond / block.size();
    for (size_t i = 0; i < 3 * perSecond; ++i) ASSERT_TRUE(sendText(path, block));
    // Each text ends up as either received or dropped, so the sum tells when the whole flood has
    // been handled.
    ASSERT_TRUE(waitFor([&] { return channel.received() + channel.dropped() == 3 * perSecond; }));
    EXPECT_EQ(channel.received(), perSecond);
    EXPECT_EQ(bytes.load(), DebugLogChannel::kMaxBytesPerSecond);
    EXPECT_TRUE(log.anyContains("text over it is dropped"));
    *now += 500; // half a second: half the rate again
    for (size_t i = 0; i < perSecond; ++i) ASSERT_TRUE(sendText(path, block));
    ASSERT_TRUE(waitFor([&] { return channel.received() + channel.dropped() == 4 * perSecond; }));
    // Half a second refills half the allowance. If the rate were 10 blocks a second, 10 of the
    // first 30 would be taken, then 5 of the next 10, making 15 in total.
    EXPECT_EQ(channel.received(), perSecond + perSecond / 2);
}

// Log lines gathered from any thread.
class LockedLog {
public:
    // The observer may be called as soon as it is registered, so the lock and the lines must
    // already exist; they do, because they are declared above _id.
    LockedLog() : _id(cc::addLogObserver([this](const std::string& line) {
        std::lock_guard<std::mutex> guard(_lock);
        _lines.push_back(line);
    })) {}
    ~LockedLog() { cc::removeLogObserver(_id); }
    // Hands out copies, so the caller can use them after the lock is released, while more lines
    // arrive.
    std::vector<std::string> containing(const std::string& text) {
        std::lock_guard<std::mutex> guard(_lock);
        std::vector<std::string> found;
        for (auto& line : _lines)
            if (line.find(text) != std::string::npos) found.push_back(line);
        return found;
    }

private:
    std::mutex _lock;
    std::vector<std::string> _lines;
    int _id;
};

// A flood of oversized texts fills the log with one line, then a count at most once a second.
TEST(DebugLogChannel, OversizedTextsAreCountedNotLoggedEach) {
    TempDir dir;
    const std::string path = dir.path() + "/run/debug-log.sock";
    auto now = std::make_shared<std::atomic<int64_t>>(0);
    DebugLogChannel channel;
    channel.setClock([now] { return DebugLogChannel::Clock::time_point(std::chrono::milliseconds(now->load())); });
    LockedLog log;
    ASSERT_TRUE(channel.open(path, [](const std::string&) {}));
    const std::string over(DebugLogChannel::kMaxMessageBytes + 1, 'o');
    const std::string said = "over " + std::to_string(DebugLogChannel::kMaxMessageBytes) + " bytes";
    constexpr size_t kFlood = 300;
    for (size_t i = 0; i < kFlood; ++i) ASSERT_TRUE(sendText(path, over));
    ASSERT_TRUE(waitFor([&] { return channel.dropped() == kFlood; })) << channel.dropped();
    // The clock still stands at 0, so only the first oversized text is logged and the other 299
    // are just counted.
    EXPECT_EQ(log.containing(said).size(), 1u);

    *now += 1000; // a second later the rest is counted in one line, without a further text
    // No text is sent between moving the clock and this wait, so the channel has to look at its
    // clock while idle.
    ASSERT_TRUE(waitFor([&] { return log.containing(said).size() == 2; }));
    EXPECT_NE(log.containing(said)[1].find(std::to_string(kFlood - 1) + " more texts"), std::string::npos)
        << log.containing(said)[1];
    ASSERT_TRUE(sendText(path, "still read"));
    ASSERT_TRUE(waitFor([&] { return channel.received() == 1; }));
    // The normal text must not bring up a third line, since nothing was dropped after the count
    // was written.
    EXPECT_EQ(log.containing(said).size(), 2u);
}

// Sockets of processes that are gone are removed when a channel opens; a live process's stays.
TEST(DebugLogChannel, SocketsLeftByEndedProcessesAreRemoved) {
    TempDir dir;
    const std::string folder = dir.path() + "/run";
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    const pid_t ended = fork();
    if (ended == 0) _exit(0);
    ASSERT_GT(ended, 0);
    // The child must be reaped first: until then it remains a zombie and its process id still
    // counts as existing.
    ASSERT_EQ(waitpid(ended, nullptr, 0), ended);
    auto bindAt = [](const std::string& path) {
        const int fd = socket(AF_UNIX, SOCK_DGRAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
        const bool bound = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        // Closing a bound Unix socket leaves its file in place, which is just the leftover this
        // test needs.
        close(fd);
        return bound;
    };
    const std::string stale = folder + "/debug-log-" + std::to_string(ended) + ".sock";
    // The parent process supplies an id that belongs to a running process other than this one.
    const std::string live = folder + "/debug-log-" + std::to_string(getppid()) + ".sock";
    // Carries the ended process's id but another suffix, so it shows that the id alone does not
    // get a file removed.
    const std::string other = folder + "/debug-log-" + std::to_string(ended) + ".txt";
    ASSERT_TRUE(bindAt(stale));
    ASSERT_TRUE(bindAt(live));
    ASSERT_TRUE(bindAt(other));
    DebugLogChannel channel;
    ASSERT_TRUE(channel.open(folder + "/debug-log.sock", [](const std::string&) {}));
    EXPECT_NE(access(stale.c_str(), F_OK), 0) << "its process is gone";
    EXPECT_EQ(access(live.c_str(), F_OK), 0) << "its process is alive";
    EXPECT_EQ(access(other.c_str(), F_OK), 0) << "not a name the channel uses";
}

// A process that ends through exit() (what os.exit calls), without closing the channel, leaves
// no socket behind.
TEST(DebugLogChannel, TheSocketGoesWhenTheProcessExits) {
    TempDir dir;
    const std::string path = dir.path() + "/run/debug-log.sock";
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    if (child == 0) {
        // Never deleted, so the destructor cannot remove the socket; only work done during exit()
        // can.
        static DebugLogChannel* channel = new DebugLogChannel(); // never closed: exit() alone ends it
        const char opened = channel->open(path, [](const std::string&) {}) ? 1 : 0;
        // Reports the result before leaving. _exit(2) skips exit handlers, so a channel that
        // failed to open ends the child at once.
        if (write(ready[1], &opened, 1) != 1 || !opened) _exit(2);
        std::exit(0);
    }
    ASSERT_GT(child, 0);
    // With the parent's copy of the write end closed, read() returns 0 if the child dies without
    // writing, instead of waiting forever.
    close(ready[1]);
    char opened = 0;
    ASSERT_EQ(read(ready[0], &opened, 1), 1);
    close(ready[0]);
    EXPECT_EQ(opened, 1);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_NE(access(path.c_str(), F_OK), 0) << "the socket was left behind";
}

} // namespace
