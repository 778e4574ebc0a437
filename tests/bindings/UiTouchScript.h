// Runs a Lua script of touches on ccui widgets (tests/lua/...) under the Lua engine, with the ui
// module installed, inject_touch/step registered and source_dir set; the script returns its failures, one a line.
#pragma once
#include "bridge/LuaEngine.h"
#include "bridge/LuaModuleInstallers.h"
#include "engine/Events.h"
#include "tests/bindings/ViewInjection.h"
#include <gtest/gtest.h>
#include <string>

namespace view_injection {

inline void runUiTouchScript(const char* relativePath, const char* viewName) {
    LuaEngine* engine = LuaEngine::getInstance();
    cc::ScriptEngineManager::getInstance()->setScriptEngine(engine);
    lua_State* L = engine->stack()->state();
    install_ui_module(L);
    install(L, viewName);
    lua_pushstring(L, HOST_SOURCE_DIR);
    lua_setglobal(L, "source_dir");
    const std::string script = std::string(HOST_SOURCE_DIR) + "/" + relativePath;
    ASSERT_EQ(luaL_dofile(L, script.c_str()), 0) << lua_tostring(L, -1);
    EXPECT_STREQ(lua_tostring(L, -1), "");
    lua_settop(L, 0);
    cc::Director* director = cc::Director::getInstance();
    director->end();
    director->mainLoop(0);
    cc::ScriptEngineManager::getInstance()->removeScriptEngine();
}

} // namespace view_injection
