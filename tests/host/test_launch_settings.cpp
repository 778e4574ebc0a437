// The launch values as the game's scripts see them through the Lua getters.
#include "host/LaunchSettings.h"
#include <gtest/gtest.h>
#include <lua.hpp>
#include <string>

namespace {

// Stores launch values on the native side and reads them back through a Lua state made anew for
// each test. LaunchSettings is reached through static functions and outlives a test, so it is
// reset both before and after. The tests register the globals themselves, since what is registered
// is part of what they check, and eval turns a result or an error into one string to compare.
class LaunchSettingsLua : public ::testing::Test {
protected:
    void SetUp() override {
        LaunchSettings::reset();
        L = luaL_newstate();
        luaL_openlibs(L);
    }
    void TearDown() override {
        lua_close(L);
        LaunchSettings::reset();
    }

    // Runs a Lua expression and returns its value rendered as "type:value".
    std::string eval(const std::string& expression) {
        // The type goes in front so that false and the text "false" stay apart. The local takes a
        // single value, so an undefined global reads as "nil:nil".
        std::string chunk = "local v = " + expression + " return type(v) .. ':' .. tostring(v)";
        if (luaL_dostring(L, chunk.c_str()) != 0) {
            std::string error = lua_tostring(L, -1);
            lua_pop(L, 1);
            return "error:" + error;
        }
        // Copied before the pop, because Lua may free the string once it is off the stack. The
        // copy also ends at the first zero byte.
        std::string result = lua_tostring(L, -1);
        lua_pop(L, 1);
        return result;
    }

    lua_State* L = nullptr;
};

const char* const kGlobals[] = {"getAccount",           "getPassword",       "getAccountSocketAddrPool",
                                "getHttpNetConfigAddress", "getSubRoomJsonStrLua", "isIgnoreNetConfig",
                                "isIgnoreUserDefault"};

TEST_F(LaunchSettingsLua, DefaultsAreEmptyStringsAndFalse) {
    register_launch_settings_globals(L);
    struct Row { const char* call; const char* expected; };
    const Row rows[] = {
        {"getAccount()", "string:"},           {"getPassword()", "string:"},
        {"getAccountSocketAddrPool()", "string:"}, {"getHttpNetConfigAddress()", "string:"},
        {"getSubRoomJsonStrLua()", "string:"}, {"isIgnoreNetConfig()", "boolean:false"},
        {"isIgnoreUserDefault()", "boolean:false"},
    };
    for (const Row& row : rows) EXPECT_EQ(eval(row.call), row.expected) << row.call;
    // eval pops its own result, so anything still on the stack would have been left by the
    // registration.
    EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(LaunchSettingsLua, StoredValuesReachLuaAndArgumentsAreIgnored) {
    const std::string subRoom = R"({"room":7,"name":"\u00e9t\u00e9","list":[1,2]})";
    LaunchSettings::setAccount("player1");
    LaunchSettings::setPassword("s3cr\xc3\xa9t");
    LaunchSettings::setAccountSocketAddrPool("10.0.0.1:9000;10.0.0.2:9000");
    LaunchSettings::setHttpNetConfigAddress("http://cfg.example/net");
    LaunchSettings::setSubRoomJson(subRoom);
    LaunchSettings::setIgnoreNetConfig(true);
    LaunchSettings::setIgnoreUserDefault(true);
    register_launch_settings_globals(L);

    struct Row { const char* call; std::string expected; };
    // isIgnoreNetConfig(false) still has to answer true: an argument must not turn the getter into
    // a setter.
    const Row rows[] = {
        {"getAccount(1, 'x', {})", "string:player1"},
        {"getPassword()", "string:s3cr\xc3\xa9t"},
        {"getAccountSocketAddrPool()", "string:10.0.0.1:9000;10.0.0.2:9000"},
        {"getHttpNetConfigAddress()", "string:http://cfg.example/net"},
        {"getSubRoomJsonStrLua()", "string:" + subRoom},
        {"isIgnoreNetConfig(false)", "boolean:true"},
        {"isIgnoreUserDefault()", "boolean:true"},
    };
    for (const Row& row : rows) EXPECT_EQ(eval(row.call), row.expected) << row.call;

    // The native getters see the same values.
    EXPECT_EQ(LaunchSettings::getAccount(), "player1");
    EXPECT_EQ(LaunchSettings::getAccountSocketAddrPool(), "10.0.0.1:9000;10.0.0.2:9000");
    EXPECT_EQ(LaunchSettings::getHttpNetConfigAddress(), "http://cfg.example/net");
    EXPECT_TRUE(LaunchSettings::isIgnoreNetConfig());
    EXPECT_TRUE(LaunchSettings::isIgnoreUserDefault());
}

TEST_F(LaunchSettingsLua, TextsReachLuaAsCStrings) {
    // The length is given because construction from the bare literal would stop at the zero byte.
    LaunchSettings::setAccount(std::string("ab\0cd", 5));
    register_launch_settings_globals(L);
    EXPECT_EQ(eval("getAccount()"), "string:ab");
    // eval cuts its own result at a zero byte, so the check above would pass even if all five
    // bytes had reached Lua. The length, 2 and not 5, shows that the text was cut before.
    EXPECT_EQ(eval("#getAccount()"), "number:2");
}

TEST_F(LaunchSettingsLua, GlobalsCanBeRegisteredOneByOneByName) {
    for (const char* name : kGlobals) {
        EXPECT_TRUE(register_launch_settings_global(L, name)) << name;
        // The expression itself yields a type name, which eval renders as a string, hence
        // "string:function".
        EXPECT_EQ(eval(std::string("type(") + name + ")"), "string:function") << name;
    }
    // An unknown name is turned down with false, defines no global and leaves the stack as it was.
    EXPECT_FALSE(register_launch_settings_global(L, "getDeviceId"));
    EXPECT_EQ(eval("getDeviceId"), "nil:nil");
    EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(LaunchSettingsLua, RegisteringOneLeavesTheOthersUndefined) {
    ASSERT_TRUE(register_launch_settings_global(L, "getPassword"));
    EXPECT_EQ(eval("getPassword()"), "string:");
    EXPECT_EQ(eval("getAccount"), "nil:nil");
}

} // namespace
