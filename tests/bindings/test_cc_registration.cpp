// Registration of module "cc": every class with its Lua type, both type-name maps, and where the module lands.
#include "bindings_cc.h"
#include "engine/base/AutoreleasePool.h"
#include <gtest/gtest.h>
#include <lua.hpp>
#include <set>
#include <string>
#include <typeinfo>

namespace {

struct State {
    lua_State* L = luaL_newstate();
    State() {
        luaL_openlibs(L);
        lua_open_ref_maps(L);
    }
    // Objects the scripts made were autoreleased; no frame drains them here.
    ~State() {
        lua_close(L);
        cc::AutoreleasePool::getInstance()->clear();
    }
};

// The classes of the module: entries of `cc` that are the registry's class tables.
std::set<std::string> registeredClasses(lua_State* L) {
    std::set<std::string> names;
    lua_getglobal(L, "cc");
    lua_pushnil(L);
    while (lua_next(L, -2)) {
        if (lua_type(L, -2) == LUA_TSTRING && lua_istable(L, -1)) {
            std::string name = lua_tostring(L, -2);
            luaL_getmetatable(L, ("cc." + name).c_str());
            if (lua_rawequal(L, -1, -2)) names.insert(name);
            lua_pop(L, 1);
        }
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    return names;
}

TEST(CcRegistration, EveryClassWithBothTypeNames) {
    State s;
    lua_type_by_rtti_name.clear();
    lua_pushvalue(s.L, LUA_GLOBALSINDEX);
    EXPECT_EQ(register_cc_bindings(s.L), 1);
    EXPECT_EQ(lua_gettop(s.L), 1);
    auto classes = registeredClasses(s.L);
    EXPECT_EQ(classes.size(), 269u);
    std::set<std::string> rttiValues;
    for (const auto& entry : lua_type_by_rtti_name) rttiValues.insert(entry.second);
    for (const auto& name : classes) {
        EXPECT_EQ(lua_type_by_class_name[name], "cc." + name);
        EXPECT_TRUE(rttiValues.count("cc." + name)) << name;
    }
    EXPECT_EQ(lua_type_by_rtti_name[typeid(cc::Sprite).name()], "cc.Sprite");
    EXPECT_EQ(lua_type_by_rtti_name[typeid(cc::CreatorLayoutParam).name()], "cc.CreatorLayoutParam");
}

TEST(CcRegistration, IntoTheTableOnTopOrTheGlobals) {
    struct Case {
        const char* name;
        bool pushTable;
    } cases[] = {{"table on top", true}, {"empty stack", false}};
    for (const auto& c : cases) {
        State s;
        if (c.pushTable) lua_newtable(s.L);
        register_cc_bindings(s.L);
        EXPECT_EQ(lua_gettop(s.L), c.pushTable ? 1 : 0) << c.name;
        lua_getglobal(s.L, "cc");
        EXPECT_EQ(lua_istable(s.L, -1), !c.pushTable) << c.name;
        if (c.pushTable) {
            lua_getfield(s.L, 1, "cc");
            EXPECT_TRUE(lua_istable(s.L, -1)) << c.name;
        }
    }
}

TEST(CcRegistration, BasesLinkRowsAndIsATests) {
    State s;
    register_cc_bindings(s.L);
    const char* script = R"(
        local n = cc.Scene:create()
        assert(n.getTag == cc.Node.getTag, "scene reaches node rows")
        assert(n.getReferenceCount == cc.Ref.getReferenceCount, "scene reaches ref rows")
        assert(cc.Director:getInstance().retain == nil, "no ref rows on an empty base")
        assert(not pcall(cc.Ref.retain, cc.Director:getInstance()), "director is no cc.Ref")
        assert(tolua.type(n:getCreatorLayoutParam()) == "cc.CreatorLayoutParam", "plain record push")
        return "ok"
    )";
    ASSERT_EQ(luaL_dostring(s.L, script), 0) << lua_tostring(s.L, -1);
    EXPECT_STREQ(lua_tostring(s.L, -1), "ok");
}

int sceneTag(lua_State* L) {
    lua_pushstring(L, "scene's own");
    return 1;
}

// A row of a derived class hides the base row for its objects; the base table still reaches the base row.
TEST(CcRegistration, DerivedRowHidesBaseRow) {
    State s;
    register_cc_bindings(s.L);
    luaL_getmetatable(s.L, "cc.Scene");
    lua_pushstring(s.L, "getTag");
    lua_pushcfunction(s.L, sceneTag);
    lua_rawset(s.L, -3);
    lua_pop(s.L, 1);
    ASSERT_EQ(luaL_dostring(s.L, "local sc = cc.Scene:create() return sc:getTag(), cc.Node.getTag(sc), cc.Node:create():getTag()"), 0)
        << lua_tostring(s.L, -1);
    EXPECT_STREQ(lua_tostring(s.L, -3), "scene's own");
    EXPECT_EQ(lua_tointeger(s.L, -2), -1);
    EXPECT_EQ(lua_tointeger(s.L, -1), -1);
}

// Every row of these classes, called with its receiver and nothing else, or with a
// table, leaves exactly one result or raises a string; the caller's stack stays as it was.
// Rows that would end the objects or the director under the harness are left out.
TEST(CcRegistration, EveryRowLeavesOneResultOrAnError) {
    State s;
    register_cc_bindings(s.L);
    ASSERT_EQ(luaL_dostring(s.L, "return cc.Node:create(), cc.Scene:create(), cc.Director:getInstance()"), 0);
    const struct {
        const char* luaType;
        int receiver;
    } classes[] = {{"cc.Ref", 1}, {"cc.Node", 1}, {"cc.Scene", 2}, {"cc.Director", 3}};
    int rows = 0;
    for (const auto& c : classes) {
        luaL_getmetatable(s.L, c.luaType);
        const int table = lua_gettop(s.L);
        lua_pushnil(s.L);
        while (lua_next(s.L, table)) {
            if (lua_type(s.L, -2) == LUA_TSTRING && lua_iscfunction(s.L, -1) && lua_tostring(s.L, -2)[0] != '.' &&
                std::string(lua_tostring(s.L, -2)).rfind("__", 0) != 0) {
                const std::string row = lua_tostring(s.L, -2);
                // retain would keep the node past the test (nothing balances it); release, mainLoop
                // and endToLua would end what the other rows use.
                if (row == "retain" || row == "release" || row == "mainLoop" || row == "endToLua") {
                    lua_pop(s.L, 1);
                    continue;
                }
                for (int withTable = 0; withTable < 2; ++withTable) {
                    const int before = lua_gettop(s.L);
                    lua_pushvalue(s.L, -1);
                    lua_pushvalue(s.L, c.receiver);
                    if (withTable) lua_newtable(s.L);
                    const int status = lua_pcall(s.L, 1 + withTable, LUA_MULTRET, 0);
                    const int results = lua_gettop(s.L) - before;
                    EXPECT_EQ(results, 1) << c.luaType << ":" << row;
                    if (status != 0) {
                        EXPECT_EQ(lua_type(s.L, -1), LUA_TSTRING) << c.luaType << ":" << row;
                    }
                    lua_settop(s.L, before);
                }
                ++rows;
            }
            lua_pop(s.L, 1);
        }
        lua_pop(s.L, 1);
    }
    EXPECT_EQ(rows, 3 + 147 + 12 + 73 - 4);
    EXPECT_EQ(lua_gettop(s.L), 3);
}

// A state that closes forgets its cached metatables; a fresh state's objects still pass.
TEST(CcRegistration, ReceiverTestSurvivesAClosedState) {
    for (int round = 0; round < 3; ++round) {
        State s;
        register_cc_bindings(s.L);
        ASSERT_EQ(luaL_dostring(s.L, "local n = cc.Node:create() n:setTag(7) return n:getTag()"), 0) << lua_tostring(s.L, -1);
        EXPECT_EQ(lua_tointeger(s.L, -1), 7);
    }
}

} // namespace
