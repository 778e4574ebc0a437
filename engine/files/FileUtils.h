// File utilities: search paths, full-path resolution, reading and writing files,
// the writable folder, plist value maps, and the shared scramble table.
#pragma once
#include "engine/base/Data.h"
#include "engine/base/Value.h"
#include <functional>
#include <mutex>
#include <sys/stat.h>
#include <string>
#include <unordered_map>
#include <vector>

namespace cc {

// The one rule for reading a file that a game or another file names: only a regular file is
// read (a FIFO, a device or a folder is refused at once, never waited on), and only when it
// has at most `maxBytes`, known before anything is read. Every loader reads its files through
// these (getDataFromFile and the calls built on it do), with kMaxFileReadBytes or a smaller
// limit of its own. `fullPath` is taken as it is (no search paths, no shared state: any thread
// may call them). False, with `why` saying so (words to put after the file's name), when the
// file cannot be opened, is not a regular file, is too large or cannot be read to its end;
// `out` is empty then.
bool readRegularFile(const std::string& fullPath, size_t maxBytes, std::vector<unsigned char>& out,
                     std::string* why = nullptr);
bool readRegularFile(const std::string& fullPath, size_t maxBytes, std::string& out, std::string* why = nullptr);
bool readRegularFile(const std::string& fullPath, size_t maxBytes, Data& out, std::string* why = nullptr);

// The first half of the rule, for a reader that reads a file as it goes (an archive): the
// descriptor (close-on-exec, blocking) of the file opened without waiting, when it is a
// regular file, with its status in `info`; -1, with `why` saying so, otherwise.
int openRegularFile(const std::string& fullPath, struct stat* info = nullptr, std::string* why = nullptr);

// The most bytes of one file read whole by the rule above, unless its loader keeps a smaller
// limit (docs/limits.md): 256 MiB, as for images.
constexpr size_t kMaxFileReadBytes = size_t(256) << 20;

class FileUtils {
public:
    static FileUtils* getInstance();
    // Puts the instance back to its first settings; the object itself stays, so a
    // pointer that a script still holds never dangles.
    static void destroyInstance();
    virtual ~FileUtils();

    // Shared byte table read by the script descrambler; adjusted in place at run time.
    static constexpr int kTableSize = 1024;
    static unsigned char a[kTableSize];

    // Search paths: a relative path is taken below the default resource root
    // (at first the current directory). Each stored path ends with "/"; adding a
    // path again moves it. The resource root starts as the only search path and
    // setSearchPaths keeps it searchable last.
    void addSearchPath(const std::string& path, bool front = false);
    void setSearchPaths(const std::vector<std::string>& searchPaths);
    const std::vector<std::string>& getSearchPaths() const { return _searchPaths; }
    void setDefaultResourceRootPath(const std::string& path);
    const std::string& getDefaultResourceRootPath() const { return _defaultResRootPath; }
    void setSearchResolutionsOrder(const std::vector<std::string>& order);
    void addSearchResolutionsOrder(const std::string& order, bool front = false);
    const std::vector<std::string>& getSearchResolutionsOrder() const { return _resolutionsOrder; }
    // The search paths as the callers gave them, before they were made absolute.
    const std::vector<std::string>& getOriginalSearchPaths() const { return _originalSearchPaths; }

    // File-name lookup: a name found in the dictionary is resolved under its new name.
    void setFilenameLookupDictionary(const ValueMap& dictionary);
    // Reads the dictionary from the "filenames" map of a plist.
    void loadFilenameLookupDictionaryFromFile(const std::string& filename);
    std::string getNewFilename(const std::string& filename) const;

    // The first search path (in order) below which the file or folder exists
    // (each search path tried with every resolution-order folder, then with the
    // name's encoded form); an absolute path is returned as it is; "" when
    // nothing is found. Hits are cached until the search paths change.
    std::string fullPathForFilename(const std::string& filename) const;
    std::string fullPathFromRelativeFile(const std::string& filename, const std::string& relativeFile) const;
    void purgeCachedEntries() {
        std::lock_guard<std::mutex> lock(_cacheMutex);
        _fullPathCache.clear();
    }

    // Where a file name read from the file `referrer` (a font page, an atlas page, a texture, a
    // material, a tileset, a buffer) leads. `Beside`: the file of that name beside `referrer`,
    // else the one the search paths find; `BesideOnly`: only beside it; `SearchPaths`: only
    // through the search paths (an absolute name is taken as it is in every way). The full path
    // when the file is there and lies in the game folders: the folder of `referrer`, below a
    // search path or below the writable folder, both once "." and ".." are resolved by their
    // text and once symbolic links are followed (a link inside the folders that points out of
    // them leads elsewhere). "" when nothing of that name is found (nothing logged: the caller
    // says it is missing) or when it lies elsewhere: then one line "<referrer>: '<name>' lies
    // outside the resource folders; it is not read" is logged, or the words after the name
    // are put in `*refusal` for the caller to report. An empty `referrer` (bytes given directly)
    // has no folder of its own: only the search paths and the writable folder count.
    // Every loader that reads a file name from a file goes through this one door.
    enum class ReferenceLookup { Beside, BesideOnly, SearchPaths };
    std::string resolveReferencedPath(const std::string& referrer, const std::string& name,
                                      ReferenceLookup lookup = ReferenceLookup::Beside,
                                      std::string* refusal = nullptr) const;

    bool isFileExist(const std::string& filename) const;
    bool isDirectoryExist(const std::string& dirPath) const;
    bool isAbsolutePath(const std::string& path) const;
    long getFileSize(const std::string& filepath) const;
    // The extension from the last '.' of the last path component, lower-cased, with its dot.
    std::string getFileExtension(const std::string& filePath) const;
    // The name to hand the C library's file functions (UTF-8 paths need no change here).
    std::string getSuitableFOpen(const std::string& filenameUtf8) const { return filenameUtf8; }

    // Reads the whole file found through the search paths, by the rule of readRegularFile with
    // kMaxFileReadBytes: null for a missing file (nothing logged), and with one log line ("... is not read: it is
    // not a regular file") for one that is refused. `decodeResource` (the script loader and the
    // cipher rows pass true) also decodes a file that writeStringToFile encoded (it starts with
    // kEncodedMark); other files are returned as they are.
    Data getDataFromFile(const std::string& filename, bool decodeResource = false) const;
    std::string getStringFromFile(const std::string& filename, bool decodeResource = false) const;
    // Writes go to a temporary sibling that is renamed over the target: false
    // when the folder is missing, the path is a link to nothing, or the write
    // fails, and the old file then stays. With setEncodeWriteStringEnabled(true)
    // strings are written encoded (kEncodedMark, then the bytes through encode).
    bool writeStringToFile(const std::string& dataStr, const std::string& fullPath) const;
    bool writeDataToFile(const Data& data, const std::string& fullPath) const;
    void setEncodeWriteStringEnabled(bool enabled) { _encodeWrittenStrings = enabled; }
    bool isEncodeWriteStringEnabled() const { return _encodeWrittenStrings; }

    // The callback forms do the work, then run the callback on the main thread
    // (through the scheduler) with the result; an empty callback is allowed.
    void isFileExist(const std::string& filename, std::function<void(bool)> callback) const;
    void isDirectoryExist(const std::string& dirPath, std::function<void(bool)> callback) const;
    void getFileSize(const std::string& filepath, std::function<void(long)> callback) const;
    void writeStringToFile(const std::string& dataStr, const std::string& fullPath, std::function<void(bool)> callback) const;
    void writeValueMapToFile(const ValueMap& dict, const std::string& fullPath, std::function<void(bool)> callback) const;
    void writeValueVectorToFile(const ValueVector& array, const std::string& fullPath, std::function<void(bool)> callback) const;
    void createDirectory(const std::string& dirPath, std::function<void(bool)> callback) const;
    void removeDirectory(const std::string& dirPath, std::function<void(bool)> callback) const;
    void removeFile(const std::string& filepath, std::function<void(bool)> callback) const;
    void renameFile(const std::string& path, const std::string& oldname, const std::string& name,
                    std::function<void(bool)> callback) const;
    void renameFile(const std::string& oldfullpath, const std::string& newfullpath, std::function<void(bool)> callback) const;
    void listFilesAsync(const std::string& dirPath, std::function<void(std::vector<std::string>)> callback) const;
    void listFilesRecursivelyAsync(const std::string& dirPath, std::function<void(std::vector<std::string>)> callback) const;

    // The resource cipher: XORs `length` bytes of the buffer with the shared table
    // from position `key` on (wrapping); with `fromHex` the buffer first holds the
    // bytes as hexadecimal text, which is turned into bytes (the buffer shrinks).
    // False (buffer unchanged) when the hex text is malformed or length exceeds the buffer.
    static bool decode(ResizableBuffer* buffer, unsigned length, int key, bool fromHex);
    static void encode(std::string& bytes, int key);
    static const char kEncodedMark[8];

    ValueMap getValueMapFromFile(const std::string& filename) const;
    ValueMap getValueMapFromData(const char* data, int size) const;
    ValueVector getValueVectorFromFile(const std::string& filename) const;
    bool writeValueMapToFile(const ValueMap& dict, const std::string& fullPath) const;
    bool writeValueVectorToFile(const ValueVector& array, const std::string& fullPath) const;
    bool writeToFile(const ValueMap& dict, const std::string& fullPath) const { return writeValueMapToFile(dict, fullPath); }

    // The writable folder ends with "/" and is created on demand. Default:
    // $XDG_DATA_HOME/gamehost/, else ~/.local/share/gamehost/.
    std::string getWritablePath() const;
    void setWritablePath(const std::string& writablePath) { _writablePath = writablePath; }

    bool createDirectory(const std::string& dirPath) const;
    bool removeDirectory(const std::string& dirPath) const;
    bool removeFile(const std::string& filepath) const;
    bool renameFile(const std::string& path, const std::string& oldname, const std::string& name) const;
    bool renameFile(const std::string& oldfullpath, const std::string& newfullpath) const;
    // Full paths of the folder's entries (folders end with "/"), sorted.
    std::vector<std::string> listFiles(const std::string& dirPath) const;
    // Every file and folder below the folder, depth first; nothing without a vector.
    void listFilesRecursively(const std::string& dirPath, std::vector<std::string>* files) const;

    // Whether a file that cannot be read is announced to the user. Headless,
    // nothing is shown either way; the flag is kept for scripts (on by default).
    void setPopupNotify(bool notify) { _popupNotify = notify; }
    bool isPopupNotify() const { return _popupNotify; }

    // Encoded resource names: identity unless a mapping was set.
    static std::string encodeFileName(const std::string& fileName);
    std::string encodePath(const std::string& path) const;
    static void setFileNameEncoding(const std::unordered_map<std::string, std::string>& mapping);
    void setPathEncoding(const std::unordered_map<std::string, std::string>& mapping) { _pathEncoding = mapping; }
    // Adds a folder mapping unless the folder already has one.
    void addPathEncoding(const std::string& folder, const std::string& encoded) { _pathEncoding.emplace(folder, encoded); }
    const std::unordered_map<std::string, std::string>& getPathEncoding() const { return _pathEncoding; }

private:
    // Whether `path` lies in the game folders as seen from `referrer` (see resolveReferencedPath).
    bool isReferencedPathInside(const std::string& referrer, const std::string& path) const;
    FileUtils();
    void resetSettings();
    std::string normalizeDir(const std::string& path) const;
    bool writePlist(const Value& root, const std::string& fullPath) const;

    std::vector<std::string> _searchPaths;
    std::vector<std::string> _originalSearchPaths;
    std::vector<std::string> _resolutionsOrder{""};
    ValueMap _filenameLookup;
    bool _popupNotify = true;
    bool _encodeWrittenStrings = false;
    std::string _defaultResRootPath;
    std::string _writablePath;
    std::unordered_map<std::string, std::string> _pathEncoding;
    mutable std::unordered_map<std::string, std::string> _fullPathCache;
    mutable std::mutex _cacheMutex;
};

} // namespace cc
