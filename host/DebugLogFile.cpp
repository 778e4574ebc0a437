// The debug log file, opened with O_NOFOLLOW and checked before anything is emptied.
#include "host/DebugLogFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char kFullLine[] = "\n[debug log] the log reached its size limit (64 MiB); later text is left out\n";

} // namespace

DebugLogFile::~DebugLogFile() { close(); }

bool DebugLogFile::open(const std::string& path, std::string* why) {
    close();
    // Non-blocking, so that a pipe put in its place cannot hold the start-up; the last name is
    // never followed, so a link cannot lead the writes (or the emptying) to another file.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0644);
    if (fd < 0) {
        *why = errno == ELOOP ? "it is a symbolic link" : std::strerror(errno);
        return false;
    }
    struct stat st;
    const char* refused = nullptr;
    if (fstat(fd, &st) != 0) refused = "it cannot be examined";
    else if (!S_ISREG(st.st_mode)) refused = "it is not a regular file";
    else if (st.st_uid != geteuid()) refused = "it belongs to another user";
    else if (st.st_nlink != 1) refused = "it has other names (hard links)";
    if (refused) {
        ::close(fd);
        *why = refused;
        return false;
    }
    // Only now, with the file known to be this user's own log, is it emptied.
    if (ftruncate(fd, 0) != 0 || fcntl(fd, F_SETFL, O_WRONLY) != 0) {
        *why = std::strerror(errno);
        ::close(fd);
        return false;
    }
    std::lock_guard<std::mutex> guard(_lock);
    _fd = fd;
    _written = 0;
    _full = false;
    return true;
}

bool DebugLogFile::isOpen() const {
    std::lock_guard<std::mutex> guard(_lock);
    return _fd >= 0;
}

size_t DebugLogFile::size() const {
    std::lock_guard<std::mutex> guard(_lock);
    return _written;
}

void DebugLogFile::writeAll(const char* bytes, size_t length) {
    while (length > 0) {
        const ssize_t n = ::write(_fd, bytes, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        bytes += n;
        length -= static_cast<size_t>(n);
        _written += static_cast<size_t>(n);
    }
}

void DebugLogFile::write(const std::string& text) {
    std::lock_guard<std::mutex> guard(_lock); // the channel's reader writes too
    if (_fd < 0 || _full) return;
    if (text.size() > kMaxBytes - _written) {
        _full = true;
        writeAll(kFullLine, sizeof(kFullLine) - 1);
        return;
    }
    writeAll(text.data(), text.size());
}

void DebugLogFile::close() {
    std::lock_guard<std::mutex> guard(_lock);
    if (_fd >= 0) ::close(_fd);
    _fd = -1;
}
