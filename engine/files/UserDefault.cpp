// User defaults stored as one plist dict, written at the end of a frame in which values changed.
#include "engine/files/UserDefault.h"
#include "engine/base/Base64.h"
#include "engine/files/FileUtils.h"
#include "engine/base/Log.h"
#include "engine/files/Plist.h"
#include "platform/ProcessEnd.h"

namespace cc {

static UserDefault* s_userDefault = nullptr;
static bool s_loaded = false;
static std::string s_filePath;

static std::string encodeData(const Data& data) {
    return base64::encode(data.getBytes(), static_cast<size_t>(data.getSize()));
}

static bool decodeData(const std::string& text, Data& out) {
    std::string bytes;
    if (!base64::decode(text, bytes)) return false;
    out.copy(reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<ssize_t>(bytes.size()));
    return true;
}

const std::string& UserDefault::getXMLFilePath() {
    if (s_filePath.empty()) s_filePath = FileUtils::getInstance()->getWritablePath() + "UserDefault.xml";
    return s_filePath;
}

bool UserDefault::isXMLFileExist() { return FileUtils::getInstance()->isFileExist(getXMLFilePath()); }

UserDefault* UserDefault::getInstance() {
    if (!s_userDefault) s_userDefault = new UserDefault();
    if (!s_loaded) {
        s_loaded = true;
        s_userDefault->load();
    }
    return s_userDefault;
}

void UserDefault::destroyInstance() {
    // Values not written yet go to the file they were set for before it is forgotten.
    if (s_userDefault && s_loaded && s_userDefault->_unsaved) s_userDefault->flush();
    if (s_userDefault) {
        s_userDefault->_values.clear();
        s_userDefault->_unsaved = s_userDefault->_changed = false;
    }
    s_loaded = false;
    s_filePath.clear();
}

namespace {

// The entries of a damaged file that still read: each <key> with what follows it up to the next
// <key> or the end of the dict, read as a plist of its own (the values are scalars).
ValueMap salvage(const std::string& text, size_t* lost) {
    ValueMap values;
    *lost = 0;
    const std::string open = "<key>";
    size_t at = text.find(open);
    while (at != std::string::npos) {
        size_t next = text.find(open, at + open.size());
        size_t end = next;
        const size_t dictEnd = text.find("</dict>", at);
        if (dictEnd != std::string::npos && (end == std::string::npos || dictEnd < end)) end = dictEnd;
        const std::string entry = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
        const std::string doc = "<plist><dict>" + entry + "</dict></plist>";
        Value one;
        if (plist::parse(doc.data(), doc.size(), one) && one.getType() == Value::Type::MAP &&
            one.asValueMap().size() == 1)
            values.insert(*one.asValueMap().begin());
        else
            ++*lost;
        at = next;
    }
    return values;
}

// A name beside `path` that no file has yet, for the copy of a damaged file.
std::string freeNameBeside(const std::string& path) {
    FileUtils* files = FileUtils::getInstance();
    for (int i = 1; i < 100; ++i) {
        const std::string name = path + ".damaged" + (i == 1 ? std::string() : "-" + std::to_string(i));
        if (!files->isFileExist(name)) return name;
    }
    return path + ".damaged";
}

} // namespace

void UserDefault::load() {
    const std::string& path = getXMLFilePath();
    FileUtils* files = FileUtils::getInstance();
    if (!files->isFileExist(path)) return;
    std::string text = files->getStringFromFile(path);
    Value root;
    std::string error;
    if (plist::parse(text.data(), text.size(), root, &error) && root.getType() == Value::Type::MAP) {
        _values = root.asValueMap();
        return;
    }
    // A damaged file: what still reads is kept, and the file itself is kept beside it before
    // the next write replaces it.
    size_t lost = 0;
    _values = salvage(text, &lost);
    const std::string copy = freeNameBeside(path);
    const bool kept = files->writeStringToFile(text, copy);
    cc::log("UserDefault: %s is damaged (%s); %zu values kept, %zu lost; the file is kept as %s", path.c_str(),
            error.c_str(), _values.size(), lost, kept ? copy.c_str() : "(it could not be copied)");
}

const Value* UserDefault::find(const char* key) const {
    if (!key) return nullptr;
    auto it = _values.find(key);
    return it == _values.end() ? nullptr : &it->second;
}

void UserDefault::set(const char* key, Value value) {
    if (!key) return;
    _values[key] = std::move(value);
    changed();
}

void UserDefault::changed() {
    _unsaved = _changed = true;
    // A process that ends before the frame does (os.exit in a script, a window closed) still
    // writes what was set.
    static bool exitStepAdded = false;
    if (!exitStepAdded) {
        exitStepAdded = true;
        platform::addExitStep([] {
            if (s_userDefault && s_loaded && s_userDefault->_unsaved) s_userDefault->flush();
        });
    }
}

void UserDefault::writeChangedValues() {
    // A write that failed is tried again after the next change (or at flush and at the end),
    // not every frame.
    if (s_userDefault && s_loaded && s_userDefault->_changed) s_userDefault->flush();
}

bool UserDefault::getBoolForKey(const char* key, bool defaultValue) {
    const Value* v = find(key);
    return v ? v->asBool() : defaultValue;
}
int UserDefault::getIntegerForKey(const char* key, int defaultValue) {
    const Value* v = find(key);
    return v ? v->asInt() : defaultValue;
}
float UserDefault::getFloatForKey(const char* key, float defaultValue) {
    const Value* v = find(key);
    return v ? v->asFloat() : defaultValue;
}
double UserDefault::getDoubleForKey(const char* key, double defaultValue) {
    const Value* v = find(key);
    return v ? v->asDouble() : defaultValue;
}
std::string UserDefault::getStringForKey(const char* key, const std::string& defaultValue) {
    const Value* v = find(key);
    return v ? v->asString() : defaultValue;
}
Data UserDefault::getDataForKey(const char* key, const Data& defaultValue) {
    const Value* v = find(key);
    Data out;
    if (v && decodeData(v->asString(), out)) return out;
    return defaultValue;
}

void UserDefault::setBoolForKey(const char* key, bool value) { set(key, Value(value)); }
void UserDefault::setIntegerForKey(const char* key, int value) { set(key, Value(value)); }
void UserDefault::setFloatForKey(const char* key, float value) { set(key, Value(value)); }
void UserDefault::setDoubleForKey(const char* key, double value) { set(key, Value(value)); }
void UserDefault::setStringForKey(const char* key, const std::string& value) { set(key, Value(value)); }
void UserDefault::setDataForKey(const char* key, const Data& value) { set(key, Value(encodeData(value))); }

void UserDefault::deleteValueForKey(const char* key) {
    if (key && _values.erase(key)) changed();
}

bool UserDefault::flush() {
    _changed = false;
    std::string text, error;
    if (!plist::write(Value(_values), text, &error)) {
        cc::log("UserDefault: cannot write %s: %s", getXMLFilePath().c_str(), error.c_str());
        return false;
    }
    bool ok = FileUtils::getInstance()->writeStringToFile(text, getXMLFilePath());
    if (!ok) cc::log("UserDefault: cannot write %s", getXMLFilePath().c_str());
    if (ok) _unsaved = false;
    return ok;
}

} // namespace cc
