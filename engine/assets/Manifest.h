// A manifest of the assets updater: the version, URLs, search paths and assets it lists.
//
// Manifest files are JSON objects:
//   "version"          the manifest's version ("1.0.2"; compared number by number)
//   "packageUrl"       the folder URL the asset paths are appended to
//   "manifestFileUrl"  the URL of the remote manifest
//   "versionFileUrl"   optional: the URL of a small manifest holding only the version fields
//   "searchPaths"      optional: folders (inside the storage folder) put first on the search paths
//   "assets"           { id: { "path": relative path (default: the id), "md5": digest text,
//                              "compressed": true for a zip unpacked into the path's folder,
//                              "size": bytes (for the percent), "group": text } }
// A manifest whose asset or search path leaves the storage folder is refused whole.
#pragma once
#include "engine/base/Ref.h"
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace cc {
namespace extension {

// One asset of a manifest.
struct ManifestAsset {
    std::string md5;
    std::string path;
    std::string group;
    int32_t compressed = 0;
    int32_t size = 0;
    int32_t downloadState = 0; // DownloadState
    enum DownloadState { PENDING = 0, DOWNLOADING = 1, UPDATED = 2, FAILED = 3 };
};

class Manifest : public Ref {
public:
    // Autoreleased, parsed from JSON text; `versionOnly` reads the version fields alone (a
    // version file). Null, with the reason in `error`, for text that is not a valid manifest.
    static Manifest* createFromText(const std::string& text, bool versionOnly, std::string* error);

    const std::string& getManifestFileUrl() const { return _manifestFileUrl; }
    const std::string& getPackageUrl() const { return _packageUrl; }
    const std::string& getVersion() const { return _version; }
    const std::string& getVersionFileUrl() const { return _versionFileUrl; }
    const std::vector<std::string>& getSearchPaths() const { return _searchPaths; }
    bool isVersionLoaded() const { return _versionLoaded; }
    bool isLoaded() const { return _loaded; }
    const std::map<std::string, ManifestAsset>& getAssets() const { return _assets; }
    const std::string& getText() const { return _text; }

private:
    Manifest() = default;
    bool parse(const std::string& text, bool versionOnly, std::string* error);

    std::string _manifestFileUrl, _packageUrl, _version, _versionFileUrl, _text;
    std::vector<std::string> _searchPaths;
    std::map<std::string, ManifestAsset> _assets;
    bool _versionLoaded = false;
    bool _loaded = false;
};

} // namespace extension
} // namespace cc
