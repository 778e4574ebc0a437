// The error paths and the slow receiver test of the generated binding rows.
#include "bindings/runtime/BindingRuntime.h"

const char bind_class_key = 0;

void bind_mark_class(lua_State* L, const BindClass& cls) {
    luaL_getmetatable(L, cls.luaType);
    if (lua_istable(L, -1)) {
        lua_pushlightuserdata(L, const_cast<char*>(&bind_class_key));
        lua_pushlightuserdata(L, const_cast<BindClass*>(&cls));
        lua_rawset(L, -3);
    }
    lua_pop(L, 1);
}

int bind_count_error(lua_State* L, const char* format, const char* messageName, int argc, int expected) {
    return luaL_error(L, format, messageName, argc, expected);
}

int bind_invalid_arguments(lua_State* L, const char* bindingName) {
    // Raised from the row's own C frame, so the message carries no position prefix.
    return luaL_error(L, "invalid arguments in function '%s'", bindingName);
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
