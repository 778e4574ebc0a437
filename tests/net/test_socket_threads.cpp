// The game client against real loopback peers: connect, echo, peer close, failures,
// the race over several addresses, and heavy traffic from a fast peer.
#include "NetTestSupport.h"
#include "engine/base/Log.h"
#include "net/Socket.h"
#include "net/SocketConnector.h"
#include <gtest/gtest.h>
#include <cstring>
#include <fstream>

using nettest::LoopbackServer;
using nettest::pumpFor;
using nettest::pumpUntil;
using nettest::Recorder;

namespace {

const int kHandler = 5;

// Gives the "host:port" form that the race entries use; the address is dotted, so it is usable
// without DNS.
std::string entry(int port) { return "127.0.0.1:" + std::to_string(port); }

// A listener whose one-slot backlog is full, so that connects to it hang until it accepts.
class HangingListener {
public:
    // The filler connection takes the only backlog place and is not accepted here, so it must stay
    // open for as long as later connects should hang. The listener comes first because it fills in
    // _port.
    HangingListener() {
        _listen = nettest::listenLoopback(0, &_port);
        _filler = nettest::connectLoopback(_port);
    }
    // Descriptors returned by acceptOne() belong to the listener and are closed here, so callers
    // must not close them.
    ~HangingListener() {
        for (int fd : _accepted) ::close(fd);
        ::close(_filler);
        ::close(_listen);
    }
    int port() const { return _port; }
    // Accepts what arrives within `seconds`; the first accept frees the backlog.
    int acceptOne(double seconds) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < deadline) {
            // Waiting in slices of 50 ms lets the loop look at the deadline again; a timed-out or
            // failed poll simply starts the next turn.
            pollfd p{_listen, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            int fd = ::accept(_listen, nullptr, nullptr);
            if (fd >= 0) {
                _accepted.push_back(fd);
                return fd;
            }
        }
        return -1;
    }

private:
    int _listen, _filler, _port;
    std::vector<int> _accepted;
};

// True when the peer closed `fd` within `seconds`.
bool peerClosed(int fd, double seconds) {
    // A closed connection becomes readable and recv() then returns 0. Waiting data gives 1 and an
    // error gives -1, so both count as not closed, and a waiting byte is consumed by the check.
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(seconds * 1000)) <= 0) return false;
    char c;
    return ::recv(fd, &c, 1, 0) == 0;
}

TEST(Socket, EchoRoundTripThenPeerCloseGivesOneClosedStatus) {
    Recorder rec;
    LoopbackServer server;
    Socket socket;
    ASSERT_EQ(socket.startSocket("127.0.0.1", server.port(), kHandler), 0);
    // A direct connect leaves the address getters at their defaults; the race tests show them
    // filled with the winner's address.
    EXPECT_EQ(socket.getIp(), "");
    EXPECT_EQ(socket.getPort(), -1);
    // startSocket() has already returned success, but the handler hears of it only when a frame
    // drains the queue.
    ASSERT_TRUE(pumpUntil([&] { return rec.calls.size() >= 1; }));
    EXPECT_EQ(rec.calls[0].code, 0);
    EXPECT_EQ(rec.calls[0].bytes, "");
    EXPECT_EQ(rec.calls[0].handler, kHandler);

    const std::string sent("abc\0def", 7);
    ASSERT_EQ(socket.sendMsg(sent.data(), 7), 0);
    ASSERT_TRUE(pumpUntil([&] { return rec.count(1000) >= 1; }));
    EXPECT_EQ(rec.calls.back().bytes, sent) << "one block, zero byte inside, exact length";

    server.closeClients();
    ASSERT_TRUE(pumpUntil([&] { return rec.count(-3) >= 1; }));
    // The extra frames give a second closing status time to show up before the exact list of codes
    // is compared.
    pumpFor(0.3);
    EXPECT_EQ(rec.codes(), (std::vector<int>{0, 1000, -3}));
    EXPECT_EQ(socket.getFd(), -1);
    // The receive thread ends on its own time after the peer's close, so its end is waited for and
    // not checked at once.
    EXPECT_TRUE(pumpUntil([&] { return !socket.isRecvThreadAlive(); }));
    EXPECT_FALSE(rec.offMainThread);
}

TEST(Socket, FailedSingleConnectsReportMinusTwoAndStatusMinusOne) {
    struct Row {
        const char* name;
        std::string ip;
        int port;
    };
    // 65536 + 80 would turn into port 80 if it were cut to 16 bits, so the row shows that the
    // range is checked on the full number.
    const Row rows[] = {
        {"nobody listens", "127.0.0.1", nettest::deadPort()},
        {"host name instead of dotted text", "localhost", 80},
        {"empty host", "", 80},
        {"port 0", "127.0.0.1", 0},
        {"port above 65535", "127.0.0.1", 65536 + 80},
        {"negative port", "127.0.0.1", -1},
    };
    for (const Row& row : rows) {
        Recorder rec;
        Socket socket;
        EXPECT_EQ(socket.startSocket(row.ip, row.port, kHandler), -2) << row.name;
        EXPECT_EQ(socket.getFd(), -1) << row.name;
        // Draining by hand is enough here: the failure status is already queued when startSocket()
        // returns.
        socket.executeAllCallback();
        EXPECT_EQ(rec.codes(), std::vector<int>{-1}) << row.name;
    }
}

TEST(Socket, SendReportsFailureOnlyWithoutConnection) {
    Recorder rec;
    Socket socket;
    // A failed send also queues status -1, so a handler has to be set before there is any
    // connection.
    socket.setCallback(kHandler);
    EXPECT_EQ(socket.sendMsg("x", 1), -1);
    socket.executeAllCallback();
    EXPECT_EQ(rec.codes(), std::vector<int>{-1});

    LoopbackServer server;
    ASSERT_EQ(socket.startSocket("127.0.0.1", server.port(), kHandler), 0);
    EXPECT_EQ(socket.sendMsg("", 0), 0);
    // Larger than any socket buffer: every byte must go out and come back.
    std::string big(4 << 20, '\0');
    // 131 is odd, so the low byte runs through all 256 values (0, 131, 6, ...) and misplaced bytes
    // are likely to show in the comparison.
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 131);
    EXPECT_EQ(socket.sendMsg(big.data(), static_cast<int>(big.size())), 0);
    ASSERT_TRUE(pumpUntil([&] { return rec.receivedBytes().size() >= big.size(); }, 30));
    // A plain comparison keeps a failure from printing both 4 MiB strings.
    EXPECT_TRUE(rec.receivedBytes() == big);
    // The single -1 is the one from the send without a connection; neither the empty send nor the
    // big one adds another.
    EXPECT_EQ(rec.count(-1), 1);
}

TEST(Socket, ScriptCloseIsSilentAndTheHandlerStaysForTheNextConnect) {
    Recorder rec;
    LoopbackServer server;
    Socket socket;
    ASSERT_EQ(socket.startSocket("127.0.0.1", server.port(), kHandler), 0);
    EXPECT_TRUE(socket.isRecvThreadAlive());
    // Asked to wait for the receive thread, a connect is refused and the live connection stays.
    socket.setIsWaitForThreadFinishWhenConnect(true);
    const int fd = socket.getFd();
    // Both kinds of connect are refused with -1 while the receive thread lives, and each queues a
    // status -1. That makes the codes 0, -1, -1 below, with nothing added by closeSocket().
    EXPECT_EQ(socket.startSocket("127.0.0.1", server.port(), kHandler), -1);
    EXPECT_EQ(socket.startSocketAsyn({entry(server.port())}, kHandler, false), -1);
    EXPECT_EQ(socket.getFd(), fd);
    socket.closeSocket();
    EXPECT_EQ(socket.getFd(), -1);
    // The wait flag is still set, so the next startSocket() would be refused if the old receive
    // thread were still alive.
    EXPECT_TRUE(pumpUntil([&] { return !socket.isRecvThreadAlive(); }, 3)) << "closing wakes the receive thread";
    pumpFor(0.2);
    EXPECT_EQ(rec.codes(), (std::vector<int>{0, -1, -1}));

    ASSERT_EQ(socket.startSocket("127.0.0.1", server.port(), kHandler), 0);
    ASSERT_EQ(socket.sendMsg("again", 5), 0);
    ASSERT_TRUE(pumpUntil([&] { return rec.count(1000) >= 1; }));
    EXPECT_EQ(rec.codes(), (std::vector<int>{0, -1, -1, 0, 1000}));
    EXPECT_EQ(rec.receivedBytes(), "again");
}

TEST(SocketRace, DeadThenLiveConnectsOnceToTheLiveAddress) {
    Recorder rec;
    LoopbackServer server;
    Socket socket;
    const int dead = nettest::deadPort();
    // The dead address comes first, so its failure must neither decide the race nor reach the
    // handler while the live one can still win.
    auto entries = SocketConnector::splitEntries(entry(dead) + ";" + entry(server.port()));
    ASSERT_EQ(socket.startSocketAsyn(entries, kHandler, false), 0);
    ASSERT_TRUE(pumpUntil([&] { return !rec.calls.empty(); }));
    // These frames leave time for a late report from the losing attempt, which would add a second
    // code.
    pumpFor(0.2);
    EXPECT_EQ(rec.codes(), std::vector<int>{0});
    EXPECT_EQ(socket.getIp(), "127.0.0.1");
    EXPECT_EQ(socket.getPort(), server.port());
    EXPECT_EQ(server.accepted(), 1);

    ASSERT_EQ(socket.sendMsg("race", 4), 0);
    ASSERT_TRUE(pumpUntil([&] { return rec.count(1000) >= 1; }));
    EXPECT_EQ(rec.receivedBytes(), "race");
}

TEST(SocketRace, AllDeadOrNoneUsableGivesExactlyOneFailure) {
    const int dead1 = nettest::deadPort(), dead2 = nettest::deadPort();
    struct Row {
        const char* name;
        std::string list;
        int started;
    };
    // The trailing ";" of the first row adds no entry. The second row fails for four reasons: a
    // host name without DNS, port 0, no port, and an empty entry. A race that starts returns 0,
    // and one with nothing to try returns -1, yet both report the same single -1.
    const Row rows[] = {
        {"all dead", entry(dead1) + ";" + entry(dead2) + ";", 0},
        {"none usable", "localhost:80;127.0.0.1:0;127.0.0.1;;", -1},
        {"empty list", "", -1},
    };
    for (const Row& row : rows) {
        Recorder rec;
        Socket socket;
        socket.setConnectTimeout(0.2); // a decided race ignores its timeout
        EXPECT_EQ(socket.startSocketAsyn(SocketConnector::splitEntries(row.list), kHandler, false), row.started)
            << row.name;
        ASSERT_TRUE(pumpUntil([&] { return !rec.calls.empty(); })) << row.name;
        // 0.4 s is longer than the 0.2 s timeout, so a timeout still counting after the race was
        // decided would add a second -1.
        pumpFor(0.4);
        EXPECT_EQ(rec.codes(), std::vector<int>{-1}) << row.name;
        EXPECT_EQ(socket.getFd(), -1) << row.name;
    }
}

TEST(SocketRace, TimeoutCountsFrameTimeAndReportsOnce) {
    Recorder rec;
    HangingListener hanging;
    Socket socket;
    int timeoutLines = 0;
    // rfind with position 0 matches only at the start of the line, so the count takes lines that
    // begin with this prefix.
    int observer = cc::addLogObserver([&](const std::string& l) { timeoutLines += l.rfind("Connect timeout: ", 0) == 0; });
    socket.setConnectTimeout(0.25);
    ASSERT_EQ(socket.startSocketAsyn({entry(hanging.port())}, kHandler, false), 0);
    ASSERT_TRUE(pumpUntil([&] { return !rec.calls.empty(); }, 5));
    // Running past another full 0.25 s would reveal a timeout that fires again.
    pumpFor(0.3);
    cc::removeLogObserver(observer);
    EXPECT_EQ(rec.codes(), std::vector<int>{-1});
    EXPECT_EQ(timeoutLines, 1);
}

// A second connect abandons a race whose attempt hangs; when that attempt
// connects later it is closed and never replaces the new connection.
TEST(SocketRace, AbandonedRaceClosesItsLateConnection) {
    // The second connect is tried both as a race and as a direct connect, since each has to
    // abandon the running race.
    for (bool secondIsRace : {true, false}) {
        Recorder rec;
        HangingListener hanging;
        LoopbackServer server;
        Socket socket;
        ASSERT_EQ(socket.startSocketAsyn({entry(hanging.port())}, kHandler, false), 0);
        if (secondIsRace)
            ASSERT_EQ(socket.startSocketAsyn({entry(server.port())}, kHandler, false), 0);
        else
            ASSERT_EQ(socket.startSocket("127.0.0.1", server.port(), kHandler), 0);
        ASSERT_TRUE(pumpUntil([&] { return !rec.calls.empty(); }));

        // Free the backlog: the hanging attempt's retried handshake now completes.
        ASSERT_GE(hanging.acceptOne(5), 0);
        // The first accept took the filler, so this one is the abandoned attempt. The kernel
        // repeats an unanswered handshake only after growing pauses, hence the longer wait.
        int late = hanging.acceptOne(10);
        ASSERT_GE(late, 0) << "the abandoned attempt connected";
        EXPECT_TRUE(peerClosed(late, 5)) << "and its socket was closed";

        pumpFor(0.2);
        // One 0 belongs to the second connection; the abandoned race must report neither success
        // nor failure. The echo of "kept" then shows that the socket still uses the second
        // connection.
        EXPECT_EQ(rec.codes(), std::vector<int>{0}) << secondIsRace;
        ASSERT_EQ(socket.sendMsg("kept", 4), 0);
        ASSERT_TRUE(pumpUntil([&] { return rec.count(1000) >= 1; }));
        EXPECT_EQ(rec.receivedBytes(), "kept");
    }
}

// Lines this test logs on the main thread that contain `text`.
class MainThreadLines {
public:
    // Lines from other threads are filtered out by thread id, so only the constructing thread ever
    // writes to lines. The observer is registered last, when _text and _main are already set, and
    // it holds this, so the object must not move.
    explicit MainThreadLines(std::string text)
        : _text(std::move(text)), _main(std::this_thread::get_id()), _id(cc::addLogObserver([this](const std::string& l) {
              if (std::this_thread::get_id() == _main && l.find(_text) != std::string::npos) lines.push_back(l);
          })) {}
    ~MainThreadLines() { cc::removeLogObserver(_id); }
    std::vector<std::string> lines;

private:
    std::string _text;
    std::thread::id _main;
    int _id;
};

// Thousands of addresses: only the first few usable ones are raced, a thread each, and a
// good one among them still wins.
TEST(SocketRace, ManyAddressesRaceOnlyTheFirstFewAndAGoodOneWins) {
    Recorder rec;
    HangingListener hanging;
    LoopbackServer server;
    std::string list = "nonsense;";
    // The good address is the sixth usable entry, well inside the first 32; all the others hang,
    // so only it can win.
    for (int i = 0; i < 3000; ++i) list += entry(i == 5 ? server.port() : hanging.port()) + ";";
    MainThreadLines said("Connect");
    // Counted after both peers exist, so threads they already run belong to the baseline.
    const int threadsBefore = nettest::threadCount();
    Socket socket;
    ASSERT_EQ(socket.startSocketAsyn(SocketConnector::splitEntries(list), kHandler, false), 0);
    // The winner may have its receive thread, and the server a thread for it, by now.
    EXPECT_LE(nettest::threadCount(), threadsBefore + SocketConnector::kMaxAttempts + 2);
    ASSERT_TRUE(pumpUntil([&] { return !rec.calls.empty(); }));
    EXPECT_EQ(rec.codes(), std::vector<int>{0});
    EXPECT_EQ(socket.getPort(), server.port());
    // "nonsense" has no port and does not use up an attempt: 3000 usable entries less the 32 raced
    // leave 2968. The skipped rest gets one line in total, not one per address.
    EXPECT_EQ(said.lines, (std::vector<std::string>{"Connect entry skipped (no host:port): nonsense",
                                                     "Connect: 2968 usable entries past the first 32 are not tried"}));
}

// Without a race timeout an attempt to an address that never answers still ends.
TEST(SocketRace, AnAttemptGivesUpAtItsLimit) {
    HangingListener hanging;
    // The connector is used without a Socket, so the test owns it and has to release it.
    SocketConnector* race = SocketConnector::create();
    EXPECT_EQ(race->attemptLimitMs(), SocketConnector::kAttemptLimitMs);
    race->setAttemptLimitMs(200);
    std::atomic<int> failures{0}, successes{0};
    // connect() returns the number of attempts, here 1. The callback raises one of the two
    // counters, picked by whether the attempt connected.
    ASSERT_EQ(race->connect({entry(hanging.port())},
                            [&](bool connected, int, const Connector*) { ++(connected ? successes : failures); }, false),
              1);
    EXPECT_TRUE(pumpUntil([&] { return failures == 1; }));
    EXPECT_TRUE(race->allFinished());
    EXPECT_EQ(successes, 0);
    race->release();
}

// Races left hanging cannot pile up threads: past the process's limit an attempt fails
// at once (the race reports it), and attempts start again once the hanging ones end.
TEST(SocketRace, AttemptsPastTheProcessLimitFailAtOnce) {
    EXPECT_EQ(SocketConnector::maxRunningAttempts(), SocketConnector::kMaxRunningAttempts);
    // The count covers the whole process, so attempts left hanging by other tests would take up
    // the few places allowed below.
    ASSERT_TRUE(pumpUntil([] { return SocketConnector::runningAttempts() == 0; }, 60)) << "earlier tests' attempts";
    // Restoring the limit in a destructor also covers an ASSERT that leaves the test early;
    // otherwise later tests would run with 3.
    struct Limit {
        Limit() { SocketConnector::setMaxRunningAttempts(3); }
        ~Limit() { SocketConnector::setMaxRunningAttempts(SocketConnector::kMaxRunningAttempts); }
    } limit;
    LoopbackServer server;
    HangingListener hanging;
    std::atomic<int> hangingReports{0};
    SocketConnector* hangingRace = SocketConnector::create();
    // Two seconds keep both places taken while the next two races start, yet let the test end
    // soon.
    hangingRace->setAttemptLimitMs(2000);
    ASSERT_EQ(hangingRace->connect(std::vector<std::string>(2, entry(hanging.port())),
                                   [&](bool, int, const Connector*) { ++hangingReports; }, false),
              2);
    // Two of the three places are in use, so exactly one is left for the next race.
    EXPECT_EQ(SocketConnector::runningAttempts(), 2);

    MainThreadLines said("no thread");
    std::atomic<int> failures{0}, successes{0};
    SocketConnector* late = SocketConnector::create();
    late->setAttemptLimitMs(2000);
    // One thread is left: the first entry gets it, the next two fail at once.
    EXPECT_EQ(late->connect(std::vector<std::string>(3, entry(hanging.port())),
                            [&](bool connected, int, const Connector*) { ++(connected ? successes : failures); }, false),
              3);
    // The result above is 3 although two attempts never got a thread; they are summed up in one
    // line on the calling thread.
    EXPECT_EQ(said.lines, std::vector<std::string>{"Connect: 2 of 3 attempts failed at once (no thread for them)"});
    // The late race took the third place, so this one finds none free.
    SocketConnector* none = SocketConnector::create();
    EXPECT_EQ(none->connect({entry(server.port())},
                            [&](bool connected, int, const Connector*) { ++(connected ? successes : failures); }, false),
              1);
    // The count is read without pumping, so the report came before connect() returned. It is 1,
    // not 2, because the late race still has an attempt running and reports only when that ends.
    EXPECT_EQ(failures, 1) << "a race without any thread reports at once, even for a good address";
    EXPECT_TRUE(none->allFinished());
    none->release();

    // The hanging attempts end at their limit; then attempts start again.
    ASSERT_TRUE(pumpUntil([&] { return SocketConnector::runningAttempts() == 0; }, 30));
    // Two attempts ended but their race reports once. The second failure below is the late race's,
    // which likewise reports once for three attempts.
    EXPECT_EQ(hangingReports, 1);
    EXPECT_EQ(failures, 2);
    EXPECT_EQ(successes, 0);
    hangingRace->release();
    late->release();
    Recorder rec;
    Socket socket;
    // The limit is still 3 here, so this success shows that ended attempts give their places back.
    ASSERT_EQ(socket.startSocketAsyn({entry(server.port())}, kHandler, false), 0);
    ASSERT_TRUE(pumpUntil([&] { return !rec.calls.empty(); }));
    EXPECT_EQ(rec.codes(), std::vector<int>{0});
}

// A peer writes 100,000 numbered records as fast as it can; the handler sees
// every byte in order, in blocks of at most 2048 bytes.
TEST(Socket, HundredThousandMessagesArriveInOrder) {
    constexpr uint32_t kMessages = 100000;
    LoopbackServer server([](int fd, const std::atomic<bool>&) {
        std::vector<char> out;
        for (uint32_t i = 0; i < kMessages; ++i) {
            char rec[8];
            // The number is copied in the machine's own byte order, which is enough because the
            // same process reads it back.
            std::memcpy(rec, &i, 4);
            std::memcpy(rec + 4, "msg!", 4);
            ssize_t n;
            // An interrupted send is repeated. MSG_NOSIGNAL turns a closed connection into an
            // error return where a signal could otherwise end the process.
            do n = ::send(fd, rec, sizeof rec, MSG_NOSIGNAL);
            while (n < 0 && errno == EINTR);
            if (n != sizeof rec) return;
        }
    });
    Recorder rec;
    // Blocks need not end at record borders, so the bytes are joined first and cut into records
    // only after everything has arrived.
    std::string stream;
    std::size_t largest = 0;
    rec.onCall = [&](const nettest::Call& c) {
        if (c.code != 1000) return;
        stream += c.bytes;
        largest = std::max(largest, c.bytes.size());
    };
    Socket socket;
    ASSERT_EQ(socket.startSocket("127.0.0.1", server.port(), kHandler), 0);
    ASSERT_TRUE(pumpUntil([&] { return stream.size() >= kMessages * 8; }, 120));
    ASSERT_EQ(stream.size(), kMessages * 8u);
    EXPECT_LE(largest, 2048u);
    uint32_t wrong = 0;
    for (uint32_t i = 0; i < kMessages; ++i) {
        uint32_t seq;
        // Record i starts at byte i * 8: record 3 has its number in bytes 24 to 27 and "msg!" in
        // bytes 28 to 31.
        std::memcpy(&seq, stream.data() + i * 8, 4);
        wrong += seq != i || std::memcmp(stream.data() + i * 8 + 4, "msg!", 4) != 0;
    }
    EXPECT_EQ(wrong, 0u);
    EXPECT_FALSE(rec.offMainThread);
}

// The two threads may interleave freely, so order is checked for each producer alone. A text such
// as "b17" names producer 1 and its message 17.
TEST(SocketCallback, TwoProducersWhileTheMainThreadDelivers) {
    constexpr int kPerThread = 20000;
    Recorder rec;
    SocketCallback* cb = SocketCallback::create(3);
    cb->startTicking();
    std::vector<int> next(2, 0);
    int outOfOrder = 0;
    rec.onCall = [&](const nettest::Call& c) {
        int producer = c.bytes[0] - 'a';
        int seq = std::stoi(c.bytes.substr(1));
        outOfOrder += seq != next[producer];
        // Continuing from the number just seen makes a single gap count once and not for every
        // later message.
        next[producer] = seq + 1;
    };
    std::vector<std::thread> producers;
    for (int t = 0; t < 2; ++t)
        producers.emplace_back([cb, t] {
            for (int i = 0; i < kPerThread; ++i) {
                std::string text = std::string(1, static_cast<char>('a' + t)) + std::to_string(i);
                cb->push(SocketMessage::received(text.data(), text.size()));
            }
        });
    ASSERT_TRUE(pumpUntil([&] { return rec.calls.size() >= 2u * kPerThread; }, 60));
    for (auto& p : producers) p.join();
    // After the joins nothing more can be pushed, so this last pass would bring out any surplus
    // message before the exact count is checked.
    cb->deliverAll();
    EXPECT_EQ(rec.calls.size(), 2u * kPerThread);
    EXPECT_EQ(outOfOrder, 0);
    EXPECT_EQ(next, (std::vector<int>{kPerThread, kPerThread}));
    cb->release();
}

// A peer that writes `total` numbered bytes as fast as the connection takes them and
// says when its writes have been held back for a while (the reader stopped reading).
struct FastWriter {
    explicit FastWriter(std::size_t total) : total(total) {}
    void operator()(int fd, const std::atomic<bool>& stopping) {
        std::vector<char> chunk(65536);
        while (sent < total && !stopping) {
            std::size_t n = std::min(chunk.size(), total - sent);
            // The byte at stream position p is p % 251. 251 does not divide the usual block sizes,
            // so a lost 2048-byte block would shift the pattern by 40 and show up.
            for (std::size_t i = 0; i < n; ++i) chunk[i] = static_cast<char>((sent + i) % 251);
            // MSG_DONTWAIT makes a full connection return EAGAIN, so the wait for room happens in
            // the poll below, where it can be timed.
            ssize_t k = ::send(fd, chunk.data(), n, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (k > 0) {
                // A send may take only part of the chunk; the next turn builds its bytes again
                // from the new position.
                sent += static_cast<std::size_t>(k);
                continue;
            }
            if (k < 0 && errno != EAGAIN && errno != EINTR) return;
            pollfd p{fd, POLLOUT, 0};
            // No room for 300 ms counts as held back. The flag is not cleared again, so it tells
            // that this happened, not that it still holds.
            if (::poll(&p, 1, 300) == 0) heldBack = true;
        }
    }
    const std::size_t total;
    // These two are atomic because the test thread reads them while the server's thread writes.
    std::atomic<std::size_t> sent{0};
    std::atomic<bool> heldBack{false};
};

// Without frames the queue stops at its byte limit and TCP holds the writer back;
// frames then deliver everything, in order, never more than the frame limit at once.
// The most a loopback connection's kernel buffers may hold once they have grown.
std::size_t kernelBufferMax(const char* file) {
    std::ifstream in(file);
    std::size_t low = 0, initial = 0, most = 0;
    in >> low >> initial >> most;
    // The file holds a minimum, a default and a maximum, and the last is the one wanted. If it
    // cannot be read, 32 MiB is assumed.
    return in ? most : std::size_t(32) << 20;
}

TEST(Socket, FastServerIsHeldBackAndDeliveredInBoundedFrames) {
    // More than the queue and both kernel buffers together can hold.
    const std::size_t total = std::max<std::size_t>(48u << 20, SocketCallback::kByteLimit + (8u << 20) +
                                                       kernelBufferMax("/proc/sys/net/ipv4/tcp_rmem") +
                                                       kernelBufferMax("/proc/sys/net/ipv4/tcp_wmem"));
    // The writer is shared because its atomics make it uncopyable and the test still reads it
    // while the server runs it.
    auto writer = std::make_shared<FastWriter>(total);
    LoopbackServer server([writer](int fd, const std::atomic<bool>& stopping) { (*writer)(fd, stopping); });
    Recorder rec;
    std::size_t received = 0, wrong = 0;
    rec.onCall = [&](const nettest::Call& c) {
        if (c.code != 1000) return;
        for (char b : c.bytes) wrong += b != static_cast<char>(received++ % 251);
    };
    Socket socket;
    ASSERT_EQ(socket.startSocket("127.0.0.1", server.port(), kHandler), 0);
    SocketQueueRoom& room = *socket.getCallback()->room();

    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    auto full = [&] { return room.bytes() >= SocketCallback::kByteLimit && writer->heldBack; };
    // This loop must sleep and not pump: a frame would drain the queue and let the writer go on.
    while (!full() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(full()) << "the writer was never held back";
    EXPECT_LT(writer->sent.load(), total);
    // The queue may pass its byte limit by at most one receive buffer, the size of a block already
    // being read when the limit is reached.
    EXPECT_LE(room.bytes(), SocketCallback::kByteLimit + Socket::kReceiveBufferSize);

    std::size_t mostInOneFrame = 0;
    deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (received < total && std::chrono::steady_clock::now() < deadline) {
        const std::size_t before = rec.calls.size();
        cc::Director::getInstance()->mainLoop();
        // The largest frame is kept because one oversized frame would vanish in an average; status
        // messages count here too.
        mostInOneFrame = std::max(mostInOneFrame, rec.calls.size() - before);
        rec.calls.clear(); // the bytes are checked as they come
    }
    EXPECT_EQ(received, total);
    EXPECT_EQ(wrong, 0u);
    EXPECT_LE(mostInOneFrame, SocketCallback::kFrameLimit);
    EXPECT_LE(room.bytes(), SocketCallback::kByteLimit + Socket::kReceiveBufferSize);
}

// A peer that accepts and never reads.
void neverReads(int, const std::atomic<bool>& stopping) {
    while (!stopping) std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

TEST(Socket, SendToAServerThatNeverReadsGivesUpAtTheSendLimit) {
    EXPECT_EQ(Socket().sendLimitMs(), 5000);
    Recorder rec;
    LoopbackServer server(neverReads);
    Socket socket;
    // The short limit replaces the 5000 ms default checked above, so the test need not wait that
    // long.
    socket.setSendLimitMs(50);
    ASSERT_EQ(socket.startSocket("127.0.0.1", server.port(), kHandler), 0);
    int gaveUp = 0;
    int observer = cc::addLogObserver([&](const std::string& l) { gaveUp += l.find("socket send gave up") != std::string::npos; });
    // 16 MiB is meant to exceed what the connection's buffers take, as the peer never empties
    // them.
    const std::string big(16u << 20, 'x');
    EXPECT_EQ(socket.sendMsg(big.data(), static_cast<int>(big.size())), -1);
    cc::removeLogObserver(observer);
    EXPECT_EQ(gaveUp, 1);
    EXPECT_EQ(socket.getFd(), -1) << "the stream holds part of the message: closed";
    socket.executeAllCallback();
    // The 0 is from the connect and the -1 from the failed send; closing the socket on top of that
    // adds no status of its own.
    EXPECT_EQ(rec.codes(), (std::vector<int>{0, -1}));
}

TEST(Socket, ConnectToAServerThatNeverAcceptsGivesUpAtTheConnectLimit) {
    EXPECT_EQ(Socket().connectLimitMs(), 3000);
    Recorder rec;
    HangingListener hanging;
    Socket socket;
    socket.setConnectLimitMs(50);
    // Running out of time gives the same -2 and single status -1 as a refused connect, so callers
    // cannot tell the two apart from the result.
    EXPECT_EQ(socket.startSocket("127.0.0.1", hanging.port(), kHandler), -2);
    EXPECT_EQ(socket.getFd(), -1);
    socket.executeAllCallback();
    EXPECT_EQ(rec.codes(), std::vector<int>{-1});
}

} // namespace
