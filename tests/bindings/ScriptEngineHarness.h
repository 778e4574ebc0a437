// The script engine of the binding tests: the real LuaEngine installed in the engine,
// chunks run with their error as text, objects made Lua globals, and a `calls` list
// that the tests' Lua functions append to.
#pragma once
#include "bridge/LuaEngine.h"
#include "bridge/ScriptHandlerMgr.h"
#include "engine/base/AutoreleasePool.h"
#include "engine/base/Ref.h"
#include <gtest/gtest.h>
#include <string>

class ScriptEngineHarness : public ::testing::Test {
protected:
    // Installs the engine; `install` is the module slot the test needs.
    void startEngine(int (*install)(lua_State*)) {
        engine = LuaEngine::getInstance();
        cc::ScriptEngineManager::getInstance()->setScriptEngine(engine);
        L = engine->stack()->state();
        ASSERT_EQ(install(L), 1);
    }
    void stopEngine() {
        cc::AutoreleasePool::getInstance()->clear();
        ScriptHandlerMgr::disposeInstance();
        cc::ScriptEngineManager::getInstance()->removeScriptEngine();
    }

    // The chunk's error, or "" when it ran.
    std::string run(const std::string& code) {
        std::string error;
        if (luaL_dostring(L, code.c_str()) != 0) error = lua_tostring(L, -1) ? lua_tostring(L, -1) : "?";
        lua_settop(L, 0);
        return error;
    }
    // Makes the object the Lua global `name`.
    void global(cc::Ref* object, const char* name, const char* type) {
        engine->stack()->pushRefObject(object, type);
        lua_setglobal(L, name);
    }
    // The entries of the global `calls`, joined by blanks; the list starts afresh.
    std::string calls() {
        lua_getglobal(L, "calls");
        std::string out;
        for (int i = 1; i <= static_cast<int>(lua_objlen(L, -1)); ++i) {
            lua_rawgeti(L, -1, i);
            out += std::string(out.empty() ? "" : " ") + lua_tostring(L, -1);
            lua_pop(L, 1);
        }
        lua_settop(L, 0);
        run("calls = {}");
        return out;
    }

    LuaEngine* engine = nullptr;
    lua_State* L = nullptr;
};
