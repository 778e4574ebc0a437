// The debug log file: opened without following a link, only as a regular file of this user's
// with one name (emptied at start, as the log of the run before), and bounded in size.
#pragma once
#include <cstddef>
#include <mutex>
#include <string>

class DebugLogFile {
public:
    // Past this many bytes the log keeps no more text; one line says so.
    static constexpr size_t kMaxBytes = size_t(64) << 20;

    DebugLogFile() = default;
    ~DebugLogFile();
    DebugLogFile(const DebugLogFile&) = delete;
    DebugLogFile& operator=(const DebugLogFile&) = delete;

    // Creates the file, or empties it when it is already there as a regular file of this
    // user's with no other name (the log of an earlier run). A link, a device or pipe, a file
    // of another user's or one with other names (hard links) is left as it is: false, with
    // `why` saying so (as a system error does otherwise).
    bool open(const std::string& path, std::string* why);
    bool isOpen() const;
    // Appends the text (no line end added) and flushes; from any thread. Text that would take
    // the file past kMaxBytes is dropped, and the first drop writes one line saying so.
    void write(const std::string& text);
    void close();
    // Bytes written so far (for tests).
    size_t size() const;

private:
    mutable std::mutex _lock;
    int _fd = -1;
    size_t _written = 0;
    bool _full = false;
    void writeAll(const char* bytes, size_t length);
};
