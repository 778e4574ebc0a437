// The host's native Lua globals.
#pragma once

struct lua_State;

// btprint, is64Bits, Director_setAnimationInterval, isAbout, in this order.
void register_native_functions_early(lua_State* L);
// The other native globals, in their fixed order (the launch-settings getters among them).
void register_native_functions_late(lua_State* L);

// Each global, for callers that register one by name.
namespace native {
int btprint(lua_State* L);
int is64Bits(lua_State* L);
int Director_setAnimationInterval(lua_State* L);
int isAbout(lua_State* L);
int openAlbum(lua_State* L);
int getLaunchPath(lua_State* L);
int execExternalApp(lua_State* L);
int getDeviceId(lua_State* L);
int getCountryCode(lua_State* L);
int getProcessCount(lua_State* L);
int copyToClipboard(lua_State* L);
int getClipboardData(lua_State* L);
int startRecord(lua_State* L);
int stopRecord(lua_State* L);
int getAllDevices(lua_State* L);
int runSysCmd(lua_State* L);
int runSysCmdNoBlock(lua_State* L);
int getExePath(lua_State* L);
int flashWindow(lua_State* L);
int showWindow(lua_State* L);
int makeClangCrash(lua_State* L);
} // namespace native
