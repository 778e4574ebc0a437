// The handler records by object and kind, the Lua call-function action and the
// Lua class "ScriptHandlerMgr".
#include "bridge/ScriptHandlerMgr.h"
#include "bridge/LuaRefMaps.h"
#include "engine/base/ScriptEngine.h"

#include <algorithm>
#include <cmath>
#include <tolua++.h>

namespace {

ScriptHandlerMgr* s_manager = nullptr;
ScriptHandlerMgr::ReleaseHook s_release_hook = nullptr;

// Released ids belong to the live Lua state; the script engine installs the hook
// when it starts, so with no engine nothing is released and none is created.
void release_handler(int handler) {
    if (s_release_hook) s_release_hook(handler);
}

bool is_custom(ScriptHandlerKind kind) {
    return static_cast<int32_t>(kind) >= static_cast<int32_t>(ScriptHandlerKind::FirstCustomHandler);
}

} // namespace

void ScriptHandlerMgr::setReleaseHook(ReleaseHook hook) { s_release_hook = hook; }

ScriptHandlerMgr* ScriptHandlerMgr::getInstance() {
    if (!s_manager) s_manager = new ScriptHandlerMgr();
    return s_manager;
}

void ScriptHandlerMgr::disposeInstance() {
    delete s_manager;
    s_manager = nullptr;
}

void ScriptHandlerMgr::registerScriptHandler(void* object, int handler, ScriptHandlerKind kind) {
    if (!object) return;
    unregisterScriptHandler(object, kind);
    _mapObjectHandlers[object].emplace_back(kind, handler);
}

ScriptHandlerKind ScriptHandlerMgr::registerCustomHandler(void* object, int handler) {
    // Custom kinds count on from the object's highest custom kind, so that a
    // fixed kind recorded after them can never make the next custom kind land
    // on a fixed number (or on a custom kind in use).
    ScriptHandlerKind kind = ScriptHandlerKind::FirstCustomHandler;
    if (!object) return kind;
    VecHandlerPairs& pairs = _mapObjectHandlers[object];
    for (const HandlerPair& p : pairs) {
        if (!is_custom(p.first) || static_cast<int32_t>(p.first) < static_cast<int32_t>(kind)) continue;
        // A script may record the largest kind itself; nothing comes after it.
        if (static_cast<int32_t>(p.first) == INT32_MAX) return kNoCustomKind;
        kind = p.first + 1;
    }
    pairs.emplace_back(kind, handler);
    return kind;
}

int ScriptHandlerMgr::findScriptHandler(void* object, ScriptHandlerKind kind) const {
    if (!object || _mapObjectHandlers.empty()) return 0;
    auto it = _mapObjectHandlers.find(object);
    if (it == _mapObjectHandlers.end()) return 0;
    for (const HandlerPair& p : it->second)
        if (p.first == kind) return p.second;
    return 0;
}

void ScriptHandlerMgr::unregisterScriptHandler(void* object, ScriptHandlerKind kind) {
    if (!object || _mapObjectHandlers.empty()) return;
    auto it = _mapObjectHandlers.find(object);
    if (it == _mapObjectHandlers.end()) return;
    VecHandlerPairs& pairs = it->second;
    auto pair = std::find_if(pairs.begin(), pairs.end(), [kind](const HandlerPair& p) { return p.first == kind; });
    if (pair == pairs.end()) return;
    const int handler = pair->second;
    pairs.erase(pair);
    release_handler(handler);
}

void ScriptHandlerMgr::removeObjectAllHandlers(void* object) {
    if (!object || _mapObjectHandlers.empty()) return;
    auto it = _mapObjectHandlers.find(object);
    if (it == _mapObjectHandlers.end()) return;
    // Released after the entry is gone: a handler's release must not find it half-removed.
    VecHandlerPairs pairs = std::move(it->second);
    _mapObjectHandlers.erase(it);
    for (const HandlerPair& p : pairs) release_handler(p.second);
}

ScriptHandlerMgr::VecHandlerPairs ScriptHandlerMgr::handlersOf(void* object) const {
    auto it = _mapObjectHandlers.find(object);
    return it == _mapObjectHandlers.end() ? VecHandlerPairs() : it->second;
}

LuaCallFunc* LuaCallFunc::createWithLuaCallback(const LuaCallback& callback) {
    auto* action = new LuaCallFunc();
    action->initWithLuaCallback(callback);
    action->autorelease();
    return action;
}

LuaCallFunc::~LuaCallFunc() {
    // A clone gets its handler here, in native code, and is never pushed to Lua,
    // so the engine's removal of destroyed Lua objects would not reach it; its
    // handler would outlive it and answer for a later object at the same address.
    if (s_manager) s_manager->removeObjectAllHandlers(this);
}

bool LuaCallFunc::initWithLuaCallback(const LuaCallback& callback) {
    _functionLua = callback;
    return true;
}

void LuaCallFunc::execute() {
    if (_functionLua) {
        // The script may let go of the last hold on this action, and so of the callable that
        // runs: both live until it returns.
        retain();
        _functionLua(static_cast<void*>(this), _target);
        release();
    } else
        CallFuncN::execute();
}

LuaCallFunc* LuaCallFunc::clone() const {
    auto* self = const_cast<LuaCallFunc*>(this);
    const int handler = ScriptHandlerMgr::getInstance()->findScriptHandler(self, ScriptHandlerKind::CallFuncHandler);
    auto* copy = new LuaCallFunc();
    if (_functionLua) copy->initWithLuaCallback(_functionLua);
    copy->autorelease();
    // An action without a Lua handler is still copied (engine code that clones
    // actions uses the copy at once); it just carries no handler.
    if (handler == 0) return copy;
    cc::ScriptEngineProtocol* engine = cc::ScriptEngineManager::getInstance()->getScriptEngine();
    const int newHandler = engine ? engine->cloneHandler(handler) : 0;
    if (newHandler > 0)
        ScriptHandlerMgr::getInstance()->registerScriptHandler(copy, newHandler, ScriptHandlerKind::CallFuncHandler);
    return copy;
}

ScheduleHandlerDelegate* ScheduleHandlerDelegate::createDelegate() {
    auto* delegate = new ScheduleHandlerDelegate();
    delegate->autorelease();
    return delegate;
}

void ScheduleHandlerDelegate::tick(int32_t) {}

namespace {

// Truncation toward zero; numbers outside the 32-bit range give INT32_MIN.
ScriptHandlerKind read_kind(lua_State* L, int index) {
    const double n = tolua_tonumber(L, index, 0);
    if (!(n > -2147483649.0 && n < 2147483648.0)) return static_cast<ScriptHandlerKind>(INT32_MIN);
    return static_cast<ScriptHandlerKind>(static_cast<int32_t>(n));
}

ScriptHandlerMgr* check_manager(lua_State* L, const char* rowFunction) {
    auto* mgr = static_cast<ScriptHandlerMgr*>(tolua_tousertype(L, 1, nullptr));
    if (!mgr) lua_raise_error(L, "invalid 'scriptHanlderMgr' in function '%s'\n", rowFunction);
    return mgr;
}

} // namespace

// @lua static ScriptHandlerMgr:getInstance() -> ScriptHandlerMgr
// @does The record of which Lua function handles which kind of event of which object.
int lua_ScriptHandlerMgr_getInstance(lua_State* L) {
    tolua_Error err;
    if (!tolua_isusertable(L, 1, "ScriptHandlerMgr", 0, &err) || !tolua_isnoobj(L, 2, &err)) {
        lua_raise_check_error(L, "#ferror in function 'getInstance'.", &err);
        return 0;
    }
    tolua_pushusertype(L, ScriptHandlerMgr::getInstance(), "ScriptHandlerMgr");
    return 1;
}

// @lua ScriptHandlerMgr:registerScriptHandler(object: cc.Ref, handler: function, kind: int) -> self
// @does Records a function for one kind of an object's events (numbers.md, Script handler
//    kinds), replacing the earlier one; it is let go with the object.
// @calls handler(...) with what events of that kind send, as the class's own register row
//    says (kind 0, node events: the event name; kind 1, menu items: tag and item; ...).
int tolua_cc_ScriptHandlerMgr_registerScriptHandler00(lua_State* L) {
    tolua_Error err;
    if (!tolua_isusertype(L, 1, "ScriptHandlerMgr", 0, &err) || !tolua_isusertype(L, 2, "cc.Ref", 0, &err) ||
        !lua_check_function_arg(L, 3, "LUA_FUNCTION", 0, &err) || !tolua_isnumber(L, 4, 0, &err) ||
        !tolua_isnoobj(L, 5, &err)) {
        lua_raise_check_error(L, "#ferror in function 'registerScriptHandler'.", &err);
        return 0;
    }
    ScriptHandlerMgr* mgr = check_manager(L, "tolua_cc_ScriptHandlerMgr_registerScriptHandler00");
    void* object = tolua_tousertype(L, 2, nullptr);
    // tolua++ lets nil pass as an object; a reference made for it would never be released.
    if (object) mgr->registerScriptHandler(object, lua_ref_function(L, 3), read_kind(L, 4));
    return 1;
}

// @lua ScriptHandlerMgr:unregisterScriptHandler(object: cc.Ref, kind: int) -> self
// @does Lets go of the object's function of that kind.
int tolua_cc_ScriptHandlerMgr_unregisterScriptHandler00(lua_State* L) {
    tolua_Error err;
    if (!tolua_isusertype(L, 1, "ScriptHandlerMgr", 0, &err) || !tolua_isusertype(L, 2, "cc.Ref", 0, &err) ||
        !tolua_isnumber(L, 3, 0, &err) || !tolua_isnoobj(L, 4, &err)) {
        lua_raise_check_error(L, "#ferror in function 'unregisterScriptHandler'.", &err);
        return 0;
    }
    ScriptHandlerMgr* mgr = check_manager(L, "tolua_cc_ScriptHandlerMgr_unregisterScriptHandler00");
    mgr->unregisterScriptHandler(tolua_tousertype(L, 2, nullptr), read_kind(L, 3));
    return 1;
}

// @lua ScriptHandlerMgr:removeObjectAllHandlers(object: cc.Ref) -> self
// @does Lets go of every function recorded for the object.
int tolua_cc_ScriptHandlerMgr_removeObjectAllHandlers00(lua_State* L) {
    tolua_Error err;
    if (!tolua_isusertype(L, 1, "ScriptHandlerMgr", 0, &err) || !tolua_isusertype(L, 2, "cc.Ref", 0, &err) ||
        !tolua_isnoobj(L, 3, &err)) {
        lua_raise_check_error(L, "#ferror in function 'removeObjectAllHandlers'.", &err);
        return 0;
    }
    ScriptHandlerMgr* mgr = check_manager(L, "tolua_cc_ScriptHandlerMgr_removeObjectAllHandlers00");
    mgr->removeObjectAllHandlers(tolua_tousertype(L, 2, nullptr));
    return 1;
}

// @class ScriptHandlerMgr The record of the Lua functions that objects' events call, by object and kind.
int register_script_handler_mgr_bindings(lua_State* L) {
    tolua_open(L);
    tolua_usertype(L, "ScheduleHandlerDelegate");
    tolua_usertype(L, "ScriptHandlerMgr");
    tolua_module(L, nullptr, 0);
    tolua_beginmodule(L, nullptr);
    tolua_cclass(L, "ScriptHandlerMgr", "ScriptHandlerMgr", "", nullptr);
    tolua_beginmodule(L, "ScriptHandlerMgr");
    tolua_function(L, "getInstance", lua_ScriptHandlerMgr_getInstance);
    tolua_function(L, "registerScriptHandler", tolua_cc_ScriptHandlerMgr_registerScriptHandler00);
    tolua_function(L, "unregisterScriptHandler", tolua_cc_ScriptHandlerMgr_unregisterScriptHandler00);
    tolua_function(L, "removeObjectAllHandlers", tolua_cc_ScriptHandlerMgr_removeObjectAllHandlers00);
    tolua_endmodule(L);
    tolua_endmodule(L);
    return 1;
}
