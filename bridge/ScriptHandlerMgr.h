// Which Lua function (handler id) handles which kind of event for which native
// object; the handler kinds shared with the scripts; the Lua call-function action.
#pragma once
#include "bridge/ScriptHandlerKind.h"
#include "engine/scene/Action.h"
#include <lua.hpp>
#include <cstdint>
#include <functional>
#include <map>
#include <utility>
#include <vector>

inline ScriptHandlerKind operator+(ScriptHandlerKind kind, int offset) {
    return static_cast<ScriptHandlerKind>(static_cast<int32_t>(kind) + offset);
}

class ScriptHandlerMgr {
public:
    using HandlerPair = std::pair<ScriptHandlerKind, int>;
    using VecHandlerPairs = std::vector<HandlerPair>;

    static ScriptHandlerMgr* getInstance();
    // How a replaced or removed handler id is given back to the Lua state that
    // holds it; the script engine installs it when it starts.
    using ReleaseHook = void (*)(int handler);
    static void setReleaseHook(ReleaseHook hook);
    // Deletes the manager; the next getInstance makes a new, empty one.
    static void disposeInstance();
    virtual ~ScriptHandlerMgr() = default;

    // Records a handler of a fixed kind, replacing (and releasing) the object's
    // earlier handler of that kind. A null object records nothing.
    void registerScriptHandler(void* object, int handler, ScriptHandlerKind kind);
    // Appends a handler under a new custom kind of the object and returns the kind.
    // An object that already holds the largest kind has no next one: nothing is
    // recorded, the handler stays the caller's and kNoCustomKind is returned.
    ScriptHandlerKind registerCustomHandler(void* object, int handler);
    static constexpr ScriptHandlerKind kNoCustomKind = static_cast<ScriptHandlerKind>(-1);
    // The handler of the object's first pair of that kind; 0 when none.
    int findScriptHandler(void* object, ScriptHandlerKind kind) const;
    // Releases and removes the object's first handler of that kind.
    void unregisterScriptHandler(void* object, ScriptHandlerKind kind);
    // Releases every handler of the object and forgets the object.
    void removeObjectAllHandlers(void* object);
    // Forgets everything without releasing any handler.
    void reset() { _mapObjectHandlers.clear(); }

    // The pairs of an object in the order they were added (empty when none).
    VecHandlerPairs handlersOf(void* object) const;

private:
    ScriptHandlerMgr() = default;
    std::map<void*, VecHandlerPairs> _mapObjectHandlers;
};

// A call-function action driven from Lua: its callable runs the action's Lua
// handler (kind 2), which follows the action when it is cloned.
class LuaCallFunc : public cc::CallFuncN {
public:
    using LuaCallback = std::function<void(void* action, cc::Node* target)>;

    static LuaCallFunc* createWithLuaCallback(const LuaCallback& callback);
    // Releases the action's handlers even when Lua never saw the action (a clone).
    ~LuaCallFunc() override;
    bool initWithLuaCallback(const LuaCallback& callback);

    void execute() override;
    LuaCallFunc* clone() const override;

protected:
    LuaCallFunc() = default;
    LuaCallback _functionLua;
};

// Declared to Lua as a user type; it carries no behaviour.
class ScheduleHandlerDelegate : public cc::Ref {
public:
    static ScheduleHandlerDelegate* createDelegate();
    virtual void tick(int32_t elapsed);

protected:
    ScheduleHandlerDelegate() = default;
    bool _isUpdateScript = false;
};

// The global Lua class "ScriptHandlerMgr" (and the user type "ScheduleHandlerDelegate").
int register_script_handler_mgr_bindings(lua_State* L);

int lua_ScriptHandlerMgr_getInstance(lua_State* L);
int tolua_cc_ScriptHandlerMgr_registerScriptHandler00(lua_State* L);
int tolua_cc_ScriptHandlerMgr_unregisterScriptHandler00(lua_State* L);
int tolua_cc_ScriptHandlerMgr_removeObjectAllHandlers00(lua_State* L);
