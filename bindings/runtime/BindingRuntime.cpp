// The error paths and the slow receiver test of the generated binding rows.
#include "bindings/runtime/BindingRuntime.h"
#include <cstdio>

#include <vector>

const char bind_class_key = 0;

namespace {

// Every class whose metatable pointer is cached, for clearing when its state closes.
std::vector<BindClass*>& cachedClasses() {
    static std::vector<BindClass*> classes;
    return classes;
}

const char kStateWatchKey = 0;

int forgetState(lua_State* L) {
    lua_State* closing = *static_cast<lua_State**>(lua_touserdata(L, 1));
    for (BindClass* cls : cachedClasses()) {
        if (cls->owner == closing) {
            cls->metatable = nullptr;
            cls->passedMetatable = nullptr;
            cls->owner = nullptr;
        }
    }
    return 0;
}

// A registry value whose collection (at the latest when the state closes) drops
// the state's cached metatables.
void watchState(lua_State* L) {
    lua_pushlightuserdata(L, const_cast<char*>(&kStateWatchKey));
    lua_rawget(L, LUA_REGISTRYINDEX);
    const bool watched = !lua_isnil(L, -1);
    lua_pop(L, 1);
    if (watched) return;
    lua_pushlightuserdata(L, const_cast<char*>(&kStateWatchKey));
    *static_cast<lua_State**>(lua_newuserdata(L, sizeof(lua_State*))) = L;
    lua_createtable(L, 0, 1);
    lua_pushcfunction(L, forgetState);
    lua_setfield(L, -2, "__gc");
    lua_setmetatable(L, -2);
    lua_rawset(L, LUA_REGISTRYINDEX);
}

} // namespace

void bind_mark_class(lua_State* L, BindClass& cls) {
    luaL_getmetatable(L, cls.luaType);
    if (lua_istable(L, -1)) {
        lua_pushlightuserdata(L, const_cast<char*>(&bind_class_key));
        lua_pushlightuserdata(L, &cls);
        lua_rawset(L, -3);
        watchState(L);
        if (!cls.owner) cachedClasses().push_back(&cls);
        cls.metatable = lua_topointer(L, -1);
        cls.passedMetatable = nullptr;
        cls.owner = L;
    }
    lua_pop(L, 1);
}

bool bind_metatable_walk(lua_State* L, const BindClass& cls, const void* metatable) {
    lua_pushlightuserdata(L, const_cast<char*>(&bind_class_key));
    lua_rawget(L, -2);
    const BindClass* have = static_cast<const BindClass*>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    bool isA = false;
    for (; have && !isA; have = have->base) isA = have == &cls;
    if (isA && cls.owner == L) cls.passedMetatable = metatable;
    return isA;
}

int bind_count_error(lua_State* L, const char* format, const char* messageName, int argc, int expected) {
    return luaL_error(L, format, messageName, argc, expected);
}

int bind_invalid_arguments(lua_State* L, const char* bindingName) {
    // Raised from the row's own C frame, so the message carries no position prefix.
    return luaL_error(L, "invalid arguments in function '%s'", bindingName);
}

int bind_type_error(lua_State* L, const char* rowName, tolua_Error* err) {
    char message[160];
    std::snprintf(message, sizeof message, "#ferror in function '%s'.", rowName);
    tolua_error(L, message, err);
    return 0;
}

int bind_receiver_error(lua_State* L, const char* bindingName) {
    return luaL_error(L, "invalid 'self' in function '%s'", bindingName);
}

void* bind_receiver_slow(lua_State* L, const BindClass& cls, const char* bindingName) {
    if (lua_istable(L, 1)) {
        // A script object that carries its engine object stands for it.
        lua_pushstring(L, ".c_instance");
        lua_rawget(L, 1);
        if (lua_type(L, -1) == LUA_TUSERDATA)
            lua_replace(L, 1);
        else
            lua_pop(L, 1);
    }
    tolua_Error err;
    if (lua_type(L, 1) == LUA_TUSERDATA && tolua_isusertype(L, 1, cls.luaType, 0, &err)) {
        void* object = *static_cast<void**>(lua_touserdata(L, 1));
        if (object) return object;
    }
    bind_receiver_error(L, bindingName);
    return nullptr;
}
