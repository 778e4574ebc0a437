// Per-call cost of lua_push_ref_object and lua_read_Vec2, each beside the bare Lua C API doing the same work.
#include "bridge/LuaRefMaps.h"
#include "bridge/LuaTypeNames.h"
#include "bridge/LuaValueConverters.h"
#include "engine/nodes/Sprite.h"
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <vector>

namespace {

struct State {
    State() {
        L = luaL_newstate();
        luaL_openlibs(L);
        lua_open_ref_maps(L);
        tolua_module(L, nullptr, 0);
        tolua_beginmodule(L, nullptr);
        tolua_usertype(L, "cc.Ref");
        tolua_usertype(L, "cc.Node");
        tolua_usertype(L, "cc.Sprite");
        tolua_module(L, "cc", 0);
        tolua_beginmodule(L, "cc");
        tolua_cclass(L, "Ref", "cc.Ref", "", nullptr);
        tolua_cclass(L, "Node", "cc.Node", "cc.Ref", nullptr);
        tolua_cclass(L, "Sprite", "cc.Sprite", "cc.Node", nullptr);
        tolua_endmodule(L);
        tolua_endmodule(L);
        lua_register_class_type<cc::Ref>("Ref", "cc.Ref");
        lua_register_class_type<cc::Node>("Node", "cc.Node");
        lua_register_class_type<cc::Sprite>("Sprite", "cc.Sprite");
    }
    ~State() { lua_close(L); }
    lua_State* L;
};

// An object pushed before: the push finds its userdata again.
void BM_PushRefObject_AlreadyPushed(benchmark::State& state) {
    State s;
    cc::Sprite sprite;
    lua_push_ref_object(s.L, sprite._ID, &sprite._luaID, &sprite, "cc.Node");
    lua_pop(s.L, 1);
    for (auto _ : state) {
        lua_push_ref_object(s.L, sprite._ID, &sprite._luaID, &sprite, "cc.Node");
        lua_pop(s.L, 1);
    }
    lua_remove_ref_object(s.L, sprite._luaID);
    sprite._luaID = 0;
}
BENCHMARK(BM_PushRefObject_AlreadyPushed);

// Baseline: the cached userdata fetched from a registry slot.
void BM_Baseline_RawgetiCachedUserdata(benchmark::State& state) {
    State s;
    cc::Sprite sprite;
    lua_push_ref_object(s.L, sprite._ID, &sprite._luaID, &sprite, "cc.Node");
    const int ref = luaL_ref(s.L, LUA_REGISTRYINDEX);
    for (auto _ : state) {
        lua_rawgeti(s.L, LUA_REGISTRYINDEX, ref);
        benchmark::DoNotOptimize(lua_touserdata(s.L, -1));
        lua_pop(s.L, 1);
    }
    lua_remove_ref_object(s.L, sprite._luaID);
    sprite._luaID = 0;
}
BENCHMARK(BM_Baseline_RawgetiCachedUserdata);

// Two loops with the same work per operation, in alternating batches of `batch` (which
// goes first swaps every time), so that they meet the same load at nearly the same moment.
// Counters: each side's median time per operation, the ratio of the medians and of the
// fastest batches.
template <class Mine, class Theirs>
void runPair(benchmark::State& state, int batch, Mine mineBatch, Theirs theirBatch) {
    auto timed = [](auto&& work) {
        const auto t0 = std::chrono::steady_clock::now();
        work();
        return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
    };
    std::vector<double> mine, theirs;
    bool flip = false;
    for (auto _ : state) {
        if (flip) theirs.push_back(timed(theirBatch));
        mine.push_back(timed(mineBatch));
        if (!flip) theirs.push_back(timed(theirBatch));
        flip = !flip;
    }
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    state.counters["ns"] = median(mine) / batch;
    state.counters["base_ns"] = median(theirs) / batch;
    state.counters["ratio"] = median(mine) / median(theirs);
    state.counters["ratio_fastest"] = *std::min_element(mine.begin(), mine.end()) / *std::min_element(theirs.begin(), theirs.end());
}

// The two loops above.
void BM_Pair_RepushAgainstRawgeti(benchmark::State& state) {
    constexpr int kBatch = 1000;
    State s;
    cc::Sprite sprite;
    lua_push_ref_object(s.L, sprite._ID, &sprite._luaID, &sprite, "cc.Node");
    const int ref = luaL_ref(s.L, LUA_REGISTRYINDEX);
    runPair(
        state, kBatch,
        [&] {
            for (int i = 0; i < kBatch; ++i) {
                lua_push_ref_object(s.L, sprite._ID, &sprite._luaID, &sprite, "cc.Node");
                lua_pop(s.L, 1);
            }
        },
        [&] {
            for (int i = 0; i < kBatch; ++i) {
                lua_rawgeti(s.L, LUA_REGISTRYINDEX, ref);
                benchmark::DoNotOptimize(lua_touserdata(s.L, -1));
                lua_pop(s.L, 1);
            }
        });
    lua_remove_ref_object(s.L, sprite._luaID);
    sprite._luaID = 0;
}
BENCHMARK(BM_Pair_RepushAgainstRawgeti);

// Re-pushes of many objects in turn (past what the recent-push slots keep, so each looks
// its object up), beside plain C's cache: a table of userdata keyed by the object's
// address, read with one raw lookup.
void BM_Pair_RepushManyAgainstCacheTable(benchmark::State& state) {
    constexpr int kObjects = 4096;
    State s;
    std::vector<cc::Sprite> sprites(kObjects);
    lua_newtable(s.L);
    const int cache = lua_gettop(s.L);
    for (cc::Sprite& sprite : sprites) {
        lua_pushlightuserdata(s.L, &sprite);
        lua_push_ref_object(s.L, sprite._ID, &sprite._luaID, &sprite, "cc.Node");
        lua_rawset(s.L, cache);
    }
    runPair(
        state, kObjects,
        [&] {
            for (cc::Sprite& sprite : sprites) {
                lua_push_ref_object(s.L, sprite._ID, &sprite._luaID, &sprite, "cc.Node");
                lua_pop(s.L, 1);
            }
        },
        [&] {
            for (cc::Sprite& sprite : sprites) {
                lua_pushlightuserdata(s.L, &sprite);
                lua_rawget(s.L, cache);
                benchmark::DoNotOptimize(lua_touserdata(s.L, -1));
                lua_pop(s.L, 1);
            }
        });
    for (cc::Sprite& sprite : sprites) {
        lua_remove_ref_object(s.L, sprite._luaID);
        sprite._luaID = 0;
    }
}
BENCHMARK(BM_Pair_RepushManyAgainstCacheTable);

void BM_ReadVec2(benchmark::State& state) {
    State s;
    luaL_dostring(s.L, "return {x = 1.5, y = 2.5}");
    cc::Vec2 point;
    for (auto _ : state) {
        lua_read_Vec2(s.L, 1, &point, "bench");
        benchmark::DoNotOptimize(point);
    }
}
BENCHMARK(BM_ReadVec2);

// Baseline: two lua_getfield and lua_tonumber.
void BM_Baseline_GetfieldTonumber(benchmark::State& state) {
    State s;
    luaL_dostring(s.L, "return {x = 1.5, y = 2.5}");
    cc::Vec2 point;
    for (auto _ : state) {
        lua_getfield(s.L, 1, "x");
        point.x = static_cast<float>(lua_tonumber(s.L, -1));
        lua_getfield(s.L, 1, "y");
        point.y = static_cast<float>(lua_tonumber(s.L, -1));
        lua_pop(s.L, 2);
        benchmark::DoNotOptimize(point);
    }
}
BENCHMARK(BM_Baseline_GetfieldTonumber);

} // namespace

BENCHMARK_MAIN();
