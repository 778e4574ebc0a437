// The development tool's requests over a real console on loopback: framed JSON replies,
// requests that get none, and the commands that touch the upload folder and the paths.
#include "engine/base/Console.h"
#include "engine/scene/Director.h"
#include "engine/files/FileUtils.h"
#include "host/ConfigJsonReader.h"
#include "runtime/ConsoleCommand.h"
#include "runtime/FileServer.h"
#include "tests/support/TempDir.h"
#include <arpa/inet.h>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Longest wait for one reply. When it runs out, nextFrame() returns "(no frame)", so a lost reply
// shows up as a failed comparison and not as a hang.
constexpr auto kPatience = std::chrono::seconds(20);

// One engine tick of 16 ms. nextFrame() calls it between polls, because the test thread is also
// the engine's main thread and work queued for the main loop would otherwise never run while the
// test waits.
void frame() { cc::Director::getInstance()->mainLoop(0.016f); }

// The tool's side: sends "sendrequest" lines and reads reply frames while frames run.
struct ToolPeer {
    int fd = -1;
    std::string pending;
    explicit ToolPeer(int port) {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // EXPECT and not ASSERT: a fatal assertion returns from the function, which a constructor
        // does not allow.
        EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    }
    ~ToolPeer() { ::close(fd); }
    void request(const std::string& text) {
        const std::string line = "sendrequest " + text + "\n";
        size_t done = 0;
        while (done < line.size()) {
            // send() may take only part of a long line, so the loop goes on from `done`.
            // MSG_NOSIGNAL turns a closed connection into an error result for the assertion below,
            // where SIGPIPE would end the whole test program.
            ssize_t n = ::send(fd, line.data() + done, line.size() - done, MSG_NOSIGNAL);
            ASSERT_GT(n, 0);
            done += static_cast<size_t>(n);
        }
    }
    // The next reply frame whole ("\x01", length, ":", JSON); what came before it (the
    // console's own messages) is kept in `skipped`.
    std::string nextFrame(std::string* skipped = nullptr) {
        auto until = std::chrono::steady_clock::now() + kPatience;
        while (std::chrono::steady_clock::now() < until) {
            size_t start = pending.find('\x01');
            // The colon is looked for only after the start byte, so colons in the console's own
            // messages before it are not taken for the end of a length.
            size_t colon = start == std::string::npos ? std::string::npos : pending.find(':', start);
            if (colon != std::string::npos) {
                // For "\x01" "11:" and eleven bytes of JSON, start is 0, colon is 3 and length is
                // 11, so the frame is complete once 15 bytes are pending.
                size_t length = std::stoul(pending.substr(start + 1, colon - start - 1));
                if (pending.size() >= colon + 1 + length) {
                    if (skipped) *skipped = pending.substr(0, start);
                    std::string whole = pending.substr(start, colon + 1 + length - start);
                    // Bytes after the frame stay in `pending`, since one recv() can bring several
                    // replies; the next call finds them without reading again.
                    pending.erase(0, colon + 1 + length);
                    return whole;
                }
            }
            frame();
            pollfd p{fd, POLLIN, 0};
            // Waits at most 5 ms, then goes round again so that the engine keeps ticking.
            if (::poll(&p, 1, 5) <= 0) continue;
            char buffer[65536];
            ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            // A closed connection or a read error ends the wait at once, without using up
            // kPatience.
            if (n <= 0) break;
            pending.append(buffer, static_cast<size_t>(n));
        }
        return "(no frame)";
    }
};

// The length counts the bytes of the JSON alone, without the start byte, the digits or the colon:
// {"cmd":"next"} gives 14.
std::string framed(const std::string& json) { return "\x01" + std::to_string(json.size()) + ":" + json; }

class ConsoleRequests : public ::testing::Test {
protected:
    void SetUp() override {
        ConfigJsonReader::purge();
        cc::FileUtils::getInstance()->setWritablePath(dir.path() + "/save/");
        FileServer::destroyInstance();
        // Port 0 lets the system choose a free port; the tests read it back with
        // getListeningPort().
        ASSERT_TRUE(console->listenOnTCP(0));
        ConsoleCommand::getInstance()->installCommand(console);
    }
    void TearDown() override {
        // Gives up the reference that came from `new`, before the singletons that serve the
        // installed commands are taken down.
        console->release();
        ConsoleCommand::shutdown();
        FileServer::destroyInstance();
        ConfigJsonReader::purge();
    }
    testsupport::TempDir dir;
    cc::Console* console = new cc::Console();
};

TEST_F(ConsoleRequests, RepliesAreFramedCompactJson) {
    ToolPeer tool(console->getListeningPort());
    const std::string platform = R"({"cmd":"getplatform","body":{"platform":"WIN32"},"code":0})";
    tool.request(R"({"cmd":"getplatform"})");
    // The literal is split after \x01 because a hex escape takes every hex digit that follows:
    // "\x0158:" would be read as one oversized character.
    EXPECT_EQ(tool.nextFrame(), "\x01" "58:" + platform);

    // A command name nobody handles is still answered, with the name alone and no code.
    tool.request(R"({"cmd":"x"})");
    EXPECT_EQ(tool.nextFrame(), "\x01" "11:" R"({"cmd":"x"})");

    tool.request(R"({"cmd":"getversion","seq":7})");
    const std::string version = tool.nextFrame();
    // The length is written out here as well, so that a mistake in framed() cannot hide the same
    // mistake in the reply.
    EXPECT_EQ(version.substr(0, 4), "\x01" "62:");
    EXPECT_EQ(version, framed(R"({"cmd":"getversion","seq":7,"body":{"version":"2.0"},"code":0})"));

    ConfigJsonReader::getInstance()->setEntryFile("src/main.lua");
    // `seq` need not be a number: whatever JSON value the tool sends comes back unchanged, right
    // after `cmd`.
    tool.request(R"({"cmd":"getEntryfile","seq":{"n":[1,"a"]}})");
    EXPECT_EQ(tool.nextFrame(),
              framed(R"({"cmd":"getEntryfile","seq":{"n":[1,"a"]},"body":{"entryfile":"src/main.lua"},"code":0})"));

    ConfigJsonReader::getInstance()->setBindAddress("127.0.0.1");
    tool.request(R"({"cmd":"getIP"})");
    EXPECT_EQ(tool.nextFrame(), framed(R"({"cmd":"getIP","body":{"IP":"127.0.0.1"},"code":0})"));

    tool.request(R"({"cmd":"usewritablepath","seq":"s"})");
    EXPECT_EQ(tool.nextFrame(), framed(R"({"cmd":"usewritablepath","seq":"s","code":0})"));

    // The studio runtime adds nothing to the runtime requests.
    ConfigJsonReader::getInstance()->setEntryFile("scene.csd");
    // This reply has no code either, the same shape as for the unknown command "x" above.
    tool.request(R"({"cmd":"start-logic","seq":1})");
    EXPECT_EQ(tool.nextFrame(), framed(R"({"cmd":"start-logic","seq":1})"));
}

TEST_F(ConsoleRequests, RequestsThatAreNoCommandGetNoReplyAndTheNextIsAnswered) {
    ToolPeer tool(console->getListeningPort());
    // Text that is no JSON, an array in place of an object, a `cmd` that is no string, a missing
    // `cmd`, nesting far too deep for a parser that recurses without a limit, and an object left
    // open.
    const std::string bad[] = {
        "not json",
        R"(["cmd","getplatform"])",
        R"({"cmd":5})",
        R"({"seq":1})",
        std::string(1000, '['),
        std::string(100000, '['),
        R"({"cmd":"getplatform")",
    };
    // All are sent before anything is read. A reply to one of them would arrive ahead of the one
    // to "next" and be returned first by nextFrame(), failing the comparison.
    for (const std::string& request : bad) tool.request(request);
    tool.request(R"({"cmd":"next"})");
    std::string skipped;
    EXPECT_EQ(tool.nextFrame(&skipped), framed(R"({"cmd":"next"})"));
    EXPECT_EQ(skipped.find('\x01'), std::string::npos);
    EXPECT_TRUE(console->isListening());
}

TEST_F(ConsoleRequests, RemoveDeletesUploadedFilesAndReportsTheOthers) {
    FileServer* server = FileServer::getInstance();
    const std::string folder = server->writableDirectory();
    ASSERT_TRUE(FileServer::makeDirectories(folder + "src"));
    std::ofstream(folder + "src/a.lua") << "a";
    std::ofstream(dir.path() + "/save/outside.txt") << "kept";
    server->recordFileInfo("src/a.lua", 11);
    // Recorded but never written to disk, so that removing it below fails.
    server->recordFileInfo("src/b.lua", 12);

    ToolPeer tool(console->getListeningPort());
    tool.request(R"({"cmd":"getfileinfo"})");
    EXPECT_EQ(tool.nextFrame(),
              framed(R"({"cmd":"getfileinfo","body":{"src/a.lua":"11","src/b.lua":"12"},"code":0})"));

    // The body lists failures only: src/a.lua is deleted and left out, src/b.lua has no file and
    // gets 1, the number 4 is skipped, and the two names that lead out of the upload folder get 2.
    tool.request(R"({"cmd":"remove","seq":3,"files":["src/a.lua","src/b.lua",4,"../outside.txt","/etc/hostname"]})");
    EXPECT_EQ(tool.nextFrame(),
              framed(R"({"cmd":"remove","seq":3,"body":{"src/b.lua":1,"../outside.txt":2,"/etc/hostname":2},"code":0})"));
    EXPECT_FALSE(fs::exists(folder + "src/a.lua"));
    EXPECT_TRUE(fs::exists(dir.path() + "/save/outside.txt"));

    tool.request(R"({"cmd":"getfileinfo"})");
    // Only the deleted file has left the record; src/b.lua keeps its entry because its removal
    // failed.
    EXPECT_EQ(tool.nextFrame(), framed(R"({"cmd":"getfileinfo","body":{"src/b.lua":"12"},"code":0})"));

    tool.request(R"({"cmd":"remove"})");
    EXPECT_EQ(tool.nextFrame(), framed(R"({"cmd":"remove","code":0})"));
}

TEST_F(ConsoleRequests, WorkdirAndWritablePathChangeTheEnginesFolders) {
    cc::FileUtils* files = cc::FileUtils::getInstance();
    const std::string work = dir.path() + "/work/";
    const std::string writable = dir.path() + "/writable/";
    ToolPeer tool(console->getListeningPort());
    // The path is pasted into the JSON unescaped, which works as long as the temporary folder's
    // name has no quote or backslash.
    tool.request(R"({"cmd":"workdir","path":")" + work + R"("})");
    EXPECT_EQ(tool.nextFrame(), framed(R"({"cmd":"workdir","body":{"path":")" + work + R"("},"code":0})"));
    EXPECT_EQ(files->getDefaultResourceRootPath(), work);

    tool.request(R"({"cmd":"writablePath","path":")" + writable + R"("})");
    EXPECT_EQ(tool.nextFrame(), framed(R"({"cmd":"writablePath","body":{"path":")" + writable + R"("},"code":0})"));
    EXPECT_EQ(files->getWritablePath(), writable);

    // A path that is no string still gets code 0, but the reply has no body and the folder set
    // before stays.
    tool.request(R"({"cmd":"workdir","path":7})");
    EXPECT_EQ(tool.nextFrame(), framed(R"({"cmd":"workdir","code":0})"));
    EXPECT_EQ(files->getDefaultResourceRootPath(), work);
}

} // namespace
