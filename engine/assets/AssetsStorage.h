// The files an assets manager writes: names that must stay inside the storage folder,
// folders made without following links, files written under a temporary name and renamed
// into place, packages unpacked whole or not at all, and the worker task that does it.
#pragma once
#include <atomic>
#include <cstddef>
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

enum class UnpackResult { Done, Unreadable, UnsafeEntry, WriteFailed, Cancelled };

// Unpacks the zip archive at `zipPath` into `storage`. Every entry name is checked first (an
// entry that climbs out, is absolute or is a symbolic link refuses the whole archive, nothing
// is written); then every file is written under a temporary name, and only when all are
// written are they renamed into place. `detail` receives the entry that failed.
UnpackResult unpackArchive(const std::string& zipPath, const std::string& storage, const std::atomic<bool>& cancel,
                           std::string* detail);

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
