// The cipher rows of cc.FileUtils say why they changed nothing: every refusal is logged once.
#include "bindings_cc.h"
#include "engine/base/AutoreleasePool.h"
#include "engine/base/Log.h"
#include <gtest/gtest.h>
#include <lua.hpp>
#include <string>
#include <vector>

namespace {

// A refused call is not a Lua error: each script must run to its end, leave exactly one log line
// and carry the expected words in it.
TEST(CcCipherRows, RefusalsAreLogged) {
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    lua_open_ref_maps(L);
    // The registration runs with the globals table on top of the stack, and the scripts below then
    // reach `cc` as a global. lua_settop clears what is left over.
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    ASSERT_EQ(register_cc_bindings(L), 1);
    lua_settop(L, 0);
    std::vector<std::string> logged;
    // The observer writes into `logged` by reference, so it is removed before the test returns and
    // the vector goes.
    int observer = cc::addLogObserver([&](const std::string& line) { logged.push_back(line); });

    struct Row {
        const char* script;
        const char* said;
    } rows[] = {
        {"cc.FileUtils:setKey('', 'sign')", "setKey: the key and the sign must be non-empty strings"},
        {"cc.FileUtils:setKey('key', '')", "setKey: the key and the sign must be non-empty strings"},
        {"cc.FileUtils:setKey({}, 'sign')", "setKey: the key and the sign must be non-empty strings"},
        // This process runs no Lua engine, so there is no script cipher to hand the key to.
        {"cc.FileUtils:setKey('key', 'sign')", "setKey: no Lua engine"},
        {"cc.FileUtils:setArray({}, {1})", "setArray: the tag is not a string"},
        {"cc.FileUtils:setArray('z', {1})", "setArray: unknown tag"},
        {"local t = {} for i = 1, 5000 do t[i] = 0 end cc.FileUtils:setArray('a', t)", "do not fit the table"},
    };
    // Clearing first makes the count belong to this row alone, and the size is asserted before
    // logged[0] is read. The text is searched for, not compared whole, so `said` may be just a
    // part of the line.
    for (const Row& row : rows) {
        logged.clear();
        ASSERT_EQ(luaL_dostring(L, row.script), 0) << lua_tostring(L, -1);
        ASSERT_EQ(logged.size(), 1u) << row.script;
        EXPECT_NE(logged[0].find(row.said), std::string::npos) << logged[0];
    }
    logged.clear();
    ASSERT_EQ(luaL_dostring(L, "cc.FileUtils:setArray('a', {1, 2})"), 0);
    EXPECT_TRUE(logged.empty()) << "a table that fits is taken silently";
    cc::removeLogObserver(observer);
    lua_close(L);
    cc::AutoreleasePool::getInstance()->clear();
}

} // namespace
