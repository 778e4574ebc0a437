// package.preload entries for LuaSocket: its two native modules and its Lua scripts,
// whose text is embedded at build time, so `require "socket"` needs no file on disk.
#include "bindings/manual/network/lua_network_bindings.h"
#include "bindings/manual/network/LuaSocketScripts.h"
#include <lua.hpp>

// LuaSocket's openers; its headers do not declare them.
extern "C" int luaopen_socket_core(lua_State* L);
extern "C" int luaopen_mime_core(lua_State* L);

namespace {

const luaL_Reg kNativeModules[] = {
    {"socket.core", luaopen_socket_core},
    {"mime.core", luaopen_mime_core},
    {nullptr, nullptr},
};

// Leaves package.preload on the stack (under package).
void pushPreloadTable(lua_State* L) {
    lua_getglobal(L, "package");
    lua_getfield(L, -1, "preload");
}

} // namespace

int luaopen_luasocket_scripts(lua_State* L) {
    pushPreloadTable(L);
    for (const LuaSocketScript* script = kLuaSocketScripts; script->name; ++script) {
        if (luaL_loadbuffer(L, script->text, script->length, script->chunkName) != 0) {
            // Only a broken build could get here; the entry stays empty and require says so.
            lua_pop(L, 1);
            continue;
        }
        lua_setfield(L, -2, script->name);
    }
    lua_pop(L, 2);
    return 0;
}

void register_socket_preloads(lua_State* L) {
    pushPreloadTable(L);
    for (const luaL_Reg* entry = kNativeModules; entry->name; ++entry) {
        lua_pushcfunction(L, entry->func);
        lua_setfield(L, -2, entry->name);
    }
    lua_pop(L, 2);
    luaopen_luasocket_scripts(L);
}
