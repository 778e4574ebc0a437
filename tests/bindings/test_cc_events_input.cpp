// Input injected through the view reaches Lua listeners: tests/lua/bindings_cc_events/input.lua
// injects touches, keys and mouse events with the globals below and checks what its handlers heard;
// acceleration.lua does the same for acceleration readings.
#include "bindings_cc.h"
#include "tests/bindings/ViewInjection.h"
#include "bridge/LuaEngine.h"
#include "engine/scene/Director.h"
#include "engine/scene/EventDispatcher.h"
#include "engine/scene/Events.h"
#include "engine/scene/Touch.h"
#include "engine/scene/GLView.h"
#include <gtest/gtest.h>
#include <lua.hpp>
#include <string>

namespace {

using view_injection::view;

float number(lua_State* L, int index) { return static_cast<float>(luaL_optnumber(L, index, 0)); }

// inject_mouse(kind, button, x, y[, scrollX, scrollY]): kind 0 down, 1 up, 2 move, 3 scroll.
int injectMouse(lua_State* L) {
    const int kind = static_cast<int>(luaL_checkinteger(L, 1));
    luaL_argcheck(L, kind >= 0 && kind <= 3, 1, "kind 0 to 3");
    cc::MouseInput input;
    input.kind = static_cast<cc::MouseInput::Kind>(kind);
    input.button = static_cast<int>(luaL_checkinteger(L, 2));
    input.x = number(L, 3);
    input.y = number(L, 4);
    input.scrollX = number(L, 5);
    input.scrollY = number(L, 6);
    view()->injectMouseEvent(input);
    return 0;
}

// inject_key(code, pressed)
int injectKey(lua_State* L) {
    view()->injectKeyEvent(static_cast<int>(luaL_checkinteger(L, 1)), lua_toboolean(L, 2) != 0);
    return 0;
}

// inject_acceleration(x, y, z, timestamp): a reading dispatched at once (no device makes them here).
int injectAcceleration(lua_State* L) {
    cc::Acceleration reading;
    reading.x = luaL_checknumber(L, 1);
    reading.y = luaL_checknumber(L, 2);
    reading.z = luaL_checknumber(L, 3);
    reading.timestamp = luaL_checknumber(L, 4);
    cc::EventAcceleration event(reading);
    cc::Director::getInstance()->getEventDispatcher()->dispatchEvent(&event);
    return 0;
}

// Runs a fixture's input script with the injectors as globals; it returns its failures.
void runInputScript(const char* title, const std::string& script) {
    LuaEngine* engine = LuaEngine::getInstance();
    cc::ScriptEngineManager::getInstance()->setScriptEngine(engine);
    cc::Director* director = cc::Director::getInstance();
    lua_State* L = engine->stack()->state();
    view_injection::install(L, title);
    lua_register(L, "inject_mouse", injectMouse);
    lua_register(L, "inject_key", injectKey);
    lua_register(L, "inject_acceleration", injectAcceleration);
    ASSERT_EQ(luaL_dofile(L, script.c_str()), 0) << lua_tostring(L, -1);
    EXPECT_STREQ(lua_tostring(L, -1), "");
    lua_settop(L, 0);
    director->end();
    director->mainLoop(0);
    cc::ScriptEngineManager::getInstance()->removeScriptEngine();
}

TEST(CcEventsInput, ViewInputReachesLuaListeners) {
    runInputScript("events", std::string(HOST_SOURCE_DIR) + "/tests/lua/bindings_cc_events/input.lua");
}

// An acceleration listener made from Lua hears each reading with full precision.
TEST(CcEventsInput, AccelerationReachesLuaListeners) {
    runInputScript("acceleration", std::string(HOST_SOURCE_DIR) + "/tests/lua/bindings_cc_events/acceleration.lua");
}

// Menus track and activate items, and layers hear touches through their own rows.
TEST(CcEventsInput, MenusAndLayersHearInjectedTouches) {
    runInputScript("menus", std::string(HOST_SOURCE_DIR) + "/tests/lua/bindings_cc_menus/input.lua");
}

} // namespace
