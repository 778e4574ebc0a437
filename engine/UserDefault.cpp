// User defaults stored as one plist dict; every setter writes the file through.
#include "engine/UserDefault.h"
#include "engine/FileUtils.h"
#include "engine/Log.h"
#include "engine/Plist.h"
#include <cstring>

namespace cc {

// Keeps key-value settings in memory and mirrors them to one plist file. getInstance loads the
// file on first use; getters then read the map, while setters and successful deletions rewrite the
// whole file through flush. Binary data passes through encodeData and decodeData as base64 text.
// The instance, its loaded flag and the file path are separate statics, so destroyInstance can
// force a reload without deleting the object. None of this state is locked.
static UserDefault* s_userDefault = nullptr;
static bool s_loaded = false;
static std::string s_filePath;

static const char* kBase64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

static std::string encodeData(const Data& data) {
    std::string out;
    const unsigned char* b = data.getBytes();
    ssize_t n = data.getSize();
    for (ssize_t i = 0; i < n; i += 3) {
        // Packs up to three bytes into 24 bits, with zeros for missing ones. The single byte 0x4D
        // gives indexes 19 and 16 and two pads: "TQ==".
        unsigned v = b[i] << 16 | (i + 1 < n ? b[i + 1] << 8 : 0) | (i + 2 < n ? b[i + 2] : 0);
        out += kBase64[(v >> 18) & 63];
        out += kBase64[(v >> 12) & 63];
        out += i + 1 < n ? kBase64[(v >> 6) & 63] : '=';
        out += i + 2 < n ? kBase64[v & 63] : '=';
    }
    return out;
}

static bool decodeData(const std::string& text, Data& out) {
    std::string bytes;
    unsigned v = 0;
    int bits = 0;
    for (char c : text) {
        if (c == '=') break;
        const char* p = std::strchr(kBase64, c);
        // strchr also matches the terminating zero of the alphabet, so a zero character in the
        // text needs its own test.
        if (!p || !c) return false;
        v = v << 6 | static_cast<unsigned>(p - kBase64);
        bits += 6;
        // A byte is ready once eight bits are waiting. For "TQ==" v becomes 19 * 64 + 16 = 1232
        // with 12 bits; shifting off 4 gives 77, which is 0x4D, and the spare bits are dropped at
        // the pad.
        if (bits >= 8) {
            bits -= 8;
            bytes += static_cast<char>((v >> bits) & 0xFF);
        }
    }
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
        // Set whatever load finds, so a missing or unreadable file is not tried again on every
        // call.
        s_loaded = true;
        s_userDefault->load();
    }
    return s_userDefault;
}

void UserDefault::destroyInstance() {
    // The object stays allocated, so held pointers remain valid but see no values until
    // getInstance loads again.
    if (s_userDefault) s_userDefault->_values.clear();
    s_loaded = false;
    s_filePath.clear();
}

void UserDefault::load() {
    const std::string& path = getXMLFilePath();
    // Having no file yet is a normal start with no values, so nothing is logged.
    if (!FileUtils::getInstance()->isFileExist(path)) return;
    std::string text = FileUtils::getInstance()->getStringFromFile(path);
    Value root;
    std::string error;
    if (plist::parse(text.data(), text.size(), root, &error) && root.getType() == Value::Type::MAP)
        _values = root.asValueMap();
    else
        cc::log("UserDefault: %s is not readable (%s); starting empty", path.c_str(), error.c_str());
}

const Value* UserDefault::find(const char* key) const {
    if (!key) return nullptr;
    auto it = _values.find(key);
    return it == _values.end() ? nullptr : &it->second;
}

void UserDefault::set(const char* key, Value value) {
    if (!key) return;
    _values[key] = std::move(value);
    // A failed write is only logged; the new value stays in memory and goes out with the next
    // flush that succeeds.
    flush();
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
    // Text that is not base64 gives the default, just as a missing key does.
    if (v && decodeData(v->asString(), out)) return out;
    return defaultValue;
}

void UserDefault::setBoolForKey(const char* key, bool value) { set(key, Value(value)); }
void UserDefault::setIntegerForKey(const char* key, int value) { set(key, Value(value)); }
void UserDefault::setFloatForKey(const char* key, float value) { set(key, Value(value)); }
void UserDefault::setDoubleForKey(const char* key, double value) { set(key, Value(value)); }
void UserDefault::setStringForKey(const char* key, const std::string& value) { set(key, Value(value)); }
// Stored as an ordinary string, so getStringForKey on the same key returns the base64 text.
void UserDefault::setDataForKey(const char* key, const Data& value) { set(key, Value(encodeData(value))); }

void UserDefault::deleteValueForKey(const char* key) {
    // Deleting an absent key skips the file write.
    if (key && _values.erase(key)) flush();
}

bool UserDefault::flush() {
    bool ok = FileUtils::getInstance()->writeStringToFile(plist::write(Value(_values)), getXMLFilePath());
    if (!ok) cc::log("UserDefault: cannot write %s", getXMLFilePath().c_str());
    return ok;
}

} // namespace cc
