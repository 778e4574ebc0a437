// Start-up application: a headless view, then the project's src/main.lua.
#include "host/BootstrapApp.h"
#include "engine/Director.h"
#include "engine/GLView.h"
#include "engine/Log.h"
#include <lua.hpp>
#include <utility>

BootstrapApp::BootstrapApp(std::string workdir) : _workdir(std::move(workdir)) {}

BootstrapApp::~BootstrapApp() {
    // The state exists only once onLaunchFinished has run, so an application that never launched
    // has nothing to close.
    if (_L) lua_close(_L);
}

// Joins its arguments with tabs after passing each through the global `tostring`, so `__tostring`
// metamethods count: (1, nil) logs "1", a tab and "nil".
static int releasePrint(lua_State* L) {
    std::string line;
    int n = lua_gettop(L);
    for (int i = 1; i <= n; ++i) {
        if (i > 1) line += '\t';
        lua_getglobal(L, "tostring");
        lua_pushvalue(L, i);
        lua_call(L, 1, 1);
        size_t len = 0;
        const char* s = lua_tolstring(L, -1, &len);
        if (s) line.append(s, len);
        lua_pop(L, 1);
    }
    cc::log("[LUA-print] %s", line.c_str());
    return 0;
}

bool BootstrapApp::onLaunchFinished() {
    cc::Director* director = cc::Director::getInstance();
    director->setOpenGLView(cc::GLViewImpl::createWithRect("simulator", cc::Rect(0, 0, 960, 640)));
    director->setAnimationInterval(1.0f / 60);

    _L = luaL_newstate();
    luaL_openlibs(_L);
    lua_register(_L, "release_print", releasePrint);
    std::string path = _workdir + "/src/main.lua";
    // A load or run error leaves its message on the stack, where it is logged and popped. The
    // launch still succeeds.
    if (luaL_dofile(_L, path.c_str()) != 0) {
        cc::log("%s", lua_tostring(_L, -1));
        lua_pop(_L, 1);
    }
    return true;
}
