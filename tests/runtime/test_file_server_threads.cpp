// The file server's threads seen from a real peer on loopback: uploads, results, refusals and stopping.
#include "engine/files/FileUtils.h"
#include "engine/base/Scheduler.h"
#include "host/ConfigJsonReader.h"
#include "runtime/FileServer.h"
#include "tests/support/TempDir.h"
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

namespace fs = std::filesystem;
using testsupport::TempDir;

namespace {

// Generous: the machine may be loaded; nothing here waits this long when all is well.
constexpr int kWaitMs = 60000;

std::string bytes(std::initializer_list<int> values) {
    std::string out;
    for (int v : values) out += static_cast<char>(v);
    return out;
}

struct Header {
    std::string name;
    int chunk = 1;
    int count = 1;
    uint64_t payload = 0;
    bool zlib = false;
    uint64_t mtime = 0;
    uint64_t raw = 0;
};

std::string encode(const Header& h) {
    runtime::FileSendProtos header;
    header.set_target_path(h.name);
    header.set_chunk_index(h.chunk);
    header.set_chunk_count(h.count);
    header.set_payload_size(h.payload);
    header.set_compression(h.zlib ? runtime::FileSendProtos::ZLIB : runtime::FileSendProtos::UNCOMPRESSED);
    header.set_mtime(h.mtime);
    if (h.zlib) header.set_raw_size(h.raw);
    return header.SerializeAsString();
}

std::string frame(const std::string& header, const std::string& content, int protocol = 5) {
    return "RuntimeSend:" + bytes({protocol & 0xff, protocol >> 8, int(header.size() & 0xff), int(header.size() >> 8)}) +
           header + content;
}

// A package of `content`, stored as it is.
std::string package(const std::string& name, const std::string& content, int chunk = 1, int count = 1) {
    Header h;
    h.name = name;
    h.chunk = chunk;
    h.count = count;
    h.payload = content.size();
    return frame(encode(h), content);
}

std::string deflated(const std::string& text) {
    uLongf size = compressBound(text.size());
    std::string out(size, '\0');
    compress(reinterpret_cast<Bytef*>(&out[0]), &size, reinterpret_cast<const Bytef*>(text.data()), text.size());
    out.resize(size);
    return out;
}

std::string zlibPackage(const std::string& name, const std::string& data, uint64_t rawSize) {
    Header h;
    h.name = name;
    h.payload = data.size();
    h.zlib = true;
    h.raw = rawSize;
    return frame(encode(h), data);
}

// The development tool's side of the connection.
class Peer {
public:
    explicit Peer(int port, int receiveBuffer = 0, const char* address = "127.0.0.1") {
        _fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (receiveBuffer > 0) ::setsockopt(_fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        ::inet_pton(AF_INET, address, &a.sin_addr);
        connected = ::connect(_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    ~Peer() { ::close(_fd); }

    bool send(const std::string& data) {
        for (std::size_t sent = 0; sent < data.size();) {
            ssize_t n = ::send(_fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            sent += static_cast<std::size_t>(n);
        }
        return true;
    }

    // Sends `data` over and over, whole, reading nothing, until the connection fails;
    // false when it has not failed within the wait.
    bool floodUntilDropped(const std::string& data) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
        std::size_t offset = 0;
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd p{_fd, POLLOUT, 0};
            if (::poll(&p, 1, 100) < 0 && errno != EINTR) return true;
            if (p.revents & (POLLERR | POLLHUP)) return true;
            if (!(p.revents & POLLOUT)) continue;
            ssize_t n = ::send(_fd, data.data() + offset, data.size() - offset, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return true;
            if (n > 0) offset = (offset + static_cast<std::size_t>(n)) % data.size();
        }
        return false;
    }

    // Up to `n` bytes; fewer when the connection ends or nothing comes for `waitMs`.
    std::string read(std::size_t n, int waitMs = kWaitMs) {
        std::string out;
        while (out.size() < n) {
            pollfd p{_fd, POLLIN, 0};
            if (::poll(&p, 1, waitMs) <= 0) break;
            char buffer[4096];
            ssize_t got = ::recv(_fd, buffer, std::min(sizeof buffer, n - out.size()), 0);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) {
                ended = true;
                break;
            }
            out.append(buffer, static_cast<std::size_t>(got));
        }
        return out;
    }

    runtime::FileSendComplete result() {
        runtime::FileSendComplete message;
        std::string head = read(18);
        EXPECT_EQ(head.size(), 18u) << "no result frame";
        if (head.size() != 18) return message;
        EXPECT_EQ(head.substr(0, 16), "RuntimeSend:" + bytes({0, 0, 2, 0}));
        std::size_t length = static_cast<unsigned char>(head[16]) | static_cast<unsigned char>(head[17]) << 8;
        EXPECT_TRUE(message.ParseFromString(read(length)));
        return message;
    }

    // True when the server ends the connection (results before the end are read and dropped).
    bool endedByServer() {
        while (!ended)
            if (read(1 << 16).empty() && !ended) return false;
        return true;
    }

    bool connected = false;
    bool ended = false;

private:
    int _fd = -1;
};

void expectResult(const runtime::FileSendComplete& r, const std::string& name, int outcome, int error) {
    EXPECT_EQ(r.target_path(), name);
    EXPECT_EQ(r.outcome(), outcome) << name;
    EXPECT_EQ(r.os_error(), error) << name;
}

class FileServerThreads : public ::testing::Test {
protected:
    void SetUp() override {
        FileServer::destroyInstance();
        cc::FileUtils::getInstance()->setWritablePath(root + "/save/");
        ConfigJsonReader::getInstance()->setBindAddress("");
        server = FileServer::getInstance();
    }
    void TearDown() override { FileServer::destroyInstance(); }

    // Sends `frames`, whose last file is `name`, and expects it stored as `content` (at `stored` when given).
    void expectStored(Peer& peer, const std::string& frames, const std::string& name, const std::string& content,
                      const std::string& stored = "") {
        ASSERT_TRUE(peer.send(frames));
        expectResult(peer.result(), name, 0, 0);
        EXPECT_EQ(TempDir::read(folder + (stored.empty() ? name : stored)), content) << name;
    }

    int start() {
        EXPECT_TRUE(server->startListening(0));
        EXPECT_GT(server->listeningPort(), 0);
        return server->listeningPort();
    }

    TempDir dir;
    const std::string root = dir.path();
    const std::string folder = root + "/save/debugruntime/";
    cc::Scheduler scheduler;
    FileServer* server = nullptr;
};

TEST_F(FileServerThreads, AnUploadIsWrittenRecordedAndAnswered) {
    server->loadFileInfo(&scheduler);
    Peer peer(start());
    ASSERT_TRUE(peer.connected);
    // a.lua, chunk 1 of 1, 10 bytes, not compressed, modification time 123.
    const std::string header =
        bytes({0x0A, 0x05, 'a', '.', 'l', 'u', 'a', 0x10, 0x01, 0x18, 0x01, 0x20, 0x0A, 0x28, 0x00, 0x30, 0x7B});
    ASSERT_TRUE(peer.send(frame(header, "0123456789")));
    EXPECT_EQ(peer.read(29), "RuntimeSend:" + bytes({0x00, 0x00, 0x02, 0x00, 0x0B, 0x00}) +
                                 bytes({0x0A, 0x05, 'a', '.', 'l', 'u', 'a', 0x10, 0x00, 0x18, 0x00}));
    EXPECT_EQ(TempDir::read(folder + "a.lua"), "0123456789");
    EXPECT_EQ(server->currentTransferText(), "a.lua");

    scheduler.update(FileServer::kFileInfoSaveInterval);
    EXPECT_EQ(TempDir::read(folder + "fileinfo_debug.json"), R"({"a.lua":"123"})");
    // Only the file itself is left in the folder.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a.lua", "fileinfo_debug.json"}));
}

TEST_F(FileServerThreads, FilesInPiecesAndFoldersAppearWholeAfterTheirLastPiece) {
    Peer peer(start());
    ASSERT_TRUE(peer.connected);
    // Bytes before a frame are skipped twelve at a time.
    ASSERT_TRUE(peer.send("not a frame." + package("a/b/c.lua", "one,", 1, 3) + package("a/b/c.lua", "two,", 2, 3)));
    // The write thread takes packages in order: once a later file is answered, the first two pieces are written.
    ASSERT_TRUE(peer.send(package("empty.lua", "")));
    expectResult(peer.result(), "empty.lua", 0, 0);
    EXPECT_TRUE(fs::is_regular_file(folder + "empty.lua"));
    EXPECT_EQ(fs::file_size(folder + "empty.lua"), 0u);
    EXPECT_TRUE(fs::is_directory(folder + "a/b"));
    EXPECT_FALSE(fs::exists(folder + "a/b/c.lua")) << "half a file is never seen under its name";

    expectStored(peer, package("a/b/c.lua", "three", 3, 3), "a/b/c.lua", "one,two,three");

    // A new first piece replaces the file; a piece that continues nothing is refused.
    ASSERT_TRUE(peer.send(package("a/b/c.lua", "new") + package("lost.lua", "x", 2, 2)));
    expectResult(peer.result(), "a/b/c.lua", 0, 0);
    expectResult(peer.result(), "lost.lua", 3, ENOENT);
    EXPECT_EQ(TempDir::read(folder + "a/b/c.lua"), "new");
    EXPECT_FALSE(fs::exists(folder + "lost.lua"));
}

TEST_F(FileServerThreads, NamesThatLeaveTheFolderAreRefusedAndNothingIsWritten) {
    fs::create_directories(root + "/outside");
    fs::create_directories(folder);
    fs::create_directory_symlink(root + "/outside", folder + "link");
    fs::create_directories(folder + "inner");
    fs::create_directory_symlink(folder + "inner", folder + "innerlink");
    Peer peer(start());
    ASSERT_TRUE(peer.connected);
    const std::string refused[] = {"../x",       "/tmp/x",  "",        "a/../../x", "..\\x",  "a\\..\\..\\x",
                                   "link/x",     "link/d/x", "folder/", std::string("x\0y", 3)};
    for (const std::string& name : refused) {
        ASSERT_TRUE(peer.send(package(name, "payload")));
        runtime::FileSendComplete r = peer.result();
        EXPECT_EQ(r.target_path(), name);
        EXPECT_EQ(r.outcome(), 3) << name;
        EXPECT_NE(r.os_error(), 0) << name;
    }
    EXPECT_TRUE(fs::is_empty(root + "/outside"));
    EXPECT_FALSE(fs::exists(root + "/x"));
    EXPECT_FALSE(fs::exists(root + "/save/x"));
    // A symlink that stays inside the folder is followed; the connection still works.
    expectStored(peer, package("innerlink/x", "fine"), "innerlink/x", "fine", "inner/x");
    // An upload replaces a symlink in its place instead of writing where it points.
    fs::create_symlink(root + "/outside/target", folder + "leak.lua");
    expectStored(peer, package("leak.lua", "mine"), "leak.lua", "mine");
    EXPECT_FALSE(fs::is_symlink(folder + "leak.lua"));
    EXPECT_TRUE(fs::is_empty(root + "/outside"));
}

TEST_F(FileServerThreads, CompressedPackagesMustInflateToTheSizeTheHeaderGives) {
    Peer peer(start());
    ASSERT_TRUE(peer.connected);
    const std::string text(50, 'z');
    expectStored(peer, zlibPackage("good.lua", deflated(text), 50), "good.lua", text);

    struct Row {
        const char* name;
        std::string data;
        uint64_t raw;
        int error;
    };
    const Row rows[] = {
        {"corrupt.lua", "this is not zlib data", 100, Z_DATA_ERROR},
        {"short.lua", deflated(text), 100, Z_DATA_ERROR},
        {"long.lua", deflated(text), 20, Z_BUF_ERROR},
    };
    for (const Row& row : rows) {
        ASSERT_TRUE(peer.send(zlibPackage(row.name, row.data, row.raw)));
        expectResult(peer.result(), row.name, 2, row.error);
        EXPECT_FALSE(fs::exists(folder + row.name)) << row.name;
    }
    // Later pieces of the failed file are dropped without an answer until it starts anew.
    ASSERT_TRUE(peer.send(package("corrupt.lua", "more", 2, 3) + package("next.lua", "n")));
    expectResult(peer.result(), "next.lua", 0, 0);
    expectStored(peer, package("corrupt.lua", "again"), "corrupt.lua", "again");
}

TEST_F(FileServerThreads, SizesBeyondTheLimitAreRefusedBeforeAnyContent) {
    Peer peer(start());
    ASSERT_TRUE(peer.connected);
    // The inflated size is checked first; the package's own bytes are skipped.
    ASSERT_TRUE(peer.send(zlibPackage("bomb.lua", deflated("small"), 4ull << 30) + package("after.lua", "a")));
    expectResult(peer.result(), "bomb.lua", 3, EFBIG);
    expectResult(peer.result(), "after.lua", 0, 0);

    // A claim of 4 GiB with no content behind it is answered at once, and the stream ends.
    Header h;
    h.name = "huge.bin";
    h.payload = 4ull << 30;
    ASSERT_TRUE(peer.send(frame(encode(h), "")));
    expectResult(peer.result(), "huge.bin", 3, EFBIG);
    EXPECT_TRUE(peer.endedByServer());
    EXPECT_FALSE(fs::exists(folder + "huge.bin"));
    EXPECT_FALSE(fs::exists(folder + "bomb.lua"));

    // A header without its required fields is refused; its content is skipped.
    runtime::FileSendProtos partial;
    partial.set_target_path("partial.lua");
    partial.set_payload_size(3);
    Peer next(server->listeningPort());
    ASSERT_TRUE(next.connected);
    ASSERT_TRUE(next.send(frame(partial.SerializePartialAsString(), "abc") + package("ok.lua", "k")));
    expectResult(next.result(), "partial.lua", 3, EINVAL);
    expectResult(next.result(), "ok.lua", 0, 0);
}

TEST_F(FileServerThreads, ResultsNeverReachALaterConnection) {
    const int port = start();
    for (int round = 0; round < 5; ++round) {
        {
            Peer gone(port);
            ASSERT_TRUE(gone.connected);
            ASSERT_TRUE(gone.send(package("gone.lua", "g")));
        }
        Peer peer(port);
        ASSERT_TRUE(peer.connected);
        ASSERT_TRUE(peer.send(package("mine.lua", "m")));
        expectResult(peer.result(), "mine.lua", 0, 0);
    }
}

TEST_F(FileServerThreads, APeerThatStopsReadingLosesItsConnectionOnly) {
    server->setSendTimeoutMs(200);
    const int port = start();
    {
        Peer silent(port, 4096);
        ASSERT_TRUE(silent.connected);
        // Refused names cost the server no disk work; each answer carries the long name back.
        EXPECT_TRUE(silent.floodUntilDropped(package("../" + std::string(1000, 'x'), "")));
    }
    Peer peer(port);
    ASSERT_TRUE(peer.connected);
    ASSERT_TRUE(peer.send(package("after.lua", "a")));
    expectResult(peer.result(), "after.lua", 0, 0);
}

TEST_F(FileServerThreads, StoppingEndsEveryThreadWhileAPeerIsMidFrame) {
    Peer peer(start());
    ASSERT_TRUE(peer.connected);
    ASSERT_TRUE(peer.send(package("half.lua", "h", 1, 2) + package("barrier.lua", "b")));
    expectResult(peer.result(), "barrier.lua", 0, 0);
    ASSERT_TRUE(peer.send("RuntimeSend:" + bytes({5, 0, 40, 0}) + "only part of a header"));
    server->stopServer();
    EXPECT_EQ(server->listeningPort(), -1);
    EXPECT_TRUE(peer.endedByServer());
    // The half-written file goes with its temporary name.
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(folder)) left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"barrier.lua"});

    // The server can listen again.
    Peer again(start());
    ASSERT_TRUE(again.connected);
    ASSERT_TRUE(again.send(package("again.lua", "a")));
    expectResult(again.result(), "again.lua", 0, 0);
}

TEST_F(FileServerThreads, ListensOnLoopbackUnlessAnAddressIsGiven) {
    // Bound to 127.0.0.1 only: another address of the machine is not served.
    const int port = start();
    EXPECT_TRUE(Peer(port, 0, "127.0.0.1").connected);
    EXPECT_FALSE(Peer(port, 0, "127.0.0.2").connected);
    EXPECT_FALSE(server->startListening(0)) << "a second start while running";
    server->stopServer();

    ConfigJsonReader::getInstance()->setBindAddress("0.0.0.0");
    const int everywhere = start();
    EXPECT_TRUE(Peer(everywhere, 0, "127.0.0.2").connected);
    server->stopServer();

    ConfigJsonReader::getInstance()->setBindAddress("not an address");
    EXPECT_FALSE(server->startListening(0));
    EXPECT_EQ(server->listeningPort(), -1);
    ConfigJsonReader::getInstance()->setBindAddress("");
}

} // namespace
