// cc.Scheduler rows that hand a Lua function to the engine's scheduler.
#include "bindings/manual/cc/ManualRows.h"
#include "bindings/runtime/BindingRuntime.h"
#include "bindings_cc.h"
#include "engine/base/Scheduler.h"

namespace {

// (fn, interval, paused): returns the entry id, the only way to stop the schedule.
// @lua cc.Scheduler:scheduleScriptFunc(handler: function, interval: number, paused: bool) -> entry: number
// @does Calls a function every interval seconds (0: every frame) until unscheduleScriptEntry
//    stops it with the returned entry id; paused starts it paused. A handler that is no
//    function schedules nothing and gives entry 0.
// @calls handler(dt) with the seconds since its last call; its return value is ignored.
int scheduleScriptFunc(lua_State* L) {
    auto* self = bind_self<cc::Scheduler>(L, bind_class_cc_Scheduler, "lua_cc_Scheduler_scheduleScriptFunc");
    const int argc = lua_gettop(L) - 1;
    if (argc != 3) return lua_raise_error(L, MANUAL_COUNT_PLAIN, "cc.Scheduler:scheduleScriptFunc", argc, 3);
    // A value that is no function gives handler id 0: the scheduler schedules nothing and
    // answers entry 0, which names no entry.
    const int handler = lua_ref_function(L, 2);
    const float interval = static_cast<float>(tolua_tonumber(L, 3, 0));
    const bool paused = tolua_toboolean(L, 4, 0) != 0;
    lua_pushnumber(L, self->scheduleScriptFunc(handler, interval, paused));
    return 1;
}

// @lua cc.Scheduler:unscheduleScriptEntry(entry: number) -> nothing
// @does Stops the function that scheduleScriptFunc scheduled under that entry id.
int unscheduleScriptEntry(lua_State* L) {
    auto* self = bind_self<cc::Scheduler>(L, bind_class_cc_Scheduler, "lua_cc_Scheduler_unscheduleScriptEntry");
    const int argc = lua_gettop(L) - 1;
    if (argc != 1) return lua_raise_error(L, MANUAL_COUNT_PLAIN, "cc.Scheduler:unscheduleScriptEntry", argc, 1);
    self->unscheduleScriptEntry(static_cast<unsigned int>(tolua_tonumber(L, 2, 0)));
    return 0;
}

const ManualRow kRows[] = {
    {"scheduleScriptFunc", scheduleScriptFunc},
    {"unscheduleScriptEntry", unscheduleScriptEntry},
};

} // namespace

void extend_cc_Scheduler(lua_State* L) { extend_class(L, "cc.Scheduler", kRows); }
