// Checked names, link-free folders, replacing writes and all-or-nothing unpacking.
#include "engine/assets/AssetsStorage.h"

#include "engine/base/Log.h"
#include "engine/files/FileUtils.h"
#include "platform/Thread.h"

#include <minizip/unzip.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <cstdio>
#include <dirent.h>
#include <memory>
#include <set>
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
    std::string name;       // as stored; a folder's ends with '/'
    bool folder;
    uint64_t size;          // declared unpacked bytes
    uint64_t packed;        // declared packed bytes
    uint64_t dataAt;        // where its packed bytes start in the file
};

// Deflate cannot pack more than about 1032 bytes into one; a bigger ratio is a forged size.
constexpr uint64_t kMaxPackRatio = 1100;
constexpr size_t kMaxEntries = 100000;
// Staging folders below the storage folder are named with this and a number of their own
// (two unpackings may share a storage folder); no entry may use such a name.
const char kStageFolder[] = ".unpacking";
std::atomic<unsigned> s_stageNumber{0};

// minizip would open the archive with fopen, which waits for good on a FIFO without a writer
// and reads a device for ever: the archive is opened here without waiting and read only when
// it is a regular file.
voidpf openRegularArchive(voidpf, const void* filename, int mode) {
    if ((mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) != ZLIB_FILEFUNC_MODE_READ || !filename) return nullptr;
    const int fd = cc::openRegularFile(static_cast<const char*>(filename));
    if (fd < 0) return nullptr;
    FILE* file = ::fdopen(fd, "rb");
    if (!file) ::close(fd);
    return file;
}

uint64_t fileSize(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

// Reads and checks every entry: a safe name, used once (and not both as a file and as a
// folder), packed bytes inside the file that no other entry shares, a believable unpacked
// size, and a total within `maxBytes`.
UnpackResult planEntries(unzFile archive, uint64_t archiveSize, uint64_t maxBytes, std::vector<EntryPlan>* plan,
                         std::string* detail) {
    std::set<std::string> files, folders;
    uint64_t total = 0;
    auto refuse = [&](UnpackResult result, const std::string& entry) {
        if (detail) *detail = entry;
        return result;
    };
    int status = unzGoToFirstFile(archive);
    while (status == UNZ_OK) {
        if (plan->size() >= kMaxEntries) return refuse(UnpackResult::TooLarge, "");
        unz_file_info64 info;
        char name[4096];
        if (unzGetCurrentFileInfo64(archive, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK)
            return UnpackResult::Unreadable;
        std::string entry(name, info.size_filename < sizeof name ? info.size_filename : sizeof name - 1);
        const bool folder = !entry.empty() && entry.back() == '/';
        const std::string checked = folder ? entry.substr(0, entry.size() - 1) : entry;
        const unsigned mode = static_cast<unsigned>(info.external_fa >> 16);
        const bool link = (info.version >> 8) == kMadeOnUnix && (mode & S_IFMT) == S_IFLNK;
        if (entry.size() != std::strlen(name) || !isSafeRelativeName(checked) || link)
            return refuse(UnpackResult::UnsafeEntry, entry);
        const std::string top = checked.substr(0, checked.find('/'));
        if (top.compare(0, sizeof kStageFolder - 1, kStageFolder) == 0) return refuse(UnpackResult::ConflictingEntry, entry);
        // Every folder on the way must not be a file of the archive, and the other way round.
        for (size_t slash = checked.find('/'); slash != std::string::npos; slash = checked.find('/', slash + 1)) {
            const std::string parent = checked.substr(0, slash);
            if (files.count(parent)) return refuse(UnpackResult::ConflictingEntry, entry);
            folders.insert(parent);
        }
        if (folder) {
            if (files.count(checked)) return refuse(UnpackResult::ConflictingEntry, entry);
            folders.insert(checked);
            plan->push_back({entry, true, 0, 0, 0});
        } else {
            if (files.count(checked) || folders.count(checked)) return refuse(UnpackResult::ConflictingEntry, entry);
            files.insert(checked);
            if (info.uncompressed_size > maxBytes || total > maxBytes - info.uncompressed_size ||
                info.uncompressed_size > info.compressed_size * kMaxPackRatio + 1024)
                return refuse(UnpackResult::TooLarge, entry);
            total += info.uncompressed_size;
            if (unzOpenCurrentFile(archive) != UNZ_OK) return refuse(UnpackResult::Unreadable, entry);
            const uint64_t at = unzGetCurrentFileZStreamPos64(archive);
            unzCloseCurrentFile(archive);
            if (at == 0 || at > archiveSize || info.compressed_size > archiveSize - at)
                return refuse(UnpackResult::Unreadable, entry);
            plan->push_back({entry, false, info.uncompressed_size, info.compressed_size, at});
        }
        status = unzGoToNextFile(archive);
    }
    if (status != UNZ_END_OF_LIST_OF_FILE) return UnpackResult::Unreadable;
    // Entries whose packed bytes overlap would unpack the same bytes again and again.
    std::vector<const EntryPlan*> byPlace;
    for (const EntryPlan& entry : *plan)
        if (!entry.folder && entry.packed > 0) byPlace.push_back(&entry);
    std::sort(byPlace.begin(), byPlace.end(), [](const EntryPlan* a, const EntryPlan* b) { return a->dataAt < b->dataAt; });
    for (size_t i = 1; i < byPlace.size(); ++i)
        if (byPlace[i - 1]->dataAt + byPlace[i - 1]->packed > byPlace[i]->dataAt)
            return refuse(UnpackResult::ConflictingEntry, byPlace[i]->name);
    return UnpackResult::Done;
}

// Writes the current entry to `path`; false on a read, CRC or write failure, or when it
// unpacks to another size than it declared. `budget` is what the archive may still write.
bool writeCurrentEntry(unzFile archive, const EntryPlan& entry, const std::string& path, uint64_t* budget,
                       const std::atomic<bool>& cancel) {
    if (unzOpenCurrentFile(archive) != UNZ_OK) return false;
    FILE* out = std::fopen(path.c_str(), "wb");
    bool ok = out != nullptr;
    uint64_t written = 0;
    std::vector<char> buffer(64 * 1024);
    while (ok) {
        if (cancel.load(std::memory_order_relaxed)) {
            ok = false;
            break;
        }
        int n = unzReadCurrentFile(archive, buffer.data(), static_cast<unsigned>(buffer.size()));
        if (n < 0) ok = false;
        if (n <= 0) break;
        written += static_cast<uint64_t>(n);
        if (written > entry.size || static_cast<uint64_t>(n) > *budget) {
            ok = false;
            break;
        }
        *budget -= static_cast<uint64_t>(n);
        ok = std::fwrite(buffer.data(), 1, static_cast<size_t>(n), out) == static_cast<size_t>(n);
    }
    if (unzCloseCurrentFile(archive) != UNZ_OK) ok = false; // a CRC mismatch shows here
    if (out && std::fclose(out) != 0) ok = false;
    return ok && written == entry.size;
}

// Removes the staging folder with the files in it (it holds no folders); something else in
// its place (a link, a file) is removed itself, never followed.
void clearStage(const std::string& stage) {
    const std::string path = stage.substr(0, stage.size() - 1);
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return;
    if (!S_ISDIR(st.st_mode)) {
        ::unlink(path.c_str());
        return;
    }
    if (DIR* dir = ::opendir(path.c_str())) {
        while (dirent* item = ::readdir(dir)) {
            const std::string name = item->d_name;
            if (name != "." && name != "..") ::unlink((stage + name).c_str());
        }
        ::closedir(dir);
    }
    ::rmdir(path.c_str());
}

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
                           std::string* detail, uint64_t maxBytes) {
    zlib_filefunc64_def io;
    fill_fopen64_filefunc(&io);
    io.zopen64_file = openRegularArchive;
    Archive archive(unzOpen2_64(zipPath.c_str(), &io));
    if (!archive) return UnpackResult::Unreadable;
    std::vector<EntryPlan> plan;
    UnpackResult checked = planEntries(archive.get(), fileSize(zipPath), maxBytes, &plan, detail);
    if (checked != UnpackResult::Done) return checked;

    // Stage: every file is unpacked into the staging folder under a number of its own.
    const std::string root = withTrailingSlash(storage);
    if (!makeStorageFolder(root)) {
        if (detail) *detail = root;
        return UnpackResult::WriteFailed;
    }
    const std::string stage = root + kStageFolder + "." + std::to_string(::getpid()) + "." +
                              std::to_string(s_stageNumber.fetch_add(1)) + "/";
    clearStage(stage);
    if (::mkdir(stage.c_str(), 0700) != 0) {
        if (detail) *detail = stage;
        return UnpackResult::WriteFailed;
    }
    auto fail = [&](UnpackResult result, const std::string& what) {
        if (detail) *detail = what;
        clearStage(stage);
        return result;
    };
    uint64_t budget = maxBytes;
    int status = unzGoToFirstFile(archive.get());
    for (size_t i = 0; i < plan.size(); ++i) {
        if (status != UNZ_OK) return fail(UnpackResult::Unreadable, plan[i].name);
        if (cancel.load(std::memory_order_relaxed)) return fail(UnpackResult::Cancelled, "");
        if (!plan[i].folder && !writeCurrentEntry(archive.get(), plan[i], stage + std::to_string(i), &budget, cancel))
            return fail(cancel.load() ? UnpackResult::Cancelled : UnpackResult::WriteFailed, plan[i].name);
        status = unzGoToNextFile(archive.get());
    }
    if (cancel.load(std::memory_order_relaxed)) return fail(UnpackResult::Cancelled, "");

    // Verify: every file can take its place (nothing there, or a file that it replaces).
    for (const EntryPlan& entry : plan) {
        if (entry.folder) continue;
        struct stat st;
        if (::lstat((root + entry.name).c_str(), &st) == 0 && !S_ISREG(st.st_mode))
            return fail(UnpackResult::WriteFailed, entry.name);
    }

    // Move: folders first, then each file, keeping what it replaces until all are in place.
    std::vector<std::string> madeFolders;
    std::vector<size_t> moved;
    std::vector<bool> replaced(plan.size(), false);
    auto rollBack = [&] {
        for (auto it = moved.rbegin(); it != moved.rend(); ++it) {
            const std::string target = root + plan[*it].name;
            if (replaced[*it])
                std::rename((stage + std::to_string(*it) + ".old").c_str(), target.c_str());
            else
                std::remove(target.c_str());
        }
        for (auto it = madeFolders.rbegin(); it != madeFolders.rend(); ++it) ::rmdir(it->c_str());
    };
    auto makeFolders = [&](const std::string& relative) {
        for (size_t slash = relative.find('/'); slash != std::string::npos; slash = relative.find('/', slash + 1)) {
            const std::string path = root + relative.substr(0, slash);
            struct stat st;
            if (::lstat(path.c_str(), &st) == 0) {
                if (!S_ISDIR(st.st_mode)) return false;
                continue;
            }
            if (::mkdir(path.c_str(), 0755) != 0) return false;
            madeFolders.push_back(path);
        }
        return true;
    };
    for (size_t i = 0; i < plan.size(); ++i) {
        const EntryPlan& entry = plan[i];
        if (!makeFolders(entry.name)) {
            rollBack();
            return fail(UnpackResult::WriteFailed, entry.name);
        }
        if (entry.folder) continue;
        const std::string target = root + entry.name;
        const std::string staged = stage + std::to_string(i);
        struct stat st;
        if (::lstat(target.c_str(), &st) == 0) {
            if (std::rename(target.c_str(), (staged + ".old").c_str()) != 0) {
                rollBack();
                return fail(UnpackResult::WriteFailed, entry.name);
            }
            replaced[i] = true;
        }
        if (std::rename(staged.c_str(), target.c_str()) != 0) {
            if (replaced[i]) std::rename((staged + ".old").c_str(), target.c_str());
            rollBack();
            return fail(UnpackResult::WriteFailed, entry.name);
        }
        moved.push_back(i);
    }
    clearStage(stage);  // the replaced files go with it
    return UnpackResult::Done;
}

std::string describeUnpackFailure(UnpackResult result, const std::string& detail) {
    switch (result) {
    case UnpackResult::Done: return "";
    case UnpackResult::UnsafeEntry: return "the package entry '" + detail + "' leaves the storage folder";
    case UnpackResult::ConflictingEntry:
        return "the package entry '" + detail + "' conflicts with another entry (same name or shared data)";
    case UnpackResult::TooLarge:
        return detail.empty() ? "the package has too many entries" : "the package entry '" + detail + "' unpacks too large";
    case UnpackResult::WriteFailed: return "cannot write '" + detail + "'";
    case UnpackResult::Cancelled: return "the unpacking was cancelled";
    case UnpackResult::Unreadable: break;
    }
    return "the package is not a readable zip archive";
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
