// cc.Properties:createNonRefCounted: a property file read into an object that its Lua
// value owns (the ".collector" row frees it when Lua collects the value). The namespaces
// inside it (getNamespace, getNextNamespace) belong to that object: the value of each keeps
// the value it was asked of alive, so that no namespace is used after its tree is freed.
#include "bindings/manual/cc/ManualRows.h"
#include "bindings/runtime/BindingRuntime.h"
#include "bridge/LuaRefMaps.h"
#include "bridge/LuaValueConverters.h"
#include "engine/files/Properties.h"

namespace {

// cc.Properties:createNonRefCounted(url): "file" or "file#id/id..."; nil (with the reader's
// one log line) for a missing or malformed file.
// @lua static cc.Properties:createNonRefCounted(url: string) -> cc.Properties or nil
// @does Reads a properties file ("file" or "file#namespace/namespace") into an object that
//    its Lua value owns; nil (and one log line) for a missing or malformed file.
int createNonRefCounted(lua_State* L) {
    const int argc = lua_gettop(L) - 1;
    if (argc != 1) return bind_count_error(L, BIND_COUNT_STATIC, "cc.Properties:createNonRefCounted", argc, 1);
    std::string url;
    if (!lua_read_string(L, 2, &url, "cc.Properties:createNonRefCounted"))
        return bind_invalid_arguments(L, "lua_cc_Properties_createNonRefCounted");
    cc::Properties* properties = cc::Properties::createNonRefCounted(url);
    lua_push_object(L, "cc.Properties", properties);
    if (!properties) return 1;
    if (lua_isnil(L, -1)) {
        delete properties;  // no class to own it
        return 1;
    }
    tolua_register_gc(L, lua_gettop(L));
    return 1;
}

// Registry table, weak in its keys: a namespace's value -> the value it came from.
const char* const kOwnersKey = "cc.Properties namespace owners";

void pushOwners(lua_State* L) {
    lua_getfield(L, LUA_REGISTRYINDEX, kOwnersKey);
    if (lua_istable(L, -1)) return;
    lua_pop(L, 1);
    lua_newtable(L);
    lua_newtable(L);
    lua_pushstring(L, "k");
    lua_setfield(L, -2, "__mode");
    lua_setmetatable(L, -2);
    lua_pushvalue(L, -1);
    lua_setfield(L, LUA_REGISTRYINDEX, kOwnersKey);
}

// Calls the row in upvalue 1 with the same arguments and gives its results back; a
// namespace it hands back keeps the receiver's value alive.
int keepingOwner(lua_State* L) {
    const int argc = lua_gettop(L);
    lua_pushvalue(L, lua_upvalueindex(1));
    for (int i = 1; i <= argc; ++i) lua_pushvalue(L, i);
    lua_call(L, argc, LUA_MULTRET);
    const int results = lua_gettop(L) - argc;
    if (results >= 1 && argc >= 1 && lua_isuserdata(L, 1) && lua_isuserdata(L, argc + 1) &&
        !lua_rawequal(L, 1, argc + 1)) {
        pushOwners(L);
        lua_pushvalue(L, argc + 1);
        lua_pushvalue(L, 1);
        lua_rawset(L, -3);
        lua_pop(L, 1);
    }
    return results;
}

void wrapKeepingOwner(lua_State* L, const char* row) {
    lua_getfield(L, LUA_REGISTRYINDEX, "cc.Properties");
    if (lua_istable(L, -1)) {
        lua_pushstring(L, row);
        lua_pushstring(L, row);
        lua_rawget(L, -3);
        if (lua_isfunction(L, -1)) {
            lua_pushcclosure(L, keepingOwner, 1);
            lua_rawset(L, -3);
        } else {
            lua_pop(L, 2);
        }
    }
    lua_pop(L, 1);
}

const ManualRow kPropertiesRows[] = {
    {"createNonRefCounted", createNonRefCounted},
};

} // namespace

void extend_cc_Properties(lua_State* L) {
    extend_class(L, "cc.Properties", kPropertiesRows);
    bind_set_collector(L, "cc.Properties", bind_collect<cc::Properties>);
    wrapKeepingOwner(L, "getNamespace");
    wrapKeepingOwner(L, "getNextNamespace");
}
