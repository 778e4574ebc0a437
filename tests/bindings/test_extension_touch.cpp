// Touches injected through the view reach the extension's controls and their Lua handlers:
// tests/lua/extension_controls/touch.lua drives them with inject_touch and step and returns its failures.
#include "bridge/LuaEngine.h"
#include "bridge/LuaModuleInstallers.h"
#include "engine/Events.h"
#include "tests/bindings/ViewInjection.h"
#include <gtest/gtest.h>
#include <string>

namespace {

TEST(ExtensionTouch, InjectedTouchesDriveControls) {
    LuaEngine* engine = LuaEngine::getInstance();
    cc::ScriptEngineManager::getInstance()->setScriptEngine(engine);
    lua_State* L = engine->stack()->state();
    install_extension_module(L);
    view_injection::install(L, "extension");
    const std::string script = std::string(HOST_SOURCE_DIR) + "/tests/lua/extension_controls/touch.lua";
    ASSERT_EQ(luaL_dofile(L, script.c_str()), 0) << lua_tostring(L, -1);
    EXPECT_STREQ(lua_tostring(L, -1), "");
    lua_settop(L, 0);
    cc::Director* director = cc::Director::getInstance();
    director->end();
    director->mainLoop(0);
    cc::ScriptEngineManager::getInstance()->removeScriptEngine();
}

} // namespace
