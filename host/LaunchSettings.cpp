// The game's launch values (account, password, server address pools, sub-room data, two ignore flags) and their Lua getters.
#include "host/LaunchSettings.h"
#include <cstring>
#include <lua.hpp>

namespace {

struct Values {
    std::string account;
    std::string password;
    std::string socketAccountAddrPool;
    std::string httpNetConfigAddress;
    std::string subRoomJson;
    bool ignoreUserDefault = false;
    bool ignoreNetConfig = false;
};

Values& values() {
    static Values v;
    return v;
}

// Texts go to Lua as C strings, as the game's scripts have always received them.
int pushText(lua_State* L, const std::string& text) {
    lua_pushstring(L, text.c_str());
    return 1;
}

int pushFlag(lua_State* L, bool flag) {
    lua_pushboolean(L, flag ? 1 : 0);
    return 1;
}

const luaL_Reg kGlobals[] = {
    {"getAccount", lua_getAccount},
    {"getPassword", lua_getPassword},
    {"getAccountSocketAddrPool", lua_getAccountSocketAddrPool},
    {"getHttpNetConfigAddress", lua_getHttpNetConfigAddress},
    {"getSubRoomJsonStrLua", lua_getSubRoomJsonStrLua},
    {"isIgnoreNetConfig", lua_isIgnoreNetConfig},
    {"isIgnoreUserDefault", lua_isIgnoreUserDefault},
};

} // namespace

namespace LaunchSettings {

void setAccount(const std::string& account) { values().account = account; }
void setPassword(const std::string& password) { values().password = password; }
void setAccountSocketAddrPool(const std::string& pool) { values().socketAccountAddrPool = pool; }
void setHttpNetConfigAddress(const std::string& address) { values().httpNetConfigAddress = address; }
void setSubRoomJson(const std::string& json) { values().subRoomJson = json; }
void setIgnoreUserDefault(bool ignore) { values().ignoreUserDefault = ignore; }
void setIgnoreNetConfig(bool ignore) { values().ignoreNetConfig = ignore; }

std::string getAccount() { return values().account; }
std::string getPassword() { return values().password; }
std::string getAccountSocketAddrPool() { return values().socketAccountAddrPool; }
std::string getHttpNetConfigAddress() { return values().httpNetConfigAddress; }
bool isIgnoreUserDefault() { return values().ignoreUserDefault; }
bool isIgnoreNetConfig() { return values().ignoreNetConfig; }

void reset() { values() = Values(); }

} // namespace LaunchSettings

// @lua getAccount() -> string
// @does The -account value of the command line.
int lua_getAccount(lua_State* L) { return pushText(L, values().account); }
// @lua getPassword() -> string
// @does The -password value of the command line (never logged).
int lua_getPassword(lua_State* L) { return pushText(L, values().password); }
// @lua getAccountSocketAddrPool() -> string
// @does The game servers' address pool ("host:port;host:port"), from -socketAccountAddrPool or launch_config.xml.
int lua_getAccountSocketAddrPool(lua_State* L) { return pushText(L, values().socketAccountAddrPool); }
// @lua getHttpNetConfigAddress() -> string
// @does The HTTP net-config address, from -httpNetConfigAddress or launch_config.xml.
int lua_getHttpNetConfigAddress(lua_State* L) { return pushText(L, values().httpNetConfigAddress); }
// @lua getSubRoomJsonStrLua() -> string
// @does The -subRoom value of the command line (JSON text).
int lua_getSubRoomJsonStrLua(lua_State* L) { return pushText(L, values().subRoomJson); }
// @lua isIgnoreNetConfig() -> bool
// @does Whether the net config is to be ignored (-isIgnoreNetConfig, or an address pool from launch_config.xml).
int lua_isIgnoreNetConfig(lua_State* L) { return pushFlag(L, values().ignoreNetConfig); }
// @lua isIgnoreUserDefault() -> bool
// @does The -isIgnoreUserDefault value of the command line.
int lua_isIgnoreUserDefault(lua_State* L) { return pushFlag(L, values().ignoreUserDefault); }

bool register_launch_settings_global(lua_State* L, const char* name) {
    for (const luaL_Reg& global : kGlobals) {
        if (std::strcmp(global.name, name) == 0) {
            lua_register(L, global.name, global.func);
            return true;
        }
    }
    return false;
}

void register_launch_settings_globals(lua_State* L) {
    for (const luaL_Reg& global : kGlobals) lua_register(L, global.name, global.func);
}
