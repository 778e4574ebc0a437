// Cost per call of generated rows (receiver test, count, conversion, push) beside bare Lua C functions
// and beside a plain C class of the same node.
#include "bindings_cc.h"
#include "engine/transitions/Transitions.h"
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <lua.hpp>
#include <string>
#include <vector>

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

// The plain C yardstick: a userdata of its own whose metatable's __index is a
// methods table of lua_CFunctions, reading the same node and pushing the same
// values; a parent is found again in a cache table keyed by its address.
const char kPlainNodeMeta[] = "bench.PlainNode";

cc::Node* plainNodeAt(lua_State* L) { return *static_cast<cc::Node**>(luaL_checkudata(L, 1, kPlainNodeMeta)); }

int plainGetTag(lua_State* L) {
    lua_pushnumber(L, plainNodeAt(L)->getTag());
    return 1;
}

int plainSetPosition(lua_State* L) {
    plainNodeAt(L)->setPosition(static_cast<float>(luaL_checknumber(L, 2)), static_cast<float>(luaL_checknumber(L, 3)));
    lua_settop(L, 1);
    return 1;
}

// The table form reads the two fields as a hand-written row would.
int plainSetPositionTable(lua_State* L) {
    cc::Node* node = plainNodeAt(L);
    luaL_checktype(L, 2, LUA_TTABLE);
    lua_getfield(L, 2, "x");
    lua_getfield(L, 2, "y");
    node->setPosition(static_cast<float>(lua_tonumber(L, -2)), static_cast<float>(lua_tonumber(L, -1)));
    lua_settop(L, 1);
    return 1;
}

// The object form takes a userdata of the same class.
int plainAddChild(lua_State* L) {
    cc::Node* node = plainNodeAt(L);
    node->addChild(*static_cast<cc::Node**>(luaL_checkudata(L, 2, kPlainNodeMeta)));
    lua_settop(L, 1);
    return 1;
}

void plainPush(lua_State* L, cc::Node* node) {
    lua_pushlightuserdata(L, node);
    lua_rawget(L, lua_upvalueindex(1));
    if (!lua_isnil(L, -1)) return;
    lua_pop(L, 1);
    *static_cast<cc::Node**>(lua_newuserdata(L, sizeof(cc::Node*))) = node;
    luaL_getmetatable(L, kPlainNodeMeta);
    lua_setmetatable(L, -2);
    lua_pushlightuserdata(L, node);
    lua_pushvalue(L, -2);
    lua_rawset(L, lua_upvalueindex(1));
}

int plainGetParent(lua_State* L) {
    cc::Node* parent = plainNodeAt(L)->getParent();
    if (parent)
        plainPush(L, parent);
    else
        lua_pushnil(L);
    return 1;
}

int plainWrap(lua_State* L) {
    plainPush(L, static_cast<cc::Node*>(lua_touserdata(L, 1)));
    return 1;
}

// Makes the plain class and returns a function wrapping a node in it (both share the cache).
void openPlainClass(lua_State* L) {
    lua_newtable(L); // the cache, upvalue of every function that pushes
    luaL_newmetatable(L, kPlainNodeMeta);
    lua_newtable(L);
    lua_pushcfunction(L, plainGetTag);
    lua_setfield(L, -2, "getTag");
    lua_pushcfunction(L, plainSetPosition);
    lua_setfield(L, -2, "setPosition");
    lua_pushcfunction(L, plainSetPositionTable);
    lua_setfield(L, -2, "setPositionTable");
    lua_pushcfunction(L, plainAddChild);
    lua_setfield(L, -2, "addChild");
    lua_pushvalue(L, -3);
    lua_pushcclosure(L, plainGetParent, 1);
    lua_setfield(L, -2, "getParent");
    lua_setfield(L, -2, "__index");
    lua_pop(L, 1);
    lua_pushcclosure(L, plainWrap, 1);
    lua_setglobal(L, "plainWrap");
}

struct World {
    lua_State* L = luaL_newstate();
    cc::Node* parent = cc::Node::create();
    cc::Node* deep = new cc::TransitionMoveInB();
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
        // The same node in the plain class, and an object four classes below cc.Node.
        openPlainClass(L);
        lua_getglobal(L, "plainWrap");
        lua_pushlightuserdata(L, node);
        lua_call(L, 1, 1);
        lua_setglobal(L, "plainNode");
        lua_push_object<cc::Node>(L, "cc.Node", deep);
        lua_setglobal(L, "deepNode");
        // A child the node already holds, in both classes: adding it again is
        // refused at once by the engine, so what is measured is the row's own work.
        luaL_dostring(L, "kid = cc.Node:create() kid:retain() node:addChild(kid)");
        lua_getglobal(L, "kid");
        cc::Node* kid = static_cast<cc::Node*>(tolua_tousertype(L, -1, nullptr));
        lua_pop(L, 1);
        lua_getglobal(L, "plainWrap");
        lua_pushlightuserdata(L, kid);
        lua_call(L, 1, 1);
        lua_setglobal(L, "plainKid");
    }
    ~World() {
        luaL_dostring(L, "kid:removeFromParent() kid:release() node:removeFromParent() node:release()");
        parent->release();
        lua_close(L);
        deep->release();
    }
};

constexpr int kCallsPerRun = 1000;

World& world() {
    static World instance;
    return instance;
}

// Pushes a function that runs `body` kCallsPerRun times (after `prelude` once)
// and returns its index; 0 with the error text on top when the chunk fails.
int loopFunction(lua_State* L, const char* body, const char* prelude) {
    const std::string chunk = std::string("local node, plainNode, deepNode, kid, plainKid = node, plainNode, deepNode, kid, plainKid "
                                          "local point = {x = 3, y = 4} ") +
                              prelude + " return function() for i = 1, " + std::to_string(kCallsPerRun) + " do " + body +
                              " end end";
    if (luaL_dostring(L, chunk.c_str()) != 0) return 0;
    return lua_gettop(L);
}

// `body` runs kCallsPerRun times per iteration; `prelude` runs once before.
void runLoop(benchmark::State& state, const char* body, const char* prelude = "") {
    lua_State* L = world().L;
    const int fn = loopFunction(L, body, prelude);
    if (fn == 0) {
        state.SkipWithError(lua_tostring(L, -1));
        return;
    }
    for (auto _ : state) {
        lua_pushvalue(L, fn);
        lua_call(L, 0, 0);
    }
    lua_settop(L, 0);
    state.SetItemsProcessed(state.iterations() * kCallsPerRun);
}

void BM_GetTag_Generated(benchmark::State& s) { runLoop(s, "local t = node:getTag()"); }
void BM_GetTag_PlainC(benchmark::State& s) { runLoop(s, "local t = plainNode:getTag()"); }
void BM_GetTag_Depth4(benchmark::State& s) { runLoop(s, "local t = deepNode:getTag()"); }
void BM_SetPosition_PlainC(benchmark::State& s) { runLoop(s, "plainNode:setPosition(i, 2)"); }
void BM_GetParent_PlainC(benchmark::State& s) { runLoop(s, "local p = plainNode:getParent()"); }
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

void BM_SetPositionTable_Generated(benchmark::State& s) { runLoop(s, "node:setPosition(point)"); }
void BM_SetPositionTable_PlainC(benchmark::State& s) { runLoop(s, "plainNode:setPositionTable(point)"); }
void BM_AddChild_Generated(benchmark::State& s) { runLoop(s, "node:addChild(kid)"); }
void BM_AddChild_PlainC(benchmark::State& s) { runLoop(s, "plainNode:addChild(plainKid)"); }

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// A row and its yardstick in alternating batches of kCallsPerRun calls (which
// goes first swaps every time), so that both meet the same load at nearly the
// same moment. Counters: each side's median time per call, the ratio of the
// medians and the ratio of the fastest batches.
void runPair(benchmark::State& state, const char* body, const char* baseline) {
    lua_State* L = world().L;
    const int fn = loopFunction(L, body, "");
    const int base = fn ? loopFunction(L, baseline, "") : 0;
    if (!base) {
        state.SkipWithError(lua_tostring(L, -1));
        lua_settop(L, 0);
        return;
    }
    auto timed = [L](int f) {
        const auto t0 = std::chrono::steady_clock::now();
        lua_pushvalue(L, f);
        lua_call(L, 0, 0);
        return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
    };
    std::vector<double> mine, theirs;
    bool flip = false;
    for (auto _ : state) {
        if (flip) theirs.push_back(timed(base));
        mine.push_back(timed(fn));
        if (!flip) theirs.push_back(timed(base));
        flip = !flip;
    }
    lua_settop(L, 0);
    if (mine.empty()) return;
    state.counters["ns"] = median(mine) / kCallsPerRun;
    state.counters["base_ns"] = median(theirs) / kCallsPerRun;
    state.counters["ratio"] = median(mine) / median(theirs);
    state.counters["ratio_fastest"] = *std::min_element(mine.begin(), mine.end()) / *std::min_element(theirs.begin(), theirs.end());
    state.SetItemsProcessed(state.iterations() * kCallsPerRun * 2);
}

void BM_Pair_GetTag(benchmark::State& s) { runPair(s, "local t = node:getTag()", "local t = plainNode:getTag()"); }
void BM_Pair_SetPosition(benchmark::State& s) { runPair(s, "node:setPosition(i, 2)", "plainNode:setPosition(i, 2)"); }
void BM_Pair_GetParent(benchmark::State& s) { runPair(s, "local p = node:getParent()", "local p = plainNode:getParent()"); }
void BM_Pair_Depth4(benchmark::State& s) { runPair(s, "local t = deepNode:getTag()", "local t = node:getTag()"); }
void BM_Pair_SetPositionTable(benchmark::State& s) { runPair(s, "node:setPosition(point)", "plainNode:setPositionTable(point)"); }
void BM_Pair_AddChild(benchmark::State& s) { runPair(s, "node:addChild(kid)", "plainNode:addChild(plainKid)"); }

BENCHMARK(BM_GetTag_Generated);
BENCHMARK(BM_GetTag_PlainC);
BENCHMARK(BM_GetTag_Depth4);
BENCHMARK(BM_GetTag_Bare);
BENCHMARK(BM_SetPosition_Generated);
BENCHMARK(BM_SetPosition_PlainC);
BENCHMARK(BM_SetPosition_Bare);
BENCHMARK(BM_GetParent_Generated);
BENCHMARK(BM_GetParent_PlainC);
BENCHMARK(BM_GetParent_Bare);
BENCHMARK(BM_GetTagLocal_Generated);
BENCHMARK(BM_GetTagLocal_Bare);
BENCHMARK(BM_SetPositionLocal_Generated);
BENCHMARK(BM_SetPositionLocal_Bare);
BENCHMARK(BM_GetParentLocal_Generated);
BENCHMARK(BM_GetParentLocal_Bare);
BENCHMARK(BM_SetPositionTable_Generated);
BENCHMARK(BM_SetPositionTable_PlainC);
BENCHMARK(BM_AddChild_Generated);
BENCHMARK(BM_AddChild_PlainC);
// Each figure of the paired runs stands beside its yardstick measured in the same moments.
BENCHMARK(BM_Pair_GetTag);
BENCHMARK(BM_Pair_SetPosition);
BENCHMARK(BM_Pair_GetParent);
BENCHMARK(BM_Pair_Depth4);
BENCHMARK(BM_Pair_SetPositionTable);
BENCHMARK(BM_Pair_AddChild);

} // namespace

BENCHMARK_MAIN();
