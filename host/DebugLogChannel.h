// Text that other programs send to be appended to the debug log: one datagram per text on a
// Unix socket in a folder only this user can enter, read by a thread of its own.
#pragma once
#include <atomic>
#include <cstddef>
#include <functional>
#include <string>
#include <thread>

class DebugLogChannel {
public:
    // A larger datagram is dropped whole (one log line).
    static constexpr size_t kMaxMessageBytes = 64 * 1024;
    using Sink = std::function<void(const std::string& text)>;

    DebugLogChannel() = default;
    // Stops the reader and removes the socket.
    ~DebugLogChannel();
    DebugLogChannel(const DebugLogChannel&) = delete;
    DebugLogChannel& operator=(const DebugLogChannel&) = delete;

    // Binds a datagram socket at `path` (mode 0600) and starts the reader, which hands each
    // text, up to its first NUL, to `sink` on the reader's thread. The folder is made (0700)
    // when missing; a folder of another user's, or one that others may enter, is refused. False,
    // with one log line, when the channel cannot be opened.
    bool open(const std::string& path, Sink sink);
    void close();
    const std::string& path() const { return _path; }
    // Texts taken and dropped (too large, or from another user) so far.
    size_t received() const { return _received.load(); }
    size_t dropped() const { return _dropped.load(); }

    // Where a simulator process puts its channel: "$XDG_RUNTIME_DIR/simulator/debug-log-<pid>.sock",
    // or "/tmp/simulator-<uid>/..." when the runtime folder is not set.
    static std::string defaultPath(int pid);

private:
    void run();

    std::string _path;
    Sink _sink;
    int _socket = -1;
    int _wake[2] = {-1, -1};
    std::thread _reader;
    std::atomic<size_t> _received{0}, _dropped{0};
};
