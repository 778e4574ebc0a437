// Cost of one handler event through LuaEngine::dispatchHandlerEvent (lookup by
// object and kind, two arguments, protected call, stack reset) beside a bare
// lua_pcall of the same Lua function with the same two arguments.
#include "bridge/LuaEngine.h"
#include "bridge/LuaRefMaps.h"
#include "bridge/LuaTypeNames.h"
#include "engine/scene/Event.h"
#include "engine/scene/Node.h"
#include "bridge/ScriptHandlerMgr.h"
#include <benchmark/benchmark.h>

namespace {

// One Lua setup for both benchmarks. It is built on the engine singleton, so whatever a benchmark
// leaves in the Lua state or the registry is still there for the next one.
struct Fixture {
    LuaEngine* engine;
    lua_State* L;
    cc::Node* listener;
    cc::Event* event;
    int handler;

    Fixture() {
        engine = LuaEngine::getInstance();
        cc::ScriptEngineManager::getInstance()->setScriptEngine(engine);
        L = engine->stack()->state();
        tolua_open(L);
        tolua_module(L, nullptr, 0);
        tolua_beginmodule(L, nullptr);
        // tolua_cclass links a class to its base through the metatables that tolua_usertype
        // creates, so the type names are declared first.
        tolua_usertype(L, "cc.Ref");
        tolua_usertype(L, "cc.Node");
        tolua_usertype(L, "cc.Event");
        tolua_cclass(L, "Ref", "cc.Ref", "", nullptr);
        tolua_cclass(L, "Node", "cc.Node", "cc.Ref", nullptr);
        tolua_cclass(L, "Event", "cc.Event", "cc.Ref", nullptr);
        tolua_endmodule(L);
        lua_register_class_type<cc::Event>("Event", "cc.Event");
        listener = new cc::Node();
        event = new cc::Event(cc::Event::Type::KEYBOARD);
        // The chunk leaves its closure on top of the stack, where lua_gettop finds it. Both
        // benchmarks call this one closure, so each call does the same work: add the key to n,
        // return true.
        luaL_dostring(L, "local n = 0 return function(key, event) n = n + key return true end");
        handler = lua_ref_function(L, lua_gettop(L));
        lua_settop(L, 0);
        // Same listener and key-pressed kind as the event dispatched below; otherwise the lookup
        // would find no handler to run.
        ScriptHandlerMgr::getInstance()->registerScriptHandler(listener, handler, ScriptHandlerKind::KeyPressedHandler);
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void BM_DispatchHandlerEvent(benchmark::State& state) {
    Fixture& f = fixture();
    // Built once outside the loop, so only the dispatch is timed.
    const HandlerEvent event = KeyboardHandlerEvent{f.listener, KeyHandlerKind::Pressed, 35, f.event};
    for (auto _ : state) {
        int r = f.engine->dispatchHandlerEvent(event);
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_DispatchHandlerEvent);

// Baseline: the function and the event's userdata already at hand in the registry.
void BM_BareLuaPcall(benchmark::State& state) {
    Fixture& f = fixture();
    lua_State* L = f.L;
    lua_push_function_by_ref(L, f.handler);
    // luaL_ref pops the value it stores, so the stack is level again before the loop.
    const int fn = luaL_ref(L, LUA_REGISTRYINDEX);
    f.engine->stack()->pushRefObject(f.event, "cc.Event");
    const int ev = luaL_ref(L, LUA_REGISTRYINDEX);
    for (auto _ : state) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, fn);
        lua_pushinteger(L, 35);
        lua_rawgeti(L, LUA_REGISTRYINDEX, ev);
        // Takes the function and both arguments and leaves one value, a result or an error
        // message, so the single pop keeps the stack level.
        lua_pcall(L, 2, 1, 0);
        int r = lua_toboolean(L, -1);
        lua_pop(L, 1);
        benchmark::DoNotOptimize(r);
    }
    luaL_unref(L, LUA_REGISTRYINDEX, fn);
    luaL_unref(L, LUA_REGISTRYINDEX, ev);
}
BENCHMARK(BM_BareLuaPcall);

} // namespace

BENCHMARK_MAIN();
