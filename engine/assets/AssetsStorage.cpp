// Checked names, link-free folders, replacing writes and all-or-nothing unpacking.
#include "engine/assets/AssetsStorage.h"

#include "engine/base/Log.h"
#include "platform/Thread.h"

#include <minizip/unzip.h>

#include <cerrno>
#include <cstring>
#include <cstdio>
#include <memory>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace cc {
namespace extension {

namespace {

// A Unix mode in the high half of the external attributes, when the entry was made on Unix.
constexpr unsigned kMadeOnUnix = 3;

bool isFolder(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Makes `path` as a folder unless it is one; a link or a file in its place is refused.
bool ensureFolder(const std::string& path) {
    struct stat st;
    if (::lstat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
    return ::mkdir(path.c_str(), 0755) == 0 || (errno == EEXIST && isFolder(path));
}

// mkdir -p of the storage folder itself: the application chose it, links in it are its own.
bool makeStorageFolder(const std::string& storage) {
    std::string path;
    for (size_t i = 0; i < storage.size(); ++i) {
        path += storage[i];
        if ((storage[i] == '/' && i > 0) || i + 1 == storage.size()) {
            struct stat st;
            if (::stat(path.c_str(), &st) == 0) {
                if (!S_ISDIR(st.st_mode)) return false;
            } else if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) {
                return false;
            }
        }
    }
    return !storage.empty();
}

struct ArchiveCloser {
    void operator()(void* archive) const { unzClose(archive); }
};
using Archive = std::unique_ptr<void, ArchiveCloser>;

struct EntryPlan {
    std::string name;
    bool folder;
};

// Reads and checks every entry name; false (with the entry in `detail`) for an unsafe one.
UnpackResult planEntries(unzFile archive, std::vector<EntryPlan>* plan, std::string* detail) {
    int status = unzGoToFirstFile(archive);
    while (status == UNZ_OK) {
        unz_file_info64 info;
        char name[4096];
        if (unzGetCurrentFileInfo64(archive, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK)
            return UnpackResult::Unreadable;
        std::string entry(name, info.size_filename < sizeof name ? info.size_filename : sizeof name - 1);
        const bool folder = !entry.empty() && entry.back() == '/';
        const std::string checked = folder ? entry.substr(0, entry.size() - 1) : entry;
        const unsigned mode = static_cast<unsigned>(info.external_fa >> 16);
        const bool link = (info.version >> 8) == kMadeOnUnix && (mode & S_IFMT) == S_IFLNK;
        if (entry.size() != std::strlen(name) || !isSafeRelativeName(checked) || link) {
            if (detail) *detail = entry;
            return UnpackResult::UnsafeEntry;
        }
        plan->push_back({entry, folder});
        status = unzGoToNextFile(archive);
    }
    return status == UNZ_END_OF_LIST_OF_FILE ? UnpackResult::Done : UnpackResult::Unreadable;
}

// Writes the current entry to `path`; false on a read, CRC or write failure.
bool writeCurrentEntry(unzFile archive, const std::string& path, const std::atomic<bool>& cancel) {
    if (unzOpenCurrentFile(archive) != UNZ_OK) return false;
    FILE* out = std::fopen(path.c_str(), "wb");
    bool ok = out != nullptr;
    char buffer[64 * 1024];
    while (ok) {
        if (cancel.load(std::memory_order_relaxed)) {
            ok = false;
            break;
        }
        int n = unzReadCurrentFile(archive, buffer, sizeof buffer);
        if (n < 0) ok = false;
        if (n <= 0) break;
        ok = std::fwrite(buffer, 1, static_cast<size_t>(n), out) == static_cast<size_t>(n);
    }
    if (unzCloseCurrentFile(archive) != UNZ_OK) ok = false; // a CRC mismatch shows here
    if (out && std::fclose(out) != 0) ok = false;
    return ok;
}

const char kUnpackSuffix[] = ".unpacking";

} // namespace

bool isSafeRelativeName(const std::string& name) {
    if (name.empty() || name[0] == '/' || name.find('\\') != std::string::npos ||
        name.find('\0') != std::string::npos)
        return false;
    size_t start = 0;
    bool first = true;
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string::npos) end = name.size();
        const std::string segment = name.substr(start, end - start);
        if (segment == ".." || (first && segment.find(':') != std::string::npos)) return false;
        first = false;
        start = end + 1;
    }
    return true;
}

std::string withTrailingSlash(const std::string& storage) {
    if (storage.empty() || storage.back() == '/') return storage;
    return storage + "/";
}

bool makeParentFolders(const std::string& storage, const std::string& relative) {
    if (!isSafeRelativeName(relative)) return false;
    const std::string root = withTrailingSlash(storage);
    if (!makeStorageFolder(root)) return false;
    size_t slash = relative.find('/');
    while (slash != std::string::npos) {
        if (slash > 0 && !ensureFolder(root + relative.substr(0, slash))) return false;
        slash = relative.find('/', slash + 1);
    }
    return true;
}

bool writeFileReplacing(const std::string& path, const char* data, size_t size) {
    const std::string part = path + ".part";
    FILE* out = std::fopen(part.c_str(), "wb");
    if (!out) return false;
    bool ok = size == 0 || std::fwrite(data, 1, size, out) == size;
    if (std::fclose(out) != 0) ok = false;
    if (ok && std::rename(part.c_str(), path.c_str()) == 0) return true;
    std::remove(part.c_str());
    return false;
}

UnpackResult unpackArchive(const std::string& zipPath, const std::string& storage, const std::atomic<bool>& cancel,
                           std::string* detail) {
    Archive archive(unzOpen64(zipPath.c_str()));
    if (!archive) return UnpackResult::Unreadable;
    std::vector<EntryPlan> plan;
    UnpackResult checked = planEntries(archive.get(), &plan, detail);
    if (checked != UnpackResult::Done) return checked;

    const std::string root = withTrailingSlash(storage);
    std::vector<std::string> written; // final names whose temporary file exists
    auto dropWritten = [&] {
        for (const std::string& name : written) std::remove((root + name + kUnpackSuffix).c_str());
    };
    int status = unzGoToFirstFile(archive.get());
    for (const EntryPlan& entry : plan) {
        if (status != UNZ_OK) break;
        if (cancel.load(std::memory_order_relaxed)) {
            dropWritten();
            return UnpackResult::Cancelled;
        }
        const std::string name = entry.folder ? entry.name.substr(0, entry.name.size() - 1) : entry.name;
        bool ok = makeParentFolders(root, entry.folder ? name + "/" : name);
        if (ok && entry.folder) ok = ensureFolder(root + name);
        if (ok && !entry.folder) {
            ok = writeCurrentEntry(archive.get(), root + name + kUnpackSuffix, cancel);
            written.push_back(name);
        }
        if (!ok) {
            if (detail) *detail = entry.name;
            dropWritten();
            return cancel.load() ? UnpackResult::Cancelled : UnpackResult::WriteFailed;
        }
        status = unzGoToNextFile(archive.get());
    }
    // Every file is complete: only now are the old ones replaced.
    for (size_t i = 0; i < written.size(); ++i) {
        const std::string target = root + written[i];
        if (std::rename((target + kUnpackSuffix).c_str(), target.c_str()) != 0) {
            if (detail) *detail = written[i];
            for (size_t j = i; j < written.size(); ++j) std::remove((root + written[j] + kUnpackSuffix).c_str());
            return UnpackResult::WriteFailed;
        }
    }
    return UnpackResult::Done;
}

bool WorkerTask::start(std::function<void()> task) {
    if (_thread.joinable()) return false;
    _done.store(false, std::memory_order_relaxed);
    try {
        _thread = platform::startThread([this, task = std::move(task)] {
            task();
            _done.store(true, std::memory_order_release);
        });
    } catch (const std::system_error& e) {
        cc::log("AssetsManager: cannot start a worker thread: %s", e.what());
        return false;
    }
    return true;
}

bool WorkerTask::takeFinished() {
    if (!_thread.joinable() || !_done.load(std::memory_order_acquire)) return false;
    _thread.join();
    return true;
}

void WorkerTask::wait() {
    if (_thread.joinable()) _thread.join();
}

} // namespace extension
} // namespace cc
