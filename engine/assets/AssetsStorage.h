// The files an assets manager writes: names that must stay inside the storage folder,
// folders made without following links, files written under a temporary name and renamed
// into place, packages unpacked whole or not at all, and the worker task that does it.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

namespace cc {
namespace extension {

// A relative name of "/"-separated segments: not absolute, no "..", no "\\", no ':' in its
// first segment, no zero byte, not empty. Anything else could land outside the storage folder.
bool isSafeRelativeName(const std::string& name);

// `storage` with a trailing '/'.
std::string withTrailingSlash(const std::string& storage);

// Makes `storage` (and its parents) and then the folders of `relative` under it. False when
// `relative` is unsafe, or when a folder of `relative` exists as a symbolic link or as
// something else than a folder (writing through it could leave the storage folder).
bool makeParentFolders(const std::string& storage, const std::string& relative);

// Writes the bytes to "<path>.part" and renames that over `path`; on failure the old file
// stays and no ".part" file is left.
bool writeFileReplacing(const std::string& path, const char* data, size_t size);

enum class UnpackResult { Done, Unreadable, UnsafeEntry, WriteFailed, Cancelled, TooLarge, ConflictingEntry };

// What one package may unpack to when nothing tighter is known.
constexpr uint64_t kDefaultMaxUnpackedBytes = 1ull << 30;

// Unpacks the zip archive at `zipPath` into `storage`, all or nothing. Every entry is checked
// first, and one bad entry refuses the whole archive before anything is written: a name that
// climbs out, is absolute or is a symbolic link (UnsafeEntry); a name used twice, a file where
// another entry needs a folder, or packed bytes shared with another entry (ConflictingEntry);
// declared sizes above `maxBytes` in total or beyond what packing can reach (TooLarge). Then
// every file is unpacked into a staging folder (".unpacking.*" below `storage`), each to exactly
// its declared size, and only when all are complete are they moved into place; a move that
// fails puts back every file already replaced. `detail` receives the entry that failed.
UnpackResult unpackArchive(const std::string& zipPath, const std::string& storage, const std::atomic<bool>& cancel,
                           std::string* detail, uint64_t maxBytes = kDefaultMaxUnpackedBytes);

// Why an unpacking failed, in words for a log line or an event (`detail` as unpackArchive gave it).
std::string describeUnpackFailure(UnpackResult result, const std::string& detail);

// One task on a worker thread. The owner polls takeFinished() on the main thread; the
// destructor waits for a task that is still running.
class WorkerTask {
public:
    WorkerTask() = default;
    WorkerTask(const WorkerTask&) = delete;
    WorkerTask& operator=(const WorkerTask&) = delete;
    ~WorkerTask() { wait(); }

    // False when a task still runs (or was not collected) or no thread could be started.
    bool start(std::function<void()> task);
    bool busy() const { return _thread.joinable(); }
    // True once per task, after it ended (the thread is joined then).
    bool takeFinished();
    void wait();

private:
    std::thread _thread;
    std::atomic<bool> _done{false};
};

} // namespace extension
} // namespace cc
