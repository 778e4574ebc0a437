// Reader of a project's "config.json": initial view size, title, entry script, flags, ports and screen presets.
#include "host/ConfigJsonReader.h"
#include "engine/files/FileUtils.h"
#include "engine/base/Log.h"
#include "host/JsonText.h"
#include <algorithm>
#include <cstdint>

namespace {

// Created by the first getInstance and deleted by purge; pointers obtained before a purge must not
// be used after it.
ConfigJsonReader* s_instance = nullptr;

// Frame sides: whole numbers up to 16384 pixels (a size past what any display or GL
// framebuffer has would make a frame that cannot be opened).
constexpr unsigned kMaxFrameSide = 16384;
// Accepts 0 and 16384 but not 16385. Negative numbers, fractions and quoted numbers fail IsUint.
bool isNonNegativeInt(const rapidjson::Value& v) { return v.IsUint() && v.GetUint() <= kMaxFrameSide; }

// Ports are signed 32-bit numbers and 0 means "keep the default".
bool isPort(const rapidjson::Value& v) { return v.IsUint() && v.GetUint() > 0 && v.GetUint() <= INT32_MAX; }

} // namespace

// The first call also reads the default file, so callers get a reader with its settings already
// applied.
ConfigJsonReader* ConfigJsonReader::getInstance() {
    if (!s_instance) {
        s_instance = new ConfigJsonReader();
        s_instance->readFile();
    }
    return s_instance;
}

void ConfigJsonReader::purge() {
    delete s_instance;
    s_instance = nullptr;
}

// Returns a copy, which a later read of the file cannot change. An index out of range gives a
// default preset.
ScreenPreset ConfigJsonReader::screenPresetAt(int index) const {
    if (index < 0 || index >= screenPresetCount()) return ScreenPreset();
    return _screenPresets[static_cast<size_t>(index)];
}

// Settings are layered: a key that is missing or has the wrong type keeps its earlier value, so
// reading a second file changes only what that file validly names. An empty text changes no
// setting.
void ConfigJsonReader::readFile(const std::string& path) {
    std::string file = path.empty() ? cc::FileUtils::getInstance()->fullPathForFilename("config.json") : path;
    // Forgetting the text makes a different file count as new even when its contents are identical
    // to the last one.
    if (file != _configFilePath) _appliedText.clear();
    _configFilePath = file;

    std::string text = cc::FileUtils::getInstance()->getStringFromFile(file, true);
    if (text.empty()) return;
    // Start-up names the file that first use already read; its problems are told once.
    if (text == _appliedText) return;
    // Remembered before parsing, so a broken file is also reported once and not parsed again until
    // its text or path changes.
    _appliedText = text;

    // A broken file leaves the last good document in place.
    JsonTextResult parsed = parseJsonText(text, _document);
    if (parsed.tooDeep) {
        cc::log("read json file %s failed: nested deeper than %d levels", file.c_str(), kMaxJsonNesting);
        return;
    }
    if (!parsed.ok) {
        cc::log("read json file %s failed because of %d", file.c_str(), static_cast<int>(parsed.code));
        return;
    }

    if (!_document.IsObject()) {
        cc::log("config file %s: the top level is not a JSON object; nothing read", file.c_str());
        return;
    }
    auto init = _document.FindMember("init_cfg");
    if (init != _document.MemberEnd()) {
        if (init->value.IsObject())
            applyInitConfig(init->value);
        else
            cc::log("config file %s: \"init_cfg\" is not an object; ignored", file.c_str());
    }
    auto presets = _document.FindMember("simulator_screen_size");
    if (presets != _document.MemberEnd()) {
        if (presets->value.IsArray())
            applyScreenPresets(presets->value);
        else
            cc::log("config file %s: \"simulator_screen_size\" is not an array; ignored", file.c_str());
    }
}

// Each key is handled on its own: a wrong type is logged and skipped without stopping the others,
// and a missing key is passed over silently.
void ConfigJsonReader::applyInitConfig(const rapidjson::Value& init) {
    auto skipped = [this](const char* key, const char* expected) {
        cc::log("config file %s: \"init_cfg\".\"%s\" is not %s; ignored", _configFilePath.c_str(), key, expected);
    };
    auto find = [&init](const char* key) -> const rapidjson::Value* {
        auto it = init.FindMember(key);
        return it == init.MemberEnd() ? nullptr : &it->value;
    };
    auto readBool = [&](const char* key, bool& field) {
        if (const rapidjson::Value* v = find(key)) {
            if (v->IsBool())
                field = v->GetBool();
            else
                skipped(key, "true or false");
        }
    };
    // Copies by length, so a string with a zero character inside is kept whole.
    auto readString = [&](const char* key, std::string& field) {
        if (const rapidjson::Value* v = find(key)) {
            if (v->IsString())
                field.assign(v->GetString(), v->GetStringLength());
            else
                skipped(key, "a string");
        }
    };
    // 8080 is stored, 0 leaves the field alone without a message, and -1 or "8080" in quotes is
    // logged as skipped.
    auto readPort = [&](const char* key, int& field) {
        if (const rapidjson::Value* v = find(key)) {
            if (isPort(*v))
                field = static_cast<int>(v->GetUint());
            else if (!(v->IsUint() && v->GetUint() == 0)) // 0 asks for the default
                skipped(key, "a port number");
        }
    };

    const rapidjson::Value* width = find("width");
    const rapidjson::Value* height = find("height");
    // The two sides count only as a pair: one alone, or one bad value, leaves the initial size
    // unchanged.
    if (width || height) {
        if (width && height && isNonNegativeInt(*width) && isNonNegativeInt(*height)) {
            // The initial frame is always landscape-shaped; "isLandscape" turns it.
            unsigned w = width->GetUint(), h = height->GetUint();
            // The larger side becomes the width: 640 by 960 is stored as 960 by 640.
            _initViewSize = cc::Size(static_cast<float>(std::max(w, h)), static_cast<float>(std::min(w, h)));
        } else {
            // The odd quotes complete those of the message format, which then prints "width" and
            // "height" as two quoted names.
            skipped("width\" and \"height", "a pair of whole numbers from 0 to 16384");
        }
    }
    readString("name", _viewName);
    readBool("isLandscape", _landscape);
    readString("entry", _entryFile);
    readPort("consolePort", _consolePort);
    readPort("debugPort", _debugPort);
    readPort("uploadPort", _uploadPort);
    readBool("isWindowTop", _windowOnTop);
    readBool("isShowConsole", _showConsole);
    readBool("isWriteDebugLogToFile", _writeDebugLogToFile);
}

// Builds the new list aside and replaces the old one as a whole. Skipped entries leave no gap: if
// the second of three is bad, the third gets index 1. An empty array, or one with no usable entry,
// clears the presets.
void ConfigJsonReader::applyScreenPresets(const rapidjson::Value& list) {
    std::vector<ScreenPreset> presets;
    for (rapidjson::SizeType i = 0; i < list.Size(); ++i) {
        const rapidjson::Value& item = list[i];
        // Each HasMember test must stand before the matching `item[...]`, because rapidjson's
        // operator[] requires the member to exist.
        bool usable = item.IsObject() && item.HasMember("title") && item["title"].IsString() &&
                      item.HasMember("width") && isNonNegativeInt(item["width"]) && item.HasMember("height") &&
                      isNonNegativeInt(item["height"]) && item["width"].GetUint() <= INT32_MAX &&
                      item["height"].GetUint() <= INT32_MAX;
        if (!usable) {
            cc::log("config file %s: \"simulator_screen_size\" entry %u needs \"title\", \"width\" and \"height\"; "
                    "skipped",
                    _configFilePath.c_str(), static_cast<unsigned>(i));
            continue;
        }
        // The casts to int lose nothing, since both sides were checked against the frame limit
        // above.
        presets.emplace_back(std::string(item["title"].GetString(), item["title"].GetStringLength()),
                             static_cast<int>(item["width"].GetUint()), static_cast<int>(item["height"].GetUint()));
    }
    _screenPresets.swap(presets);
}
