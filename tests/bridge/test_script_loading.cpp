// Script loading end to end: the chunk pipeline in every mode, the file runner,
// the require loader through package.path, and the zip preloader.
#include "bridge/ScriptScramble.h"
#include "bridge/LuaStack.h"
#include "engine/base/AutoreleasePool.h"
#include "tools/scramble/ScriptScrambler.h"

#include "engine/files/FileUtils.h"
#include "engine/base/Log.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iterator>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using scramble_tool::Bytes;
using scramble_tool::to_bytes;

// The same mark goes to the stack in setCipher and to the scramble tool in the tests. Both sides
// have to agree on it, or an enciphered chunk would not be recognised as one.
const std::string kSign = "XXTEA";

// Each test gets its own Lua stack, a temporary directory as the only search path, the configured
// script key, and a record of the lines logged. FileUtils is a shared instance, so whatever a test
// changes in it has to be put back in TearDown, or later tests would look in a deleted directory.
class ScriptLoadingTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp overwrites the six X's in place, so this has to be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/script_loading_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        fu = cc::FileUtils::getInstance();
        savedPaths = fu->getSearchPaths();
        fu->setSearchPaths({dir});
        stack = LuaStack::createFresh();
        // This reference keeps the stack alive for the whole test. TearDown gives it back before
        // it clears the autorelease pool.
        stack->retain();
        L = stack->state();
        key = LuaStack::configuredScriptKey();
        setCipher(key);
        // Registered last, so lines logged during the set-up above do not reach logged. The tests
        // that count exact numbers of lines depend on that.
        observer = cc::addLogObserver([this](const std::string& line) { logged.push_back(line); });
    }
    void TearDown() override {
        // The observer writes into a member of this fixture, so it goes first: nothing logged by
        // the rest of the teardown, or by a later test, can reach it.
        cc::removeLogObserver(observer);
        stack->release();
        cc::AutoreleasePool::getInstance()->clear();
        fu->setSearchPaths(savedPaths);
        // Drops the name map that AbsoluteTemplatesTryTheEncodedNames installs, which would
        // otherwise still apply to the tests after it.
        cc::FileUtils::setFileNameEncoding({});
        fs::remove_all(dir);
    }

    void setCipher(const std::string& k) {
        stack->setScriptCipher(reinterpret_cast<const unsigned char*>(k.data()), static_cast<int>(k.size()),
                               reinterpret_cast<const unsigned char*>(kSign.data()), static_cast<int>(kSign.size()));
    }
    // Creates missing parent directories, so rel may be a nested path, and returns the full path
    // on disk.
    std::string write(const std::string& rel, const Bytes& bytes) {
        const fs::path p = fs::path(dir) / rel;
        fs::create_directories(p.parent_path());
        // The stream is a temporary: it is flushed and closed at the end of this statement, so the
        // bytes are on disk before the cached lookups are purged. Without the purge, an earlier
        // lookup could hide the new file.
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                 static_cast<std::streamsize>(bytes.size()));
        fu->purgeCachedEntries();
        return p.string();
    }
    // Loads a chunk and runs it; the number it returns, or -999 when it does not load.
    int loadAndRun(const Bytes& chunk) {
        if (stack->loadScriptChunk(L, reinterpret_cast<const char*>(chunk.data()), chunk.size(), "chunk") != 0) {
            // Drops the error message, so a failed load leaves the stack as empty as a successful
            // run does.
            lua_settop(L, 0);
            return -999;
        }
        return stack->callTopFunction(0);
    }
    // Scrambles against the table as it stands now, after SetUp has created a stack and so masked
    // it. That is why no masked copy has to be computed here.
    Bytes scrambled(const Bytes& text, const scramble_tool::ScrambleParams& p) {
        return scramble_tool::scramble(cc::FileUtils::a, cc::FileUtils::kTableSize, text, p);
    }
    // Runs code that must return a string or a number. If the code fails, the test is marked as
    // failed and the error message is returned in place of the result. Other values, such as true
    // or nil, give "<not a string>", so callers wrap them in tostring.
    std::string luaString(const std::string& code) {
        EXPECT_EQ(luaL_dostring(L, code.c_str()), 0) << lua_tostring(L, -1);
        // Copied before the stack is cleared, because the pointer from lua_tostring is good only
        // while the value is on the stack.
        std::string s = lua_tostring(L, -1) ? lua_tostring(L, -1) : "<not a string>";
        lua_settop(L, 0);
        return s;
    }

    std::string dir, key;
    cc::FileUtils* fu = nullptr;
    std::vector<std::string> savedPaths;
    LuaStack* stack = nullptr;
    lua_State* L = nullptr;
    int observer = 0;
    // Filled by the observer from SetUp. Tests that loop over rows clear it before each one, so
    // their counts are per row.
    std::vector<std::string> logged;
};

TEST_F(ScriptLoadingTest, EveryModeWithAndWithoutCipherAndMark) {
    // Six elements give 21 + 6 * 3 + 3 = 42, the result expected of each variant below.
    const Bytes text = to_bytes("local t = {} for i = 1, 6 do t[i] = i end return 21 + #t * 3 + 3");
    scramble_tool::ScrambleParams wide;
    wide.start = 0; // the window crosses the stretch the set-up masked
    wide.end = cc::FileUtils::kTableSize - 1;
    // Two windows, eleven modes, and cipher and mark each on or off make 2 * 11 * 2 * 2 = 88
    // chunks. Mode 0 ignores the window, so its chunks are the same in both rounds.
    for (const scramble_tool::ScrambleParams& base : {scramble_tool::ScrambleParams(), wide}) {
        for (int mode = 0; mode <= 10; ++mode) { // mode 0 here: not scrambled at all
            for (bool cipher : {false, true}) {
                for (bool bom : {false, true}) {
                    // The layers go on from the inside out: mark, then cipher, then scrambling.
                    // The loader has to take them off in the opposite order, so the mark only
                    // comes to light after deciphering.
                    Bytes t = bom ? scramble_tool::with_bom(text) : text;
                    if (cipher) t = scramble_tool::encipher(t, key, kSign);
                    scramble_tool::ScrambleParams p = base;
                    p.mode = mode;
                    const Bytes chunk = mode == 0 ? t : scrambled(t, p);
                    EXPECT_EQ(loadAndRun(chunk), 42) << "mode " << mode << " cipher " << cipher << " bom " << bom;
                    EXPECT_EQ(lua_gettop(L), 0);
                }
            }
        }
    }
}

// A signed chunk that cannot be deciphered is expected to load with status 0 as an empty chunk,
// not to fail as a compile error. A caller therefore cannot tell from the status alone that the
// key was wrong.
TEST_F(ScriptLoadingTest, AWrongKeyCompilesAnEmptyChunk) {
    scramble_tool::ScrambleParams p;
    p.mode = 4;
    // Three ways to get there: a wrong key, the same bytes scrambled on top, and the mark with
    // nothing after it.
    for (const Bytes& chunk : {scramble_tool::encipher(to_bytes("return 42"), "not the key", kSign),
                               scrambled(scramble_tool::encipher(to_bytes("return 42"), "not the key", kSign), p),
                               to_bytes(kSign)}) {
        ASSERT_EQ(stack->loadScriptChunk(L, reinterpret_cast<const char*>(chunk.data()), chunk.size(), "c"), 0);
        // LUA_MULTRET keeps however many values the chunk returns. A fixed count would pad with
        // nil and hide that there were none.
        ASSERT_EQ(lua_pcall(L, 0, LUA_MULTRET, 0), 0);
        EXPECT_EQ(lua_gettop(L), 0) << "an empty chunk returns nothing";
    }
    // With the cipher off the signed chunk is handed to Lua as it is.
    stack->clearScriptCipher();
    const Bytes signedChunk = scramble_tool::encipher(to_bytes("return 42"), key, kSign);
    EXPECT_EQ(loadAndRun(signedChunk), -999);
}

// Chunks the pipeline must hand to Lua byte for byte: same status and message as a plain load.
TEST_F(ScriptLoadingTest, ChunksWithoutAValidTrailerLoadUnchanged) {
    // The tag is made of table bytes picked at fixed positions, and it ends the trailer. It is
    // read after SetUp, so it matches the masked table that the loader compares with.
    Bytes tag;
    for (int pos : kScrambleTagPositions) tag.push_back(cc::FileUtils::a[pos]);
    // Lays a chunk out as payload, parameters, one mode byte, then the tag, so each row has a
    // genuine tag and differs only in what comes before it.
    auto chunk = [&](Bytes payload, Bytes params, int mode) {
        payload.insert(payload.end(), params.begin(), params.end());
        payload.push_back(static_cast<unsigned char>(mode));
        payload.insert(payload.end(), tag.begin(), tag.end());
        return payload;
    };
    // Modes 0 and 11 lie just outside the valid 1 to 10. The last two rows have a valid mode but
    // parameters that must be turned down. The trailing -- puts the trailer bytes in a Lua
    // comment, up to any line break among them.
    const Bytes rows[] = {
        chunk(to_bytes("return 1 --"), {}, 0),
        chunk(to_bytes("return 1 --"), {}, 11),
        chunk(to_bytes("return 1 --"), {0xFF, 0xFF, 0x00, 0x00}, 4),
        chunk(to_bytes("return 1 --"), {0x00, 0x10, 0x04, 0x00}, 7),
    };
    for (const Bytes& c : rows) {
        const int status = stack->loadScriptChunk(L, reinterpret_cast<const char*>(c.data()), c.size(), "c");
        // After a successful load the top of the stack is a function, for which lua_tostring gives
        // null, hence the fallback to an empty string.
        const std::string msg = lua_tostring(L, -1) ? lua_tostring(L, -1) : "";
        lua_settop(L, 0);
        const int plain = luaL_loadbuffer(L, reinterpret_cast<const char*>(c.data()), c.size(), "c");
        EXPECT_EQ(status, plain);
        // Only a failed load leaves a message to compare. After a success lua_tostring would give
        // null here, which must not be compared with a std::string.
        if (plain != 0) {
            EXPECT_EQ(msg, lua_tostring(L, -1));
        }
        lua_settop(L, 0);
    }
}

// The returned number tells which file ran. An extension in the name does not decide: "main.luac"
// still runs main.lua (1), and "other.lua" falls back to other.luac (3). A file that cannot be
// found gives 0.
TEST_F(ScriptLoadingTest, RunScriptFilePrefersLuaOverLuac) {
    write("main.lua", to_bytes("return 1"));
    write("main.luac", to_bytes("return 2"));
    write("other.luac", to_bytes("return 3"));
    struct Row {
        const char* name;
        int expected;
    } rows[] = {{"main", 1}, {"main.lua", 1}, {"main.luac", 1}, {"other", 3}, {"other.lua", 3}, {"missing", 0}};
    for (const Row& r : rows) {
        EXPECT_EQ(stack->runScriptFile(r.name), r.expected) << r.name;
        EXPECT_EQ(lua_gettop(L), 0) << r.name;
    }
}

TEST_F(ScriptLoadingTest, ACompileErrorIsLoggedOnceAndTheMessageStays) {
    // The source stops inside an open parenthesis, so the parser reports the error near '<eof>'.
    const std::string full = write("broken.lua", to_bytes("return ("));
    EXPECT_EQ(stack->runScriptFile("broken"), 0);
    EXPECT_EQ(lua_gettop(L), 1) << "the message stays for the caller";
    lua_settop(L, 0);
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_NE(logged[0].find(full), std::string::npos) << logged[0];
    EXPECT_NE(logged[0].find("near '<eof>'"), std::string::npos) << logged[0];
}

TEST_F(ScriptLoadingTest, AMissingFileIsLoggedOnce) {
    EXPECT_EQ(stack->runScriptFile("missing.lua"), 0);
    EXPECT_EQ(lua_gettop(L), 0);
    // Has to be an ASSERT, since the next line indexes logged[0]. Unlike a compile error, a
    // missing file leaves nothing on the stack.
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_NE(logged[0].find("cannot read script file missing"), std::string::npos) << logged[0];
}

// What a file run did not get to the end of is kept for the host's start-up (its error screen,
// the end of a headless run): the report's text, and whether the report was written.
TEST_F(ScriptLoadingTest, TheLastRunKeepsWhatFailedInIt) {
    struct Row {
        const char* name;
        const char* source;  // nullptr: no file
        bool handler;        // a __G__TRACKBACK__ of the script's own
        std::vector<std::string> failure;  // what the failure's text holds; empty: none
        bool reported;
    };
    const Row rows[] = {
        {"runs to its end", "local x = 1", false, {}, false},
        {"an empty file is an empty chunk", "", false, {}, false},
        {"does not compile", "return (", false, {"near '<eof>'"}, true},
        {"missing", nullptr, false, {"cannot read script file"}, true},
        {"raises", "local function f(t) return t.x end\nf(nil)\n", false,
         {":1: attempt to index local 't' (a nil value)", "stack traceback:", "in function 'f'", "in main chunk"}, true},
        {"raises, heard by the script's handler", "local function f(t) return t.x end\nf(nil)\n", true,
         {":1: attempt to index local 't' (a nil value)", "stack traceback:", "in function 'f'"}, false},
        {"an error caught inside does not count", "pcall(error, 'inside')", false, {}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        logged.clear();
        if (row.source) write("entry.lua", to_bytes(row.source));
        else fs::remove(fs::path(dir) / "entry.lua");
        // The Lua state is shared by the rows, so both globals are set again each time. A handler
        // or a heard message left from an earlier row would falsify the next one.
        if (row.handler)
            ASSERT_EQ(luaL_dostring(L, "heard = nil; function __G__TRACKBACK__(m) heard = m end"), 0);
        else
            ASSERT_EQ(luaL_dostring(L, "heard = nil; __G__TRACKBACK__ = nil"), 0);
        stack->runScriptFile("entry");
        // A compile error leaves its message on the stack, which would otherwise carry over into
        // the next row.
        lua_settop(L, 0);
        const std::string& failure = stack->lastRunFailure();
        if (row.failure.empty()) {
            EXPECT_EQ(failure, "");
            EXPECT_TRUE(logged.empty()) << logged.front();
            continue;
        }
        for (const std::string& part : row.failure) EXPECT_NE(failure.find(part), std::string::npos) << failure;
        EXPECT_EQ(stack->lastRunFailureReported(), row.reported);
        EXPECT_EQ(!logged.empty(), row.reported) << "a report is written only without the script's handler";
        if (row.handler) {
            // The script's handler heard the error value as before: the message alone.
            lua_getglobal(L, "heard");
            const char* heard = lua_tostring(L, -1);
            ASSERT_NE(heard, nullptr);
            EXPECT_NE(std::string(heard).find("attempt to index local 't'"), std::string::npos) << heard;
            EXPECT_EQ(std::string(heard).find("stack traceback"), std::string::npos) << heard;
            lua_settop(L, 0);
        }
    }
    ASSERT_EQ(luaL_dostring(L, "__G__TRACKBACK__ = nil"), 0);
}

TEST_F(ScriptLoadingTest, TheScrambleToolWritesFilesTheRunnerReads) {
    write("plain.lua", to_bytes("return 7 * 6"));
    for (int mode = 1; mode <= 10; ++mode) {
        const std::string out = dir + "/tool" + std::to_string(mode) + ".lua";
        // The command goes through the shell with the key in single quotes, so the configured key
        // must not contain a single quote itself.
        const std::string cmd = std::string(HOST_BINARY_DIR) + "/bin/scramble_script --mode " + std::to_string(mode) +
                                " --key '" + key + "' --bom " + dir + "/plain.lua " + out;
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
        // The tool wrote this file without going through write(), so the cached lookups have to be
        // purged by hand.
        fu->purgeCachedEntries();
        EXPECT_EQ(stack->runScriptFile(("tool" + std::to_string(mode)).c_str()), 42) << mode;
    }
}

TEST_F(ScriptLoadingTest, RequireFindsModulesThroughPackagePath) {
    write("a/b/c.lua", to_bytes("return 'a.b.c from lua'"));
    write("a/b/c.luac", to_bytes("return 'a.b.c from luac'"));
    write("d/e.luac", to_bytes("return 'd.e from luac'"));
    scramble_tool::ScrambleParams p;
    p.mode = 9;
    write("s/t.lua", scrambled(scramble_tool::encipher(to_bytes("return 's.t deciphered'"), key, kSign), p));
    write("bad.lua", to_bytes("return ("));
    // The template names only .lua, yet d/e.luac must still be found through it. The empty string
    // is returned because luaString expects a string.
    luaString("package.path = './?.lua' return ''");

    EXPECT_EQ(luaString("return require 'a.b.c'"), "a.b.c from lua");
    // The extension has to come off before dots become directories, or this would look for
    // a/b/c/lua. Lua caches modules by the name given, so this spelling goes through the loader
    // again.
    EXPECT_EQ(luaString("return require 'a.b.c.lua'"), "a.b.c from lua");
    EXPECT_EQ(luaString("return require 'd.e'"), "d.e from luac");
    EXPECT_EQ(luaString("return require 's.t'"), "s.t deciphered");
    // pcall turns the error into an ordinary return value. Raised directly, it would make
    // luaString fail the test.
    EXPECT_NE(luaString("local ok, e = pcall(require, 'nope.nothing') return e").find("nope.nothing"),
              std::string::npos);
    EXPECT_NE(luaString("local ok, e = pcall(require, 'bad') return e").find("near '<eof>'"), std::string::npos);
}

TEST_F(ScriptLoadingTest, AbsoluteTemplatesTryTheEncodedNames) {
    const std::string other = dir + "/abs";
    write("abs/m/n.lua", to_bytes("return 'plain name'"));
    write("abs/ENC_top.lua", to_bytes("return 'encoded name'"));
    // On disk there is only ENC_top.lua, so 'top' can be found through this map alone. m/n.lua has
    // no entry in the map and must be found under its plain name.
    cc::FileUtils::setFileNameEncoding({{"top.lua", "ENC_top.lua"}});
    // The first template matches nothing, so the search has to go on to the second one.
    luaString("package.path = '/nonexistent/?.lua;" + other + "/?.lua' return ''");
    EXPECT_EQ(luaString("return require 'm.n'"), "plain name");
    EXPECT_EQ(luaString("return require 'top'"), "encoded name");
    // An empty path has one empty template: relative names through the search paths.
    write("rel.lua", to_bytes("return 'relative'"));
    luaString("package.path = '' return ''");
    EXPECT_EQ(luaString("return require 'rel'"), "relative");
}

// A stored (uncompressed) zip archive, written the way any zip tool would.
Bytes make_zip(const std::vector<std::pair<std::string, std::string>>& entries) {
    Bytes out, central;
    // Zip fields are little-endian: 0x04034b50 comes out as 50 4B 03 04, the letters PK and two
    // marker bytes.
    auto u16 = [](Bytes& b, unsigned v) { b.push_back(v & 0xFF); b.push_back((v >> 8) & 0xFF); };
    auto u32 = [&](Bytes& b, unsigned long v) { u16(b, v & 0xFFFF); u16(b, (v >> 16) & 0xFFFF); };
    for (const auto& [name, data] : entries) {
        const unsigned long crc = crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size()));
        // Taken before the local header is written, because the directory record must point to the
        // start of that header.
        const unsigned long offset = out.size();
        u32(out, 0x04034b50); u16(out, 20); u16(out, 0); u16(out, 0); u16(out, 0); u16(out, 0);
        // The size appears twice, as compressed and uncompressed size. They are equal because the
        // method field is 0, stored.
        u32(out, crc); u32(out, data.size()); u32(out, data.size()); u16(out, name.size()); u16(out, 0);
        out.insert(out.end(), name.begin(), name.end());
        out.insert(out.end(), data.begin(), data.end());
        u32(central, 0x02014b50); u16(central, 20); u16(central, 20); u16(central, 0); u16(central, 0);
        u16(central, 0); u16(central, 0); u32(central, crc); u32(central, data.size()); u32(central, data.size());
        u16(central, name.size()); u16(central, 0); u16(central, 0); u16(central, 0); u16(central, 0);
        u32(central, 0); u32(central, offset);
        central.insert(central.end(), name.begin(), name.end());
    }
    // Noted before the directory is appended, since the end record has to give the place where the
    // directory starts.
    const unsigned long cdOffset = out.size();
    out.insert(out.end(), central.begin(), central.end());
    u32(out, 0x06054b50); u16(out, 0); u16(out, 0); u16(out, entries.size()); u16(out, entries.size());
    u32(out, central.size()); u32(out, cdOffset); u16(out, 0);
    return out;
}

// The same failure is reached through four entry points, and each must log one line that names the
// file. The required module still counts as loaded: its empty chunk returns nothing, so require
// gives true.
TEST_F(ScriptLoadingTest, AChunkThatDoesNotDecipherIsLoggedOnceByName) {
    const Bytes wrongKey = scramble_tool::encipher(to_bytes("return 42"), "not the key", kSign);
    Bytes garbage = to_bytes(kSign);
    // Thirteen bytes are not a whole number of the 32-bit words XXTEA works on. The largest value
    // is 0x5A + 7 * 12 = 174, so none overflows a byte.
    for (int i = 0; i < 13; ++i) garbage.push_back(static_cast<unsigned char>(0x5A + 7 * i));
    write("wrong.lua", wrongKey);
    write("garbage.lua", garbage);
    write("req/wrong.lua", wrongKey);
    write("sealed.zip", scramble_tool::encipher(make_zip({{"m.lua", "return 1"}}), "not the key", kSign));
    struct Row {
        const char* name;
        std::function<void()> run;
        const char* named;
    } rows[] = {
        {"file with a wrong key", [&] { EXPECT_EQ(stack->runScriptFile("wrong.lua"), 0); }, "wrong.lua"},
        {"sign and garbage", [&] { EXPECT_EQ(stack->runScriptFile("garbage.lua"), 0); }, "garbage.lua"},
        {"required module", [&] { EXPECT_EQ(luaString("return tostring(require 'req.wrong')"), "true"); },
         "req/wrong.lua"},
        {"zip archive", [&] { EXPECT_FALSE(stack->preloadZipChunksFromFile("sealed.zip")); }, "sealed.zip"},
    };
    for (Row& row : rows) {
        logged.clear();
        row.run();
        lua_settop(L, 0);
        ASSERT_EQ(logged.size(), 1u) << row.name;
        EXPECT_NE(logged[0].find("cannot decipher"), std::string::npos) << logged[0];
        EXPECT_NE(logged[0].find(row.named), std::string::npos) << logged[0];
    }
}

TEST_F(ScriptLoadingTest, ZipEntriesArePreloaded) {
    const Bytes zip = make_zip({{"ui/", ""},
                                {"ui/main.lua", "return 'ui.main'"},
                                {"ui\\other.luac", "return 'ui.other'"},
                                {"bad.lua", "return ("},
                                {"data.txt", "return 'data.txt'"},
                                {"last.lua", "return 'last'"}});
    write("scripts.zip", zip);
    EXPECT_TRUE(stack->preloadZipChunksFromFile("scripts.zip"));
    EXPECT_EQ(lua_gettop(L), 0);
    EXPECT_EQ(luaString("return require 'ui.main'"), "ui.main");
    EXPECT_EQ(luaString("return require 'ui.other'"), "ui.other");
    EXPECT_EQ(luaString("return package.preload['data.txt']()"), "data.txt");
    EXPECT_EQ(luaString("return type(package.preload['bad'])"), "nil");
    // "ui." is the name the directory entry "ui/" would have got. It is skipped without a log
    // line, so the one line expected below belongs to bad.lua.
    EXPECT_EQ(luaString("return type(package.preload['ui.'])"), "nil");
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_NE(logged[0].find("bad.lua"), std::string::npos) << logged[0];
}

// Neither problem makes the archive fail: the call still returns true, and each leaves one log
// line in entry order. Entries are counted from 0 in the message.
TEST_F(ScriptLoadingTest, BadZipEntriesAreSkippedAndTheLaterOfTwoNamesWins) {
    write("odd.zip", make_zip({{"", "return 'nameless'"},
                               {"a.lua", "return 'first a'"},
                               {"b.lua", "return 'b'"},
                               {"a.lua", "return 'second a'"}}));
    EXPECT_TRUE(stack->preloadZipChunksFromFile("odd.zip"));
    EXPECT_EQ(luaString("return require 'a'"), "second a");
    EXPECT_EQ(luaString("return require 'b'"), "b");
    EXPECT_EQ(luaString("return type(package.preload[''])"), "nil");
    ASSERT_EQ(logged.size(), 2u);
    EXPECT_NE(logged[0].find("entry 0 has an empty name"), std::string::npos) << logged[0];
    EXPECT_NE(logged[1].find("a.lua appears more than once"), std::string::npos) << logged[1];
}

// A zip64 archive from Python's zipfile: zip64 fields in the local headers
// (force_zip64), a zip64 end record and locator (the entry-count threshold lowered),
// and, as zip64 writers may, the classic end record's fields all left at -1.
TEST_F(ScriptLoadingTest, Zip64ArchiveIsPreloaded) {
    // The script patches 14 bytes before the end, which is offset 8 in the 22-byte end record. The
    // 2 + 2 + 4 + 4 = 12 bytes written cover both entry counts, the directory size and its offset.
    // This holds only because the archive has no trailing comment.
    write("make.py", to_bytes("import struct, sys, zipfile\n"
                              "zipfile.ZIP_FILECOUNT_LIMIT = 0\n"
                              "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                              "    for name, text, method in [('big/mod.lua', 'return \"zip64 \" .. (\"x\"):rep(3)', zipfile.ZIP_DEFLATED),\n"
                              "                               ('flat.lua', 'return 64', zipfile.ZIP_STORED)]:\n"
                              "        info = zipfile.ZipInfo(name)\n"
                              "        info.compress_type = method\n"
                              "        with z.open(info, 'w', force_zip64=True) as out: out.write(text.encode())\n"
                              "d = bytearray(open(sys.argv[1], 'rb').read())\n"
                              "struct.pack_into('<HHII', d, len(d) - 14, 0xFFFF, 0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF)\n"
                              "open(sys.argv[1], 'wb').write(d)\n"));
    const std::string cmd = "/usr/bin/python3 '" + dir + "/make.py' '" + dir + "/wide.zip'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    fu->purgeCachedEntries();
    std::ifstream in(dir + "/wide.zip", std::ios::binary);
    // The extra parentheses keep this from being parsed as a function declaration.
    const std::string archive((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Compares 4 signature bytes, 4 zero bytes of disk numbers and 12 bytes of 0xFF, leaving out
    // the 2-byte comment length. The explicit length 8 is needed because the literal contains zero
    // bytes.
    ASSERT_EQ(archive.substr(archive.size() - 22, 20), std::string("PK\x05\x06\0\0\0\0", 8) + std::string(12, '\xff'))
        << "the end record defers to the zip64 end record";
    ASSERT_NE(archive.find(std::string("PK\x06\x06", 4)), std::string::npos);

    EXPECT_TRUE(stack->preloadZipChunksFromFile("wide.zip"));
    // This entry is deflated and the next one stored, so both methods are read through zip64
    // headers.
    EXPECT_EQ(luaString("return require 'big.mod'"), "zip64 xxx");
    EXPECT_EQ(luaString("return tostring(require 'flat')"), "64");
    EXPECT_TRUE(logged.empty()) << logged.front();
}

TEST_F(ScriptLoadingTest, EncipheredZipOpensWithTheKey) {
    write("sealed.zip", scramble_tool::encipher(make_zip({{"sealed/mod.lua", "return 'sealed'"}}), key, kSign));
    EXPECT_TRUE(stack->preloadZipChunksFromFile("sealed.zip"));
    EXPECT_EQ(luaString("return require 'sealed.mod'"), "sealed");

    // Replaces the key on the same stack. The unchanged file that opened a moment ago must now be
    // refused.
    setCipher("other key");
    EXPECT_FALSE(stack->preloadZipChunksFromFile("sealed.zip"));
}

TEST_F(ScriptLoadingTest, ArchivesThatDoNotOpen) {
    write("junk.zip", to_bytes("this is not a zip archive at all"));
    Bytes truncated = make_zip({{"x.lua", "return 1"}});
    // The archive is 43 bytes of entry, 51 of directory and 22 of end record, 116 in all. Cutting
    // 10 leaves the entry and directory whole but the end record incomplete.
    truncated.resize(truncated.size() - 10);
    write("cut.zip", truncated);
    for (const char* name : {"junk.zip", "cut.zip", "missing.zip"}) {
        EXPECT_FALSE(stack->preloadZipChunksFromFile(name)) << name;
        EXPECT_EQ(lua_gettop(L), 0) << name;
    }
    // Called directly as a Lua C function would be, with no archive argument. The return value is
    // the number of results, not a success flag.
    EXPECT_EQ(stack->preloadZipChunks(L), 0) << "an empty stack gives no result";
}

} // namespace
