// The launch installs the Lua engine as the engine's script engine: script ticks
// reach the game's functions, and the engine leaves with the delegate.
#include "bridge/LuaEngine.h"
#include "bridge/LuaRefMaps.h"
#include "engine/base/Scheduler.h"
#include "tests/support/SimulatorRun.h"
#include "bridge/ScriptHandlerMgr.h"
#include <gtest/gtest.h>

namespace {

TEST(AppDelegateEngine, ScriptTicksReachTheGameThroughTheInstalledEngine) {
    testsupport::TempDir project;
    project.write("config.json", R"({"init_cfg": {"width": 960, "height": 640}})");
    project.write("src/main.lua",
                  "release_print('manager ' .. tolua.type(ScriptHandlerMgr:getInstance()))\n"
                  "function onTick(dt) release_print('tick ' .. type(dt)) end\n");
    bool installed = false;
    auto run = testsupport::runSimulator(project, {}, [&](SimulatorWin*, cc::GLView*) {
        LuaEngine* engine = LuaEngine::existingInstance();
        installed = engine && cc::ScriptEngineManager::getInstance()->getScriptEngine() == engine;
        if (!installed) return;
        lua_State* L = engine->stack()->state();
        lua_getglobal(L, "onTick");
        const int handler = lua_ref_function(L, lua_gettop(L));
        lua_settop(L, 0);
        cc::Director::getInstance()->getScheduler()->scheduleScriptFunc(handler, 0, false);
    });
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(installed);
    EXPECT_TRUE(run.logged("[LUA-print] manager ScriptHandlerMgr"));
    EXPECT_TRUE(run.logged("[LUA-print] tick number"));
    // The run ends with the simulator (and its delegate) destroyed.
    EXPECT_EQ(LuaEngine::existingInstance(), nullptr);
    cc::Director::getInstance()->getScheduler()->unscheduleAll();
}

} // namespace
