// The debug log's channel from other programs: a Unix datagram socket, owner only.
#include "host/DebugLogChannel.h"
#include "engine/base/Log.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace {

// The folder exists (made when missing), is ours and no one else may enter it.
bool privateFolder(const std::string& folder) {
    // An existing folder is fine and goes on to the checks below. mkdir makes the last level only,
    // so a missing parent ends here.
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        cc::log("debug log channel: cannot make %s (%s)", folder.c_str(), std::strerror(errno));
        return false;
    }
    struct stat st;
    // lstat does not follow a link, so a symbolic link to a folder is refused too.
    if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        cc::log("debug log channel: %s is not a folder", folder.c_str());
        return false;
    }
    // 0077 covers every group and other bit: mode 0750 leaves 0050 and is refused, 0700 leaves 0.
    if (st.st_uid != geteuid() || (st.st_mode & 0077) != 0) {
        cc::log("debug log channel: %s belongs to another user or is open to others; not used", folder.c_str());
        return false;
    }
    return true;
}

// The sockets of open channels, removed when the process exits by any normal way, os.exit
// (which runs no destructor of ours) included. Never destroyed: exit handlers run late.
std::mutex& exitLock() {
    static auto* lock = new std::mutex();
    return *lock;
}
// Read or change the set only while holding exitLock, as both removeAtExit functions do.
std::set<std::string>& exitPaths() {
    static auto* paths = new std::set<std::string>();
    return *paths;
}

void removeAtExit() {
    std::lock_guard<std::mutex> guard(exitLock());
    for (const std::string& path : exitPaths()) unlink(path.c_str());
}

void removeAtExit(const std::string& path, bool remove) {
    static std::once_flag once;
    // Registered once, however many channels open. The crash handler leaves through _exit, which
    // skips this, so a crashed process's socket waits for a later removeStaleSockets.
    std::call_once(once, [] { std::atexit(removeAtExit); });
    std::lock_guard<std::mutex> guard(exitLock());
    if (remove) exitPaths().insert(path);
    else exitPaths().erase(path);
}

// The process id in a socket name of the channel's pattern, or 0.
int pidOfSocketName(const char* name) {
    int pid = 0, used = 0;
    // %n records how far the match got. Without the ".sock" ending, sscanf still returns 1 but
    // used stays 0, and name[0] is not the end of the string.
    if (std::sscanf(name, "debug-log-%d.sock%n", &pid, &used) != 1 || name[used] != '\0' || pid <= 0) return 0;
    // Rebuilding the name rejects other spellings that %d accepts: "debug-log-007.sock" reads as
    // 7, but "debug-log-7.sock" differs, so the result is 0.
    return std::strcmp(name, ("debug-log-" + std::to_string(pid) + ".sock").c_str()) == 0 ? pid : 0;
}

} // namespace

size_t DebugLogChannel::removeStaleSockets(const std::string& folder) {
    DIR* dir = opendir(folder.c_str());
    if (!dir) return 0;
    size_t removed = 0;
    while (const dirent* entry = readdir(dir)) {
        const int pid = pidOfSocketName(entry->d_name);
        if (pid == 0 || pid == getpid()) continue;
        const std::string path = folder + "/" + entry->d_name;
        struct stat st;
        if (lstat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode) || st.st_uid != geteuid()) continue;
        // Signal 0 only tests for existence. Success or EPERM means that some process has the id;
        // ESRCH alone lets the socket be removed.
        if (kill(pid, 0) == 0 || errno != ESRCH) continue; // its process is still there
        if (unlink(path.c_str()) == 0) ++removed;
    }
    closedir(dir);
    return removed;
}

std::string DebugLogChannel::defaultPath(int pid) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // A relative or empty XDG_RUNTIME_DIR is ignored. For user 1000 and process 4242 the fallback
    // is "/tmp/simulator-1000/debug-log-4242.sock".
    std::string base = runtime && *runtime == '/' ? std::string(runtime) + "/simulator"
                                                  : "/tmp/simulator-" + std::to_string(geteuid());
    return base + "/debug-log-" + std::to_string(pid) + ".sock";
}

DebugLogChannel::~DebugLogChannel() { close(); }

bool DebugLogChannel::open(const std::string& path, Sink sink) {
    close();
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash == 0) {
        cc::log("debug log channel: %s is not a path in a folder", path.c_str());
        return false;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path must leave room for its NUL, which the memcpy below copies as well.
    if (path.size() >= sizeof(address.sun_path)) {
        cc::log("debug log channel: the path %s is too long for a socket", path.c_str());
        return false;
    }
    if (!privateFolder(path.substr(0, slash))) return false;
    removeStaleSockets(path.substr(0, slash));
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);

    _socket = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (_socket < 0) {
        cc::log("debug log channel: no socket (%s)", std::strerror(errno));
        return false;
    }
    // A socket left by an earlier process of the same id goes; nothing else is removed.
    struct stat st;
    if (lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) unlink(path.c_str());
    // bind creates the socket file under the umask, so 0177 gives it mode 0600 from the start,
    // with no moment when it is wider. The umask is shared by the whole process and is put back at
    // once.
    const mode_t previous = umask(0177);
    const int bound = bind(_socket, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
    umask(previous);
    const int on = 1;
    if (bound != 0 || setsockopt(_socket, SOL_SOCKET, SO_PASSCRED, &on, sizeof(on)) != 0 ||
        pipe2(_wake, O_CLOEXEC) != 0) {
        cc::log("debug log channel: cannot open %s (%s)", path.c_str(), std::strerror(errno));
        if (bound == 0) unlink(path.c_str());
        ::close(_socket);
        _socket = -1;
        return false;
    }
    _path = path;
    removeAtExit(path, true);
    // The sink and the rate state are set before the thread starts, as run() uses them without a
    // lock.
    _sink = std::move(sink);
    _allowance = kMaxBytesPerSecond;
    _refilled = _now();
    _dropSaid = false;
    _oversizedUnsaid = 0;
    _oversizedSaidOnce = false;
    _reader = std::thread([this] { run(); });
    return true;
}

// Harmless on a channel that is not open, so open and the destructor call it freely. It joins the
// reader, so the sink, which runs on that thread, must not call it.
void DebugLogChannel::close() {
    if (_reader.joinable()) {
        const char stop = 1;
        while (write(_wake[1], &stop, 1) < 0 && errno == EINTR) {
        }
        // The join comes before the descriptors are closed; otherwise the reader could poll a
        // number the system has already given to another file.
        _reader.join();
    }
    for (int* fd : {&_socket, &_wake[0], &_wake[1]}) {
        if (*fd >= 0) ::close(*fd);
        *fd = -1;
    }
    if (!_path.empty()) {
        unlink(_path.c_str());
        removeAtExit(_path, false);
    }
    _path.clear();
}

// A token bucket: the allowance grows by kMaxBytesPerSecond each second, up to one second's worth.
// From empty, a quarter of a second allows 262144 bytes. The largest message is far below the cap,
// so any accepted size can pass once the bucket refills.
bool DebugLogChannel::admit(size_t bytes) {
    const Clock::time_point now = _now();
    const double seconds = std::chrono::duration<double>(now - _refilled).count();
    if (seconds > 0) {
        _allowance = std::min<double>(kMaxBytesPerSecond, _allowance + seconds * kMaxBytesPerSecond);
        _refilled = now;
    }
    if (static_cast<double>(bytes) <= _allowance) {
        _allowance -= static_cast<double>(bytes);
        return true;
    }
    if (!_dropSaid || now - _lastDropSaid >= std::chrono::seconds(1)) {
        cc::log("debug log channel: other programs send more than %zu bytes a second; text over it is dropped",
                kMaxBytesPerSecond);
        _dropSaid = true;
        _lastDropSaid = now;
    }
    // A refused text costs no allowance, so a smaller one right after it may still pass.
    return false;
}

void DebugLogChannel::oversized() {
    ++_oversizedUnsaid;
    const Clock::time_point now = _now();
    // The first oversized text is reported at once. If five more come within the next second they
    // are just counted, and run() reports "5 more" once that second is over, even if nothing else
    // arrives.
    if (!_oversizedSaidOnce || now - _oversizedSaid >= std::chrono::seconds(1)) sayOversized(now);
}

void DebugLogChannel::sayOversized(Clock::time_point now) {
    if (!_oversizedSaidOnce)
        cc::log("debug log channel: a text over %zu bytes was dropped (more are counted, said once a second)",
                kMaxMessageBytes);
    else
        cc::log("debug log channel: %zu more texts over %zu bytes were dropped", _oversizedUnsaid, kMaxMessageBytes);
    _oversizedSaidOnce = true;
    _oversizedSaid = now;
    _oversizedUnsaid = 0;
}

void DebugLogChannel::run() {
    // The extra byte tells a text of exactly 65536 bytes, which is accepted, from a longer one.
    std::vector<char> buffer(kMaxMessageBytes + 1);
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))];
    for (;;) {
        pollfd fds[2] = {{_socket, POLLIN, 0}, {_wake[0], POLLIN, 0}};
        // While oversized texts wait to be counted in a line, look at the clock now and then.
        if (poll(fds, 2, _oversizedUnsaid > 0 ? 100 : -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // Any event on the wake pipe means close() is waiting, so texts still queued on the socket
        // are left unread.
        if (fds[1].revents) return;
        if (_oversizedUnsaid > 0) {
            const Clock::time_point now = _now();
            if (now - _oversizedSaid >= std::chrono::seconds(1)) sayOversized(now);
        }
        if (!(fds[0].revents & POLLIN)) continue;
        iovec part{buffer.data(), buffer.size()};
        msghdr message{};
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof(control);
        // MSG_DONTWAIT keeps the reader from blocking here, where it could not see the wake pipe.
        const ssize_t got = recvmsg(_socket, &message, MSG_DONTWAIT);
        if (got < 0) continue;
        // Only this user's processes can reach the folder; the sender's credentials say so again.
        bool ours = false;
        // With SO_PASSCRED the kernel attaches the sender's credentials. A message without them
        // leaves ours false and is dropped.
        for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
            if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_CREDENTIALS) continue;
            ucred sender;
            std::memcpy(&sender, CMSG_DATA(c), sizeof(sender));
            ours = sender.uid == geteuid();
        }
        if (!ours) {
            ++_dropped;
            continue;
        }
        if ((message.msg_flags & MSG_TRUNC) || static_cast<size_t>(got) > kMaxMessageBytes) {
            oversized();
            ++_dropped;
            continue;
        }
        // The text ends at its first NUL, and the rate is charged for that length rather than for
        // the whole datagram.
        const size_t length = strnlen(buffer.data(), static_cast<size_t>(got));
        if (!admit(length)) {
            ++_dropped;
            continue;
        }
        ++_received;
        if (_sink) _sink(std::string(buffer.data(), length));
    }
}
