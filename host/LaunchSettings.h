// The game's launch values (account, password, server address pools, sub-room data, two ignore flags) and their Lua getters.
#pragma once
#include <string>

struct lua_State;

// Written at start-up and by the launch sequence, then only read; main thread only.
// The password is a secret: nothing here logs it.
namespace LaunchSettings {

void setAccount(const std::string& account);
void setPassword(const std::string& password);
void setAccountSocketAddrPool(const std::string& pool);
void setHttpNetConfigAddress(const std::string& address);
void setSubRoomJson(const std::string& json);
void setIgnoreUserDefault(bool ignore);
void setIgnoreNetConfig(bool ignore);

std::string getAccount();
std::string getPassword();
std::string getAccountSocketAddrPool();
std::string getHttpNetConfigAddress();
bool isIgnoreUserDefault();
bool isIgnoreNetConfig();

// Every value back to its initial state (empty texts, false flags).
void reset();

} // namespace LaunchSettings

// Lua getters of the launch values. Each ignores its arguments and returns one
// value: texts as Lua strings (never nil), flags as booleans. The launch sequence
// stores each under the global name in the comment, in its own order.
int lua_getAccount(lua_State* L);               // getAccount
int lua_getPassword(lua_State* L);              // getPassword
int lua_getAccountSocketAddrPool(lua_State* L); // getAccountSocketAddrPool
int lua_getHttpNetConfigAddress(lua_State* L);  // getHttpNetConfigAddress
int lua_getSubRoomJsonStrLua(lua_State* L);     // getSubRoomJsonStrLua
int lua_isIgnoreNetConfig(lua_State* L);        // isIgnoreNetConfig
int lua_isIgnoreUserDefault(lua_State* L);      // isIgnoreUserDefault

// Stores one of the getters above under its global name; false (and nothing set)
// for a name that is not one of them.
bool register_launch_settings_global(lua_State* L, const char* name);
// Stores all seven, in the order of the declarations above.
void register_launch_settings_globals(lua_State* L);
