// Reading a manifest from its JSON text.
#include "engine/assets/Manifest.h"
#include "engine/assets/AssetsStorage.h"
#include "engine/base/internal/BoundedJson.h"
#include <rapidjson/document.h>
#include <algorithm>

namespace cc {
namespace extension {

namespace {

// A missing member and one that is not a string both give an empty string, so callers cannot tell
// them apart. The explicit length keeps any zero byte inside the text, so the path check sees the
// whole name, not a shortened one.
std::string textMember(const rapidjson::Value& object, const char* name) {
    auto it = object.FindMember(name);
    return it != object.MemberEnd() && it->value.IsString()
               ? std::string(it->value.GetString(), it->value.GetStringLength())
               : std::string();
}

} // namespace

Manifest* Manifest::createFromText(const std::string& text, bool versionOnly, std::string* error) {
    auto* manifest = new Manifest();
    // parse writes its reason through error without testing it, so the pointer must not be null. A
    // half-filled manifest is deleted here, before autorelease has registered it.
    if (!manifest->parse(text, versionOnly, error)) {
        delete manifest;
        return nullptr;
    }
    manifest->autorelease();
    return manifest;
}

bool Manifest::parse(const std::string& text, bool versionOnly, std::string* error) {
    rapidjson::Document doc;
    std::string why;
    if (!json::parseBounded(doc, text, &why)) {
        *error = "the manifest is not a JSON object: " + why;
        return false;
    }
    if (!doc.IsObject()) {
        *error = "the manifest is not a JSON object";
        return false;
    }
    _text = text;
    _version = textMember(doc, "version");
    _packageUrl = textMember(doc, "packageUrl");
    _manifestFileUrl = textMember(doc, "manifestFileUrl");
    _versionFileUrl = textMember(doc, "versionFileUrl");
    _versionLoaded = true;
    // A version file stops here with _versionLoaded set and _loaded still false, and its search
    // paths and assets are never looked at.
    if (versionOnly) return true;

    auto paths = doc.FindMember("searchPaths");
    if (paths != doc.MemberEnd() && paths->value.IsArray()) {
        for (const auto& path : paths->value.GetArray()) {
            if (!path.IsString()) continue;
            std::string folder(path.GetString(), path.GetStringLength());
            // An empty folder is let through and stored, although isSafeRelativeName refuses empty
            // names.
            if (!folder.empty() && !isSafeRelativeName(folder)) {
                *error = "the search path '" + folder + "' leaves the storage folder";
                return false;
            }
            _searchPaths.push_back(folder);
        }
    }
    auto assets = doc.FindMember("assets");
    if (assets != doc.MemberEnd() && assets->value.IsObject()) {
        for (const auto& member : assets->value.GetObject()) {
            if (!member.value.IsObject()) continue;
            const std::string id(member.name.GetString(), member.name.GetStringLength());
            ManifestAsset asset;
            asset.path = textMember(member.value, "path");
            if (asset.path.empty()) asset.path = id;
            // The check comes after the fallback to the id, so an id used as a path is held to the
            // same rule. A trailing '/' is refused too, as such a path names no file.
            if (!isSafeRelativeName(asset.path) || asset.path.back() == '/') {
                *error = "the asset path '" + asset.path + "' leaves the storage folder";
                return false;
            }
            asset.md5 = textMember(member.value, "md5");
            asset.group = textMember(member.value, "group");
            auto compressed = member.value.FindMember("compressed");
            asset.compressed = compressed != member.value.MemberEnd() && compressed->value.IsBool() &&
                               compressed->value.GetBool();
            auto size = member.value.FindMember("size");
            // A negative size becomes 0. A number that does not fit an int, such as 3000000000, or
            // one with a fraction is ignored and leaves 0.
            if (size != member.value.MemberEnd() && size->value.IsInt()) asset.size = std::max(0, size->value.GetInt());
            // When an id appears twice, the later entry replaces the earlier one.
            _assets[id] = asset;
        }
    }
    _loaded = true;
    return true;
}

} // namespace extension
} // namespace cc
