// The networking Lua classes, the logger class and the extension preloads, driven by
// Lua scripts (tests/net/lua) on a set-up Lua stack with frames pumped from Lua.
#include "NetTestSupport.h"
#include "bridge/LuaStack.h"
#include "host/lua_mylog_binding.h"
#include "modules/luaext/lua_extensions.h"
#include "bindings/manual/net/lua_net_bindings.h"
#include "net/ManagerMainExport.h"
#include <gtest/gtest.h>
#include <lua.hpp>
#include <string>

namespace {

// pump_until(fn [, seconds]): runs frames until fn() is true; returns whether it became true.
// Handlers run by the frames empty this function's stack, so fn waits in the registry.
int pumpUntil(lua_State* L) {
    luaL_checktype(L, 1, LUA_TFUNCTION);
    const double seconds = luaL_optnumber(L, 2, 5);
    lua_pushvalue(L, 1);
    const int ref = luaL_ref(L, LUA_REGISTRYINDEX);
    bool failed = false;
    bool done = nettest::pumpUntil(
        [L, ref, &failed] {
            lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
            if (lua_pcall(L, 0, 1, 0) != 0) {
                failed = true;
                ADD_FAILURE() << "pump_until condition: " << lua_tostring(L, -1);
                lua_pop(L, 1);
                return true;
            }
            bool value = lua_toboolean(L, -1) != 0;
            lua_pop(L, 1);
            return value;
        },
        seconds);
    luaL_unref(L, LUA_REGISTRYINDEX, ref);
    lua_pushboolean(L, done && !failed);
    return 1;
}

class NetLuaClasses : public ::testing::Test {
protected:
    void SetUp() override {
        stack = LuaStack::createFresh();
        stack->retain();
        L = stack->state();
        // In the order the host registers them.
        preloadLuaExtensions(L);
        register_Socket_module(L);
        register_ManagerSubExport_module(L);
        register_ManagerMainExport_module(L);
        register_MYLog_bindings(L);
        lua_register(L, "pump_until", pumpUntil);
        lua_pushinteger(L, echo.port());
        lua_setglobal(L, "ECHO_PORT");
        lua_pushstring(L, HOST_SOURCE_DIR "/tests/net/lua");
        lua_setglobal(L, "TEST_DIR");
    }
    void TearDown() override {
        lua_gc(L, LUA_GCCOLLECT, 0);
        nettest::pumpFor(0.05);
        unregister_net_handler_calls();
        stack->release();
    }
    // Runs tests/net/lua/<name>; the script raises with its failures.
    void runScript(const char* name) {
        const std::string path = std::string(HOST_SOURCE_DIR) + "/tests/net/lua/" + name;
        if (luaL_dofile(L, path.c_str()) != 0) ADD_FAILURE() << lua_tostring(L, -1);
        lua_settop(L, 0);
    }
    nettest::LoopbackServer echo;
    LuaStack* stack = nullptr;
    lua_State* L = nullptr;
};

TEST_F(NetLuaClasses, SocketClass) { runScript("socket_class.lua"); }
TEST_F(NetLuaClasses, LocalServerFromLua) { runScript("local_server.lua"); }
TEST_F(NetLuaClasses, ArgumentErrors) { runScript("argument_errors.lua"); }
TEST_F(NetLuaClasses, PreloadsAndLogger) { runScript("preloads_and_logger.lua"); }

} // namespace
