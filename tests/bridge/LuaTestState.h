// Test fixture of the bridge tests: a Lua state with tolua++, the reference maps and a few engine classes registered.
#pragma once
#include "bridge/LuaRefMaps.h"
#include "bridge/LuaTypeNames.h"
#include "engine/base/AutoreleasePool.h"
#include "engine/physics/Physics.h"
#include "engine/base/ScriptEngine.h"
#include "engine/nodes/Sprite.h"
#include "tests/support/StubScriptEngine.h"
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace bridge_test {

// Script engine that forgets destroyed objects the way the Lua stack does.
class RemovingEngine : public testsupport::StubScriptEngine {
public:
    explicit RemovingEngine(lua_State* L) : L(L) {}
    lua_State* L;
    std::vector<int> removals;
    void dropScriptObject(cc::Ref* object) override { removals.push_back(lua_remove_ref_object(L, object->_luaID)); }
};

// A class that no registration names.
class UnregisteredNode : public cc::Node {};

struct ClassRow {
    const char* name;
    const char* luaName;
    const char* base;
    const char* rtti;
};

inline void registerClasses(lua_State* L, const std::vector<ClassRow>& rows) {
    tolua_open(L);
    tolua_module(L, nullptr, 0);
    tolua_beginmodule(L, nullptr);
    for (const auto& row : rows) tolua_usertype(L, row.luaName);
    tolua_module(L, "cc", 0);
    tolua_beginmodule(L, "cc");
    for (const auto& row : rows) {
        tolua_cclass(L, row.name, row.luaName, row.base, nullptr);
        lua_register_type_names(row.rtti, row.name, row.luaName);
    }
    tolua_endmodule(L);
    tolua_endmodule(L);
}

// tolua++'s name of the value's class; tolua_typename leaves it on the stack, this does not.
inline std::string typeNameAt(lua_State* L, int lo) {
    if (lo < 0) lo = lua_gettop(L) + lo + 1;
    std::string name = tolua_typename(L, lo);
    lua_pop(L, 1);
    return name;
}

class LuaTest : public ::testing::Test {
protected:
    void SetUp() override {
        L = luaL_newstate();
        luaL_openlibs(L);
        lua_open_ref_maps(L);
        lua_type_by_rtti_name.clear();
        engine = new RemovingEngine(L);
        cc::ScriptEngineManager::getInstance()->setScriptEngine(engine);
    }

    void TearDown() override {
        drainPool();
        cc::ScriptEngineManager::getInstance()->removeScriptEngine();
        lua_close(L);
    }

    void registerCoreClasses() {
        registerClasses(L, {
                               {"Ref", "cc.Ref", "", typeid(cc::Ref).name()},
                               {"Node", "cc.Node", "cc.Ref", typeid(cc::Node).name()},
                               {"Texture2D", "cc.Texture2D", "cc.Ref", typeid(cc::Texture2D).name()},
                               {"SpriteFrame", "cc.SpriteFrame", "cc.Ref", typeid(cc::SpriteFrame).name()},
                               {"PhysicsShape", "cc.PhysicsShape", "cc.Ref", typeid(cc::PhysicsShape).name()},
                           });
    }
    void registerSprite() { registerClasses(L, {{"Sprite", "cc.Sprite", "cc.Node", typeid(cc::Sprite).name()}}); }

    static void drainPool() { cc::AutoreleasePool::getInstance()->clear(); }

    // Runs a chunk; returns the error text, empty on success.
    std::string run(const std::string& code) {
        if (luaL_dostring(L, code.c_str()) == 0) return "";
        std::string error = lua_tostring(L, -1) ? lua_tostring(L, -1) : "?";
        lua_pop(L, 1);
        return error;
    }

    // Evaluates an expression to a string (tostring of the value).
    std::string eval(const std::string& expression) {
        const int top = lua_gettop(L);
        std::string error = run("return tostring(" + expression + ")");
        if (!error.empty()) return "error: " + error;
        std::string result = lua_tostring(L, -1);
        lua_settop(L, top);
        return result;
    }

    lua_State* L = nullptr;
    RemovingEngine* engine = nullptr;
};

} // namespace bridge_test
