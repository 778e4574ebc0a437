// File utilities on a POSIX file system: resolution through search paths, whole-file I/O, plists.
#include "engine/files/FileUtils.h"
#include "engine/base/Log.h"
#include "engine/files/Plist.h"
#include "engine/base/Scheduler.h"
#include <algorithm>
#include <cctype>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace cc {

namespace {

// The table's bytes are fixed for every build: a mixing function of the index,
// evaluated at compile time so the table is ready before any static initialiser runs.
constexpr unsigned char tableByte(uint64_t i) {
    // Unsigned 64-bit arithmetic wraps by definition, so the sequence is the same on every
    // platform. Changing a constant or a shift here changes the whole table, and files encoded
    // with the former table no longer decode.
    uint64_t x = i * 0x9E3779B97F4A7C15ull + 0x5DEECE66Dull;
    x ^= x >> 30;
    x *= 0xBF58476D1CE4E5B9ull;
    x ^= x >> 27;
    x *= 0x94D049BB133111EBull;
    x ^= x >> 31;
    return static_cast<unsigned char>(x & 0xFF);
}

// A null pointer needs no dynamic initialiser, so getInstance() works even when called while other
// statics are being constructed.
FileUtils* s_instance = nullptr;

// Function-local statics are built on first use, which lets the shared mapping be read or set
// during static initialisation. Both encodeFileName and setFileNameEncoding take this lock before
// touching the map.
std::mutex& fileNameEncodingMutex() { static std::mutex m; return m; }
std::unordered_map<std::string, std::string>& fileNameEncoding() {
    static std::unordered_map<std::string, std::string> m;
    return m;
}

// An empty path counts as missing without a system call. Links are followed, so a link to nothing
// also fails; `st` holds meaningful values only when this returns true.
bool statPath(const std::string& path, struct stat& st) { return !path.empty() && ::stat(path.c_str(), &st) == 0; }

bool isRegularFile(const std::string& path) {
    struct stat st;
    return statPath(path, st) && S_ISREG(st.st_mode);
}

bool isDirectory(const std::string& path) {
    struct stat st;
    return statPath(path, st) && S_ISDIR(st.st_mode);
}

// An empty string stays empty instead of becoming "/". The search relies on this: the resolution
// entry "" must add nothing between a search folder and the file name.
std::string withSlash(std::string path) {
    if (!path.empty() && path.back() != '/') path += '/';
    return path;
}

// Writes into a sibling temporary file and renames it over the target, so a
// failed write never leaves a half-written file in place of the old one.
bool writeWholeFile(const std::string& fullPath, const void* bytes, size_t size) {
    if (fullPath.empty()) return false;
    // The file is written beside its destination and renamed over it, which would
    // replace a link by a file of the link's name: a write lands where a link says
    // (in the folder of its target), and a link that points at nothing is refused.
    std::string destination = fullPath;
    // lstat looks at the link itself, stat at what it leads to; both are needed to tell a plain
    // file, a working link and a dangling link apart. A path that does not exist yet fails lstat
    // and is written as a new file.
    struct stat linkSt, targetSt;
    if (::lstat(fullPath.c_str(), &linkSt) == 0 && S_ISLNK(linkSt.st_mode)) {
        // With a null second argument realpath allocates its result with malloc, hence the
        // std::free after it is copied.
        char* target = ::stat(fullPath.c_str(), &targetSt) == 0 ? ::realpath(fullPath.c_str(), nullptr) : nullptr;
        if (!target) {
            cc::log("FileUtils: cannot write %s: it is a link to nothing", fullPath.c_str());
            return false;
        }
        destination = target;
        std::free(target);
    }
    // Process id plus a counter gives each write its own temporary name, so two threads or two
    // processes writing the same target do not share a temporary file. The last rename then
    // decides the content.
    static std::atomic<unsigned> s_serial{0};
    std::string tmp = destination + ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(s_serial++);
    FILE* f = std::fopen(tmp.c_str(), "wb");
    if (!f) {
        cc::log("FileUtils: cannot write %s", fullPath.c_str());
        return false;
    }
    // A size of zero skips fwrite, so `bytes` may be null for an empty file.
    bool ok = size == 0 || std::fwrite(bytes, 1, size, f) == size;
    // `ok` stands on the right of both && so that fflush and fclose run even after an earlier
    // failure: the stream must be closed in every case, and a full disk may show up only here.
    ok = std::fflush(f) == 0 && ok;
    ok = std::fclose(f) == 0 && ok;
    // The rename happens only once all bytes were accepted. Because the temporary file lies in the
    // destination's own folder, both are normally on one file system, which rename requires.
    if (ok && std::rename(tmp.c_str(), destination.c_str()) == 0) return true;
    // After a failed write or rename the old target is untouched; only the temporary file has to
    // go.
    std::remove(tmp.c_str());
    cc::log("FileUtils: cannot write %s", fullPath.c_str());
    return false;
}

// Hands a result to the main thread; an empty callback is allowed.
template <class R>
void postResult(std::function<void(R)> callback, R result) {
    // Returning early also avoids queueing an empty std::function, which would throw when called.
    if (!callback) return;
    Scheduler::getMain()->performFunctionInMainThread(
        [callback = std::move(callback), result = std::move(result)]() mutable { callback(std::move(result)); });
}

// Gives 0 to 15, or -1 for a character that is no hex digit; decode() uses the negative value to
// validate its input. 'b' gives 98 - 97 + 10 = 11.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// XOR undoes itself, so the same call with the same key both encodes and decodes. The bytes are
// changed in place.
void xorWithTable(unsigned char* bytes, size_t length, int key) {
    const int size = FileUtils::kTableSize;
    // In C++ the remainder of a negative number is negative, so the size is added and the
    // remainder taken again: key -1 gives -1, then 1023, and starts at the last table byte. Keys
    // that differ by a multiple of 1024 are equivalent.
    size_t start = static_cast<size_t>(((key % size) + size) % size);
    for (size_t i = 0; i < length; ++i) bytes[i] ^= FileUtils::a[(start + i) % size];
}

} // namespace

// Eight bytes without a terminating zero, so sizeof gives exactly the length to compare and to
// skip. writeStringToFile puts it before encoded text, and getDataFromFile decodes only what
// begins with it; changing it makes files already written read as plain bytes.
const char FileUtils::kEncodedMark[8] = {'\x7f', 'G', 'H', 'E', 'N', 'C', '1', '\n'};

// Each macro repeats the one before it four times at growing offsets, so CC_TB256(i) lists the
// bytes for i to i + 255. Four of them, at 0, 256, 512 and 768, give the 1024 entries.
#define CC_TB4(i) tableByte(i), tableByte(i + 1), tableByte(i + 2), tableByte(i + 3)
#define CC_TB16(i) CC_TB4(i), CC_TB4(i + 4), CC_TB4(i + 8), CC_TB4(i + 12)
#define CC_TB64(i) CC_TB16(i), CC_TB16(i + 16), CC_TB16(i + 32), CC_TB16(i + 48)
#define CC_TB256(i) CC_TB64(i), CC_TB64(i + 64), CC_TB64(i + 128), CC_TB64(i + 192)
unsigned char FileUtils::a[FileUtils::kTableSize] = {CC_TB256(0), CC_TB256(256), CC_TB256(512), CC_TB256(768)};
// A larger table would compile with its remaining entries zero, and XOR with zero leaves bytes as
// they are; the assertion stops that from going unnoticed.
static_assert(FileUtils::kTableSize == 1024, "the table initialiser above fills 1024 bytes");
#undef CC_TB256
#undef CC_TB64
#undef CC_TB16
#undef CC_TB4

namespace {

// This text doubles as a result code: getDataFromFile compares the reason with it to stay silent
// about missing files. Every path that reports a missing file must use this constant.
const char* const kNotThere = "there is no such file";

// Opens `fullPath` without waiting, so a FIFO without a writer does not hold the caller, and
// reads it only when it is a regular file of at most `maxBytes`, into the `size` bytes that
// `place(size)` gives (null: no memory). The size is known from fstat before anything is read,
// so a sparse file of a gigabyte costs nothing to refuse.
template <class Place>
bool readRegularInto(const std::string& fullPath, size_t maxBytes, Place place, std::string* why) {
    // Reports the reason if the caller wants one and returns false, so each failure below is a
    // single return. The descriptor has to be closed before it is called.
    auto fail = [why](std::string reason) {
        if (why) *why = std::move(reason);
        return false;
    };
    struct stat st;
    const int fd = openRegularFile(fullPath, &st, why);
    if (fd < 0) return false;
    // The check comes before `place`, so a refused file causes no allocation. A negative size is
    // tested first because the cast would turn it into a huge positive number.
    if (st.st_size < 0 || static_cast<unsigned long long>(st.st_size) > maxBytes) {
        ::close(fd);
        return fail("it is larger than such a file may be (" + std::to_string(static_cast<long long>(st.st_size)) +
                    " bytes, at most " + std::to_string(maxBytes) + ")");
    }
    const size_t size = static_cast<size_t>(st.st_size);
    unsigned char* bytes = nullptr;
    // Containers report exhausted memory by throwing and malloc by returning null; both end as a
    // null pointer here, so the descriptor is closed on one common path.
    try {
        bytes = place(size);
    } catch (const std::bad_alloc&) {
        bytes = nullptr;
    }
    if (!bytes) {
        ::close(fd);
        return fail("there is no memory for it");
    }
    size_t got = 0;
    // read may deliver fewer bytes than asked for, so it is repeated from where it stopped, and an
    // interruption by a signal (EINTR) is simply tried again.
    while (got < size) {
        const ssize_t n = ::read(fd, bytes + got, size - got);
        if (n < 0 && errno == EINTR) continue;
        // Zero means the file ended early, for instance because it was shortened after fstat. The
        // count then falls short of `size` and the read fails as a whole rather than giving a
        // partial result. Bytes appended after fstat are not read.
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    ::close(fd);
    if (got != size) return fail("it could not be read to its end");
    return true;
}

// Stands for the destination of an empty file. An empty vector may give a null data(), and
// readRegularInto takes null to mean that there is no memory; nothing is written here because the
// size is zero.
unsigned char kNoBytes[1];

} // namespace

// Returns a descriptor that the caller must close, or -1 with the reason in `why`. `info` is
// filled only on success, and both pointers may be null.
int openRegularFile(const std::string& fullPath, struct stat* info, std::string* why) {
    // O_CLOEXEC keeps the descriptor from leaking into programs started with exec. The kind of
    // file is checked afterwards on the descriptor, not on the path, so the answer holds for the
    // very file that will be read even if the name is replaced meanwhile.
    const int fd = fullPath.empty() ? -1 : ::open(fullPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // ENOTDIR means that a folder in the path is really a file, so the path names nothing and
        // counts as missing too. The empty path is tested first because errno was not set for it.
        if (why) *why = fullPath.empty() || errno == ENOENT || errno == ENOTDIR ? kNotThere : "it cannot be opened";
        return -1;
    }
    struct stat st;
    // A regular file never blocks; the flag goes so that the descriptor reads as any other.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        ::close(fd);
        if (why) *why = "it is not a regular file";
        return -1;
    }
    if (info) *info = st;
    return fd;
}

// `out` is emptied first and again on failure, so a false result leaves no old or partial content.
// An empty file succeeds with an empty `out`.
bool readRegularFile(const std::string& fullPath, size_t maxBytes, std::vector<unsigned char>& out,
                     std::string* why) {
    out.clear();
    const bool ok = readRegularInto(
        fullPath, maxBytes,
        [&out](size_t size) {
            out.resize(size);
            return size ? out.data() : kNoBytes;
        },
        why);
    if (!ok) out.clear();
    return ok;
}

// Same contract as the vector overload. The string may hold zero bytes, so its size() is the
// length, not the first terminator.
bool readRegularFile(const std::string& fullPath, size_t maxBytes, std::string& out, std::string* why) {
    out.clear();
    const bool ok = readRegularInto(
        fullPath, maxBytes,
        [&out](size_t size) {
            out.resize(size);
            return size ? reinterpret_cast<unsigned char*>(&out[0]) : kNoBytes;
        },
        why);
    if (!ok) out.clear();
    return ok;
}

// Here the buffer comes from malloc, because on success it is handed to `out` as it is, without a
// copy.
bool readRegularFile(const std::string& fullPath, size_t maxBytes, Data& out, std::string* why) {
    out.clear();
    unsigned char* buffer = nullptr;
    size_t bytes = 0;
    const bool ok = readRegularInto(
        fullPath, maxBytes,
        [&buffer, &bytes](size_t size) {
            // malloc(0) may return null, which would be taken for lack of memory, so an empty file
            // still gets one byte. The recorded size remains 0.
            buffer = static_cast<unsigned char*>(std::malloc(size ? size : 1));
            bytes = size;
            return buffer;
        },
        why);
    if (ok) out.fastSet(buffer, static_cast<ssize_t>(bytes));
    else std::free(buffer);
    return ok;
}

FileUtils* FileUtils::getInstance() {
    if (!s_instance) s_instance = new FileUtils();
    return s_instance;
}

// The object stays (a script may still hold it); only its settings start afresh.
void FileUtils::destroyInstance() {
    if (s_instance) s_instance->resetSettings();
}

FileUtils::FileUtils() { resetSettings(); }

// Shared by the constructor and destroyInstance, so a new setting needs its starting value here or
// it survives a restart. The root must be set before the search paths, whose single entry is a
// copy of it.
void FileUtils::resetSettings() {
    std::error_code ec;
    fs::path cwd = fs::current_path(ec);
    _defaultResRootPath = ec ? std::string("./") : withSlash(cwd.string());
    _searchPaths.assign(1, _defaultResRootPath);
    _originalSearchPaths.clear();
    _resolutionsOrder.assign(1, "");
    _filenameLookup.clear();
    _popupNotify = true;
    _encodeWrittenStrings = false;
    // Empty means not chosen: getWritablePath then works out a folder from the environment.
    _writablePath.clear();
    _pathEncoding.clear();
    purgeCachedEntries();
}

FileUtils::~FileUtils() = default;

// With the root "/app/", "" gives "/app/", "res" gives "/app/res/" and "/data" gives "/data/".
// Entries therefore end in a slash and can be put directly before a name. "." and ".." are kept as
// written, so "res" and "./res" count as two different folders.
std::string FileUtils::normalizeDir(const std::string& path) const {
    if (path.empty()) return _defaultResRootPath;
    if (isAbsolutePath(path)) return withSlash(path);
    return withSlash(_defaultResRootPath + path);
}

// Two lists are kept in step: _searchPaths holds the normalised folders used for lookups,
// _originalSearchPaths the paths as the caller wrote them.
void FileUtils::addSearchPath(const std::string& path, bool front) {
    std::string dir = normalizeDir(path);
    // A path added again moves to its new place instead of appearing twice.
    for (auto it = _searchPaths.begin(); it != _searchPaths.end(); ++it) {
        if (*it == dir) {
            _searchPaths.erase(it);
            break;
        }
    }
    if (front) _searchPaths.insert(_searchPaths.begin(), dir);
    else _searchPaths.push_back(dir);
    auto original = std::find(_originalSearchPaths.begin(), _originalSearchPaths.end(), path);
    if (original != _originalSearchPaths.end()) _originalSearchPaths.erase(original);
    if (front) _originalSearchPaths.insert(_originalSearchPaths.begin(), path);
    else _originalSearchPaths.push_back(path);
    // A cached result may now be shadowed by a file in the new folder. The cache is checked before
    // the folders, so each change of the lookup settings has to purge it.
    purgeCachedEntries();
}

// Duplicates are dropped and the first occurrence keeps its place: {"hd", "sd", "hd"} becomes
// {"hd", "sd", ""}. If the caller lists "" itself, it stays where it was put.
void FileUtils::setSearchResolutionsOrder(const std::vector<std::string>& order) {
    _resolutionsOrder.clear();
    for (const auto& o : order)
        if (std::find(_resolutionsOrder.begin(), _resolutionsOrder.end(), o) == _resolutionsOrder.end())
            _resolutionsOrder.push_back(o);
    // The folder itself stays the last place looked in.
    if (std::find(_resolutionsOrder.begin(), _resolutionsOrder.end(), "") == _resolutionsOrder.end())
        _resolutionsOrder.push_back("");
    purgeCachedEntries();
}

// An entry already present moves. Starting from {""}, adding "hd" at the front gives {"hd", ""},
// while adding it at the back gives {"", "hd"}, where files directly in the folder win. Entries
// are compared as written, so "hd" and "hd/" are different.
void FileUtils::addSearchResolutionsOrder(const std::string& order, bool front) {
    auto it = std::find(_resolutionsOrder.begin(), _resolutionsOrder.end(), order);
    if (it != _resolutionsOrder.end()) _resolutionsOrder.erase(it);
    if (front) _resolutionsOrder.insert(_resolutionsOrder.begin(), order);
    else _resolutionsOrder.push_back(order);
    purgeCachedEntries();
}

void FileUtils::setFilenameLookupDictionary(const ValueMap& dictionary) {
    _filenameLookup = dictionary;
    purgeCachedEntries();
}

// The new dictionary replaces the old one completely. When the file cannot be used, the current
// dictionary stays in force.
void FileUtils::loadFilenameLookupDictionaryFromFile(const std::string& filename) {
    ValueMap dict = getValueMapFromFile(filename);
    auto it = dict.find("filenames");
    if (it == dict.end() || it->second.getType() != Value::Type::MAP) {
        cc::log("FileUtils: %s holds no \"filenames\" dictionary", filename.c_str());
        return;
    }
    setFilenameLookupDictionary(it->second.asValueMap());
}

// One step only: the replacement is not looked up again, so entries cannot form a loop. An entry
// that is not a string is ignored and the name stays as it was.
std::string FileUtils::getNewFilename(const std::string& filename) const {
    auto it = _filenameLookup.find(filename);
    if (it == _filenameLookup.end() || it->second.getType() != Value::Type::STRING) return filename;
    return it->second.asString();
}

// Replaces the whole list. With the root "/app/", {"res", "/app/res/"} gives {"/app/res/",
// "/app/"}: both names normalise to one folder, and the root is added because it was not listed.
// _originalSearchPaths keeps the two names as given.
void FileUtils::setSearchPaths(const std::vector<std::string>& searchPaths) {
    _originalSearchPaths = searchPaths;
    _searchPaths.clear();
    bool hasRoot = false;
    for (const auto& p : searchPaths) {
        std::string dir = normalizeDir(p);
        bool seen = false;
        for (const auto& existing : _searchPaths) seen = seen || existing == dir;
        if (seen) continue;
        hasRoot = hasRoot || dir == _defaultResRootPath;
        _searchPaths.push_back(dir);
    }
    // The resource root stays searchable last, so project-relative names still resolve.
    if (!hasRoot) _searchPaths.push_back(_defaultResRootPath);
    purgeCachedEntries();
}

void FileUtils::setDefaultResourceRootPath(const std::string& path) {
    // The path is made absolute through the current folder now, so a later change of that folder
    // does not move the root. If the current folder cannot be read, the root stays relative.
    std::string root = path.empty() ? std::string("./") : path;
    if (!isAbsolutePath(root)) {
        std::error_code ec;
        fs::path cwd = fs::current_path(ec);
        if (!ec) root = withSlash(cwd.string()) + root;
    }
    root = withSlash(root);
    // The old root's entry follows the root; other paths keep what they resolved to.
    for (auto& p : _searchPaths)
        if (p == _defaultResRootPath) p = root;
    // Assigned only after the loop, which needs the old root to recognise its entry.
    _defaultResRootPath = root;
    purgeCachedEntries();
}

// Returns the first match, or an empty string when there is none. An absolute name is returned
// unchecked, so a non-empty result does not prove that something is there, and a match may also be
// a folder; callers that need a regular file test for it.
std::string FileUtils::fullPathForFilename(const std::string& requested) const {
    if (requested.empty()) return std::string();
    if (isAbsolutePath(requested)) return requested;
    const std::string filename = getNewFilename(requested);
    if (isAbsolutePath(filename)) return filename;
    {
        // The lock covers the cache alone. It is released before the folder search, so lookups in
        // several threads do not wait for each other's search.
        std::lock_guard<std::mutex> lock(_cacheMutex);
        auto it = _fullPathCache.find(filename);
        if (it != _fullPathCache.end()) {
            struct stat st;
            // A cached path is tested again because the file may have been removed or renamed
            // since. If it is gone, the entry is dropped and the full search runs.
            if (statPath(it->second, st)) return it->second;
            _fullPathCache.erase(it);
        }
    }
    // Both spellings are tried in each folder, the plain one first, so an encoded file is found
    // only where the plain name is absent.
    const std::string encoded = encodePath(filename);
    const std::string* names[] = {&filename, &encoded};
    // The search folder outranks the resolution: with folders "/a/" and "/b/" and resolutions "hd"
    // and "", the order is /a/hd/x, /a/x, /b/hd/x, /b/x.
    for (const auto& dir : _searchPaths) {
        for (const auto& res : _resolutionsOrder) {
            std::string base = dir + withSlash(res);
            for (const std::string* name : names) {
                std::string candidate = base + *name;
                struct stat st;
                if (statPath(candidate, st)) {
                    std::lock_guard<std::mutex> lock(_cacheMutex);
                    // The key is the name after the dictionary replacement, the same one used for
                    // the lookup above.
                    _fullPathCache[filename] = candidate;
                    return candidate;
                }
                // Without a different encoded name the second pass would only repeat the same stat
                // call.
                if (encoded == filename) break;
            }
        }
    }
    // Misses are not cached, so a file created later is found without a purge.
    return std::string();
}

std::string FileUtils::fullPathFromRelativeFile(const std::string& filename, const std::string& relativeFile) const {
    if (isAbsolutePath(filename)) return filename;
    // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the prefix is empty and the
    // name stands alone. "a.png" beside "ui/menu.json" gives "ui/a.png".
    return relativeFile.substr(0, relativeFile.rfind('/') + 1) + filename;
}

bool FileUtils::isFileExist(const std::string& filename) const {
    if (isAbsolutePath(filename)) return isRegularFile(filename);
    return isRegularFile(fullPathForFilename(filename));
}

// Folders are looked for directly, without the name dictionary, the path encoding or the cache.
bool FileUtils::isDirectoryExist(const std::string& dirPath) const {
    if (dirPath.empty()) return false;
    if (isAbsolutePath(dirPath)) return isDirectory(dirPath);
    for (const auto& dir : _searchPaths)
        for (const auto& res : _resolutionsOrder)
            if (isDirectory(dir + withSlash(res) + dirPath)) return true;
    return false;
}

bool FileUtils::isAbsolutePath(const std::string& path) const { return !path.empty() && path[0] == '/'; }

// Returns -1 for a missing file and for folders and other special files, so an empty file, size 0,
// can be told apart.
long FileUtils::getFileSize(const std::string& filepath) const {
    struct stat st;
    if (!statPath(fullPathForFilename(filepath), st) || !S_ISREG(st.st_mode)) return -1;
    return static_cast<long>(st.st_size);
}

// The extension includes its dot and is in lower case: "dir/Pic.PNG" gives ".png", "x.tar.gz"
// gives ".gz". In "a.b/c" the last dot belongs to the folder, so the result is empty.
std::string FileUtils::getFileExtension(const std::string& filePath) const {
    size_t slash = filePath.find_last_of('/');
    size_t dot = filePath.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return std::string();
    std::string ext = filePath.substr(dot);
    // tolower is undefined for negative values other than EOF, which a plain char above 127 can
    // be, hence the cast to unsigned char.
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

Data FileUtils::getDataFromFile(const std::string& filename, bool decodeResource) const {
    Data data;
    std::string path = fullPathForFilename(filename);
    std::string why;
    // A missing file is the caller's to report (many look for a file in several places).
    if (!path.empty() && !readRegularFile(path, kMaxFileReadBytes, data, &why) && why != kNotThere)
        cc::log("FileUtils: \"%s\" is not read: %s", path.c_str(), why.c_str());
    const size_t markSize = sizeof(kEncodedMark);
    // Content shorter than the mark cannot carry it, and testing the size first keeps memcmp
    // inside the buffer.
    if (decodeResource && !data.isNull() && static_cast<size_t>(data.getSize()) >= markSize &&
        std::memcmp(data.getBytes(), kEncodedMark, markSize) == 0) {
        ssize_t size = 0;
        // The buffer belongs to this function from here on, so it must be either given back
        // through fastSet or freed.
        unsigned char* bytes = data.takeBuffer(&size);
        const size_t plain = static_cast<size_t>(size) - markSize;
        // Source and destination overlap, which memmove allows and memcpy does not. A file of 13
        // bytes leaves 5 bytes of content.
        std::memmove(bytes, bytes + markSize, plain);
        // Key 0 has to match the key that writeStringToFile encodes with. The mark is removed
        // first, so the first content byte meets the first table byte.
        xorWithTable(bytes, plain, 0);
        if (plain == 0) std::free(bytes);
        else data.fastSet(bytes, static_cast<ssize_t>(plain));
    }
    return data;
}

// Works in place on the first `length` bytes. A false result, for a null buffer, a length beyond
// the buffer, an odd number of hex digits or a character that is no hex digit, leaves the content
// unchanged.
bool FileUtils::decode(ResizableBuffer* buffer, unsigned length, int key, bool fromHex) {
    if (!buffer || length > buffer->size()) return false;
    unsigned char* bytes = static_cast<unsigned char*>(buffer->buffer());
    if (fromHex) {
        if (length % 2 != 0) return false;
        // All digits are checked before the first byte is written, because the conversion
        // overwrites its own input.
        for (unsigned i = 0; i < length; ++i)
            if (hexDigit(static_cast<char>(bytes[i])) < 0) return false;
        // Byte i is written after digits 2i and 2i + 1 were read, and i never overtakes 2i, so one
        // buffer is enough. "4A" gives 4 * 16 + 10 = 74.
        for (unsigned i = 0; i < length / 2; ++i)
            bytes[i] = static_cast<unsigned char>(hexDigit(static_cast<char>(bytes[2 * i])) * 16 +
                                                  hexDigit(static_cast<char>(bytes[2 * i + 1])));
        length /= 2;
        buffer->resize(length);
        // Resizing may move the storage, so the pointer is fetched again.
        bytes = static_cast<unsigned char*>(buffer->buffer());
    }
    if (bytes) xorWithTable(bytes, length, key);
    return true;
}

// Adds no mark and keeps the length. decode() with the same key and without hex restores the
// bytes.
void FileUtils::encode(std::string& bytes, int key) {
    if (!bytes.empty()) xorWithTable(reinterpret_cast<unsigned char*>(&bytes[0]), bytes.size(), key);
}

// `forScript` decides only whether marked content is decoded. A file that cannot be read gives an
// empty string, the same result as an empty file.
std::string FileUtils::getStringFromFile(const std::string& filename, bool forScript) const {
    Data data = getDataFromFile(filename, forScript);
    if (data.isNull()) return std::string();
    // Built from pointer and length, so zero bytes inside the content do not cut it short.
    return std::string(reinterpret_cast<const char*>(data.getBytes()), static_cast<size_t>(data.getSize()));
}

bool FileUtils::writeStringToFile(const std::string& dataStr, const std::string& fullPath) const {
    if (!_encodeWrittenStrings) return writeWholeFile(fullPath, dataStr.data(), dataStr.size());
    std::string encoded = dataStr;
    // The text is encoded before the mark is inserted: the mark must stay readable, and the text
    // must start at the first table byte, as getDataFromFile expects.
    encode(encoded, 0);
    encoded.insert(0, kEncodedMark, sizeof(kEncodedMark));
    return writeWholeFile(fullPath, encoded.data(), encoded.size());
}

bool FileUtils::writeDataToFile(const Data& data, const std::string& fullPath) const {
    return writeWholeFile(fullPath, data.getBytes(), static_cast<size_t>(data.getSize()));
}

ValueMap FileUtils::getValueMapFromFile(const std::string& filename) const {
    Data data = getDataFromFile(filename);
    if (data.isNull()) return ValueMap();
    return getValueMapFromData(reinterpret_cast<const char*>(data.getBytes()), static_cast<int>(data.getSize()));
}

// An unusable plist gives an empty map and a log line, so the caller cannot tell it from an empty
// dictionary by the result. A size of zero or less is refused before it is cast to size_t.
ValueMap FileUtils::getValueMapFromData(const char* data, int size) const {
    Value root;
    std::string error;
    if (size <= 0 || !plist::parse(data, static_cast<size_t>(size), root, &error)) {
        cc::log("FileUtils: bad plist: %s", error.c_str());
        return ValueMap();
    }
    if (root.getType() != Value::Type::MAP) {
        cc::log("FileUtils: plist root is not a dict");
        return ValueMap();
    }
    // `root` is a local about to be destroyed, so its map is moved out instead of copied.
    return std::move(root.asValueMap());
}

ValueVector FileUtils::getValueVectorFromFile(const std::string& filename) const {
    Data data = getDataFromFile(filename);
    Value root;
    std::string error;
    if (data.isNull() ||
        !plist::parse(reinterpret_cast<const char*>(data.getBytes()), static_cast<size_t>(data.getSize()), root, &error)) {
        // A file that gave no data is not called a bad plist; getDataFromFile has already logged
        // what needed logging.
        if (!data.isNull()) cc::log("FileUtils: bad plist %s: %s", filename.c_str(), error.c_str());
        return ValueVector();
    }
    if (root.getType() != Value::Type::VECTOR) {
        cc::log("FileUtils: plist root of %s is not an array", filename.c_str());
        return ValueVector();
    }
    return std::move(root.asValueVector());
}

// Goes through writeStringToFile, so plists follow the same encoding setting as other text. The
// text is complete before the target is touched, so a value that cannot be written leaves the old
// file alone.
bool FileUtils::writePlist(const Value& root, const std::string& fullPath) const {
    std::string text, error;
    if (!plist::write(root, text, &error)) {
        cc::log("FileUtils: cannot write %s as a plist: %s", fullPath.c_str(), error.c_str());
        return false;
    }
    return writeStringToFile(text, fullPath);
}

bool FileUtils::writeValueMapToFile(const ValueMap& dict, const std::string& fullPath) const {
    return writePlist(Value(dict), fullPath);
}

bool FileUtils::writeValueVectorToFile(const ValueVector& array, const std::string& fullPath) const {
    return writePlist(Value(array), fullPath);
}

bool FileUtils::isReferencedPathInside(const std::string& referrer, const std::string& path) const {
    if (path.empty() || path.find('\0') != std::string::npos || path.find('\\') != std::string::npos) return false;
    // Keeps the slash: "a/b.json" gives "a/". A referrer without a folder gives an empty string,
    // and the current folder takes its place.
    const std::string slash = referrer.substr(0, referrer.rfind('/') == std::string::npos ? 0 : referrer.rfind('/') + 1);
    std::vector<std::string> folders{slash.empty() ? "." : slash};
    folders.insert(folders.end(), _searchPaths.begin(), _searchPaths.end());
    // getWritablePath also creates the folder, so this check can have that effect on the file
    // system.
    folders.push_back(getWritablePath());
    // Whether the target lies below one of the folders, both made absolute by `resolve`.
    auto insideBy = [&](auto resolve) {
        std::error_code ec;
        // A target that cannot be resolved counts as outside, while a folder that cannot be
        // resolved is merely skipped below.
        const fs::path target = resolve(path, ec);
        if (ec) return false;
        // Compares whole path components rather than text: "/app/resources/x" begins with the text
        // "/app/res" but is not below it, since "resources" differs from "res".
        auto below = [&target](const fs::path& folder) {
            if (folder.empty()) return false;
            auto t = target.begin();
            for (const fs::path& name : folder) {
                if (name.empty()) continue;  // the trailing separator of a folder
                if (t == target.end() || name != *t) return false;
                ++t;
            }
            // Something must be left over after the folder's own components, so the folder itself
            // does not count as inside.
            return t != target.end();
        };
        for (const std::string& folder : folders) {
            std::error_code folderError;
            const fs::path resolved = resolve(folder, folderError);
            if (!folderError && below(resolved)) return true;
        }
        return false;
    };
    // By the names' text ("." and ".." resolved as written), then by where the names lead:
    // a link inside the folders that points out of them does not make its target inside.
    auto byText = [](const std::string& p, std::error_code& ec) { return fs::absolute(fs::path(p), ec).lexically_normal(); };
    // weakly_canonical follows links in the part of the path that exists and resolves the rest as
    // text, so a file not yet there can be checked too. The path is made absolute first because a
    // relative one may otherwise stay relative.
    auto byLinks = [](const std::string& p, std::error_code& ec) {
        const fs::path absolute = fs::absolute(fs::path(p), ec);
        return ec ? fs::path() : fs::weakly_canonical(absolute, ec);
    };
    // Both views must agree. With "/app/res/" as the folder, "/app/res/../../etc/x" fails by its
    // text, and a link in it leading to "/etc" fails by its target. The folders are resolved the
    // same way, so a search folder that is itself a link still contains its files.
    return insideBy(byText) && insideBy(byLinks);
}

std::string FileUtils::resolveReferencedPath(const std::string& referrer, const std::string& name,
                                             ReferenceLookup lookup, std::string* refusal) const {
    // Cleared first so that the caller can tell the two empty results apart: with text in
    // `refusal` the name was refused, without it nothing was found.
    if (refusal) refusal->clear();
    if (name.empty() || name.find('\0') != std::string::npos) return std::string();
    // Bytes given directly have no folder of their own: the first search path stands in.
    const std::string from = !referrer.empty() ? referrer : _searchPaths.empty() ? "/" : _searchPaths.front() + ".";
    // Where the name leads when no file is there: a missing file is refused all the same when
    // its name alone leads out (nothing may be made to appear there later).
    std::string found, named = isAbsolutePath(name) ? name : std::string();
    if (lookup != ReferenceLookup::SearchPaths && named.empty()) {
        const size_t slash = referrer.rfind('/');
        // The name is put beside the document: "a.png" in "ui/menu.json" becomes "ui/a.png". A
        // relative result still goes through the search paths, so a relative referrer works as
        // well.
        named = (slash == std::string::npos ? std::string() : referrer.substr(0, slash + 1)) + name;
        const std::string beside = isAbsolutePath(named) ? named : fullPathForFilename(named);
        if (!beside.empty() && isRegularFile(beside)) found = beside;
    }
    // The search paths come second, after the document's own folder. BesideOnly skips them, except
    // for an absolute name, which was not tried above and which fullPathForFilename returns as it
    // is.
    if (found.empty() && (lookup != ReferenceLookup::BesideOnly || isAbsolutePath(name))) {
        found = fullPathForFilename(name);
        // The lookup may return a folder or an absolute path with nothing there; neither is a file
        // to read.
        if (!found.empty() && !isRegularFile(found)) found.clear();
    }
    // A found file is checked by its real path, otherwise the absolute place the name would have.
    // A relative name found nowhere has no such place, so the result is empty without a refusal.
    const std::string checked = !found.empty() ? found : isAbsolutePath(named) ? named : std::string();
    if (checked.empty() || isReferencedPathInside(from, checked)) return found;
    const char* why = "lies outside the resource folders";
    // A caller that passes `refusal` reports the matter itself; otherwise it is logged here, so
    // that it is not lost.
    if (refusal)
        *refusal = why;
    else
        log("%s: '%s' %s; it is not read", referrer.empty() ? "a document" : referrer.c_str(), name.c_str(), why);
    return std::string();
}

// The folder is created on each call, so it is there again even if it was removed in between. The
// path is returned even when creating it fails; a later write then reports its own failure.
std::string FileUtils::getWritablePath() const {
    std::string path;
    if (!_writablePath.empty()) {
        path = withSlash(_writablePath);
    } else {
        const char* xdg = std::getenv("XDG_DATA_HOME");
        const char* home = std::getenv("HOME");
        // Only absolute values are accepted, since a relative one would make the folder depend on
        // the current directory. The user id in the last choice keeps users apart in the shared
        // /tmp.
        if (xdg && *xdg == '/') path = withSlash(xdg) + "gamehost/";
        else if (home && *home == '/') path = withSlash(home) + ".local/share/gamehost/";
        else path = "/tmp/gamehost-" + std::to_string(::getuid()) + "/";
    }
    if (!createDirectory(path)) cc::log("FileUtils: cannot create the writable folder %s", path.c_str());
    return path;
}

bool FileUtils::createDirectory(const std::string& dirPath) const {
    if (dirPath.empty()) return false;
    std::error_code ec;
    fs::create_directories(dirPath, ec);
    // The result comes from looking at the path, not from `ec`: a folder that already existed
    // counts as success, a file of that name does not.
    return isDirectory(dirPath);
}

// Deletes the whole tree. The path is not looked up in the search paths, so a relative one is
// taken from the current directory, unlike in removeFile.
bool FileUtils::removeDirectory(const std::string& dirPath) const {
    if (!isDirectory(dirPath)) return false;
    std::error_code ec;
    fs::remove_all(dirPath, ec);
    return !ec;
}

bool FileUtils::removeFile(const std::string& filepath) const {
    std::string path = isAbsolutePath(filepath) ? filepath : fullPathForFilename(filepath);
    // std::remove would also delete an empty folder, which the check prevents. A link to a regular
    // file passes the check, and then the link is deleted, not its target.
    return isRegularFile(path) && std::remove(path.c_str()) == 0;
}

bool FileUtils::renameFile(const std::string& path, const std::string& oldname, const std::string& name) const {
    // Names in a folder stay in it: an empty name would be the folder itself.
    auto leaves = [](const std::string& n) {
        if (n.empty()) return true;
        // Goes through the components between slashes: "a/../b" is refused, while "..x" and "a..b"
        // pass because only a component that is exactly ".." counts. Names with subfolders such as
        // "a/b" are allowed.
        for (size_t start = 0; start <= n.size();) {
            size_t end = n.find('/', start);
            if (end == std::string::npos) end = n.size();
            if (n.compare(start, end - start, "..") == 0) return true;
            start = end + 1;
        }
        return false;
    };
    if (leaves(oldname) || leaves(name)) {
        cc::log("FileUtils: renameFile in %s: a name is empty or leaves the folder", path.c_str());
        return false;
    }
    std::string dir = withSlash(path);
    return renameFile(dir + oldname, dir + name);
}

bool FileUtils::renameFile(const std::string& oldfullpath, const std::string& newfullpath) const {
    if (oldfullpath.empty() || newfullpath.empty()) return false;
    // On POSIX an existing file at the new path is replaced without a warning. Moving to another
    // file system fails.
    return std::rename(oldfullpath.c_str(), newfullpath.c_str()) == 0;
}

// Results are appended, so `files` is not emptied first. Each folder comes directly before its
// contents, and the trailing slash that listFiles adds is what marks an entry to descend into.
void FileUtils::listFilesRecursively(const std::string& dirPath, std::vector<std::string>* files) const {
    if (!files) return;
    for (const auto& entry : listFiles(dirPath)) {
        files->push_back(entry);
        if (!entry.empty() && entry.back() == '/') listFilesRecursively(entry, files);
    }
}

void FileUtils::isFileExist(const std::string& filename, std::function<void(bool)> callback) const {
    // The work is done on the calling thread while the argument is evaluated; only the callback is
    // handed to the main thread. The other overloads with a callback work the same way.
    postResult(std::move(callback), isFileExist(filename));
}

void FileUtils::isDirectoryExist(const std::string& dirPath, std::function<void(bool)> callback) const {
    postResult(std::move(callback), isDirectoryExist(dirPath));
}

void FileUtils::getFileSize(const std::string& filepath, std::function<void(long)> callback) const {
    postResult(std::move(callback), getFileSize(filepath));
}

void FileUtils::writeStringToFile(const std::string& dataStr, const std::string& fullPath,
                                  std::function<void(bool)> callback) const {
    postResult(std::move(callback), writeStringToFile(dataStr, fullPath));
}

void FileUtils::writeValueMapToFile(const ValueMap& dict, const std::string& fullPath,
                                    std::function<void(bool)> callback) const {
    postResult(std::move(callback), writeValueMapToFile(dict, fullPath));
}

void FileUtils::writeValueVectorToFile(const ValueVector& array, const std::string& fullPath,
                                       std::function<void(bool)> callback) const {
    postResult(std::move(callback), writeValueVectorToFile(array, fullPath));
}

void FileUtils::createDirectory(const std::string& dirPath, std::function<void(bool)> callback) const {
    postResult(std::move(callback), createDirectory(dirPath));
}

void FileUtils::removeDirectory(const std::string& dirPath, std::function<void(bool)> callback) const {
    postResult(std::move(callback), removeDirectory(dirPath));
}

void FileUtils::removeFile(const std::string& filepath, std::function<void(bool)> callback) const {
    postResult(std::move(callback), removeFile(filepath));
}

void FileUtils::renameFile(const std::string& path, const std::string& oldname, const std::string& name,
                           std::function<void(bool)> callback) const {
    postResult(std::move(callback), renameFile(path, oldname, name));
}

void FileUtils::renameFile(const std::string& oldfullpath, const std::string& newfullpath,
                           std::function<void(bool)> callback) const {
    postResult(std::move(callback), renameFile(oldfullpath, newfullpath));
}

void FileUtils::listFilesAsync(const std::string& dirPath,
                               std::function<void(std::vector<std::string>)> callback) const {
    postResult(std::move(callback), listFiles(dirPath));
}

void FileUtils::listFilesRecursivelyAsync(const std::string& dirPath,
                                          std::function<void(std::vector<std::string>)> callback) const {
    // The recursive listing fills a vector through a pointer, so it is collected here and then
    // moved into the result instead of being copied.
    std::vector<std::string> files;
    listFilesRecursively(dirPath, &files);
    postResult(std::move(callback), std::move(files));
}

// A relative folder is taken from the first search path that has it; folders of the same name in
// later paths are not merged in, and the resolution order is not used. Entries carry the full
// folder prefix, so they can be passed back in directly.
std::vector<std::string> FileUtils::listFiles(const std::string& dirPath) const {
    std::vector<std::string> out;
    std::string dir = dirPath;
    if (!isAbsolutePath(dir)) {
        dir.clear();
        for (const auto& sp : _searchPaths) {
            if (isDirectory(sp + dirPath)) {
                dir = sp + dirPath;
                break;
            }
        }
    }
    if (dir.empty() || !isDirectory(dir)) return out;
    dir = withSlash(dir);
    // The error code keeps an unreadable folder from throwing when it is opened; the list is then
    // empty.
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dir, ec)) {
        std::string p = dir + entry.path().filename().string();
        // An entry whose kind cannot be determined, such as a dangling link, is listed without a
        // slash like a file.
        std::error_code typeEc;
        out.push_back(entry.is_directory(typeEc) ? withSlash(p) : p);
    }
    // The file system returns entries in no particular order, so sorting makes the result
    // repeatable.
    std::sort(out.begin(), out.end());
    return out;
}

// The result is a copy made under the lock, so it stays valid when another thread replaces the
// mapping. Names without an entry come back unchanged.
std::string FileUtils::encodeFileName(const std::string& fileName) {
    std::lock_guard<std::mutex> lock(fileNameEncodingMutex());
    const auto& m = fileNameEncoding();
    auto it = m.find(fileName);
    return it == m.end() ? fileName : it->second;
}

void FileUtils::setFileNameEncoding(const std::unordered_map<std::string, std::string>& mapping) {
    std::lock_guard<std::mutex> lock(fileNameEncodingMutex());
    fileNameEncoding() = mapping;
}

// Folder components go through this instance's folder mapping, the last
// component through the shared file-name mapping.
std::string FileUtils::encodePath(const std::string& path) const {
    std::string out;
    size_t start = 0;
    // The comparison includes the end, so a path ending in a slash, such as "ui/", finishes with
    // an empty last component, and an empty path passes through once.
    while (start <= path.size()) {
        size_t slash = path.find('/', start);
        if (slash == std::string::npos) {
            out += encodeFileName(path.substr(start));
            break;
        }
        std::string part = path.substr(start, slash - start);
        auto it = _pathEncoding.find(part);
        // Only the folder's name is replaced. The slash is added separately, so entries are keyed
        // by single components such as "ui", not by longer paths.
        out += (it == _pathEncoding.end() ? part : it->second);
        out += '/';
        start = slash + 1;
    }
    return out;
}

} // namespace cc
