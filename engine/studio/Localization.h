// The studio's language data: managers that map text keys to localized texts, and the current one.
#pragma once
#include <map>
#include <string>

namespace cc::studio {

class LocalizationManager {
public:
    virtual ~LocalizationManager() = default;
    // Replaces the held texts with those of the file; false when nothing was read.
    virtual bool loadLanguageData(std::string file) = 0;
    // The text filed under the key, or the key itself when there is none.
    virtual std::string lookup(const std::string& key) const = 0;
};

// Reads a JSON object of keys to texts.
class JsonLocalizationManager : public LocalizationManager {
public:
    static JsonLocalizationManager* getInstance();
    bool loadLanguageData(std::string file) override;
    std::string lookup(const std::string& key) const override;

private:
    std::map<std::string, std::string> _texts;
};

// The binary language file's layout is not known to this host: loading logs that and holds nothing.
class BinLocalizationManager : public LocalizationManager {
public:
    static BinLocalizationManager* getInstance();
    bool loadLanguageData(std::string file) override;
    std::string lookup(const std::string& key) const override { return key; }
};

class LocalizationHelper {
public:
    static void setCurrentManager(LocalizationManager* manager, bool isBinary);
    static LocalizationManager* getCurrentManager();
    static bool isBinaryManager();
};

} // namespace cc::studio
