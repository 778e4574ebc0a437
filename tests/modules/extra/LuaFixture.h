// A fully set-up Lua stack with the extra module registered; Lua chunks report failures as errors.
#pragma once
#include "bench/crypto/Straightforward.h"
#include "modules/crypto/Crypto.h"
#include "modules/extra/ExtraModule.h"
#include "bridge/LuaStack.h"
#include "engine/scene/Director.h"
#include "engine/base/Ref.h"
#include <gtest/gtest.h>
#include <lua.hpp>
#include <tolua++.h>
#include <string>
#include <vector>

class LuaFixture : public ::testing::Test {
protected:
    void SetUp() override {
        auto base = cc::extra::defaultLuaHandlerBridge();
        cc::extra::setLuaHandlerBridge({base.refFunction, base.callHandler, [this, base](lua_State* L, int id) {
                                            released.push_back(id);
                                            base.releaseHandler(L, id);
                                        }});
        stack = LuaStack::createFresh();
        stack->retain();
        L = stack->state();
        registerRefClass(L);
        EXPECT_EQ(register_extra_module(L), 1);
    }
    // The engine's bindings register cc.Ref before this module; a small stand-in here.
    static void registerRefClass(lua_State* L) {
        tolua_open(L);
        tolua_usertype(L, "cc.Ref");
        tolua_module(L, nullptr, 0);
        tolua_beginmodule(L, nullptr);
        tolua_module(L, "cc", 0);
        tolua_beginmodule(L, "cc");
        tolua_cclass(L, "Ref", "cc.Ref", "", nullptr);
        tolua_beginmodule(L, "Ref");
        tolua_function(L, "retain", [](lua_State* L) {
            static_cast<cc::Ref*>(tolua_tousertype(L, 1, nullptr))->retain();
            return 0;
        });
        tolua_function(L, "release", [](lua_State* L) {
            static_cast<cc::Ref*>(tolua_tousertype(L, 1, nullptr))->release();
            return 0;
        });
        tolua_function(L, "getReferenceCount", [](lua_State* L) {
            tolua_pushnumber(L, static_cast<cc::Ref*>(tolua_tousertype(L, 1, nullptr))->getReferenceCount());
            return 1;
        });
        tolua_endmodule(L);
        tolua_endmodule(L);
        tolua_endmodule(L);
    }
    void TearDown() override {
        // Requests still in the autorelease pool go while their state can take back their listeners.
        cc::Director::getInstance()->mainLoop();
        stack->release(); // closes the state
        L = nullptr;
        cc::extra::setLuaHandlerBridge(cc::extra::defaultLuaHandlerBridge());
    }
    // Runs `chunk`; a Lua error fails the test with its message.
    void run(const std::string& chunk) {
        if (luaL_dostring(L, chunk.c_str()) != 0) {
            ADD_FAILURE() << lua_tostring(L, -1);
            lua_pop(L, 1);
        }
    }
    // Runs `chunk` and returns the message of the error it must raise.
    std::string errorOf(const std::string& chunk) {
        if (luaL_dostring(L, chunk.c_str()) == 0) return "<no error>";
        std::string message = lua_tostring(L, -1);
        lua_pop(L, 1);
        return message;
    }
    bool globalTrue(const char* name) {
        lua_getglobal(L, name);
        bool v = lua_toboolean(L, -1);
        lua_pop(L, 1);
        return v;
    }
    LuaStack* stack = nullptr;
    lua_State* L = nullptr;
    std::vector<int> released;
};
