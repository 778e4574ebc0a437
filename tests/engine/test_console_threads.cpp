// The debug console over real loopback sockets: sessions, commands on the main thread,
// long lines, slow and stalled peers, and stopping.
#include "engine/base/Console.h"
#include "engine/scene/Director.h"
#include "engine/base/Scheduler.h"
#include <arpa/inet.h>
#include <chrono>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// The console and its test clients share one thread: the console works inside director frames, and
// a client that waits for an answer runs those frames itself between short polls. A test therefore
// starts a console, adds commands, connects clients, sends lines and then reads, since a plain
// blocking read would wait for a frame that never comes. This deadline bounds every such wait, so
// a missing answer fails an expectation instead of hanging the run.
constexpr auto kPatience = std::chrono::seconds(20);

// A console of its own, listening on a free loopback port, stepped by the director's frames.
struct ConsoleHolder {
    cc::Console* console = new cc::Console();
    // Port 0 lets the system pick a free port, which port() reports afterwards. A constructor
    // cannot use ASSERT, which returns, so a failure here is recorded and the test goes on.
    ConsoleHolder() { EXPECT_TRUE(console->listenOnTCP(0)); }
    ~ConsoleHolder() { console->release(); }
    int port() const { return console->getListeningPort(); }
};

void frame() { cc::Director::getInstance()->mainLoop(0.016f); }

// A blocking test client with a read deadline; reads run frames while they wait.
struct Client {
    int fd = -1;
    // The receive buffer has to be set before connecting, as the window offered to the peer is
    // settled then. 0 keeps the system's default.
    explicit Client(int port, int receiveBuffer = 0) {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (receiveBuffer > 0) ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The kernel completes the connection from the listen queue, so this returns without a
        // frame having run.
        EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << "port " << port;
    }
    ~Client() {
        if (fd >= 0) ::close(fd);
    }
    // Runs no frames, so the text must fit in the socket buffers: beyond that the blocking send
    // would wait for a console that is not being stepped.
    void send(const std::string& text) const {
        size_t done = 0;
        while (done < text.size()) {
            // A send may take only part of the text, hence the loop. MSG_NOSIGNAL turns a closed
            // peer into an error return instead of a SIGPIPE that ends the process.
            ssize_t n = ::send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
            ASSERT_GT(n, 0);
            done += static_cast<size_t>(n);
        }
    }
    // Receives while frames run, until `enough(received)`, the peer closes or patience
    // runs out; true when the peer closed.
    template <class F>
    bool receive(std::string& got, F enough) const {
        auto until = std::chrono::steady_clock::now() + kPatience;
        while (!enough(got) && std::chrono::steady_clock::now() < until) {
            frame();
            pollfd p{fd, POLLIN, 0};
            // Waits at most 5 ms, then goes round for another frame; calling recv with nothing
            // there would block and stop the frames.
            if (::poll(&p, 1, 5) <= 0) continue;
            char buffer[65536];
            ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            // 0 is an orderly close and a negative result an error such as a reset; both count as
            // the session being over.
            if (n <= 0) return true;
            got.append(buffer, static_cast<size_t>(n));
        }
        // Reached when enough was received and also when time ran out, so callers tell the two
        // apart by what they got.
        return false;
    }
    // What was received up to `text` ending it (or the peer closing).
    std::string readUntil(const std::string& text) const {
        std::string got;
        receive(got, [&text](const std::string& g) {
            // The text must end what was received, not just occur in it: with "\n", a single read
            // of "[a]\n[b]\n" comes back whole. Bytes past the wanted ending keep the wait going.
            return g.size() >= text.size() && g.compare(g.size() - text.size(), text.size(), text) == 0;
        });
        return got;
    }
    // True once the console ended the session.
    bool closedByPeer() const {
        std::string ignored;
        // Nothing is ever enough here, so only the peer closing or the deadline ends the wait, and
        // pending output is thrown away.
        return receive(ignored, [](const std::string&) { return false; });
    }
};

// The brackets in the answer show exactly where the arguments begin and end. A given ranOn must
// outlive the command, which writes through it at each call.
cc::Console::Command echoCommand(std::thread::id* ranOn = nullptr) {
    return {"echo", "repeats its arguments",
            [ranOn](cc::Console::Connection& client, const std::string& args) {
                if (ranOn) *ranOn = std::this_thread::get_id();
                client.send("[" + args + "]\n");
            },
            {}};
}

TEST(Console, AnAddedCommandRunsOnTheMainThreadForItsClient) {
    ConsoleHolder h;
    ASSERT_GT(h.port(), 0);
    EXPECT_FALSE(h.console->isIpv6Server());
    std::thread::id ranOn;
    h.console->addCommand(echoCommand(&ranOn));
    Client client(h.port());
    // The spaces after the command's name and the trailing space and carriage return go; the three
    // spaces between the words stay.
    client.send("echo  hello   world \r\n");
    EXPECT_EQ(client.readUntil("\n"), "[hello   world]\n");
    EXPECT_EQ(ranOn, std::this_thread::get_id());

    client.send("nothing here\n");
    EXPECT_EQ(client.readUntil("\n"), "unknown command 'nothing'; 'help' lists the commands\n");
    h.console->delCommand("echo");
    client.send("echo again\n");
    EXPECT_EQ(client.readUntil("\n"), "unknown command 'echo'; 'help' lists the commands\n");
    client.send("help\n");
    EXPECT_EQ(client.readUntil("commands\n"), "exit - ends this session\nhelp - lists the commands\n");

    h.console->log("to everyone");
    EXPECT_EQ(client.readUntil("\n"), "to everyone\n");
    h.console->stop();
    EXPECT_TRUE(client.closedByPeer());
    EXPECT_FALSE(h.console->isListening());
    EXPECT_EQ(h.console->getListeningPort(), 0);
}

TEST(Console, SubCommandsAreChosenByTheFirstArgument) {
    ConsoleHolder h;
    std::string seen;
    auto record = [&seen](const char* who) {
        return [&seen, who](cc::Console::Connection& client, const std::string& args) {
            seen += std::string(who) + "(" + args + ")";
            client.send("ok\n");
        };
    };
    h.console->addCommand({"scene", "the scene", record("scene"), {}});
    h.console->addSubCommand("scene", {"list", "lists nodes", record("list"), {}});
    // Adding under a parent that does not exist neither creates the parent nor keeps the
    // sub-command.
    h.console->addSubCommand("nothing", {"x", "no parent", record("x"), {}});
    ASSERT_NE(h.console->getSubCommand("scene", "list"), nullptr);
    EXPECT_EQ(h.console->getSubCommand("nothing", "x"), nullptr);
    EXPECT_EQ(h.console->getCommand("scene")->help, "the scene");

    Client client(h.port());
    client.send("scene list all\nscene other\n");
    EXPECT_EQ(client.readUntil("ok\nok\n"), "ok\nok\n");
    // "list" is taken off before its handler sees "all"; "other" matches no sub-command, so the
    // parent gets it as its argument.
    EXPECT_EQ(seen, "list(all)scene(other)");
    h.console->delSubCommand("scene", "list");
    EXPECT_EQ(h.console->getSubCommand("scene", "list"), nullptr);
}

TEST(Console, ALineOverTheLimitIsDroppedAndTheSessionGoesOn) {
    ConsoleHolder h;
    h.console->addCommand(echoCommand());
    Client client(h.port());
    // "echo " is 5 bytes, so the line is exactly as long as allowed, its newline not counted.
    const std::string atLimit = "echo " + std::string(cc::Console::kMaxLineLength - 5, 'a');
    client.send(atLimit + "\n");
    EXPECT_EQ(client.readUntil("\n"), "[" + atLimit.substr(5) + "]\n");
    // Three times the limit still brings one error, not one per piece: everything up to the
    // newline is dropped, and the next line runs as usual.
    client.send("echo " + std::string(3 * cc::Console::kMaxLineLength, 'b') + "\necho after\n");
    EXPECT_EQ(client.readUntil("[after]\n"),
              "error: a command line is at most 4096 bytes; this one is dropped\n[after]\n");
}

TEST(Console, NoFrameRunsMoreThanItsShareOfLines) {
    ConsoleHolder h;
    int calls = 0;
    h.console->addCommand({"count", "counts", [&calls](cc::Console::Connection&, const std::string&) { ++calls; }, {}});
    Client client(h.port());
    const int kLines = 3 * static_cast<int>(cc::Console::kLinesPerFrame);
    std::string lines;
    for (int i = 0; i < kLines; ++i) lines += "count\n";
    client.send(lines);
    auto until = std::chrono::steady_clock::now() + kPatience;
    // Steps frames itself instead of using receive, so that the calls of each single frame can be
    // counted.
    while (calls < kLines && std::chrono::steady_clock::now() < until) {
        const int before = calls;
        frame();
        // An upper bound only, as a frame may find fewer lines arrived than it could run.
        EXPECT_LE(calls - before, static_cast<int>(cc::Console::kLinesPerFrame));
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(calls, kLines);
}

// A client that never reads and one that never ends its line hold up neither the
// frames nor the other clients; the one that never reads loses its session.
TEST(Console, StalledPeersHoldUpNothing) {
    ConsoleHolder h;
    h.console->addCommand(echoCommand());
    const std::string block(64 * 1024, 'x');
    h.console->addCommand({"flood", "much output", [&block](cc::Console::Connection& client, const std::string&) {
                               // 256 blocks of 64 KiB make 16 MiB, against a client with a small
                               // receive buffer that is not reading.
                               for (int i = 0; i < 256; ++i) client.send(block); // more than any socket buffer
                           },
                           {}});
    Client stalled(h.port(), 4096);
    stalled.send("flood\n");
    Client halfLine(h.port());
    halfLine.send("echo never ends");
    Client other(h.port());
    other.send("echo fine\n");
    EXPECT_EQ(other.readUntil("\n"), "[fine]\n");
    // The stalled client first reads here, after the frames run for the other client. It swallows
    // whatever had reached its socket, then meets the end.
    EXPECT_TRUE(stalled.closedByPeer());
    other.send("echo still\n");
    EXPECT_EQ(other.readUntil("\n"), "[still]\n");
}

TEST(Console, APeerThatStopsSendingStillGetsItsAnswers) {
    ConsoleHolder h;
    h.console->addCommand(echoCommand());
    Client client(h.port());
    // Both lines are sent before the sending side is shut, so the console meets the end of input
    // with answers still owed; its own direction stays open.
    client.send("echo one\necho two\n");
    ::shutdown(client.fd, SHUT_WR);
    std::string got = client.readUntil("[two]\n");
    EXPECT_EQ(got, "[one]\n[two]\n");
    EXPECT_TRUE(client.closedByPeer());
}

TEST(Console, ExitEndsTheSessionAfterItsOutput) {
    ConsoleHolder h;
    h.console->addCommand(echoCommand());
    Client client(h.port());
    // All three lines go in one send, so the line after exit may already be with the console when
    // the session ends.
    client.send("echo bye\nexit\necho never\n");
    EXPECT_EQ(client.readUntil("[bye]\n"), "[bye]\n");
    EXPECT_TRUE(client.closedByPeer());
}

TEST(Console, ServesADescriptorThatIsAlreadyListening) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    // Binding to port 0 let the system choose; this writes the chosen port back into address for
    // the comparison below.
    ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length), 0);
    cc::Console* console = new cc::Console();
    // A refusal leaves the descriptor open and with the caller, who goes on to use it.
    EXPECT_FALSE(console->listenOnFileDescriptor(fd)) << "not listening yet";
    ASSERT_EQ(::listen(fd, 4), 0);
    ASSERT_TRUE(console->listenOnFileDescriptor(fd));
    ::close(fd); // the console serves its own copy
    EXPECT_EQ(console->getListeningPort(), ntohs(address.sin_port));
    Client client(console->getListeningPort());
    client.send("help\n");
    EXPECT_EQ(client.readUntil("commands\n"), "exit - ends this session\nhelp - lists the commands\n");
    console->release();
}

TEST(Console, RefusesWhatItCannotListenOn) {
    cc::Console* console = new cc::Console();
    EXPECT_EQ(console->getBindAddress(), "127.0.0.1");
    // Narrowed to 16 bits, 70000 would become port 4464 and -1 port 65535, so the range has to be
    // checked before the conversion.
    EXPECT_FALSE(console->listenOnTCP(70000));
    EXPECT_FALSE(console->listenOnTCP(-1));
    // The setter reports nothing; a bad address shows only when listening is tried.
    console->setBindAddress("localhost");
    EXPECT_FALSE(console->listenOnTCP(0)) << "names are not looked up";
    console->setBindAddress("");
    EXPECT_EQ(console->getBindAddress(), "127.0.0.1");
    EXPECT_FALSE(console->listenOnFileDescriptor(-1));
    ASSERT_TRUE(console->listenOnTCP(0));
    EXPECT_FALSE(console->listenOnTCP(0)) << "already listening";
    console->stop();
    // Stopping again is allowed, and the console can listen anew afterwards.
    console->stop();
    // The comma sets the address first and makes the result of listening the condition, so a
    // machine without IPv6 loopback skips these checks instead of failing.
    if (console->setBindAddress("::1"), console->listenOnTCP(0)) {
        EXPECT_TRUE(console->isIpv6Server());
        console->stop();
    }
    console->release();
}

TEST(Console, TheDirectorHoldsOneThatDoesNotListen) {
    // Borrowed from the director, so it is not released here, unlike the consoles the other tests
    // create.
    cc::Console* console = cc::Director::getInstance()->getConsole();
    ASSERT_NE(console, nullptr);
    EXPECT_FALSE(console->isListening());
}

} // namespace
