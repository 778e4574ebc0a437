// Launch sequence and application events.
#include "host/AppDelegate.h"
#include "engine/Director.h"
#include "engine/FileUtils.h"
#include "engine/GLView.h"
#include "engine/Log.h"
#include "engine/SimpleAudioEngine.h"
#include "host/MYLog.h"
#include "host/NativeCallbackBridge.h"
#include "host/NativeFunctions.h"
#include <lua.hpp>

AppDelegate::AppDelegate() = default;

AppDelegate::~AppDelegate() {
    CocosDenshion::SimpleAudioEngine::end();
    NativeCallbackBridge::setLuaState(nullptr);
    if (_L) lua_close(_L);
}

void AppDelegate::setupGLContextAttributes() {
    cc::GLContextAttrs attrs;
    attrs.redBits = attrs.greenBits = attrs.blueBits = attrs.alphaBits = 8;
    attrs.depthBits = 24;
    attrs.stencilBits = 8;
    cc::GLView::setGLContextAttrs(attrs);
}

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

int registerGameModules() { return 0; }

bool AppDelegate::onLaunchFinished() {
    cc::Director* director = cc::Director::getInstance();
    director->setAnimationInterval(1.0f / 60);

    _L = luaL_newstate();
    luaL_openlibs(_L);
    lua_register(_L, "release_print", releasePrint);
    NativeCallbackBridge::setLuaState(_L);
    register_native_functions_early(_L);

    cc::FileUtils* files = cc::FileUtils::getInstance();
    files->addSearchPath("src", false);
    files->addSearchPath("res", false);
    std::string path = files->fullPathForFilename("main.lua");
    if (path.empty() || luaL_dofile(_L, path.c_str()) != 0) {
        cc::log("%s", path.empty() ? "main.lua not found" : lua_tostring(_L, -1));
        lua_settop(_L, 0);
    }
    return true;
}

void AppDelegate::onEnterBackground() {
    CocosDenshion::SimpleAudioEngine::getInstance()->pauseBackgroundMusic();
    CocosDenshion::SimpleAudioEngine::getInstance()->pauseAllEffects();
    NativeCallbackBridge::call("APP_ENTER_BACKGROUND");
    MYLog::getInstance()->setPaused(true);
}

void AppDelegate::onEnterForeground() {
    CocosDenshion::SimpleAudioEngine::getInstance()->resumeBackgroundMusic();
    CocosDenshion::SimpleAudioEngine::getInstance()->resumeAllEffects();
    NativeCallbackBridge::call("APP_ENTER_FOREGROUND");
    MYLog::getInstance()->setPaused(false);
}

void AppDelegate::onVmClose() {
    if (NativeCallbackBridge::callProtected("APP_VM_CLOSE") != 0) cc::Director::getInstance()->end();
}

void AppDelegate::onScreenSizeChanged(int width, int height) {
    applicationScreenSizeChanged(width, height);
    if (cc::GLView* view = cc::Director::getInstance()->getOpenGLView())
        view->setFrameSize(static_cast<float>(width), static_cast<float>(height));
    NativeCallbackBridge::call("SCREEN_SIZE_CHANGE");
}
