// The stack's chunk pipeline (descramble, decipher, mark), its file and string runners,
// the zip preloader and the require loader.
#include "bridge/ScriptScramble.h"
#include "bridge/LuaErrorReport.h"
#include "bridge/LuaStack.h"
#include "bridge/xxtea.h"

#include "engine/files/FileUtils.h"
#include "engine/base/Log.h"
#include "engine/files/ZipFile.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// A borrowed view of the script key and sign, passed by reference through one load. It owns
// neither pointer, so the stack's key and sign must stay in place until the load returns. A
// default-built one has the cipher off, which is how the require loader compiles when no stack is
// found for the state.
struct Cipher {
    bool on = false;
    const unsigned char* key = nullptr;
    size_t keyLength = 0;
    const unsigned char* sign = nullptr;
    size_t signLength = 0;

    // An empty sign marks nothing, since it would otherwise match any data. The size test comes
    // before memcmp so that a chunk shorter than the sign is not read past its end.
    bool marks(const unsigned char* data, size_t size) const {
        return on && signLength > 0 && size >= signLength && std::memcmp(data, sign, signLength) == 0;
    }
};

// Buffers handed over by the descrambler, the decipher and the zip reader are released with free,
// so the default delete of unique_ptr would not match them.
struct FreeDeleter {
    void operator()(unsigned char* p) const { std::free(p); }
};
using Buffer = std::unique_ptr<unsigned char, FreeDeleter>;

// The steps undo each other in a fixed order: the sign is looked for only in the descrambled
// bytes, and the UTF-8 mark only in the final text. Both working buffers live until
// luaL_loadbuffer returns, which has consumed the bytes by then.
int load_chunk(lua_State* L, const unsigned char* data, size_t size, const char* chunkName, const Cipher& cipher) {
    Buffer descrambled(descramble_script_chunk(data, &size, chunkName));
    // A null result leaves data on the caller's bytes. Otherwise size, passed by address above,
    // goes with the new buffer.
    if (descrambled) data = descrambled.get();

    if (cipher.marks(data, size)) {
        size_t plainLength = 0;
        // Only the bytes behind the sign are ciphered, so both the pointer and the length move by
        // signLength: 100 bytes with a 4-byte sign leave 96 to decipher.
        Buffer plain(xxtea_decipher_bytes(data + cipher.signLength, size - cipher.signLength, cipher.key,
                                          cipher.keyLength, &plainLength));
        // A chunk that does not decipher (wrong key, damage) compiles as an empty chunk,
        // and says so: otherwise nothing would tell why the file does nothing.
        if (!plain)
            cc::log("[LUA ERROR] cannot decipher %s: wrong script key or damaged chunk; nothing of it runs",
                    chunkName ? chunkName : "?");
        const unsigned char* text = plain ? plain.get() : reinterpret_cast<const unsigned char*>("");
        if (plain) skip_utf8_bom(&text, &plainLength);
        return luaL_loadbuffer(L, reinterpret_cast<const char*>(text), plainLength, chunkName);
    }
    skip_utf8_bom(&data, &size);
    return luaL_loadbuffer(L, reinterpret_cast<const char*>(data), size, chunkName);
}

bool ends_with(const std::string& s, const char* suffix) {
    // The length is compared first because s.size() - n would wrap around for a string shorter
    // than the suffix.
    size_t n = std::strlen(suffix);
    return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

// Drops one ".lua", or else one ".luac", from the end.
void drop_script_extension(std::string& s) {
    if (ends_with(s, ".lua"))
        s.resize(s.size() - 4);
    else if (ends_with(s, ".luac"))
        s.resize(s.size() - 5);
}

} // namespace

int LuaStack::loadScriptChunk(lua_State* L, const char* data, size_t size, const char* chunkName) {
    Cipher cipher;
    cipher.on = _cipherOn;
    cipher.key = _key;
    cipher.keyLength = static_cast<size_t>(_keyLength);
    cipher.sign = _sign;
    cipher.signLength = static_cast<size_t>(_signLength);
    // Null data becomes an empty chunk of size 0, whatever size was passed, so the later steps
    // have a valid pointer to work with.
    return load_chunk(L, reinterpret_cast<const unsigned char*>(data ? data : ""), data ? size : 0, chunkName, cipher);
}

int LuaStack::runString(const char* text) {
    if (!_state || !text) return 0;
    // The text goes straight to Lua, without the descramble, decipher and mark steps used for
    // files. It ends at its first NUL.
    if (luaL_loadstring(_state, text) != 0) {
        report_lua_load_error(_state, text);
        // Unlike runScriptFile, this removes the error message, leaving the stack as it was before
        // the call.
        lua_pop(_state, 1);
        return 0;
    }
    return callTopFunction(0);
}

int LuaStack::runScriptFile(const char* filename) {
    // Cleared before the early returns, so a failure from an earlier run is not taken for one of
    // this run.
    _lastRunFailure.clear();
    _lastRunFailureReported = false;
    if (!_state || !filename) return 0;
    cc::FileUtils* fu = cc::FileUtils::getInstance();
    std::string base = filename;
    // The extension given does not decide which file runs: "main.luac" becomes "main", then
    // "main.lua" is preferred and "main.luac" comes second. If neither exists, the bare "main" is
    // tried.
    drop_script_extension(base);
    std::string name = base;
    if (fu->isFileExist(base + ".lua"))
        name = base + ".lua";
    else if (fu->isFileExist(base + ".luac"))
        name = base + ".luac";

    // The resolved path also serves as the chunk name, so it is what Lua errors and tracebacks are
    // labelled with.
    const std::string full = fu->fullPathForFilename(name);
    cc::Data data = fu->getDataFromFile(full, true);
    // An empty file is an empty chunk: it runs and does nothing.
    if (data.isNull() && !full.empty() && fu->isFileExist(full) && fu->getFileSize(full) == 0) return 0;
    if (data.isNull()) {
        // Otherwise a missing entry script leaves the host running with nothing to say why.
        cc::log("[LUA ERROR] cannot read script file %s", name.c_str());
        _lastRunFailure = "cannot read script file " + name;
        _lastRunFailureReported = true;
        return 0;
    }
    if (loadScriptChunk(_state, reinterpret_cast<const char*>(data.getBytes()), static_cast<size_t>(data.getSize()),
                        full.c_str()) != 0) {
        // The message stays on the stack for the caller; say once which file failed.
        _lastRunFailure = report_lua_load_error(_state, full.c_str());
        _lastRunFailureReported = true;
        return 0;
    }
    // The entry call keeps what fails in it (registry key of keep_failure_then_handle).
    lua_getglobal(_state, "__G__TRACKBACK__");
    // Looked up before the call because the script may define or replace __G__TRACKBACK__ while it
    // runs. What counts is the handler in place when the call starts.
    const bool scriptHandler = lua_isfunction(_state, -1);
    lua_pop(_state, 1);
    _keepRunFailure = true;
    const int result = callTopFunction(0);
    _keepRunFailure = false;
    takeRunFailure(!scriptHandler);
    return result;
}

// Returns the number of Lua results: 0 for an empty stack, otherwise 1, the boolean.
int LuaStack::preloadZipChunks(lua_State* L) {
    if (lua_gettop(L) == 0) return 0;
    const char* top = lua_tostring(L, -1);
    const std::string path = top ? top : "";
    // Empties the whole current frame, not just the path. The path was copied into a std::string
    // first, since Lua may collect the original once it is off the stack.
    lua_settop(L, 0);

    cc::FileUtils* fu = cc::FileUtils::getInstance();
    cc::Data data = fu->getDataFromFile(fu->fullPathForFilename(path), true);
    const unsigned char* bytes = data.getBytes();
    const size_t size = data.isNull() ? 0 : static_cast<size_t>(data.getSize());

    // Declared before zip and therefore destroyed after it, so the archive is gone before the
    // bytes it was opened from are freed.
    Buffer deciphered;
    std::unique_ptr<cc::ZipFile> zip;
    if (_cipherOn && size >= static_cast<size_t>(_signLength) &&
        std::memcmp(bytes, _sign, static_cast<size_t>(_signLength)) == 0) {
        size_t plainLength = 0;
        deciphered.reset(xxtea_decipher_bytes(bytes + _signLength, size - static_cast<size_t>(_signLength), _key,
                                              static_cast<size_t>(_keyLength), &plainLength));
        if (deciphered)
            zip.reset(cc::ZipFile::createWithBuffer(deciphered.get(), plainLength));
        else
            cc::log("[LUA ERROR] cannot decipher %s: wrong script key or damaged archive", path.c_str());
    } else if (size > 0) {
        // An archive without the sign is opened as it is, even with the cipher on. Its entries
        // still pass through loadScriptChunk below, so they can be scrambled or ciphered one by
        // one.
        zip.reset(cc::ZipFile::createWithBuffer(bytes, size));
    }
    if (!zip) {
        lua_pushboolean(L, 0);
        return 1;
    }

    lua_getglobal(L, "package");
    // Both branches leave two values, package and then preload or nil, so the single table test
    // below covers a missing package as well as a missing preload.
    if (lua_istable(L, -1)) lua_getfield(L, -1, "preload");
    else lua_pushnil(L);
    if (!lua_istable(L, -1)) {
        lua_settop(L, 0);
        lua_pushboolean(L, 0);
        return 1;
    }

    for (std::string entry = zip->getFirstFilename(); !entry.empty(); entry = zip->getNextFilename()) {
        ssize_t entrySize = 0;
        Buffer buffer(zip->getFileData(entry, &entrySize));
        // An entry that yields no bytes gets no preload function, so require goes on to look for
        // that module elsewhere.
        if (!buffer || entrySize <= 0) continue;

        std::string module = entry;
        size_t dot = module.rfind('.');
        if (dot != std::string::npos) {
            const std::string ext = module.substr(dot);
            // Only script extensions are cut. With the separators turned into dots below,
            // "ui/Menu.lua" is stored as "ui.Menu", the name a script passes to require, while
            // "data.json" keeps its full name.
            if (ext == ".lua" || ext == ".luac") module.resize(dot);
        }
        for (char& ch : module)
            if (ch == '/' || ch == '\\') ch = '.';

        if (loadScriptChunk(L, reinterpret_cast<const char*>(buffer.get()), static_cast<size_t>(entrySize),
                            module.c_str()) == 0) {
            // Stores the compiled chunk without running it; require runs it on first use. A later
            // entry that maps to the same module name replaces the earlier one.
            lua_setfield(L, -2, module.c_str());
        } else {
            // A broken entry is reported and skipped. The others still load and the result stays
            // true, so true means the archive was opened, not that each entry compiled.
            report_lua_load_error(L, module.c_str(), ("entry " + entry + " of " + path).c_str());
            lua_pop(L, 1);
        }
    }
    lua_pop(L, 2);
    lua_pushboolean(L, 1);
    return 1;
}

bool LuaStack::preloadZipChunksFromFile(const char* path) {
    if (!_state) return false;
    pushCString(path);
    if (preloadZipChunks(_state) != 1) return false;
    bool opened = lua_toboolean(_state, -1) != 0;
    lua_pop(_state, 1);
    return opened;
}

int lua_require_loader(lua_State* L) {
    size_t length = 0;
    // Raises a Lua error when the argument is not a string. It runs before any C++ object with a
    // destructor exists, so that jump skips no clean-up.
    const char* arg = luaL_checklstring(L, 1, &length);
    std::string name(arg, length);
    // Must come before the dots are replaced, or "ui.Menu.lua" would turn into "ui/Menu/lua"
    // instead of "ui/Menu".
    drop_script_extension(name);
    for (char& ch : name)
        if (ch == '.') ch = '/';

    std::string path;
    lua_getglobal(L, "package");
    if (lua_istable(L, -1)) {
        lua_getfield(L, -1, "path");
        if (const char* p = lua_tostring(L, -1)) path = p;
        lua_pop(L, 1);
    }
    lua_pop(L, 1);

    std::vector<std::string> templates;
    for (size_t begin = 0;;) {
        size_t semi = path.find(';', begin);
        if (semi == std::string::npos) {
            // An empty path still gives one empty template, so the bare module name is tried. A
            // trailing semicolon adds none.
            if (begin < path.size() || path.empty()) templates.push_back(path.substr(begin));
            break;
        }
        templates.push_back(path.substr(begin, semi - begin));
        begin = semi + 1;
    }

    cc::FileUtils* fu = cc::FileUtils::getInstance();
    bool encoded = false;
    std::vector<std::string> encodedNames;
    std::string found;
    for (std::string& tpl : templates) {
        if (tpl.compare(0, 2, "./") == 0) tpl.erase(0, 2);
        // Only the part before "?.lua" is kept, so "src/?.lua" and "src/?.luac" both give "src/".
        // A template without that text is used whole as the prefix.
        const std::string prefix = tpl.substr(0, tpl.find("?.lua"));
        std::vector<std::string> candidates;
        if (fu->isAbsolutePath(prefix)) {
            // The encoded names depend only on the module name, so they are built once, at the
            // first absolute prefix, and reused for later ones.
            if (!encoded) {
                encoded = true;
                size_t sep = name.rfind('/');
                if (sep == std::string::npos) sep = name.rfind('\\');
                const std::string dir = sep == std::string::npos ? std::string() : name.substr(0, sep + 1);
                const std::string file = sep == std::string::npos ? name : name.substr(sep + 1);
                const std::string enc = cc::FileUtils::encodeFileName(file + ".lua");
                if (dir.empty()) {
                    encodedNames.push_back(enc);
                } else {
                    // For a name with a directory, three spellings are tried: both parts encoded,
                    // only the file encoded, only the directory encoded. The plain spelling
                    // follows below.
                    const std::string encDir = fu->encodePath(dir);
                    encodedNames.push_back(encDir + enc);
                    encodedNames.push_back(dir + enc);
                    encodedNames.push_back(encDir + file + ".lua");
                }
            }
            for (const std::string& e : encodedNames) candidates.push_back(prefix + e);
        }
        candidates.push_back(prefix + name + ".lua");
        candidates.push_back(prefix + name + ".luac");
        for (const std::string& c : candidates) {
            if (fu->isFileExist(c)) {
                found = c;
                break;
            }
        }
        if (!found.empty()) break;
    }
    // No result tells require that this loader found nothing, and it moves on to the next one.
    if (found.empty()) return 0;

    cc::Data data = fu->getDataFromFile(found, true);
    if (data.isNull()) return 0;
    const char* bytes = reinterpret_cast<const char*>(data.getBytes());
    const size_t size = static_cast<size_t>(data.getSize());
    int status = 0;
    if (LuaStack* stack = LuaStack::fromState(L)) {
        status = stack->loadScriptChunk(L, bytes, size, found.c_str());
    } else {
        status = load_chunk(L, reinterpret_cast<const unsigned char*>(bytes), size, found.c_str(), Cipher());
    }
    // require only folds the message into its own "not found" error, which a script may
    // catch and drop: the file and line are reported here, once per attempt.
    if (status != 0) report_lua_load_error(L, found.c_str());
    // One value is on top either way: the compiled function, or the error message that require
    // adds to its own.
    return 1;
}
