// The preload table of Lua extensions, and "decode_lua_nil" laid over the stock lua-cjson.
#include "modules/luaext/lua_extensions.h"
#include "modules/pack/lua_pack.h"
#include <lua.hpp>
#include <new>

// lua-cjson's safe constructor; its headers do not declare it.
extern "C" int luaopen_cjson_safe(lua_State* L);

namespace {

// Per-instance setting, kept as the upvalue of the instance's closures.
struct DecodeConfig {
    bool luaNil = true;
};

bool isJsonNull(lua_State* L, int index) {
    return lua_type(L, index) == LUA_TLIGHTUSERDATA && lua_touserdata(L, index) == nullptr;
}

// Clears every JSON null below the table at `index`: a null member leaves its key
// absent, a null array element leaves a hole. Decoded values hold no cycles and
// are no deeper than the decoder's own limit.
void dropNulls(lua_State* L, int index) {
    luaL_checkstack(L, 4, "decode_lua_nil");
    lua_pushnil(L);
    while (lua_next(L, index) != 0) {
        if (isJsonNull(L, -1)) {
            // Clearing a field that exists is allowed while traversing.
            lua_pushvalue(L, -2);
            lua_pushnil(L);
            lua_rawset(L, index);
        } else if (lua_istable(L, -1)) {
            dropNulls(L, lua_gettop(L));
        }
        lua_pop(L, 1);
    }
}

DecodeConfig* configOf(lua_State* L) { return static_cast<DecodeConfig*>(lua_touserdata(L, lua_upvalueindex(1))); }

// decode_lua_nil([setting]): as the library's own boolean settings.
int decodeLuaNil(lua_State* L) {
    DecodeConfig* config = configOf(L);
    luaL_argcheck(L, lua_gettop(L) <= 1, 2, "found too many arguments");
    if (!lua_isnoneornil(L, 1)) {
        if (lua_isboolean(L, 1)) {
            config->luaNil = lua_toboolean(L, 1) != 0;
        } else {
            static const char* const kOptions[] = {"off", "on", nullptr};
            config->luaNil = luaL_checkoption(L, 1, nullptr, kOptions) == 1;
        }
    }
    lua_pushboolean(L, config->luaNil);
    return 1;
}

// decode(text): the library's decode, then nulls dropped while the setting is on.
// Upvalues: the config, the library's decode.
int decodeWithLuaNil(lua_State* L) {
    const int args = lua_gettop(L);
    lua_pushvalue(L, lua_upvalueindex(2));
    lua_insert(L, 1);
    lua_call(L, args, LUA_MULTRET);
    const int results = lua_gettop(L);
    if (results == 0 || !configOf(L)->luaNil) return results;
    if (isJsonNull(L, 1)) {
        lua_pushnil(L);
        lua_replace(L, 1);
    } else if (lua_istable(L, 1)) {
        dropNulls(L, 1);
    }
    return results;
}

void wrapInstance(lua_State* L, int module);

// new(): the library's new instance, with a setting of its own. Upvalue: the library's new.
int newWithLuaNil(lua_State* L) {
    const int args = lua_gettop(L);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, args, 1);
    if (lua_istable(L, -1)) wrapInstance(L, lua_gettop(L));
    return 1;
}

void wrapInstance(lua_State* L, int module) {
    new (lua_newuserdata(L, sizeof(DecodeConfig))) DecodeConfig();
    const int config = lua_gettop(L);

    lua_pushvalue(L, config);
    lua_pushcclosure(L, decodeLuaNil, 1);
    lua_setfield(L, module, "decode_lua_nil");

    lua_getfield(L, module, "decode");
    if (lua_isfunction(L, -1)) {
        lua_pushvalue(L, config);
        lua_insert(L, -2);
        lua_pushcclosure(L, decodeWithLuaNil, 2);
        lua_setfield(L, module, "decode");
    } else {
        lua_pop(L, 1);
    }

    lua_getfield(L, module, "new");
    if (lua_isfunction(L, -1)) {
        lua_pushcclosure(L, newWithLuaNil, 1);
        lua_setfield(L, module, "new");
    } else {
        lua_pop(L, 1);
    }
    lua_pop(L, 1);  // config
}

} // namespace

int lua_cjson_open(lua_State* L) {
    lua_settop(L, 0);
    luaopen_cjson_safe(L);
    lua_settop(L, 1);
    if (lua_istable(L, 1)) wrapInstance(L, 1);
    return 1;
}

void preloadLuaExtensions(lua_State* L) {
    const int top = lua_gettop(L);
    lua_getglobal(L, "package");
    if (lua_istable(L, -1)) {
        lua_getfield(L, -1, "preload");
        if (lua_istable(L, -1)) {
            lua_pushcfunction(L, lua_pack_open);
            lua_setfield(L, -2, "pack");
            lua_pushcfunction(L, lua_cjson_open);
            lua_setfield(L, -2, "cjson");
        }
    }
    lua_settop(L, top);
}
