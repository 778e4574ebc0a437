// File utilities: search paths, full-path resolution, reading and writing files,
// the writable folder, plist value maps, and the shared scramble table.
#pragma once
#include "engine/Data.h"
#include "engine/Value.h"
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace cc {

class FileUtils {
public:
    static FileUtils* getInstance();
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
    void setSearchResolutionsOrder(const std::vector<std::string>& order) { _resolutionsOrder = order; }
    const std::vector<std::string>& getSearchResolutionsOrder() const { return _resolutionsOrder; }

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

    bool isFileExist(const std::string& filename) const;
    bool isDirectoryExist(const std::string& dirPath) const;
    bool isAbsolutePath(const std::string& path) const;
    long getFileSize(const std::string& filepath) const;

    // Reads the whole file found through the search paths. `forScript` marks a
    // read made by the script loader; in this build it changes nothing about
    // the bytes returned (no resource decoding is applied to any file).
    Data getDataFromFile(const std::string& filename, bool forScript = false) const;
    std::string getStringFromFile(const std::string& filename, bool forScript = false) const;
    // Writes go to a temporary sibling that is renamed over the target: false
    // when the folder is missing or the write fails, and the old file then stays.
    bool writeStringToFile(const std::string& dataStr, const std::string& fullPath) const;
    bool writeDataToFile(const Data& data, const std::string& fullPath) const;

    ValueMap getValueMapFromFile(const std::string& filename) const;
    ValueMap getValueMapFromData(const char* data, int size) const;
    ValueVector getValueVectorFromFile(const std::string& filename) const;
    bool writeValueMapToFile(const ValueMap& dict, const std::string& fullPath) const;
    bool writeValueVectorToFile(const ValueVector& array, const std::string& fullPath) const;

    // The writable folder ends with "/" and is created on demand. Default:
    // $XDG_DATA_HOME/gamehost/, else ~/.local/share/gamehost/.
    std::string getWritablePath() const;
    void setWritablePath(const std::string& writablePath) { _writablePath = writablePath; }

    bool createDirectory(const std::string& dirPath) const;
    bool removeDirectory(const std::string& dirPath) const;
    bool removeFile(const std::string& filepath) const;
    bool renameFile(const std::string& path, const std::string& oldname, const std::string& name) const;
    std::vector<std::string> listFiles(const std::string& dirPath) const;

    // Whether a file that cannot be read is announced to the user. Headless,
    // nothing is shown either way; the flag is kept for scripts (on by default).
    void setPopupNotify(bool notify) { _popupNotify = notify; }
    bool isPopupNotify() const { return _popupNotify; }

    // Encoded resource names: identity unless a mapping was set.
    static std::string encodeFileName(const std::string& fileName);
    std::string encodePath(const std::string& path) const;
    static void setFileNameEncoding(const std::unordered_map<std::string, std::string>& mapping);
    void setPathEncoding(const std::unordered_map<std::string, std::string>& mapping) { _pathEncoding = mapping; }

private:
    FileUtils();
    std::string normalizeDir(const std::string& path) const;

    std::vector<std::string> _searchPaths;
    std::vector<std::string> _resolutionsOrder{""};
    std::string _defaultResRootPath;
    std::string _writablePath;
    std::unordered_map<std::string, std::string> _pathEncoding;
    mutable std::unordered_map<std::string, std::string> _fullPathCache;
    mutable std::mutex _cacheMutex;
    bool _popupNotify = true;
};

} // namespace cc
