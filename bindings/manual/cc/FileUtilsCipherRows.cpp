// The resource-cipher rows of cc.FileUtils: decoding strings, the table behind the masked
// stretch, the script cipher's key, the path-encoding map and the encode-written-strings flag.
#include "bindings/manual/cc/ManualRows.h"
#include "bindings_cc.h"
#include "bindings/runtime/BindingRuntime.h"
#include "bridge/LuaEngine.h"
#include "engine/EngineClasses.h"
#include "engine/base/Log.h"
#include <algorithm>

const char* const kCipherArrayTag = "a";

namespace {

cc::FileUtils* cipher_receiver(lua_State* L, const char* bindingName) {
    return bind_self<cc::FileUtils>(L, bind_class_cc_FileUtils, bindingName);
}

// Rows that push nothing give back what is on top: the last argument.
int last_argument(lua_State* L) { return 1; }

// @lua cc.FileUtils:dStr(text: string, key: int[, fromHex: bool[, mask: int]]) -> string
// @does Decodes a text written in the resource cipher's form with a key (hexadecimal text when
//    fromHex; every byte first XORed with mask when given); an undecodable text comes back as it was.
int lua_cc_FileUtils_dStr(lua_State* L) {
    cipher_receiver(L, "lua_cc_FileUtils_dStr");
    const int argc = lua_gettop(L) - 1;
    if (argc < 2) return bind_count_error(L, BIND_COUNT_METHOD, "cc.FileUtils:dStr", argc, 2);
    const char* msg = "cc.FileUtils:dStr";
    std::string s;
    int key = 0;
    bool fromHex = false;
    bool ok = lua_read_string(L, 2, &s, msg);
    const size_t length = s.size();
    ok = ok && lua_read_int32(L, 3, &key, msg);
    if (ok && argc >= 3) ok = lua_read_bool(L, 4, &fromHex, msg);
    if (!ok) return bind_invalid_arguments(L, "lua_cc_FileUtils_dStr");
    int mask = 0;
    if (argc >= 4 && lua_read_int32(L, 5, &mask, msg)) {
        for (size_t i = 0; i < length; ++i) s[i] = static_cast<char>(s[i] ^ static_cast<unsigned char>(mask));
    }
    cc::ResizableBufferAdapter<std::string> buffer(&s);
    if (!cc::FileUtils::decode(&buffer, static_cast<unsigned>(length), key, fromHex))
        cc::log("cc.FileUtils:dStr: the text is not in the cipher's form; it is returned undecoded");
    lua_pushlstring(L, s.data(), s.size());
    return 1;
}

// @lua static cc.FileUtils:setArray(tag: string, bytes: array of int) -> array of int
// @does With the tag "a", puts the bytes into the scramble table right behind its masked
//    stretch (script files scrambled against that table then load); another tag changes nothing.
int lua_cc_FileUtils_setArray(lua_State* L) {
    const int argc = lua_gettop(L) - 1;
    if (argc < 2) return bind_count_error(L, BIND_COUNT_STATIC, "cc.FileUtils:setArray", argc, 2);
    const char* msg = "cc.FileUtils:setArray";
    std::string tag;
    if (!lua_read_string(L, 2, &tag, msg)) {
        cc::log("cc.FileUtils:setArray: the tag is not a string; the table is unchanged");
        return 0;
    }
    if (tag != kCipherArrayTag) {
        cc::log("cc.FileUtils:setArray: unknown tag; the table is unchanged");
        return last_argument(L);
    }
    std::vector<int> bytes;
    if (!lua_read_int_vector(L, 3, &bytes, msg)) return bind_invalid_arguments(L, "lua_cc_FileUtils_setArray");
    // The bytes land right behind the masked stretch; what does not fit is left out.
    const size_t room = static_cast<size_t>(cc::FileUtils::kTableSize - kScrambleMaskedSpan);
    if (bytes.size() > room) cc::log("cc.FileUtils:setArray: %zu bytes do not fit the table; they are left out", bytes.size() - room);
    for (size_t i = 0; i < std::min(room, bytes.size()); ++i)
        cc::FileUtils::a[kScrambleMaskedSpan + i] = static_cast<unsigned char>(bytes[i] & 0xFF);
    return last_argument(L);
}

// @lua static cc.FileUtils:setKey(key: string, sign: string) -> string
// @does Sets the script cipher: chunks that start with sign are deciphered with key (XXTEA).
int lua_cc_FileUtils_setKey(lua_State* L) {
    const int argc = lua_gettop(L) - 1;
    if (argc < 2) return bind_count_error(L, BIND_COUNT_STATIC, "cc.FileUtils:setKey", argc, 2);
    const char* msg = "cc.FileUtils:setKey";
    std::string key, sign;
    if (!lua_read_string(L, 2, &key, msg) || !lua_read_string(L, 3, &sign, msg) || key.empty() || sign.empty()) {
        cc::log("cc.FileUtils:setKey: the key and the sign must be non-empty strings; the script cipher is unchanged");
        return 0;
    }
    LuaEngine* engine = LuaEngine::existingInstance();
    if (!engine || !engine->stack()) {
        cc::log("cc.FileUtils:setKey: no Lua engine; the script cipher is unchanged");
        return 0;
    }
    engine->stack()->setScriptCipher(reinterpret_cast<const unsigned char*>(key.data()), static_cast<int>(key.size()),
                                     reinterpret_cast<const unsigned char*>(sign.data()), static_cast<int>(sign.size()));
    return last_argument(L);
}

// "key:value;" entries; the last ':' of an entry splits it, and an entry with an
// empty side, without ':' or without its closing ';' adds nothing.
void add_path_encodings(cc::FileUtils* files, const std::string& content) {
    size_t start = 0;
    for (size_t end = content.find(';'); end != std::string::npos; start = end + 1, end = content.find(';', start)) {
        const std::string entry = content.substr(start, end - start);
        const size_t colon = entry.rfind(':');
        if (colon == std::string::npos || colon == 0 || colon + 1 == entry.size()) continue;
        files->addPathEncoding(entry.substr(0, colon), entry.substr(colon + 1));
    }
}

// @lua cc.FileUtils:setPathEncodeFile(file: string[, folder: string]) -> string
// @does Reads a list of "name:encoded;" entries (from folder, under its encoded or plain
//    name, else through the search paths) and adds them to the encoded resource names.
int lua_cc_FileUtils_setPathEncodeFile(lua_State* L) {
    cc::FileUtils* files = cipher_receiver(L, "lua_cc_FileUtils_setPathEncodeFile");
    const int argc = lua_gettop(L) - 1;
    if (argc < 1) return bind_count_error(L, BIND_COUNT_METHOD, "cc.FileUtils:setPathEncodeFile", argc, 1);
    const char* msg = "cc.FileUtils:setPathEncodeFile";
    std::string name, dir;
    if (!lua_read_string(L, 2, &name, msg) || (argc >= 2 && !lua_read_string(L, 3, &dir, msg)))
        return bind_invalid_arguments(L, "lua_cc_FileUtils_setPathEncodeFile");
    std::string content;
    if (!dir.empty()) {
        if (dir.back() != '/' && dir.back() != '\\') dir += '/';
        content = files->getStringFromFile(dir + cc::FileUtils::encodeFileName(name), true);
        if (content.empty()) content = files->getStringFromFile(dir + name, true);
    }
    if (content.empty()) content = files->getStringFromFile(name, true);
    add_path_encodings(files, content);
    return last_argument(L);
}

// @lua cc.FileUtils:setEncodeWriteStringEnabled(enabled: bool) -> self
// @does Whether writeStringToFile writes its text encoded (read back transparently by script loading).
int lua_cc_FileUtils_setEncodeWriteStringEnabled(lua_State* L) {
    cc::FileUtils* files = cipher_receiver(L, "lua_cc_FileUtils_setEncodeWriteStringEnabled");
    const int argc = lua_gettop(L) - 1;
    if (argc != 1) return bind_count_error(L, BIND_COUNT_METHOD, "cc.FileUtils:setEncodeWriteStringEnabled", argc, 1);
    bool enabled = false;
    if (!lua_read_bool(L, 2, &enabled, "cc.FileUtils:setEncodeWriteStringEnabled"))
        return bind_invalid_arguments(L, "lua_cc_FileUtils_setEncodeWriteStringEnabled");
    files->setEncodeWriteStringEnabled(enabled);
    lua_settop(L, 1);
    return 1;
}

} // namespace

void register_cc_FileUtils_cipher_rows(lua_State* L) {
    tolua_function(L, "setEncodeWriteStringEnabled", lua_cc_FileUtils_setEncodeWriteStringEnabled);
    tolua_function(L, "setArray", lua_cc_FileUtils_setArray);
    tolua_function(L, "setKey", lua_cc_FileUtils_setKey);
    tolua_function(L, "dStr", lua_cc_FileUtils_dStr);
    tolua_function(L, "setPathEncodeFile", lua_cc_FileUtils_setPathEncodeFile);
}

int bind_length_within(const std::string& bytes, int length) {
    if (length < 0 || static_cast<size_t>(length) > bytes.size()) return static_cast<int>(bytes.size());
    return length;
}

void bind_list_files_recursively(cc::FileUtils* files, const std::string& dir, std::vector<std::string>* out) {
    std::vector<std::string> dropped;
    files->listFilesRecursively(dir, out ? out : &dropped);
}
