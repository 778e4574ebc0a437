// The assets managers' hand-written rows: cc.AssetsManager:setDelegate with its delegate
// forwarder, cc.EventListenerAssetsManagerEx.create and the verify bridge.
//
// Every Lua function is recorded with ScriptHandlerMgr for the object that uses it (the
// forwarder, the listener, the manager), so it is released when that object goes; the
// engine's callbacks hold only the handler id and call it through the engine's Lua stack.
#include "bindings/manual/extension/AssetsManagerRows.h"
#include "bindings/manual/extension/lua_extension_bindings.h"

#include "bindings/manual/cc/ManualRows.h"
#include "bindings/runtime/BindingRuntime.h"
#include "bridge/LuaEngine.h"
#include "bridge/LuaRefMaps.h"
#include "bridge/ScriptHandlerMgr.h"

using cc::extension::AssetsManager;
using cc::extension::AssetsManagerDelegateProtocol;
using cc::extension::AssetsManagerEx;
using cc::extension::EventAssetsManagerEx;
using cc::extension::EventListenerAssetsManagerEx;
using cc::extension::ManifestAsset;

// The delegate forwarder of one AssetsManager: its user object and its delegate (which the
// manager holds as well, so a script replacing the user object cannot free it under the manager).
class LuaAssetsManagerDelegateProtocol : public cc::Ref, public AssetsManagerDelegateProtocol {
public:
    void onError(int errorCode) override { forward(AssetsHandlerKind::Error, errorCode); }
    void onProgress(int percent) override { forward(AssetsHandlerKind::Progress, percent); }
    void onSuccess() override { forward(AssetsHandlerKind::Success, 0); }

private:
    void forward(AssetsHandlerKind kind, int value) {
        if (!ScriptHandlerMgr::getInstance()->findScriptHandler(this, handlerKindOf(kind))) return;
        LuaEngine* engine = LuaEngine::getInstance();
        if (!engine) return;
        engine->dispatchHandlerEvent(AssetsHandlerEvent{this, kind, value});
    }
};

namespace {

LuaStack* engineStack() {
    LuaEngine* engine = LuaEngine::getInstance();
    return engine ? engine->stack() : nullptr;
}

// @lua cc.AssetsManager:setDelegate(handler: function, kind: int) -> nothing
// @does Gives the manager a function for its progress (kind 0), success (1) or errors (2); a
//    second function for a kind replaces the first.
// @calls progress: handler(percent) with 0..100; success: handler(); error: handler(code)
//    (0 a file cannot be made, 1 network, 2 no new version, 3 a package does not unpack). Return
//    values are ignored.
int assetsManagerSetDelegate(lua_State* L) {
    tolua_Error err;
    if (!tolua_isusertype(L, 1, "cc.AssetsManager", 0, &err))
        return lua_raise_error(L, "invalid 'self' in function 'cc.AssetsManager:setDelegate'");
    auto* manager = static_cast<AssetsManager*>(tolua_tousertype(L, 1, nullptr));
    if (!manager) return lua_raise_error(L, "invalid 'self' in function 'cc.AssetsManager:setDelegate'");
    const int argc = lua_gettop(L) - 1;
    if (argc != 2) return lua_raise_error(L, MANUAL_COUNT_PLAIN, "cc.AssetsManager:setDelegate", argc, 2);

    auto* forwarder = dynamic_cast<LuaAssetsManagerDelegateProtocol*>(manager->getDelegate());
    if (!forwarder) {
        forwarder = new LuaAssetsManagerDelegateProtocol();
        manager->setUserObject(forwarder);
        manager->setDelegate(forwarder);
        forwarder->release(); // the user object and the delegate hold it
    }
    const int handler = lua_ref_function(L, 2);
    const int kind = static_cast<int>(tolua_tonumber(L, 3, 0));
    ScriptHandlerMgr::getInstance()->registerScriptHandler(forwarder, handler,
                                                           ScriptHandlerKind::AssetsProgressHandler + kind);
    return 0;
}

// @lua static cc.EventListenerAssetsManagerEx:create(manager: cc.AssetsManagerEx, handler: function) -> cc.EventListenerAssetsManagerEx
// @does A listener for one manager's events; add it to an event dispatcher.
// @calls handler(event) with the cc.EventAssetsManagerEx (getEventCode: numbers.md, Assets
//    manager events; getPercent, getAssetId, getMessage). Its return value is ignored.
int listenerCreate(lua_State* L) {
    const int argc = lua_gettop(L) - 1;
    if (argc != 2) return lua_raise_error(L, "%s has wrong number of arguments: %d, was expecting %d \n", "create", argc, 2);
    tolua_Error err;
    if (!tolua_isusertype(L, 2, "cc.AssetsManagerEx", 0, &err))
        return lua_raise_error(L, "invalid arguments in function 'cc.EventListenerAssetsManagerEx:create'");
    auto* manager = static_cast<AssetsManagerEx*>(tolua_tousertype(L, 2, nullptr));
    if (!manager) return lua_raise_error(L, "invalid arguments in function 'cc.EventListenerAssetsManagerEx:create'");
    int handler = lua_ref_function(L, 3);
    auto holder = std::make_shared<int>(handler); // the listener is known only once created
    auto* listener = EventListenerAssetsManagerEx::create(manager, [holder](EventAssetsManagerEx* event) {
        LuaStack* stack = engineStack();
        if (!stack || !*holder) return;
        stack->pushRefObject(event, "cc.EventAssetsManagerEx");
        stack->callHandler(*holder, 1);
    });
    if (!listener) {
        if (handler) lua_remove_function_ref(L, handler);
        return 0;
    }
    // The function goes with the listener (and its clones' with the original's).
    if (handler &&
        ScriptHandlerMgr::getInstance()->registerCustomHandler(listener, handler) == ScriptHandlerMgr::kNoCustomKind) {
        lua_remove_function_ref(L, handler);
        *holder = 0;
    }
    lua_push_ref_object(L, listener->_ID, &listener->_luaID, listener, "cc.EventListenerAssetsManagerEx");
    return 1;
}

} // namespace

AssetsManagerEx::VerifyCallback lua_extension_verify_bridge(lua_State* L, AssetsManagerEx* manager) {
    ScriptHandlerMgr* handlers = ScriptHandlerMgr::getInstance();
    // The manager's only recorded functions are its verify callbacks: the earlier one goes.
    for (const auto& pair : handlers->handlersOf(manager))
        if (pair.first >= ScriptHandlerKind::FirstCustomHandler) handlers->unregisterScriptHandler(manager, pair.first);
    int handler = lua_ref_function(L, 2);
    if (handler && handlers->registerCustomHandler(manager, handler) == ScriptHandlerMgr::kNoCustomKind) {
        lua_remove_function_ref(L, handler);
        handler = 0;
    }
    return [handler](const std::string& path, ManifestAsset asset) {
        LuaStack* stack = engineStack();
        if (!stack || !handler) return false;
        stack->pushCString(path.c_str());
        stack->pushCString(asset.md5.c_str());
        stack->pushCString(asset.path.c_str());
        return stack->callHandler(handler, 3) != 0;
    };
}

void extend_extension_AssetsManager(lua_State* L) {
    static const ManualRow rows[] = {{"setDelegate", assetsManagerSetDelegate}};
    extend_class(L, "cc.AssetsManager", rows);
}

void extend_extension_EventListenerAssetsManagerEx(lua_State* L) {
    static const ManualRow rows[] = {{"create", listenerCreate}};
    extend_class(L, "cc.EventListenerAssetsManagerEx", rows);
}
