// Reading character-map property files (see CharMapFile.h).
#include "engine/text/CharMapFile.h"
#include "engine/base/Log.h"
#include "engine/base/Value.h"
#include "engine/files/FileUtils.h"
#include "engine/files/Plist.h"
#include "engine/render/Texture2D.h"
#include "engine/scene/Director.h"
#include "engine/render/TextureCache.h"

#include <climits>
#include <cmath>

namespace cc {

namespace {

// Turns a character-map plist into a CharMapProperties and a loaded texture. load() finds the
// file, hands its bytes to parse(), then resolves the image name against the file's own path and
// asks the texture cache for it. parse() touches no files and reports a fault as a place and a
// reason, which load() turns into one log line. Both fill a local copy first, so the caller's
// properties change only on success.
const char* const kFormat = "character-map";

// A whole number held as an integer or as a real, in [low, high].
bool wholeNumber(const ValueMap& map, const char* key, int low, int high, int& out, std::string& what) {
    auto found = map.find(key);
    if (found == map.end()) {
        what = "missing";
        return false;
    }
    const Value& v = found->second;
    double d = 0;
    switch (v.getType()) {
    case Value::Type::INTEGER:
    case Value::Type::UNSIGNED:
    case Value::Type::BYTE:
    case Value::Type::FLOAT:
    case Value::Type::DOUBLE: d = v.asDouble(); break;
    default: what = "not a number"; return false;
    }
    // Checked while still a double, because casting a value outside int's range is undefined. 16.0
    // passes, 16.5 fails as its floor is 16, and NaN or infinity fails the first test.
    if (!std::isfinite(d) || d != std::floor(d) || d < low || d > high) {
        what = "not a whole number from " + std::to_string(low) + " to " + std::to_string(high);
        return false;
    }
    out = static_cast<int>(d);
    return true;
}

// The string counterpart of wholeNumber: `what` is set only on failure, and an empty string
// passes, so the caller must refuse one where it matters.
bool text(const ValueMap& map, const char* key, std::string& out, std::string& what) {
    auto found = map.find(key);
    if (found == map.end()) {
        what = "missing";
        return false;
    }
    if (found->second.getType() != Value::Type::STRING) {
        what = "not a string";
        return false;
    }
    out = found->second.asString();
    return true;
}

} // namespace

bool CharMapFile::parse(const char* data, size_t size, CharMapProperties& out, std::string& place,
                        std::string& what) {
    // Set before each check, so that a plain `return false` already leaves the right key for the
    // caller's message.
    place = "file";
    if (!data || size == 0) {
        what = "empty";
        return false;
    }
    if (size > kMaxFileBytes) {
        what = "larger than " + std::to_string(kMaxFileBytes) + " bytes";
        return false;
    }
    Value root;
    std::string error;
    if (!plist::parse(data, size, root, &error)) {
        what = "not a property list (" + error + ")";
        return false;
    }
    if (root.getType() != Value::Type::MAP) {
        what = "the root is not a dict";
        return false;
    }
    const ValueMap& map = root.asValueMap();
    std::string format;
    place = "format";
    if (!text(map, "format", format, what)) return false;
    if (format != kFormat) {
        what = "'" + format + "' is not " + kFormat;
        return false;
    }
    place = "version";
    int version = 0;
    // The upper bound is INT_MAX rather than kVersion so that a newer file gets the clearer
    // message below instead of a range fault.
    if (!wholeNumber(map, "version", 1, INT_MAX, version, what)) return false;
    if (version > kVersion) {
        what = "version " + std::to_string(version) + " is newer than this reader's (" + std::to_string(kVersion) + ")";
        return false;
    }
    CharMapProperties read;
    place = "image";
    if (!text(map, "image", read.image, what)) return false;
    // A NUL inside the name would cut it short wherever it is read as a C string.
    if (read.image.empty() || read.image.find('\0') != std::string::npos) {
        what = "not a file name";
        return false;
    }
    place = "cellWidth";
    if (!wholeNumber(map, "cellWidth", 1, kMaxCellSide, read.cellWidth, what)) return false;
    place = "cellHeight";
    if (!wholeNumber(map, "cellHeight", 1, kMaxCellSide, read.cellHeight, what)) return false;
    place = "firstCharacter";
    if (!wholeNumber(map, "firstCharacter", 0, 255, read.firstCharacter, what)) return false;
    // Reached only when all keys passed; after a fault `out` still holds what the caller put
    // there.
    out = std::move(read);
    return true;
}

bool CharMapFile::load(const char* reader, const std::string& file, CharMapProperties& out, Texture2D*& texture) {
    // Cleared first, so each fault below leaves the caller with a null texture and not an old
    // pointer.
    texture = nullptr;
    auto fault = [&](const std::string& place, const std::string& what) {
        cc::log("%s: '%s': %s: %s", reader, file.c_str(), place.c_str(), what.c_str());
        return false;
    };
    FileUtils* files = FileUtils::getInstance();
    const std::string path = file.empty() ? std::string() : files->fullPathForFilename(file);
    if (path.empty() || !files->isFileExist(path)) return fault("file", "missing");
    const long size = files->getFileSize(path);
    // The size is tested before reading, so an oversized file is not brought into memory; parse()
    // tests the bytes really read again.
    if (size > static_cast<long>(kMaxFileBytes)) return fault("file", "larger than " + std::to_string(kMaxFileBytes) + " bytes");
    const Data data = files->getDataFromFile(path);
    CharMapProperties read;
    std::string place, what;
    if (!parse(reinterpret_cast<const char*>(data.getBytes()), static_cast<size_t>(data.getSize()), read, place, what))
        return fault(place, what);
    // Beside the file first, then through the search paths; never outside those folders.
    std::string refusal;
    // A refusal and an empty result are different faults: the first says why the name may not be
    // followed, the second that nothing was found.
    const std::string image = files->resolveReferencedPath(path, read.image, FileUtils::ReferenceLookup::Beside, &refusal);
    if (!refusal.empty()) return fault("image", "'" + read.image + "' " + refusal);
    if (image.empty()) return fault("image", "'" + read.image + "' is missing");
    texture = Director::getInstance()->getTextureCache()->addImage(image);
    if (!texture) return false;  // the image reader said why
    out = std::move(read);
    return true;
}

} // namespace cc
