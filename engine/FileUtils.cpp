// File utilities on a POSIX file system: resolution through search paths, whole-file I/O, plists.
#include "engine/FileUtils.h"
#include "engine/Log.h"
#include "engine/Plist.h"
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace cc {

namespace {

// The table's bytes are fixed for every build: a mixing function of the index,
// evaluated at compile time so the table is ready before any static initialiser runs.
constexpr unsigned char tableByte(uint64_t i) {
    // The products wrap modulo 2^64, which unsigned arithmetic defines, so the compile-time
    // evaluation accepts them. The shifts bring high bits down because the return keeps only the
    // lowest eight.
    uint64_t x = i * 0x9E3779B97F4A7C15ull + 0x5DEECE66Dull;
    x ^= x >> 30;
    x *= 0xBF58476D1CE4E5B9ull;
    x ^= x >> 27;
    x *= 0x94D049BB133111EBull;
    x ^= x >> 31;
    return static_cast<unsigned char>(x & 0xFF);
}

FileUtils* s_instance = nullptr;

// Function-local statics are built on first use, so the mapping and its mutex also work when
// called from another file's static initialiser.
std::mutex& fileNameEncodingMutex() { static std::mutex m; return m; }
std::unordered_map<std::string, std::string>& fileNameEncoding() {
    static std::unordered_map<std::string, std::string> m;
    return m;
}

bool statPath(const std::string& path, struct stat& st) { return !path.empty() && ::stat(path.c_str(), &st) == 0; }

bool isRegularFile(const std::string& path) {
    struct stat st;
    return statPath(path, st) && S_ISREG(st.st_mode);
}

bool isDirectory(const std::string& path) {
    struct stat st;
    return statPath(path, st) && S_ISDIR(st.st_mode);
}

// Leaves an empty string empty, so the default resolution folder "" adds nothing to a path; "hd"
// becomes "hd/" and "hd/" stays.
std::string withSlash(std::string path) {
    if (!path.empty() && path.back() != '/') path += '/';
    return path;
}

// Touches out only on full success; on the failure paths the caller's Data keeps its earlier
// contents.
bool readWholeFile(const std::string& path, Data& out) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    struct stat st;
    // Checks the open handle rather than the path, so the type and size belong to the very file
    // being read even if the path is replaced meanwhile. A folder can be opened for reading on
    // some systems, hence the type test.
    if (::fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) {
        std::fclose(f);
        return false;
    }
    size_t size = static_cast<size_t>(st.st_size);
    // malloc(0) may return null, which would look like a failed allocation, so an empty file gets
    // a one-byte buffer and size 0.
    unsigned char* buf = static_cast<unsigned char*>(std::malloc(size ? size : 1));
    if (!buf) {
        std::fclose(f);
        return false;
    }
    size_t got = size ? std::fread(buf, 1, size, f) : 0;
    // A file that shrank after fstat gives a short read and fails as a whole, so no partial
    // contents reach the caller.
    bool ok = got == size && !std::ferror(f);
    std::fclose(f);
    if (!ok) {
        std::free(buf);
        return false;
    }
    out.fastSet(buf, static_cast<ssize_t>(size));
    return true;
}

// Writes into a sibling temporary file and renames it over the target, so a
// failed write never leaves a half-written file in place of the old one.
bool writeWholeFile(const std::string& fullPath, const void* bytes, size_t size) {
    if (fullPath.empty()) return false;
    static std::atomic<unsigned> s_serial{0};
    // The process id separates processes and the atomic counter separates threads writing the same
    // target. With pid 42 and counter 0, "/d/a.txt" is written as "/d/a.txt.tmp42-0"; staying in
    // the same folder lets rename replace the target in one step.
    std::string tmp = fullPath + ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(s_serial++);
    FILE* f = std::fopen(tmp.c_str(), "wb");
    if (!f) {
        cc::log("FileUtils: cannot write %s", fullPath.c_str());
        return false;
    }
    // With size 0 the write is skipped, so bytes may be null for empty data.
    bool ok = size == 0 || std::fwrite(bytes, 1, size, f) == size;
    // The call stands left of "&& ok" so that flush and close run even after a failed write.
    // Buffered bytes may only fail here, for instance on a full disk, and must be known before the
    // rename.
    ok = std::fflush(f) == 0 && ok;
    ok = std::fclose(f) == 0 && ok;
    if (ok && std::rename(tmp.c_str(), fullPath.c_str()) == 0) return true;
    std::remove(tmp.c_str());
    cc::log("FileUtils: cannot write %s", fullPath.c_str());
    return false;
}

} // namespace

// Each macro expands the one above it four times at rising offsets, so CC_TB256(256) yields
// tableByte(256) to tableByte(511). The argument is not parenthesised; pass only plain numbers or
// sums.
#define CC_TB4(i) tableByte(i), tableByte(i + 1), tableByte(i + 2), tableByte(i + 3)
#define CC_TB16(i) CC_TB4(i), CC_TB4(i + 4), CC_TB4(i + 8), CC_TB4(i + 12)
#define CC_TB64(i) CC_TB16(i), CC_TB16(i + 16), CC_TB16(i + 32), CC_TB16(i + 48)
#define CC_TB256(i) CC_TB64(i), CC_TB64(i + 64), CC_TB64(i + 128), CC_TB64(i + 192)
unsigned char FileUtils::a[FileUtils::kTableSize] = {CC_TB256(0), CC_TB256(256), CC_TB256(512), CC_TB256(768)};
// A larger kTableSize would still compile without this check and leave the tail of the table zero.
static_assert(FileUtils::kTableSize == 1024, "the table initialiser above fills 1024 bytes");
#undef CC_TB256
#undef CC_TB64
#undef CC_TB16
#undef CC_TB4

FileUtils* FileUtils::getInstance() {
    if (!s_instance) s_instance = new FileUtils();
    return s_instance;
}

// Pointers from getInstance dangle after this. The next getInstance starts with default search
// paths, but the file-name mapping survives because it is not a member.
void FileUtils::destroyInstance() {
    delete s_instance;
    s_instance = nullptr;
}

FileUtils::FileUtils() {
    std::error_code ec;
    fs::path cwd = fs::current_path(ec);
    _defaultResRootPath = ec ? std::string("./") : withSlash(cwd.string());
    _searchPaths.push_back(_defaultResRootPath);
}

FileUtils::~FileUtils() = default;

// With root "/app/", "" gives "/app/", "res" gives "/app/res/" and "/data" gives "/data/". The
// work is purely textual: "res" and "./res" count as different folders when duplicates are looked
// for.
std::string FileUtils::normalizeDir(const std::string& path) const {
    if (path.empty()) return _defaultResRootPath;
    if (isAbsolutePath(path)) return withSlash(path);
    return withSlash(_defaultResRootPath + path);
}

void FileUtils::addSearchPath(const std::string& path, bool front) {
    std::string dir = normalizeDir(path);
    // A path added again moves to its new place instead of appearing twice.
    for (auto it = _searchPaths.begin(); it != _searchPaths.end(); ++it) {
        if (*it == dir) {
            _searchPaths.erase(it);
            // The erase invalidates the iterator, so the loop has to stop here.
            break;
        }
    }
    if (front) _searchPaths.insert(_searchPaths.begin(), dir);
    else _searchPaths.push_back(dir);
    // A new order can change which folder wins for a name, so remembered hits must go.
    purgeCachedEntries();
}

void FileUtils::setSearchPaths(const std::vector<std::string>& searchPaths) {
    _searchPaths.clear();
    bool hasRoot = false;
    for (const auto& p : searchPaths) {
        std::string dir = normalizeDir(p);
        bool seen = false;
        for (const auto& existing : _searchPaths) seen = seen || existing == dir;
        // The first occurrence decides a folder's rank; later repeats are dropped.
        if (seen) continue;
        hasRoot = hasRoot || dir == _defaultResRootPath;
        _searchPaths.push_back(dir);
    }
    // The resource root stays searchable last, so project-relative names still resolve.
    if (!hasRoot) _searchPaths.push_back(_defaultResRootPath);
    purgeCachedEntries();
}

void FileUtils::setDefaultResourceRootPath(const std::string& path) {
    std::string root = path.empty() ? std::string("./") : path;
    if (!isAbsolutePath(root)) {
        std::error_code ec;
        fs::path cwd = fs::current_path(ec);
        // With current directory "/app", "assets" becomes "/app/assets/". If the current directory
        // cannot be read, the root stays relative.
        if (!ec) root = withSlash(cwd.string()) + root;
    }
    root = withSlash(root);
    // The old root's entry follows the root; other paths keep what they resolved to.
    for (auto& p : _searchPaths)
        if (p == _defaultResRootPath) p = root;
    _defaultResRootPath = root;
    purgeCachedEntries();
}

// Tries every resolution folder of one search path before moving to the next. With paths "/a/",
// "/b/" and resolutions "hd", "", the name "x.png" is probed as /a/hd/x.png, /a/x.png,
// /b/hd/x.png, /b/x.png. An absolute name is returned without checking that it exists.
std::string FileUtils::fullPathForFilename(const std::string& filename) const {
    if (filename.empty()) return std::string();
    if (isAbsolutePath(filename)) return filename;
    {
        // This lock must end with its block: a hit below locks the same non-recursive mutex again.
        std::lock_guard<std::mutex> lock(_cacheMutex);
        auto it = _fullPathCache.find(filename);
        if (it != _fullPathCache.end()) {
            struct stat st;
            // The file may have been deleted since it was cached, so a hit is confirmed on disk; a
            // stale entry is dropped and the search runs again.
            if (statPath(it->second, st)) return it->second;
            _fullPathCache.erase(it);
        }
    }
    const std::string encoded = encodePath(filename);
    const std::string* names[] = {&filename, &encoded};
    for (const auto& dir : _searchPaths) {
        for (const auto& res : _resolutionsOrder) {
            std::string base = dir + withSlash(res);
            for (const std::string* name : names) {
                std::string candidate = base + *name;
                struct stat st;
                if (statPath(candidate, st)) {
                    std::lock_guard<std::mutex> lock(_cacheMutex);
                    _fullPathCache[filename] = candidate;
                    return candidate;
                }
                // Without a mapping both names are equal, and a second probe would only repeat the
                // first.
                if (encoded == filename) break;
            }
        }
    }
    return std::string();
}

std::string FileUtils::fullPathFromRelativeFile(const std::string& filename, const std::string& relativeFile) const {
    if (isAbsolutePath(filename)) return filename;
    // Without a slash rfind returns npos, and npos + 1 wraps to 0, so the folder part is empty.
    // "a.png" beside "ui/main.plist" gives "ui/a.png"; the result is not looked up.
    return relativeFile.substr(0, relativeFile.rfind('/') + 1) + filename;
}

bool FileUtils::isFileExist(const std::string& filename) const {
    if (isAbsolutePath(filename)) return isRegularFile(filename);
    return isRegularFile(fullPathForFilename(filename));
}

// Probes the folders itself instead of calling fullPathForFilename, so a plain file of the same
// name in an earlier path does not end the search. Encoded names are not tried.
bool FileUtils::isDirectoryExist(const std::string& dirPath) const {
    if (dirPath.empty()) return false;
    if (isAbsolutePath(dirPath)) return isDirectory(dirPath);
    for (const auto& dir : _searchPaths)
        for (const auto& res : _resolutionsOrder)
            if (isDirectory(dir + withSlash(res) + dirPath)) return true;
    return false;
}

bool FileUtils::isAbsolutePath(const std::string& path) const { return !path.empty() && path[0] == '/'; }

long FileUtils::getFileSize(const std::string& filepath) const {
    struct stat st;
    // Returns -1 for a missing path or a folder, which keeps them apart from an empty file's 0.
    if (!statPath(fullPathForFilename(filepath), st) || !S_ISREG(st.st_mode)) return -1;
    return static_cast<long>(st.st_size);
}

Data FileUtils::getDataFromFile(const std::string& filename, bool /*forScript*/) const {
    Data data;
    std::string path = fullPathForFilename(filename);
    if (path.empty() || !readWholeFile(path, data)) data.clear();
    return data;
}

std::string FileUtils::getStringFromFile(const std::string& filename, bool forScript) const {
    Data data = getDataFromFile(filename, forScript);
    if (data.isNull()) return std::string();
    // The explicit length keeps zero bytes inside the file; a plain C string would stop at the
    // first.
    return std::string(reinterpret_cast<const char*>(data.getBytes()), static_cast<size_t>(data.getSize()));
}

bool FileUtils::writeStringToFile(const std::string& dataStr, const std::string& fullPath) const {
    return writeWholeFile(fullPath, dataStr.data(), dataStr.size());
}

bool FileUtils::writeDataToFile(const Data& data, const std::string& fullPath) const {
    return writeWholeFile(fullPath, data.getBytes(), static_cast<size_t>(data.getSize()));
}

ValueMap FileUtils::getValueMapFromFile(const std::string& filename) const {
    Data data = getDataFromFile(filename);
    if (data.isNull()) return ValueMap();
    return getValueMapFromData(reinterpret_cast<const char*>(data.getBytes()), static_cast<int>(data.getSize()));
}

ValueMap FileUtils::getValueMapFromData(const char* data, int size) const {
    Value root;
    std::string error;
    // The size test comes first, so a negative size never reaches the cast and turns into a huge
    // length.
    if (size <= 0 || !plist::parse(data, static_cast<size_t>(size), root, &error)) {
        cc::log("FileUtils: bad plist: %s", error.c_str());
        return ValueMap();
    }
    if (root.getType() != Value::Type::MAP) {
        cc::log("FileUtils: plist root is not a dict");
        return ValueMap();
    }
    return std::move(root.asValueMap());
}

ValueVector FileUtils::getValueVectorFromFile(const std::string& filename) const {
    Data data = getDataFromFile(filename);
    Value root;
    std::string error;
    if (data.isNull() ||
        !plist::parse(reinterpret_cast<const char*>(data.getBytes()), static_cast<size_t>(data.getSize()), root, &error)) {
        // A file that could not be read gives an empty vector without this message; only a parse
        // error is logged here.
        if (!data.isNull()) cc::log("FileUtils: bad plist %s: %s", filename.c_str(), error.c_str());
        return ValueVector();
    }
    if (root.getType() != Value::Type::VECTOR) {
        cc::log("FileUtils: plist root of %s is not an array", filename.c_str());
        return ValueVector();
    }
    return std::move(root.asValueVector());
}

bool FileUtils::writeValueMapToFile(const ValueMap& dict, const std::string& fullPath) const {
    return writeStringToFile(plist::write(Value(dict)), fullPath);
}

bool FileUtils::writeValueVectorToFile(const ValueVector& array, const std::string& fullPath) const {
    return writeStringToFile(plist::write(Value(array)), fullPath);
}

std::string FileUtils::getWritablePath() const {
    std::string path;
    if (!_writablePath.empty()) {
        path = withSlash(_writablePath);
    } else {
        // Values that do not start with "/" are ignored. HOME "/home/u" gives
        // "/home/u/.local/share/gamehost/"; with neither variable usable, the user id keeps the
        // /tmp folder names of different users apart.
        const char* xdg = std::getenv("XDG_DATA_HOME");
        const char* home = std::getenv("HOME");
        if (xdg && *xdg == '/') path = withSlash(xdg) + "gamehost/";
        else if (home && *home == '/') path = withSlash(home) + ".local/share/gamehost/";
        else path = "/tmp/gamehost-" + std::to_string(::getuid()) + "/";
    }
    // The path is returned even if creation fails, so callers learn of it only when their write
    // fails.
    if (!createDirectory(path)) cc::log("FileUtils: cannot create the writable folder %s", path.c_str());
    return path;
}

bool FileUtils::createDirectory(const std::string& dirPath) const {
    if (dirPath.empty()) return false;
    std::error_code ec;
    fs::create_directories(dirPath, ec);
    // Judged by the state on disk, because create_directories also returns false for a folder that
    // already exists.
    return isDirectory(dirPath);
}

// A relative path is taken from the process's current directory, not the search paths, unlike in
// removeFile.
bool FileUtils::removeDirectory(const std::string& dirPath) const {
    if (!isDirectory(dirPath)) return false;
    std::error_code ec;
    fs::remove_all(dirPath, ec);
    return !ec;
}

bool FileUtils::removeFile(const std::string& filepath) const {
    std::string path = isAbsolutePath(filepath) ? filepath : fullPathForFilename(filepath);
    // std::remove would also delete an empty folder, so the type is checked first.
    return isRegularFile(path) && std::remove(path.c_str()) == 0;
}

bool FileUtils::renameFile(const std::string& path, const std::string& oldname, const std::string& name) const {
    std::string dir = withSlash(path);
    // Works directly below path without a search, and on POSIX replaces an existing file called
    // name.
    return std::rename((dir + oldname).c_str(), (dir + name).c_str()) == 0;
}

std::vector<std::string> FileUtils::listFiles(const std::string& dirPath) const {
    std::vector<std::string> out;
    std::string dir = dirPath;
    if (!isAbsolutePath(dir)) {
        dir.clear();
        // Only the first search path holding the folder is listed; contents are not merged across
        // paths, and resolution folders are not tried.
        for (const auto& sp : _searchPaths) {
            if (isDirectory(sp + dirPath)) {
                dir = sp + dirPath;
                break;
            }
        }
    }
    if (dir.empty() || !isDirectory(dir)) return out;
    dir = withSlash(dir);
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dir, ec)) {
        std::string p = dir + entry.path().filename().string();
        std::error_code typeEc;
        // Folders end with "/" so callers can tell them from files: "/a/x/" is a folder, "/a/y" is
        // not.
        out.push_back(entry.is_directory(typeEc) ? withSlash(p) : p);
    }
    // Directory iteration has no fixed order; sorting makes the result repeatable.
    std::sort(out.begin(), out.end());
    return out;
}

std::string FileUtils::encodeFileName(const std::string& fileName) {
    std::lock_guard<std::mutex> lock(fileNameEncodingMutex());
    const auto& m = fileNameEncoding();
    auto it = m.find(fileName);
    // The result is copied while the lock is held, since setFileNameEncoding replaces the whole
    // map.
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
    // With "ui" mapped to "u1" and "a.png" to "f7", "ui/a.png" becomes "u1/f7". The test uses <=
    // so that a path ending in "/" still passes its empty last component through the file-name
    // mapping.
    while (start <= path.size()) {
        size_t slash = path.find('/', start);
        if (slash == std::string::npos) {
            out += encodeFileName(path.substr(start));
            break;
        }
        std::string part = path.substr(start, slash - start);
        auto it = _pathEncoding.find(part);
        out += (it == _pathEncoding.end() ? part : it->second);
        out += '/';
        start = slash + 1;
    }
    return out;
}

} // namespace cc
