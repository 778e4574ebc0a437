// User defaults: typed key/value settings kept in a plist file under the writable folder.
#pragma once
#include "engine/base/Data.h"
#include "engine/base/Value.h"
#include <string>

namespace cc {

class UserDefault {
public:
    static UserDefault* getInstance();
    // Forgets the in-memory copy; the next getInstance reads the file again (from
    // the writable folder of that moment). The object itself stays, so a pointer
    // a script still holds never dangles.
    static void destroyInstance();
    static const std::string& getXMLFilePath();
    static bool isXMLFileExist();

    bool getBoolForKey(const char* key, bool defaultValue = false);
    int getIntegerForKey(const char* key, int defaultValue = 0);
    float getFloatForKey(const char* key, float defaultValue = 0.0f);
    double getDoubleForKey(const char* key, double defaultValue = 0.0);
    std::string getStringForKey(const char* key, const std::string& defaultValue = std::string());
    Data getDataForKey(const char* key, const Data& defaultValue = Data::Null);

    void setBoolForKey(const char* key, bool value);
    void setIntegerForKey(const char* key, int value);
    void setFloatForKey(const char* key, float value);
    void setDoubleForKey(const char* key, double value);
    void setStringForKey(const char* key, const std::string& value);
    void setDataForKey(const char* key, const Data& value);
    void deleteValueForKey(const char* key);

    // Writes the file; false when it cannot be written.
    bool flush();
    // The setters keep their values in memory and the file is written once for all the values
    // that changed in a frame: the director calls this at the end of each frame. Values not yet
    // on disk are also written by flush, by destroyInstance and when the process ends.
    static void writeChangedValues();

private:
    UserDefault() = default;
    void load();
    const Value* find(const char* key) const;
    void set(const char* key, Value value);
    void changed();
    ValueMap _values;
    bool _unsaved = false;  // values the file does not have yet
    bool _changed = false;  // changed since the last write was tried
};

} // namespace cc
