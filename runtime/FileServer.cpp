// The development runtime's file-upload server: a receive, a write and a response thread joined by two locked queues.
#include "runtime/FileServer.h"
#include "engine/scene/Director.h"
#include "engine/files/FileUtils.h"
#include "engine/base/Log.h"
#include "engine/base/Scheduler.h"
#include "host/ConfigJsonReader.h"
#include "platform/Thread.h"
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

namespace {

// Created on the first getInstance() and reset to null by destroyInstance(), so a later
// getInstance() builds a fresh server. Neither takes a lock.
FileServer* s_instance = nullptr;

// One read from the connection takes at most this much.
constexpr std::size_t kReadPiece = 1 << 20;
// Longer names are refused; their results still fit a frame.
constexpr std::size_t kMaxNameLength = 4096;
// The scheduler entry is identified by this key together with the server pointer, so unscheduling
// must pass the same pair.
constexpr char kSaveKey[] = "fileinfo";

// Loops because write() may take only part of the bytes. An empty buffer succeeds without a call,
// and after a failed write() errno still holds the cause for the caller.
bool writeAll(int fd, const char* bytes, std::size_t length) {
    while (length > 0) {
        ssize_t n = ::write(fd, bytes, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes += n;
        length -= static_cast<std::size_t>(n);
    }
    return true;
}

// Writes `bytes` beside `path` and renames the copy over it, so a reader sees the old or the new content.
bool replaceFile(const std::string& path, const std::string& bytes) {
    // The copy lies in the same folder as the target, which keeps the rename within one file
    // system.
    const std::string temporary = path + ".saving";
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0) return false;
    bool ok = writeAll(fd, bytes.data(), bytes.size());
    // close() comes first in the expression so that it runs even when writing failed. A close
    // error also counts as a failed save.
    ok = ::close(fd) == 0 && ok;
    if (ok && std::rename(temporary.c_str(), path.c_str()) == 0) return true;
    ::unlink(temporary.c_str());
    return false;
}

// Resolves symlinks and dot segments to an absolute path. The path must exist: otherwise the
// result is empty and errno tells why, which openUpload passes on.
std::string realPath(const std::string& path) {
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved) return "";
    std::string result(resolved);
    std::free(resolved);
    return result;
}

} // namespace

namespace upload {

// Frame layout: the tag, two zero bytes, the protocol number and the message length, both low byte
// first, then the message. A 300-byte message (0x012c) has the length bytes 2c 01.
std::string resultFrame(const runtime::FileSendComplete& result) {
    const std::string message = result.SerializeAsString();
    // The length field has two bytes, so 65535 is the largest message. An empty return tells
    // responseLoop that there is nothing it can send.
    if (message.size() > 0xffff) return "";
    std::string frame(kFrameTag, kFrameTagSize);
    const char sizes[6] = {0,
                           0,
                           static_cast<char>(kResultProtocol & 0xff),
                           static_cast<char>(kResultProtocol >> 8),
                           static_cast<char>(message.size() & 0xff),
                           static_cast<char>(message.size() >> 8)};
    frame.append(sizes, sizeof sizes);
    return frame + message;
}

// Checks the text of the name only. Symlinks on the way are checked by openUpload, which needs the
// folders to exist.
bool isSafeRelativeName(const std::string& name) {
    if (name.empty() || name.size() > kMaxNameLength || name.find('\0') != std::string::npos) return false;
    if (name[0] == '/' || name[0] == '\\') return false;
    // A tool on Windows may mean "\" as a separator: no segment may climb either way.
    std::size_t start = 0;
    // Runs one step past the end so that the last segment is checked too. For "a/..", i = 4 closes
    // the segment that starts at 2, and the name is refused.
    for (std::size_t i = 0; i <= name.size(); ++i) {
        if (i < name.size() && name[i] != '/' && name[i] != '\\') continue;
        if (name.compare(start, i - start, "..") == 0) return false;
        start = i + 1;
    }
    // Without a "/" rfind gives npos, and npos + 1 wraps to 0, so the whole name is the base.
    // "a/b/" leaves an empty base and is refused, since it names no file.
    const std::string base = name.substr(name.rfind('/') + 1);
    return !base.empty() && base != "." && base != "..";
}

} // namespace upload

// A peer's socket, closed only when nothing refers to it any more: once the receive
// thread is done with it and its last queued result has been sent. So a result can
// never reach a later connection that got the same descriptor number, and a peer
// that stops sending still gets the results of what it sent.
struct FileServer::Connection {
    explicit Connection(int fd_) : fd(fd_) {}
    ~Connection() { ::close(fd); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    const int fd;
    bool failed = false; // a send failed: later results are dropped (response thread only)
};

// The lock is released before the notify, so the woken thread does not at once block on the mutex.
template <class T>
void FileServer::LockedQueue<T>::push(T item) {
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _items.push_back(std::move(item));
    }
    _ready.notify_one();
}

// Blocks until there is an item or a stop. Stop wins over waiting items: they stay in the queue,
// and stopServer clears them after the threads have ended.
template <class T>
bool FileServer::LockedQueue<T>::pop(T& item, const std::atomic<bool>& stop) {
    std::unique_lock<std::mutex> lock(_mutex);
    _ready.wait(lock, [&] { return stop.load() || !_items.empty(); });
    if (stop) return false;
    item = std::move(_items.front());
    _items.pop_front();
    return true;
}

// Takes the mutex although it changes nothing. The stop flag is set outside the lock, so without
// this a thread that has just tested the flag but does not sleep yet would miss the notify and
// wait forever.
template <class T>
void FileServer::LockedQueue<T>::wake() {
    std::lock_guard<std::mutex> lock(_mutex);
    _ready.notify_all();
}

// Dropping the items also drops their references to connections, which closes the sockets that
// nothing else holds.
template <class T>
void FileServer::LockedQueue<T>::clear() {
    std::lock_guard<std::mutex> lock(_mutex);
    _items.clear();
}

FileServer* FileServer::getInstance() {
    if (!s_instance) s_instance = new FileServer();
    return s_instance;
}

void FileServer::destroyInstance() {
    delete s_instance;
    s_instance = nullptr;
}

FileServer::FileServer() {
    std::string folder = cc::FileUtils::getInstance()->getWritablePath();
    for (char& c : folder)
        if (c == '\\') c = '/';
    // A writable path set without its trailing "/" must not glue onto the folder name.
    if (!folder.empty() && folder.back() != '/') folder += '/';
    _writableDirectory = folder + "debugruntime/";
    // A new rapidjson document is null. It must be an object before FindMember or AddMember may be
    // used on it, even if loadFileInfo is never called.
    _fileInfo.SetObject();
}

// The threads are joined first because they use the members. The scheduled save captures this, so
// it must be removed before the object is gone.
FileServer::~FileServer() {
    stopServer();
    if (_saveScheduler) {
        _saveScheduler->unschedule(kSaveKey, this);
        _saveScheduler->release();
    }
}

// Prepares the folder, the listening socket and the wake descriptor before any thread starts. A
// failure therefore returns false with no thread running, and the call can be repeated.
bool FileServer::startListening(int port) {
    if (_listenFd >= 0) {
        cc::log("FileServer: already listening on port %d", _port.load());
        return false;
    }
    // The resolved folder is kept because openUpload compares resolved paths with it. If the
    // writable path itself held a symlink, the unresolved text would never match.
    if (!makeDirectories(_writableDirectory) || (_realDirectory = realPath(_writableDirectory)).empty()) {
        cc::log("FileServer: cannot use the folder %s", _writableDirectory.c_str());
        return false;
    }
    char portText[16];
    std::snprintf(portText, sizeof portText, "%d", port);
    // The server writes whatever a peer sends: only this machine may reach it unless
    // the user names another address.
    std::string address = ConfigJsonReader::getInstance()->bindAddress();
    if (address.empty()) address = "127.0.0.1";

    addrinfo hints{};
    // Numeric only: the address must be IPv4 digits such as 127.0.0.1. A host name makes
    // getaddrinfo fail instead of starting a lookup.
    hints.ai_flags = AI_PASSIVE | AI_NUMERICHOST | AI_NUMERICSERV;
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    int rc = ::getaddrinfo(address.c_str(), portText, &hints, &list);
    if (rc != 0) {
        std::fprintf(stderr, "net_listen error for %s: %s\n", portText, gai_strerror(rc));
        return false;
    }
    // Stops at the first address that can be both bound and listened on. A socket that fails
    // either step is closed before the next one is tried.
    for (addrinfo* a = list; a && _listenFd < 0; a = a->ai_next) {
        // Non-blocking: a connection reset between the wait and the accept must not hold the thread.
        int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
        if (fd < 0) continue;
        int on = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (::bind(fd, a->ai_addr, a->ai_addrlen) == 0 && ::listen(fd, 1) == 0)
            _listenFd = fd;
        else
            ::close(fd);
    }
    ::freeaddrinfo(list);
    if (_listenFd < 0) {
        std::perror("net_listen:");
        return false;
    }
    // The port is read back from the socket, so with port 0 _port holds the one the system chose.
    sockaddr_in bound{};
    socklen_t boundSize = sizeof bound;
    ::getsockname(_listenFd, reinterpret_cast<sockaddr*>(&bound), &boundSize);
    _port = ntohs(bound.sin_port);
    // Each poll in the three threads also watches this descriptor. Nothing reads it, so one write
    // keeps it readable and ends all their waits, now and later.
    _wakeFd = ::eventfd(0, EFD_CLOEXEC);
    if (_wakeFd < 0) {
        std::perror("net_listen:");
        ::close(_listenFd);
        _listenFd = -1;
        _port = -1;
        return false;
    }
    cc::log("Console: listening on  %s : %d", address.c_str(), _port.load());
    // Must be cleared before the threads start: after an earlier stopServer it is still true, and
    // their loops would end at once.
    _stopping = false;
    _receiveThread = platform::startThread(&FileServer::receiveLoop, this);
    _writeThread = platform::startThread(&FileServer::writeLoop, this);
    _responseThread = platform::startThread(&FileServer::responseLoop, this);
    return true;
}

// Order matters: flag, wake descriptor, queues, joins, and only then the closes. Closing a
// descriptor while a thread still polls it could let its number be reused under that thread. On a
// server that never started, the steps find nothing to do.
void FileServer::stopServer() {
    _stopping = true;
    if (_wakeFd >= 0) {
        const uint64_t one = 1;
        while (::write(_wakeFd, &one, sizeof one) < 0 && errno == EINTR) {
        }
    }
    _receiveQueue.wake();
    _responseQueue.wake();
    for (std::thread* t : {&_receiveThread, &_writeThread, &_responseThread})
        if (t->joinable()) t->join();
    // Only after the joins is it certain that no thread pushes another item.
    _receiveQueue.clear();
    _responseQueue.clear();
    if (_listenFd >= 0) ::close(_listenFd);
    if (_wakeFd >= 0) ::close(_wakeFd);
    _listenFd = _wakeFd = -1;
    _port = -1;
}

// ---- receive thread ----

void FileServer::receiveLoop() {
    // Serves one connection at a time: the next peer is accepted only when serveConnection
    // returns.
    while (!_stopping) {
        pollfd waits[2] = {{_listenFd, POLLIN, 0}, {_wakeFd, POLLIN, 0}};
        // After an interrupted poll both revents are still 0 from the initialiser, so the loop
        // simply starts over.
        if (::poll(waits, 2, -1) < 0 && errno != EINTR) return;
        if (waits[1].revents) return;
        if (!(waits[0].revents & POLLIN)) continue;
        // The accepted socket does not take over the listener's non-blocking mode on Linux, which
        // is why receiveAll and sendAll pass MSG_DONTWAIT with each call.
        int fd = ::accept4(_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        // The pause for lasting errors polls the wake descriptor for 100 ms, so a stop cuts it
        // short.
        if (fd < 0) {
            // Out of descriptors and the like: wait a little rather than spin.
            if (errno != EINTR && errno != ECONNABORTED && errno != EAGAIN) ::poll(&waits[1], 1, 100);
            continue;
        }
        serveConnection(std::make_shared<Connection>(fd));
    }
}

// Fills the whole buffer or returns false: on a stop, an error, or a peer that closes early, even
// when part of the bytes has arrived. There is no time limit on a silent peer.
bool FileServer::receiveAll(int fd, char* buffer, std::size_t length) {
    while (length > 0) {
        pollfd waits[2] = {{fd, POLLIN, 0}, {_wakeFd, POLLIN, 0}};
        if (::poll(waits, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (waits[1].revents) return false;
        ssize_t n = ::recv(fd, buffer, length, MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
        if (n <= 0) return false;
        buffer += n;
        length -= static_cast<std::size_t>(n);
    }
    return true;
}

// Reads past content that is not wanted so that the next frame's tag comes up next in the stream.
// The buffer is overwritten and must not be empty, or the loop would make no progress.
bool FileServer::discard(int fd, uint64_t length, std::string& buffer) {
    while (length > 0) {
        std::size_t piece = static_cast<std::size_t>(std::min<uint64_t>(length, buffer.size()));
        if (!receiveAll(fd, &buffer[0], piece)) return false;
        length -= piece;
    }
    return true;
}

// A refused package still goes through the receive queue, without content, so its result keeps its
// place after those of earlier packages and the write thread can drop the half-written file. The
// name is noted before the package is moved away.
void FileServer::refuse(Package&& package, int outcome, int error, std::set<std::string>& failedFiles) {
    failedFiles.insert(package.header.target_path());
    package.refusedOutcome = outcome;
    package.refusedError = error;
    package.content.clear();
    _receiveQueue.push(std::move(package));
}

void FileServer::serveConnection(const std::shared_ptr<Connection>& peer) {
    const int fd = peer->fd;
    // At 1 MiB it holds any header, whose two-byte length is at most 65535.
    std::string buffer(kReadPiece, '\0');
    std::set<std::string> failedFiles; // refused here; their later packages are dropped
    while (!_stopping) {
        char tag[upload::kFrameTagSize];
        if (!receiveAll(fd, tag, sizeof tag)) return;
        if (std::memcmp(tag, upload::kFrameTag, sizeof tag) != 0) continue;
        unsigned char sizes[4]; // protocol number (not used), header length
        if (!receiveAll(fd, reinterpret_cast<char*>(sizes), sizeof sizes)) return;
        // Low byte first: the bytes 10 01 (hex) give 0x0110, a header of 272 bytes.
        const std::size_t headerLength = sizes[2] | static_cast<std::size_t>(sizes[3]) << 8;
        if (!receiveAll(fd, &buffer[0], headerLength)) return;

        Package package;
        package.peer = peer;
        runtime::FileSendProtos& header = package.header;
        // The partial parse accepts a header that lacks required fields, so its name can still be
        // used to report the refusal below.
        if (!header.ParsePartialFromArray(buffer.data(), static_cast<int>(headerLength))) {
            // Without a header the content's length is unknown: the stream cannot be followed.
            cc::log("FileServer: a header that does not parse ends the connection");
            return;
        }
        // Name and size are copies because refuse() moves the package away, and both the header
        // reference and its strings go with it.
        const std::string name = header.target_path();
        const uint64_t size = header.payload_size();
        const bool sizeKnown = header.has_payload_size() && size <= _packageSizeLimit;
        if (!header.IsInitialized()) {
            // A required field is missing, or the compression is not one we know.
            refuse(std::move(package), kOpenFailed, EINVAL, failedFiles);
            // The connection goes on only if the content can be skipped exactly. With an unknown
            // or too large size the start of the next frame cannot be reached.
            if (!sizeKnown || !discard(fd, size, buffer)) return;
            continue;
        }
        if (!sizeKnown) {
            // Nothing is read or kept of a package this large; the rest of the stream
            // is that package, so the connection ends.
            refuse(std::move(package), kOpenFailed, EFBIG, failedFiles);
            return;
        }
        // Package 1 starts the file afresh and forgets an earlier refusal. Later packages of a
        // refused file are read and dropped without a second result.
        if (header.chunk_index() == 1) {
            failedFiles.erase(name);
        } else if (failedFiles.count(name)) {
            if (!discard(fd, size, buffer)) return;
            continue;
        }
        const bool compressed = header.compression() == runtime::FileSendProtos::ZLIB;
        // The unpacked size is tested before anything is allocated for it, as a small compressed
        // content may claim a huge one.
        if (compressed && header.raw_size() > _packageSizeLimit) {
            refuse(std::move(package), kOpenFailed, EFBIG, failedFiles);
            if (!discard(fd, size, buffer)) return;
            continue;
        }
        // The content grows as its bytes arrive, never ahead of them.
        std::string content;
        // Reserves at most 1 MiB whatever the header claims. A 3 MiB content starts with 1 MiB and
        // grows as its pieces arrive.
        content.reserve(static_cast<std::size_t>(std::min<uint64_t>(size, kReadPiece)));
        for (uint64_t left = size; left > 0;) {
            std::size_t piece = static_cast<std::size_t>(std::min<uint64_t>(left, kReadPiece));
            if (!receiveAll(fd, &buffer[0], piece)) return;
            content.append(buffer.data(), piece);
            left -= piece;
        }
        if (compressed) {
            std::string raw(static_cast<std::size_t>(header.raw_size()), '\0');
            uLongf rawLength = static_cast<uLongf>(raw.size());
            // rawLength goes in as the room available and comes back as the bytes written.
            int rc = ::uncompress(reinterpret_cast<Bytef*>(&raw[0]), &rawLength,
                                  reinterpret_cast<const Bytef*>(content.data()), static_cast<uLong>(content.size()));
            // Shorter than the header says: as wrong as longer (which zlib reports itself).
            if (rc == Z_OK && rawLength != raw.size()) rc = Z_DATA_ERROR;
            if (rc != Z_OK) {
                // The error sent for this outcome is zlib's code, not an errno value. All the
                // content has been read by now, so the stream is already at the next frame.
                refuse(std::move(package), kUncompressFailed, rc, failedFiles);
                continue;
            }
            content.swap(raw);
        }
        package.content = std::move(content);
        _receiveQueue.push(std::move(package));
    }
}

// ---- write thread ----

void FileServer::writeLoop() {
    Package package;
    while (_receiveQueue.pop(package, _stopping)) {
        // The package is replaced by an empty one after each turn. Otherwise its reference would
        // keep the peer's socket open while pop waits for the next package.
        writePackage(package);
        package = Package();
    }
    // Files still incomplete when the server stops leave nothing behind under their final names;
    // only their temporary files existed.
    for (auto& entry : _uploads) {
        ::close(entry.second.fd);
        ::unlink(entry.second.temporaryPath.c_str());
    }
    _uploads.clear();
    _writeFailedFiles.clear();
}

// Does nothing when no upload is under way for the name, so the failure paths may call it at any
// point.
void FileServer::abandonUpload(const std::string& name) {
    auto it = _uploads.find(name);
    if (it == _uploads.end()) return;
    ::close(it->second.fd);
    ::unlink(it->second.temporaryPath.c_str());
    _uploads.erase(it);
}

// Expects a name that isSafeRelativeName has accepted. On success the upload owns an open
// descriptor and its temporary file; on failure error holds an errno value, though folders already
// made remain.
bool FileServer::openUpload(const std::string& name, Upload& upload, int& error) {
    // Each folder on the way is made if missing and must still lie inside the
    // server's folder once symlinks are resolved.
    std::string folder = _realDirectory;
    const std::size_t slash = name.rfind('/');
    if (slash != std::string::npos) {
        std::size_t start = 0;
        // Takes one folder at a time. For "a/b/c.txt" the last slash is at 3: "a" is handled with
        // start 0, "b" with start 2, and start 4 ends the loop.
        while (start <= slash) {
            std::size_t end = name.find('/', start);
            const std::string segment = name.substr(start, end - start);
            start = end + 1;
            if (segment.empty() || segment == ".") continue;
            const std::string next = folder + "/" + segment;
            // An existing entry is fine here, whatever it is. The resolved path decides next
            // whether it may be used.
            if (::mkdir(next.c_str(), 0777) != 0 && errno != EEXIST) {
                error = errno;
                return false;
            }
            folder = realPath(next);
            // The added "/" matters: without it a neighbour such as "/data/debugruntime2" would
            // pass as lying inside "/data/debugruntime".
            if (folder.compare(0, _realDirectory.size() + 1, _realDirectory + "/") != 0) {
                error = folder.empty() ? errno : EACCES;
                return false;
            }
        }
    }
    // With no "/" in the name slash is npos, and npos + 1 is 0, so the whole name is used.
    upload.finalPath = folder + "/" + name.substr(slash + 1);
    for (;;) {
        upload.temporaryPath = folder + "/.upload-" + std::to_string(++_temporaryCounter);
        // O_EXCL never opens a file that is already there. If ".upload-1" is left from an earlier
        // run, the loop moves on to ".upload-2".
        upload.fd = ::open(upload.temporaryPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (upload.fd >= 0) return true;
        if (errno != EEXIST) {
            error = errno;
            return false;
        }
    }
}

// Handles one package on the write thread. A file gets a result when it fails or when its last
// package is in place; packages in between are written silently.
void FileServer::writePackage(Package& package) {
    const runtime::FileSendProtos& header = package.header;
    const std::string& name = header.target_path();
    // Removes the partial file, marks the name so that its later packages are skipped, and answers
    // once.
    auto fail = [&](int outcome, int error) {
        abandonUpload(name);
        _writeFailedFiles.insert(name);
        queueResult(name, outcome, error, package.peer);
    };
    if (package.refusedOutcome != kSuccess) {
        abandonUpload(name);
        queueResult(name, package.refusedOutcome, package.refusedError, package.peer);
        return;
    }
    {
        // currentTransferText reads this text from another thread, hence the lock. It keeps the
        // last name after the transfer ends.
        std::lock_guard<std::mutex> lock(_transferMutex);
        _transferText = name;
    }
    std::map<std::string, Upload>::iterator it;
    if (header.chunk_index() == 1) {
        _writeFailedFiles.erase(name);
        // A repeated package 1 restarts the file: the earlier temporary file is removed, not
        // appended to.
        abandonUpload(name);
        Upload upload;
        upload.mtime = header.mtime();
        int error = 0;
        if (!upload::isSafeRelativeName(name)) return fail(kOpenFailed, EACCES);
        if (!openUpload(name, upload, error)) return fail(kOpenFailed, error);
        it = _uploads.emplace(name, std::move(upload)).first;
    } else {
        if (_writeFailedFiles.count(name)) return; // answered once already
        it = _uploads.find(name);
        // A package that does not continue a file under way has nothing to append to.
        if (it == _uploads.end() || it->second.nextChunk != header.chunk_index()) return fail(kOpenFailed, ENOENT);
        // Packages must come in order without gaps or repeats. If 3 is expected and 4 arrives, the
        // file fails.
        ++it->second.nextChunk;
    }
    Upload& upload = it->second;
    if (!writeAll(upload.fd, package.content.data(), package.content.size())) return fail(kWriteFailed, errno);
    // Chunk numbers start at 1, so with a count of 3 packages 1 and 2 return here and 3 goes on to
    // finish the file.
    if (header.chunk_index() < header.chunk_count()) return;

    // The last package: the file takes its name only now, whole.
    int closed = ::close(upload.fd);
    // The descriptor is closed whether or not close reported an error, so the stored number must
    // no longer be used.
    upload.fd = -1;
    if (closed != 0) return fail(kWriteFailed, errno);
    if (std::rename(upload.temporaryPath.c_str(), upload.finalPath.c_str()) != 0) {
        int error = errno;
        ::unlink(upload.temporaryPath.c_str());
        // The entry is erased first, so fail() finds no upload to close or unlink a second time.
        _uploads.erase(it);
        return fail(kOpenFailed, error);
    }
    // Copied out because the erase below destroys the upload that holds it.
    const uint64_t mtime = upload.mtime;
    _uploads.erase(it);
    recordFileInfo(name, mtime);
    queueResult(name, kSuccess, 0, package.peer);
}

// Runs on the write thread. The result shares ownership of the peer, so the socket stays open
// until the response thread has dealt with it.
void FileServer::queueResult(const std::string& name, int outcome, int error, const std::shared_ptr<Connection>& peer) {
    Result result;
    result.message.set_target_path(name);
    result.message.set_outcome(static_cast<runtime::FileSendComplete_RESULTTYPE>(outcome));
    result.message.set_os_error(error);
    result.peer = peer;
    _responseQueue.push(std::move(result));
}

// ---- response thread ----

void FileServer::responseLoop() {
    Result result;
    while (_responseQueue.pop(result, _stopping)) {
        Connection& peer = *result.peer;
        const std::string frame = upload::resultFrame(result.message);
        const char* name = result.message.target_path().c_str();
        // Once a send has failed part of a frame may be out, so any further frame would reach the
        // peer in the middle of it.
        if (peer.failed) {
            // dropped with the connection
        } else if (!frame.empty() && sendAll(peer.fd, frame)) {
            cc::log("responseFile:%s,result:%d", name, result.message.outcome());
        } else if (!_stopping) {
            // A peer that does not take its results loses its connection, not the server's time.
            cc::log("FileServer: the result for %s could not be sent; the connection ends", name);
            // The socket is shut down, not closed: a receive thread waiting on it wakes and lets
            // go of its reference, and the descriptor is closed with the last one.
            peer.failed = true;
            ::shutdown(peer.fd, SHUT_RDWR);
        }
        // Releases the connection before the next wait, so a finished peer's socket does not stay
        // open until another result comes.
        result = Result();
    }
}

// The time limit covers the whole frame, not each send, so a peer that takes a few bytes at a time
// cannot stretch it.
bool FileServer::sendAll(int fd, const std::string& bytes) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(_sendTimeoutMs);
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) return false;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd waits[2] = {{fd, POLLOUT, 0}, {_wakeFd, POLLIN, 0}};
        if (::poll(waits, 2, static_cast<int>(left.count())) < 0 && errno != EINTR) return false;
        if (waits[1].revents) return false;
    }
    return true;
}

// ---- folders and the file record ----

bool FileServer::makeDirectories(const std::string& path) {
    std::string folder = path;
    if (folder.empty() || folder.back() != '/') folder += '/';
    // Starts at 1 to skip the root slash. "/a/b/" gives "/a" and then "/a/b"; parts that exist are
    // passed over.
    for (std::size_t i = folder.find('/', 1); i != std::string::npos; i = folder.find('/', i + 1)) {
        const std::string part = folder.substr(0, i);
        if (::access(part.c_str(), F_OK) == 0) continue;
        if (::mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) {
            std::perror("mkdir error");
            return false;
        }
    }
    return true;
}

std::string FileServer::currentTransferText() const {
    std::lock_guard<std::mutex> lock(_transferMutex);
    return _transferText;
}

void FileServer::loadFileInfo(cc::Scheduler* scheduler) {
    rapidjson::Document record;
    FILE* file = std::fopen(fileInfoPath().c_str(), "rb");
    if (file) {
        std::string text;
        char piece[65536];
        for (std::size_t n; (n = std::fread(piece, 1, sizeof piece, file)) > 0;) text.append(piece, n);
        std::fclose(file);
        record.Parse(text.data(), text.size());
    }
    // A missing file leaves the document null, and a damaged one fails to parse. Both give an
    // empty record instead of an error.
    if (record.HasParseError() || !record.IsObject()) record.SetObject();
    {
        std::lock_guard<std::mutex> lock(_fileInfoMutex);
        _fileInfo.Swap(record);
    }

    if (!scheduler) scheduler = cc::Director::getInstance()->getScheduler();
    // The scheduler is retained because the destructor unschedules from it later. When another one
    // is given, the old entry is removed first so that only one saves.
    if (scheduler != _saveScheduler) {
        if (_saveScheduler) {
            _saveScheduler->unschedule(kSaveKey, this);
            _saveScheduler->release();
        }
        scheduler->retain();
        _saveScheduler = scheduler;
    }
    scheduler->schedule([this](float) { saveFileInfo(); }, this, kFileInfoSaveInterval, false, kSaveKey);
}

// The time is stored as decimal text, not as a JSON number: 1700000000 becomes "1700000000".
void FileServer::recordFileInfo(const std::string& name, uint64_t mtime) {
    const std::string time = std::to_string(mtime);
    std::lock_guard<std::mutex> lock(_fileInfoMutex);
    auto& allocator = _fileInfo.GetAllocator();
    // StringRef only points at the name, which is enough for a lookup. A stored key must be copied
    // with the allocator, as the AddMember call below does.
    auto member = _fileInfo.FindMember(rapidjson::Value(rapidjson::StringRef(name.data(), name.size())));
    if (member != _fileInfo.MemberEnd()) {
        member->value.SetString(time.data(), static_cast<rapidjson::SizeType>(time.size()), allocator);
        return;
    }
    _fileInfo.AddMember(rapidjson::Value(name.data(), static_cast<rapidjson::SizeType>(name.size()), allocator),
                        rapidjson::Value(time.data(), static_cast<rapidjson::SizeType>(time.size()), allocator),
                        allocator);
}

void FileServer::removeFileInfo(const std::string& name) {
    std::lock_guard<std::mutex> lock(_fileInfoMutex);
    auto member = _fileInfo.FindMember(rapidjson::Value(rapidjson::StringRef(name.data(), name.size())));
    if (member != _fileInfo.MemberEnd()) _fileInfo.EraseMember(member);
}

// A deep copy into the caller's allocator, so the caller can use it without the lock while uploads
// change the record.
void FileServer::copyFileInfo(rapidjson::Value& out, rapidjson::Document::AllocatorType& allocator) {
    std::lock_guard<std::mutex> lock(_fileInfoMutex);
    out.CopyFrom(_fileInfo, allocator);
}

void FileServer::saveFileInfo() {
    rapidjson::StringBuffer text;
    {
        // The lock covers only the conversion to text. The slower file write comes after it, so
        // the write thread is not held up in recordFileInfo.
        std::lock_guard<std::mutex> lock(_fileInfoMutex);
        rapidjson::Writer<rapidjson::StringBuffer> writer(text);
        _fileInfo.Accept(writer);
    }
    replaceFile(fileInfoPath(), std::string(text.GetString(), text.GetSize()));
}
