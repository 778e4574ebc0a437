// Cost per call of generated rows (receiver test, count, conversion, push) beside bare Lua C functions.
#include "bindings_cc.h"
#include <benchmark/benchmark.h>
#include <lua.hpp>

namespace {

cc::Node* nodeAt(lua_State* L) { return static_cast<cc::Node*>(*static_cast<void**>(lua_touserdata(L, 1))); }

// The bare forms: no receiver test, no count, no conversion checks.
int bareGetTag(lua_State* L) {
    lua_pushnumber(L, nodeAt(L)->getTag());
    return 1;
}

int bareSetPosition(lua_State* L) {
    nodeAt(L)->setPosition(static_cast<float>(lua_tonumber(L, 2)), static_cast<float>(lua_tonumber(L, 3)));
    lua_settop(L, 1);
    return 1;
}

int bareGetParent(lua_State* L) {
    cc::Node* parent = nodeAt(L)->getParent();
    lua_push_ref_object(L, parent->_ID, &parent->_luaID, parent, "cc.Node");
    return 1;
}

struct World {
    lua_State* L = luaL_newstate();
    cc::Node* parent = cc::Node::create();
    World() {
        luaL_openlibs(L);
        lua_open_ref_maps(L);
        register_cc_bindings(L);
        lua_settop(L, 0);
        // The bare functions sit in the same class table, so both are found the same way.
        luaL_getmetatable(L, "cc.Node");
        lua_pushcfunction(L, bareGetTag);
        lua_setfield(L, -2, "bareGetTag");
        lua_pushcfunction(L, bareSetPosition);
        lua_setfield(L, -2, "bareSetPosition");
        lua_pushcfunction(L, bareGetParent);
        lua_setfield(L, -2, "bareGetParent");
        lua_pop(L, 1);
        parent->retain();
        luaL_dostring(L, "node = cc.Node:create() node:retain()");
        lua_getglobal(L, "node");
        cc::Node* node = static_cast<cc::Node*>(tolua_tousertype(L, -1, nullptr));
        lua_pop(L, 1);
        parent->addChild(node);
    }
    ~World() {
        luaL_dostring(L, "node:removeFromParent() node:release()");
        parent->release();
        lua_close(L);
    }
};

constexpr int kCallsPerRun = 1000;

// `body` runs kCallsPerRun times per iteration; `prelude` runs once before.
void runLoop(benchmark::State& state, const char* body, const char* prelude = "") {
    static World world;
    lua_State* L = world.L;
    std::string chunk = std::string("local node = node ") + prelude + " return function() for i = 1, " +
                        std::to_string(kCallsPerRun) + " do " + body + " end end";
    if (luaL_dostring(L, chunk.c_str()) != 0) {
        state.SkipWithError(lua_tostring(L, -1));
        return;
    }
    const int fn = lua_gettop(L);
    for (auto _ : state) {
        lua_pushvalue(L, fn);
        lua_call(L, 0, 0);
    }
    lua_settop(L, 0);
    state.SetItemsProcessed(state.iterations() * kCallsPerRun);
}

void BM_GetTag_Generated(benchmark::State& s) { runLoop(s, "local t = node:getTag()"); }
void BM_GetTag_Bare(benchmark::State& s) { runLoop(s, "local t = node:bareGetTag()"); }
void BM_SetPosition_Generated(benchmark::State& s) { runLoop(s, "node:setPosition(i, 2)"); }
void BM_SetPosition_Bare(benchmark::State& s) { runLoop(s, "node:bareSetPosition(i, 2)"); }
void BM_GetParent_Generated(benchmark::State& s) { runLoop(s, "local p = node:getParent()"); }
void BM_GetParent_Bare(benchmark::State& s) { runLoop(s, "local p = node:bareGetParent()"); }

// The same rows called through a local, without tolua++'s method lookup on the object.
void BM_GetTagLocal_Generated(benchmark::State& s) { runLoop(s, "local t = f(node)", "local f = node.getTag"); }
void BM_GetTagLocal_Bare(benchmark::State& s) { runLoop(s, "local t = f(node)", "local f = node.bareGetTag"); }
void BM_SetPositionLocal_Generated(benchmark::State& s) { runLoop(s, "f(node, i, 2)", "local f = node.setPosition"); }
void BM_SetPositionLocal_Bare(benchmark::State& s) { runLoop(s, "f(node, i, 2)", "local f = node.bareSetPosition"); }
void BM_GetParentLocal_Generated(benchmark::State& s) { runLoop(s, "local p = f(node)", "local f = node.getParent"); }
void BM_GetParentLocal_Bare(benchmark::State& s) { runLoop(s, "local p = f(node)", "local f = node.bareGetParent"); }

BENCHMARK(BM_GetTag_Generated);
BENCHMARK(BM_GetTag_Bare);
BENCHMARK(BM_SetPosition_Generated);
BENCHMARK(BM_SetPosition_Bare);
BENCHMARK(BM_GetParent_Generated);
BENCHMARK(BM_GetParent_Bare);
BENCHMARK(BM_GetTagLocal_Generated);
BENCHMARK(BM_GetTagLocal_Bare);
BENCHMARK(BM_SetPositionLocal_Generated);
BENCHMARK(BM_SetPositionLocal_Bare);
BENCHMARK(BM_GetParentLocal_Generated);
BENCHMARK(BM_GetParentLocal_Bare);

} // namespace

BENCHMARK_MAIN();
