// The studio's language data: the JSON and binary localization managers and the current one.
#include "engine/studio/Localization.h"
#include "engine/files/FileUtils.h"
#include "engine/base/Log.h"
#include <rapidjson/document.h>

namespace cc::studio {

namespace {
// Loads language texts from a JSON object into a map and answers lookups from it, falling back to
// the key itself. Lookups made before a load therefore return their keys. The binary manager reads
// nothing and logs each attempt. The helper keeps the current manager, and the flag given with it,
// in these two variables. It takes no ownership, so a manager must stay alive while it is current.
LocalizationManager* s_current = nullptr;
bool s_currentIsBinary = false;
} // namespace

JsonLocalizationManager* JsonLocalizationManager::getInstance() {
    static JsonLocalizationManager manager;
    return &manager;
}

bool JsonLocalizationManager::loadLanguageData(std::string file) {
    // Cleared before the read, so a failed load leaves no old texts behind and lookup returns the
    // keys.
    _texts.clear();
    FileUtils* files = FileUtils::getInstance();
    const std::string fullPath = files->fullPathForFilename(file);
    const std::string text = fullPath.empty() ? std::string() : files->getStringFromFile(fullPath);
    if (text.empty()) {
        log("JsonLocalizationManager: cannot read language data %s", file.c_str());
        return false;
    }
    rapidjson::Document doc;
    // Iterative parsing: a deeply nested file cannot exhaust the stack.
    doc.Parse<rapidjson::kParseIterativeFlag>(text.c_str(), text.size());
    if (doc.HasParseError() || !doc.IsObject()) {
        log("JsonLocalizationManager: language data %s is not a JSON object of texts", file.c_str());
        return false;
    }
    for (auto it = doc.MemberBegin(); it != doc.MemberEnd(); ++it) {
        // GetString needs a string value, so numbers, objects and the like are skipped without
        // failing the load.
        if (!it->value.IsString()) continue;
        // Passing the lengths keeps texts with embedded null characters whole. A repeated key
        // keeps its last text.
        _texts[std::string(it->name.GetString(), it->name.GetStringLength())] =
            std::string(it->value.GetString(), it->value.GetStringLength());
    }
    return true;
}

std::string JsonLocalizationManager::lookup(const std::string& key) const {
    auto found = _texts.find(key);
    return found == _texts.end() ? key : found->second;
}

BinLocalizationManager* BinLocalizationManager::getInstance() {
    static BinLocalizationManager manager;
    return &manager;
}

bool BinLocalizationManager::loadLanguageData(std::string file) {
    log("BinLocalizationManager: the binary language data format is not known; language data %s not read",
        file.c_str());
    return false;
}

void LocalizationHelper::setCurrentManager(LocalizationManager* manager, bool isBinary) {
    s_current = manager;
    s_currentIsBinary = isBinary;
}

LocalizationManager* LocalizationHelper::getCurrentManager() { return s_current; }
bool LocalizationHelper::isBinaryManager() { return s_currentIsBinary; }

} // namespace cc::studio
