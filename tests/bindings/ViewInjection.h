// Lua globals that feed the view from a test's script: inject_touch(phase, {id, x, y}, ...)
// with phase 0 began, 1 moved, 2 ended, 3 cancelled (view coordinates, origin top-left), and
// step() for one frame of 1/60 s; inject_ime_text(text) and inject_ime_delete() feed the input
// method (the attached text field) at the next frame.
#pragma once
#include "bridge/LuaEngine.h"
#include "engine/scene/Director.h"
#include "engine/base/ScriptEngine.h"
#include "engine/scene/GLView.h"
#include <lua.hpp>
#include <string>
#include <vector>

namespace view_injection {

inline cc::GLView* view() { return cc::Director::getInstance()->getOpenGLView(); }

inline int injectTouch(lua_State* L) {
    const int phase = static_cast<int>(luaL_checkinteger(L, 1));
    luaL_argcheck(L, phase >= 0 && phase <= 3, 1, "phase 0 to 3");
    std::vector<cc::TouchPoint> points;
    for (int i = 2; i <= lua_gettop(L); ++i) {
        luaL_checktype(L, i, LUA_TTABLE);
        cc::TouchPoint p;
        for (int field = 1; field <= 3; ++field) lua_rawgeti(L, i, field);
        p.id = static_cast<intptr_t>(lua_tointeger(L, -3));
        p.x = static_cast<float>(lua_tonumber(L, -2));
        p.y = static_cast<float>(lua_tonumber(L, -1));
        lua_pop(L, 3);
        points.push_back(p);
    }
    view()->injectTouchEvent(static_cast<cc::GLView::TouchPhase>(phase), points);
    return 0;
}

inline int injectImeText(lua_State* L) {
    size_t length = 0;
    const char* text = luaL_checklstring(L, 1, &length);
    view()->injectIMEText(std::string(text, length));
    return 0;
}

inline int injectImeDelete(lua_State*) {
    view()->injectIMEDeleteBackward();
    return 0;
}

inline int step(lua_State*) {
    cc::Director::getInstance()->mainLoop(1.0f / 60);
    return 0;
}

// Registers inject_touch and step, with a headless view when the director has none.
inline void install(lua_State* L, const char* viewName) {
    cc::Director* director = cc::Director::getInstance();
    if (!director->getOpenGLView()) director->setOpenGLView(cc::GLViewImpl::create(viewName));
    lua_register(L, "inject_touch", injectTouch);
    lua_register(L, "step", step);
    lua_register(L, "inject_ime_text", injectImeText);
    lua_register(L, "inject_ime_delete", injectImeDelete);
}

// Runs a touch script of the source tree on the Lua engine after `installModule`, with
// inject_touch, step and source_dir, then ends and reopens the director. The script's returned text (its failures,
// empty when none) or the load error.
template <class InstallModule>
std::string runTouchScript(InstallModule installModule, const char* viewName, const std::string& relativePath) {
    LuaEngine* engine = LuaEngine::getInstance();
    cc::ScriptEngineManager::getInstance()->setScriptEngine(engine);
    lua_State* L = engine->stack()->state();
    installModule(L);
    install(L, viewName);
    lua_pushstring(L, HOST_SOURCE_DIR);
    lua_setglobal(L, "source_dir");
    const std::string script = std::string(HOST_SOURCE_DIR) + "/" + relativePath;
    const int status = luaL_dofile(L, script.c_str());
    const char* text = lua_tostring(L, -1);
    std::string result = status == 0 ? (text ? text : "") : "load error: " + std::string(text ? text : "?");
    lua_settop(L, 0);
    cc::Director* director = cc::Director::getInstance();
    director->end();
    director->mainLoop(0);
    director->reopen();  // the next script of the same process runs a scene again
    cc::ScriptEngineManager::getInstance()->removeScriptEngine();
    return result;
}

} // namespace view_injection
