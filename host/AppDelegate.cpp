// Launch sequence and application events.
#include "host/AppDelegate.h"
#include "bindings/ModuleInstallers.h"
#include "bridge/LuaEngine.h"
#include "bridge/LuaErrorReport.h"
#include "bridge/LuaStack.h"
#include "engine/scene/Director.h"
#include "engine/files/FileUtils.h"
#include "engine/scene/GLView.h"
#include "engine/base/Log.h"
#include "engine/audio/AudioEngine.h"
#include "engine/audio/SimpleAudioEngine.h"
#include "host/CrashHandler.h"
#include "host/LaunchSettings.h"
#include "host/MYLog.h"
#include "host/NativeCallbackBridge.h"
#include "host/NativeFunctions.h"
#include "host/StartErrorScreen.h"
#include "host/lua_mylog_binding.h"
#include "modules/extra/ExtraModule.h"
#include "modules/luaext/lua_extensions.h"
#include "modules/pb/lua_protobuf.h"
#include "runtime/RuntimeEngine.h"
#include "bindings/manual/net/lua_net_bindings.h"
#include <cstring>
#include <string>

namespace {
// Borrowed copy of the delegate's `_stack`, for registerGameModules, a free function that cannot
// reach the member. It is set once the delegate holds its reference and cleared before that
// reference is given up.
LuaStack* s_stack = nullptr;
// An array, not a pointer, so that sizeof gives its length: 6 bytes with the ending zero, of which
// 5 are passed as the sign.
const char kCipherSign[] = "XXTEA";
} // namespace

AppDelegate::AppDelegate() = default;

// Services end first, so the error reporter has let go of its clock and the log is flushed before
// the Lua stack is released.
AppDelegate::~AppDelegate() {
    endServices();
    closeScripts();
}

void AppDelegate::endServices() {
    // The audio engine plays through the simple audio engine's effects: it ends first.
    cc::experimental::AudioEngine::end();
    simpleaudio::SimpleAudioEngine::end();
    // A repeating error still being counted is told before the log closes; the director's
    // frames no longer count.
    LuaErrorReporter::instance().setClock(nullptr);
    MYLog::getInstance()->flush();
}

// The callback bridge is cut off before the stack is released, so it no longer holds a state that
// may be going away. A second call finds `_stack` null and skips the rest, which lets the
// destructor follow a relaunch or a launch that never got this far.
void AppDelegate::closeScripts() {
    NativeCallbackBridge::setLuaState(nullptr);
    if (_stack) {
        unregister_net_handler_calls();
        s_stack = nullptr;
        // The engine this launch installed goes with it; the next launch starts a fresh state.
        cc::ScriptEngineManager* manager = cc::ScriptEngineManager::getInstance();
        LuaEngine* engine = LuaEngine::existingInstance();
        // A script engine other than the Lua one stays installed; only the one set up by the
        // launch is removed.
        if (engine && manager->getScriptEngine() == engine) manager->removeScriptEngine();
        _stack->release();
        _stack = nullptr;
    }
}

// The old stack has to be released first, because onLaunchFinished overwrites `_stack` without
// looking at its earlier value. Audio and the log are not ended here and carry on into the new
// launch.
bool AppDelegate::relaunch() {
    closeScripts();
    return onLaunchFinished();
}

void AppDelegate::setupGLContextAttributes() {
    cc::GLContextAttrs attrs;
    attrs.redBits = attrs.greenBits = attrs.blueBits = attrs.alphaBits = 8;
    // The depth and stencil the frames that use them are drawn with (the window has neither).
    attrs.depthBits = 24;
    attrs.stencilBits = 8;
    cc::GLView::setGLContextAttrs(attrs);
}

// Needs `s_stack`, so it must run after onLaunchFinished has set it. The result is 0 even when
// there is no stack and nothing was registered.
int registerGameModules() {
    if (!s_stack) return 0;
    lua_State* L = s_stack->state();
    register_protobuf_c_module(L);
    lua_pop(L, 1); // the module table it leaves
    preloadLuaExtensions(L);
    register_Socket_module(L);
    register_ManagerSubExport_module(L);
    register_ManagerMainExport_module(L);
    register_MYLog_bindings(L);
    // The extra module is registered with the global table on top of the Lua stack. The pop below
    // runs in both cases, since lua_getglobal pushes a value even when it is not a table.
    lua_getglobal(L, "_G");
    if (lua_istable(L, -1)) register_extra_module(L);
    lua_pop(L, 1);
    return 0;
}

// An HTTP address that is already set wins and the file is not read. Otherwise a configured name
// picks one address from the map, and without a name the socket pool is the fallback.
void applyLaunchConfig() {
    cc::FileUtils* files = cc::FileUtils::getInstance();
    if (!LaunchSettings::getHttpNetConfigAddress().empty() || !files->isFileExist("launch_config.xml")) return;
    cc::ValueMap config = files->getValueMapFromFile("launch_config.xml");
    // Returns false and leaves `out` untouched when the key is missing or null, so a missing name
    // looks the same as an empty one below.
    auto text = [&config](const char* key, std::string& out) {
        auto it = config.find(key);
        if (it == config.end() || it->second.isNull()) return false;
        out = it->second.asString();
        return true;
    };
    std::string name;
    text("default_net_config_name", name);
    if (name.empty()) {
        std::string pool;
        // A pool that is already set is kept. The net config is marked as ignored only together
        // with a pool really taken from the file.
        if (LaunchSettings::getAccountSocketAddrPool().empty() && text("socketAddrPool", pool) && !pool.empty()) {
            LaunchSettings::setIgnoreNetConfig(true);
            LaunchSettings::setAccountSocketAddrPool(pool);
        }
        return;
    }
    auto map = config.find("net_config_map");
    if (map == config.end() || map->second.getType() != cc::Value::Type::MAP) return;
    for (const auto& entry : map->second.asValueMap()) {
        // With the name "beta" and the keys "alpha" and "beta", the value under "beta" is used;
        // with the name "gamma" no setting changes. A null value under the matching key also
        // leaves the address as it was.
        if (entry.first != name) continue;
        if (!entry.second.isNull()) LaunchSettings::setHttpNetConfigAddress(entry.second.asString());
        return;
    }
}

bool AppDelegate::onLaunchFinished() {
    cc::Director::getInstance()->setAnimationInterval(1.0f / 60);
    // Repeats of a script error are counted per second of frames.
    LuaErrorReporter::instance().setClock(director_frame_clock());

    LuaEngine* engine = LuaEngine::getInstance();
    cc::ScriptEngineManager::getInstance()->setScriptEngine(engine);
    _stack = engine->stack();
    // The delegate's own reference, given back in closeScripts; each launch must pair the two.
    _stack->retain();
    s_stack = _stack;
    lua_State* L = _stack->state();
    NativeCallbackBridge::setLuaState(L);

    register_all_module_bindings(L);

    registerGameModules();

    const char* key = LuaStack::configuredScriptKey();
    // Both lengths leave out the ending zero. The cipher has to be set before the first
    // runScriptFile below, so that it is in place when the entry scripts load.
    _stack->setScriptCipher(reinterpret_cast<const unsigned char*>(key), static_cast<int>(std::strlen(key)),
                            reinterpret_cast<const unsigned char*>(kCipherSign), static_cast<int>(sizeof(kCipherSign) - 1));

    register_native_functions_early(L);
    // Sits between the two registrations on purpose: the late one runs with the launch file's
    // settings applied, the early one before them.
    applyLaunchConfig();
    register_native_functions_late(L);

    cc::FileUtils* files = cc::FileUtils::getInstance();
    files->addSearchPath("src", false);
    files->addSearchPath("res", false);
    // The command line's "-search-path" folders come after the project's own.
    for (const std::string& path : RuntimeEngine::getInstance()->projectSettings().searchPaths())
        if (!path.empty()) files->addSearchPath(path, false);

    // What the entry scripts failed with, for the error screen or the end of a headless run.
    std::string failure;
    // Stays true only while each failed script's error was already reported; a single unreported
    // one makes the whole text go to the log.
    bool reported = true;
    // Must follow its script's run directly, because the stack keeps only the last run's failure.
    // If both scripts fail, the text reads "luaprepare.lua: ...", a blank line, then "main.lua:
    // ...".
    auto noteFailure = [&](const char* script) {
        if (_stack->lastRunFailure().empty()) return;
        failure += (failure.empty() ? "" : "\n\n") + std::string(script) + ": " + _stack->lastRunFailure();
        reported = reported && _stack->lastRunFailureReported();
    };
    // This script is optional, and its failure does not stop main.lua from running. main.lua is
    // run without an existence check, so its absence counts as a failed start.
    if (files->isFileExist("luaprepare.lua")) {
        _stack->runScriptFile("luaprepare.lua");
        _stack->resetStack();
        noteFailure("luaprepare.lua");
    }
    int result = _stack->runScriptFile("main.lua");
    _stack->resetStack();
    noteFailure("main.lua");

    // Crashes of earlier runs are reported now that the scripts can hear them.
    for (const std::string& dump : crash::takePendingDumps())
        NativeCallbackBridge::callWithString("UPLOAD_DMP_FILE", dump.c_str());
    // Checked after the pending dumps are handed over, so a failed start passes them on too.
    if (!failure.empty()) {
        if (_startErrorsShown) {
            showStartErrorScreen(failure);
        } else {
            // The script's own __G__TRACKBACK__ heard the error: the log gets the text here.
            if (!reported) cc::log("%s", failure.c_str());
            cc::log("the game did not start (the error above); the run ends with status 1");
            return false;
        }
    }
    return result == 0;
}

// The log is paused last, after the scripts' handler has returned, so lines written by that
// handler come before the pause.
void AppDelegate::onEnterBackground() {
    simpleaudio::SimpleAudioEngine::getInstance()->pauseBackgroundMusic();
    simpleaudio::SimpleAudioEngine::getInstance()->pauseAllEffects();
    NativeCallbackBridge::call("APP_ENTER_BACKGROUND");
    MYLog::getInstance()->setPaused(true);
}

void AppDelegate::onEnterForeground() {
    simpleaudio::SimpleAudioEngine::getInstance()->resumeBackgroundMusic();
    simpleaudio::SimpleAudioEngine::getInstance()->resumeAllEffects();
    NativeCallbackBridge::call("APP_ENTER_FOREGROUND");
    MYLog::getInstance()->setPaused(false);
}

// The scripts' answer decides: a result of 0 leaves the director running, any other value ends it.
void AppDelegate::onVmClose() {
    if (NativeCallbackBridge::callProtected("APP_VM_CLOSE") != 0) cc::Director::getInstance()->end();
}

// The view gets its new size before the scripts are told, so a handler that asks for the frame
// size finds the new one. Without a view the scripts are still told.
void AppDelegate::onScreenSizeChanged(int width, int height) {
    applicationScreenSizeChanged(width, height);
    if (cc::GLView* view = cc::Director::getInstance()->getOpenGLView())
        view->setFrameSize(static_cast<float>(width), static_cast<float>(height));
    NativeCallbackBridge::call("SCREEN_SIZE_CHANGE");
}
