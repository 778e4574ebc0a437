// The preloads "pack" and "cjson" seen from Lua: require, the error-returning form and "decode_lua_nil".
#include "modules/luaext/lua_extensions.h"
#include <gtest/gtest.h>
#include <lua.hpp>
#include <string>

namespace {

// Checks the preloaded "pack" and "cjson" modules by running small Lua chunks and comparing the
// text they return. Each test gets its own Lua state, opened in SetUp and closed in TearDown, so
// settings and globals do not leak between tests, though they do last from one run() to the next
// within a test. run() expects an empty stack and leaves it empty, because it reads the result at
// index 1.
class LuaExtensions : public ::testing::Test {
protected:
    void SetUp() override {
        L = luaL_newstate();
        luaL_openlibs(L);
        // A marker below the call: if the top is still 1 afterwards, the preload left the stack
        // balanced.
        lua_pushinteger(L, 42);
        preloadLuaExtensions(L);
        EXPECT_EQ(lua_gettop(L), 1);
        // Removes the marker, which run() would otherwise take for the result of a chunk that
        // returns nothing.
        lua_settop(L, 0);
    }
    void TearDown() override { lua_close(L); }

    // Runs a chunk that returns one value shown as text; an error comes back as "error: <message>".
    std::string run(const std::string& chunk) {
        std::string out;
        // Nonzero means that the chunk failed to compile or run, with the message on top of the
        // stack. A chunk without a return value gives an empty string. Booleans and nil must go
        // through tostring in the chunk, as luaL_checkstring accepts only strings and numbers.
        if (luaL_dostring(L, chunk.c_str()) != 0)
            out = std::string("error: ") + lua_tostring(L, -1);
        else if (lua_gettop(L) > 0)
            out = luaL_checkstring(L, 1);
        lua_settop(L, 0);
        return out;
    }

    lua_State* L = nullptr;
};

TEST_F(LuaExtensions, PreloadsAreOpenersOnly) {
    // Both entries are functions, yet nothing is loaded before the first require.
    EXPECT_EQ(run("return type(package.preload.pack) .. type(package.preload.cjson) .. tostring(package.loaded.cjson)"),
              "functionfunctionnil");
    EXPECT_EQ(run("require 'pack'; return type(string.pack) .. type(string.unpack)"), "functionfunction");
    // The version is the installed library's own (2.1.x).
    EXPECT_EQ(run("local c = require 'cjson'; return c._NAME .. ' ' .. c._VERSION:sub(1, 3) .. ' ' .. tostring(c == require 'cjson')"),
              "cjson 2.1 true");
    // require sets no global, which is why the tests below assign cjson themselves.
    EXPECT_EQ(run("return tostring(rawget(_G, 'cjson'))"), "nil");
}

TEST_F(LuaExtensions, DecodeLuaNilSetting) {
    struct Row {
        const char* name;
        const char* chunk;
        const char* expected;
    };
    // With the setting on, [1,null,3] gives 1, nil, 3 and so "1nil3". With it off the hole holds
    // cjson.null, so the comparison and t[3] give "true3".
    const Row rows[] = {
        {"on in a fresh instance", "return tostring(cjson.decode_lua_nil())", "true"},
        {"array hole", "local t = cjson.decode('[1,null,3]'); return tostring(t[1]) .. tostring(t[2]) .. tostring(t[3])",
         "1nil3"},
        {"object member absent",
         "local t = cjson.decode('{\"a\":null,\"b\":{\"c\":null,\"d\":[null]}}'); return tostring(t.a) .. tostring(next(t.b.d)) .. tostring(t.b.c)",
         "nilnilnil"},
        {"top-level null", "return tostring(cjson.decode('null'))", "nil"},
        {"off keeps the null value",
         "cjson.decode_lua_nil(false); local t = cjson.decode('[1,null,3]'); return tostring(t[2] == cjson.null) .. t[3]",
         "true3"},
        {"strings set it", "return tostring(cjson.decode_lua_nil('off')) .. tostring(cjson.decode_lua_nil('on'))",
         "falsetrue"},
        {"nil leaves it", "cjson.decode_lua_nil(false); return tostring(cjson.decode_lua_nil(nil))", "false"},
        {"each new instance has its own",
         "local other = cjson.new(); cjson.decode_lua_nil(false); local t = other.decode('[null,2]');"
         "return tostring(other.decode_lua_nil()) .. tostring(t[1]) .. tostring(type(other.new().decode_lua_nil))",
         "truenilfunction"},
        {"encoding unaffected", "return cjson.encode({1, cjson.null})", "[1,null]"},
    };
    for (const Row& row : rows) {
        // The rows share one state and require returns the same instance each time, so a row that
        // switches the setting off would affect the next one without this reset. The empty result
        // also proves that the chunk raised no error.
        ASSERT_EQ(run("cjson = require 'cjson'; cjson.decode_lua_nil(true)"), "");
        EXPECT_EQ(run(row.chunk), row.expected) << row.name;
    }
}

TEST_F(LuaExtensions, ErrorsAreTheLibrarysOwn) {
    run("cjson = require 'cjson'");
    // The library's own settings give the reference texts (from "bad argument" on;
    // through pcall neither function has a name).
    auto message = [&](const std::string& call) {
        // The argument is the function followed by its parameters, separated by commas, just as
        // pcall takes them.
        std::string text = run("local ok, e = pcall(" + call + "); return e");
        std::size_t at = text.find("bad argument");
        return at == std::string::npos ? text : text.substr(at);
    };
    std::string tooMany = message("cjson.encode_keep_buffer, true, 1");
    // Makes sure the reference really is an error; otherwise two equal texts that are no errors
    // would pass the comparison below.
    ASSERT_NE(tooMany.find("found too many arguments"), std::string::npos) << tooMany;
    EXPECT_EQ(message("cjson.decode_lua_nil, true, 1"), tooMany);

    std::string invalid = message("cjson.encode_keep_buffer, 'maybe'");
    ASSERT_NE(invalid.find("invalid option"), std::string::npos) << invalid;
    EXPECT_EQ(message("cjson.decode_lua_nil, 'maybe'"), invalid);
    // The rejected calls must not have changed the setting.
    EXPECT_EQ(run("return tostring(cjson.decode_lua_nil())"), "true");

    // The error-returning form: nil and a message, for both settings.
    EXPECT_EQ(run("local v, e = cjson.decode('[1,'); return tostring(v) .. ' ' .. type(e)"), "nil string");
    // The same check with the setting off, since decoding has to report errors alike in both
    // cases.
    EXPECT_EQ(run("cjson.decode_lua_nil(false); local v, e = cjson.decode('{'); return tostring(v) .. ' ' .. type(e)"),
              "nil string");
    EXPECT_EQ(run("local v, e = cjson.encode(function() end); return tostring(v) .. ' ' .. type(e)"), "nil string");
}

TEST_F(LuaExtensions, PreloadWithoutPackageTableChangesNothing) {
    run("package = nil");
    // A marker again: without a package table the preload must return and leave the stack as it
    // was.
    lua_pushinteger(L, 1);
    preloadLuaExtensions(L);
    EXPECT_EQ(lua_gettop(L), 1);
}

} // namespace
