// Text that other programs send to be appended to the debug log: one datagram per text on a
// Unix socket in a folder only this user can enter, read by a thread of its own, at most
// kMaxBytesPerSecond. The socket goes when the channel closes or the process exits (os.exit
// included); sockets that processes now gone left behind are removed when a channel opens.
#pragma once
#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <thread>

class DebugLogChannel {
public:
    // A larger datagram is dropped whole: the first says so in one log line, later ones are
    // counted and their number said at most once a second.
    static constexpr size_t kMaxMessageBytes = 64 * 1024;
    // Texts past this many bytes in a second are dropped (counted, and said in one line per
    // second of drops).
    static constexpr size_t kMaxBytesPerSecond = size_t(1) << 20;
    using Sink = std::function<void(const std::string& text)>;
    using Clock = std::chrono::steady_clock;

    DebugLogChannel() = default;
    // Stops the reader and removes the socket.
    ~DebugLogChannel();
    DebugLogChannel(const DebugLogChannel&) = delete;
    DebugLogChannel& operator=(const DebugLogChannel&) = delete;

    // Binds a datagram socket at `path` (mode 0600) and starts the reader, which hands each
    // text, up to its first NUL, to `sink` on the reader's thread. The folder is made (0700)
    // when missing; a folder of another user's, or one that others may enter, is refused. False,
    // with one log line, when the channel cannot be opened.
    // Sockets of the channel's name pattern in the folder whose processes no longer exist are
    // removed first.
    bool open(const std::string& path, Sink sink);
    void close();
    const std::string& path() const { return _path; }
    // Texts taken and dropped (too large, or from another user) so far.
    size_t received() const { return _received.load(); }
    size_t dropped() const { return _dropped.load(); }

    // Where a simulator process puts its channel: "$XDG_RUNTIME_DIR/simulator/debug-log-<pid>.sock",
    // or "/tmp/simulator-<uid>/..." when the runtime folder is not set.
    static std::string defaultPath(int pid);
    // Removes the sockets "debug-log-<pid>.sock" in `folder` whose process no longer exists;
    // returns how many.
    static size_t removeStaleSockets(const std::string& folder);
    // The clock the rate is measured by (tests set their own before open).
    void setClock(std::function<Clock::time_point()> now) { _now = std::move(now); }

private:
    void run();

    std::string _path;
    Sink _sink;
    int _socket = -1;
    int _wake[2] = {-1, -1};
    std::thread _reader;
    std::atomic<size_t> _received{0}, _dropped{0};
    std::function<Clock::time_point()> _now = [] { return Clock::now(); };
    // The reader's rate: bytes still allowed, as of `_refilled`.
    double _allowance = kMaxBytesPerSecond;
    Clock::time_point _refilled;
    Clock::time_point _lastDropSaid;
    bool _dropSaid = false;
    // Oversized texts dropped since the last line that said so.
    size_t _oversizedUnsaid = 0;
    Clock::time_point _oversizedSaid;
    bool _oversizedSaidOnce = false;
    bool admit(size_t bytes);
    void oversized();
    void sayOversized(Clock::time_point now);
};
