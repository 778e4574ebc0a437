// The action rows the generator cannot write: rows that take a Lua function,
// any number of actions or arrays of points, and two reverse rows.
#include "bindings/manual/cc/ManualRows.h"
#include "bindings_cc.h"
#include "bindings/runtime/BindingRuntime.h"
#include "bridge/LuaStack.h"
#include "bridge/ScriptHandlerMgr.h"
#include "engine/base/Log.h"
#include "engine/EngineClasses.h"
#include <memory>
#include <new>
#include <vector>

namespace {

// The count error of these factory rows: the line feed ends the text.
#define ACTION_FACTORY_COUNT "%s has wrong number of arguments: %d, was expecting %d\n"

// Whether a Lua state is still open. One watch per state sits in its registry, so it is
// collected only when the state closes (whoever closes it: the engine's stack, or os.exit);
// its finalizer marks the state closed for everything that kept a registry slot there.
const char kOpenWatchKey = 0;

using OpenFlag = std::shared_ptr<bool>;

int markStateClosed(lua_State* L) {
    auto* open = static_cast<OpenFlag*>(lua_touserdata(L, 1));
    if (!open) return 0;
    // Moved out, so the watch holds nothing more (a moved-from pointer needs no destructor).
    OpenFlag flag = std::move(*open);
    if (flag) *flag = false;
    return 0;
}

OpenFlag stateOpenFlag(lua_State* L) {
    lua_pushlightuserdata(L, const_cast<char*>(&kOpenWatchKey));
    lua_rawget(L, LUA_REGISTRYINDEX);
    auto* found = static_cast<OpenFlag*>(lua_touserdata(L, -1));
    if (found) {
        // A watch already finalized: the state is closing.
        OpenFlag flag = *found ? *found : std::make_shared<bool>(false);
        lua_pop(L, 1);
        return flag;
    }
    lua_pop(L, 1);
    auto* open = new (lua_newuserdata(L, sizeof(OpenFlag))) OpenFlag(std::make_shared<bool>(true));
    lua_createtable(L, 0, 1);
    lua_pushcfunction(L, markStateClosed);
    lua_setfield(L, -2, "__gc");
    lua_setmetatable(L, -2);
    lua_pushlightuserdata(L, const_cast<char*>(&kOpenWatchKey));
    lua_insert(L, -2);
    lua_rawset(L, LUA_REGISTRYINDEX);
    return *open;
}

// The value given after a call-function's Lua function: handed to the function (when it
// is a table) on the first run only, then let go. The action and its clones share it; an
// action let go before it ever ran lets go of the value with its last copy, so a game that
// makes and drops such actions does not fill the registry.
struct CallFuncExtra {
    lua_State* L = nullptr;
    OpenFlag open;
    int ref = LUA_NOREF;

    CallFuncExtra() = default;
    CallFuncExtra(const CallFuncExtra&) = delete;
    CallFuncExtra& operator=(const CallFuncExtra&) = delete;
    ~CallFuncExtra() { release(); }

    bool stateOpen() const { return L && open && *open; }

    // Empties the slot before anything can run: the value's one holder is then the caller.
    void release() {
        const int held = ref;
        ref = LUA_NOREF;
        if (held != LUA_NOREF && stateOpen()) luaL_unref(L, LUA_REGISTRYINDEX, held);
    }
};

void runCallFunc(std::shared_ptr<CallFuncExtra> extra, void* action, cc::Node* target) {
    // `extra` is held by value: the handler may let go of the action (and the callable that
    // carries the shared value) while it runs.
    // The running action's own handler: a clone carries a copy of its source's.
    const int handler = ScriptHandlerMgr::getInstance()->findScriptHandler(action, ScriptHandlerKind::CallFuncHandler);
    if (handler == 0 || !extra->stateOpen()) return;
    LuaStack* stack = LuaStack::fromState(extra->L);
    if (!stack) return;
    lua_State* L = extra->L;
    // The stack is left as it was found: the action may run inside a row a script called.
    const int top = lua_gettop(L);
    if (target)
        stack->pushRefObject(target, "cc.Node");
    else
        lua_pushnil(L);
    int count = 1;
    if (extra->ref != LUA_NOREF) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, extra->ref);
        if (lua_istable(L, -1))
            count = 2;
        else
            lua_pop(L, 1);
        // Let go before the call: a clone run from inside the handler finds the slot empty.
        extra->release();
    }
    stack->callHandler(handler, count);
    lua_settop(L, top);
}

// @lua static cc.CallFunc:create(handler: function[, data: table]) -> cc.CallFunc
// @does An instant action that calls a function when it runs (in a sequence, after the actions before it).
//    A handler that is no function gives an action that calls nothing.
// @calls handler(node[, data]) each time the action runs: node is the node running it (nil when
//    none), data the table given here (on the first run only; an action let go before it runs lets
//    go of the table with its last clone). Its return value is ignored.
int lua_cc_CallFunc_create(lua_State* L) {
    const int argc = lua_gettop(L) - 1;
    if (argc != 1 && argc != 2) return bind_count_error(L, ACTION_FACTORY_COUNT, "cc.CallFunc:create", argc, 1);
    // A value that is no function gives handler id 0: the action is still made (a sequence
    // keeps its place) and calls nothing when it runs.
    const int handler = lua_ref_function(L, 2);
    auto extra = std::make_shared<CallFuncExtra>();
    extra->L = L;
    extra->open = stateOpenFlag(L);
    // Without a handler the extra value would never be handed on, nor let go.
    if (argc == 2 && handler != 0) {
        lua_pushvalue(L, 3);
        extra->ref = luaL_ref(L, LUA_REGISTRYINDEX);
    }
    LuaCallFunc* action =
        LuaCallFunc::createWithLuaCallback([extra](void* self, cc::Node* target) { runCallFunc(extra, self, target); });
    ScriptHandlerMgr::getInstance()->registerScriptHandler(action, handler, ScriptHandlerKind::CallFuncHandler);
    lua_push_object(L, "cc.CallFunc", static_cast<cc::CallFunc*>(action));
    return 1;
}

// A script function a float action calls each step. The action, its clones and its reverse
// share it; the function's slot goes with the last of them, and nothing is called or let
// go once the state has closed.
struct FloatActionFunction {
    lua_State* L = nullptr;
    OpenFlag open;
    int handler = 0;

    FloatActionFunction() = default;
    FloatActionFunction(const FloatActionFunction&) = delete;
    FloatActionFunction& operator=(const FloatActionFunction&) = delete;
    ~FloatActionFunction() {
        if (handler != 0 && stateOpen()) lua_remove_function_ref(L, handler);
    }

    bool stateOpen() const { return L && open && *open; }
};

// The engine callback for the function at `lo`, empty for a value that is no function.
cc::ActionFloat::ActionFloatCallback floatActionCallback(lua_State* L, int lo) {
    auto fn = std::make_shared<FloatActionFunction>();
    fn->handler = lua_ref_function(L, lo);
    if (fn->handler == 0) return nullptr;
    fn->L = L;
    fn->open = stateOpenFlag(L);
    return [fn](float value) {
        // Held here: the function may stop the action and so let go of this callable.
        std::shared_ptr<FloatActionFunction> held = fn;
        if (!held->stateOpen()) return;
        LuaStack* stack = LuaStack::fromState(held->L);
        if (!stack) return;
        lua_pushnumber(held->L, value);
        stack->callHandler(held->handler, 1);
    };
}

// The duration and the two ends of the float action rows (arguments 2 to 4).
bool readFloatActionNumbers(lua_State* L, const char* name, double* duration, double* from, double* to) {
    bool ok = bind_read_number(L, 2, duration, name);
    ok &= bind_read_number(L, 3, from, name);
    ok &= bind_read_number(L, 4, to, name);
    return ok;
}

// @lua static cc.ActionFloat:create(duration: number, from: number, to: number, handler: function) -> cc.ActionFloat
// @does An action that goes from one number to another over the duration.
//    A handler that is no function gives an action that calls nothing.
// @calls handler(value) at each step, value going from `from` to `to` (`to` on the last step).
int lua_cc_ActionFloat_create(lua_State* L) {
    const int argc = lua_gettop(L) - 1;
    if (argc != 4) return bind_count_error(L, BIND_COUNT_STATIC, "cc.ActionFloat:create", argc, 4);
    double duration{}, from{}, to{};
    if (!readFloatActionNumbers(L, "cc.ActionFloat:create", &duration, &from, &to))
        return bind_invalid_arguments(L, "lua_cc_ActionFloat_create");
    lua_push_object(L, "cc.ActionFloat", cc::ActionFloat::create(duration, from, to, floatActionCallback(L, 5)));
    return 1;
}

// @lua cc.ActionFloat:initWithDuration(duration: number, from: number, to: number, handler: function) -> bool
// @does Initialises an action made with `new`, as `create` does.
// @calls handler(value) at each step, as for `create`.
int lua_cc_ActionFloat_initWithDuration(lua_State* L) {
    cc::ActionFloat* self = bind_self<cc::ActionFloat>(L, bind_class_cc_ActionFloat, "lua_cc_ActionFloat_initWithDuration");
    const int argc = lua_gettop(L) - 1;
    if (argc != 4) return bind_count_error(L, BIND_COUNT_METHOD, "cc.ActionFloat:initWithDuration", argc, 4);
    double duration{}, from{}, to{};
    if (!readFloatActionNumbers(L, "cc.ActionFloat:initWithDuration", &duration, &from, &to))
        return bind_invalid_arguments(L, "lua_cc_ActionFloat_initWithDuration");
    lua_pushboolean(L, self->initWithDuration(duration, from, to, floatActionCallback(L, 5)) ? 1 : 0);
    return 1;
}

// One entry of a Sequence's or Spawn's actions: a live action is appended; everything else
// (nil, false, numbers, strings, tables, a removed object, an object of another class) is
// skipped, so that `cc.Sequence:create(move, wantFade and fade, done)` leaves the fade out.
void takeAction(lua_State* L, int lo, cc::Vector<cc::FiniteTimeAction*>* actions) {
    if (lua_type(L, lo) != LUA_TUSERDATA) return;
    cc::FiniteTimeAction* action = nullptr;
    if (lua_read_object<cc::FiniteTimeAction>(L, lo, "cc.FiniteTimeAction", &action) && action)
        actions->pushBack(action);
}

// The actions of a Sequence or Spawn: one array table (its entries 1..#t), or the arguments.
void readActionList(lua_State* L, int argc, cc::Vector<cc::FiniteTimeAction*>* actions) {
    if (argc == 1 && lua_istable(L, 2)) {
        const size_t n = lua_objlen(L, 2);
        for (size_t i = 1; i <= n; ++i) {
            lua_pushinteger(L, static_cast<lua_Integer>(i));
            lua_gettable(L, 2);
            takeAction(L, lua_gettop(L), actions);
            lua_pop(L, 1);
        }
        return;
    }
    for (int i = 2; i <= argc + 1; ++i) takeAction(L, i, actions);
}

template <class T>
int createFromActions(lua_State* L, const char* messageName, const char* luaType) {
    const int argc = lua_gettop(L) - 1;
    if (argc < 1) return bind_count_error(L, ACTION_FACTORY_COUNT, messageName, argc, 1);
    cc::Vector<cc::FiniteTimeAction*> actions;
    readActionList(L, argc, &actions);
    T* action = T::create(actions);
    // Nothing left to run (every entry skipped): the factory makes nothing, and the row gives nil.
    if (!action) cc::log("%s: no action to run; returning nil", messageName);
    lua_push_object(L, luaType, action);
    return 1;
}

// @lua static cc.Sequence:create(action: cc.FiniteTimeAction, ...) -> cc.Sequence
// @lua static cc.Sequence:create(actions: array of cc.FiniteTimeAction) -> cc.Sequence
// @does An action that runs the actions one after another. Entries that are no action (nil, false,
//    numbers, strings, tables, objects of other classes) are skipped; with none left it gives nil.
int lua_cc_Sequence_create(lua_State* L) {
    return createFromActions<cc::Sequence>(L, "cc.Sequence:create", "cc.Sequence");
}

// @lua static cc.Spawn:create(action: cc.FiniteTimeAction, ...) -> cc.Spawn
// @lua static cc.Spawn:create(actions: array of cc.FiniteTimeAction) -> cc.Spawn
// @does An action that runs the actions at the same time; it lasts as long as the longest.
//    Entries that are no action are skipped as by Sequence; with none left it gives nil.
int lua_cc_Spawn_create(lua_State* L) {
    return createFromActions<cc::Spawn>(L, "cc.Spawn:create", "cc.Spawn");
}

// Reads (duration, points[, tension]); false when a value does not convert.
bool readPoints(lua_State* L, double* duration, std::vector<cc::Vec2>* points, double* tension) {
    if (!lua_read_number(L, 2, duration)) return false;
    cc::Vec2* array = nullptr;
    int count = 0;
    if (!lua_read_Vec2_array(L, 3, &array, &count)) return false;
    points->assign(array, array + count);
    delete[] array;
    return !tension || lua_read_number(L, 4, tension);
}

template <class T>
int createBezier(lua_State* L, const char* messageName, const char* luaType) {
    const int argc = lua_gettop(L) - 1;
    if (argc != 2) return bind_count_error(L, ACTION_FACTORY_COUNT, messageName, argc, 2);
    double duration = 0;
    std::vector<cc::Vec2> points;
    if (!readPoints(L, &duration, &points, nullptr) || points.size() < 3) return 0;
    cc::_ccBezierConfig config;
    config.controlPoint_1 = points[0];
    config.controlPoint_2 = points[1];
    config.endPosition = points[2];
    T* action = T::create(static_cast<float>(duration), config);
    if (!action) return bind_count_error(L, ACTION_FACTORY_COUNT, messageName, argc, 2);
    lua_push_object(L, luaType, action);
    return 1;
}

// @lua static cc.BezierBy:create(duration: number, points: array of Vec2) -> cc.BezierBy
// @does Moves the node along a cubic Bézier curve over duration seconds; the three points
//    (two control points, then the end) are offsets from where the node starts.
int lua_cc_BezierBy_create(lua_State* L) { return createBezier<cc::BezierBy>(L, "cc.BezierBy:create", "cc.BezierBy"); }
// @lua static cc.BezierTo:create(duration: number, points: array of Vec2) -> cc.BezierTo
// @does Moves the node along a cubic Bézier curve to the last of the three points (two
//    control points, then the end), in its parent's space.
int lua_cc_BezierTo_create(lua_State* L) { return createBezier<cc::BezierTo>(L, "cc.BezierTo:create", "cc.BezierTo"); }

cc::PointArray* pointArrayOf(const std::vector<cc::Vec2>& points) {
    cc::PointArray* array = cc::PointArray::create(static_cast<ssize_t>(points.size()));
    for (const cc::Vec2& p : points) array->addControlPoint(p);
    return array;
}

// (duration, points[, tension]) into a spline action made by `make`; no points,
// or a factory that refuses them, is the count error.
template <class Make>
int createSpline(lua_State* L, const char* name, const char* luaType, int expected, Make make) {
    const int argc = lua_gettop(L) - 1;
    if (argc != expected) return bind_count_error(L, ACTION_FACTORY_COUNT, name, argc, expected);
    double duration = 0, tension = 0;
    std::vector<cc::Vec2> points;
    if (!readPoints(L, &duration, &points, expected == 3 ? &tension : nullptr)) return 0;
    cc::ActionInterval* action =
        points.empty() ? nullptr : make(static_cast<float>(duration), pointArrayOf(points), static_cast<float>(tension));
    if (!action) return bind_count_error(L, ACTION_FACTORY_COUNT, name, argc, expected);
    lua_push_object(L, luaType, action);
    return 1;
}

// @lua static cc.CardinalSplineBy:create(duration: number, points: array of Vec2, tension: number) -> cc.CardinalSplineBy
// @does Moves the node through the points (offsets from its start) on a cardinal spline; tension
//    0 gives a Catmull-Rom curve, 1 straight lines.
int lua_cc_CardinalSplineBy_create(lua_State* L) {
    return createSpline(L, "cc.CardinalSplineBy:create", "cc.CardinalSplineBy", 3,
                        [](float d, cc::PointArray* p, float t) { return cc::CardinalSplineBy::create(d, p, t); });
}

// @lua static cc.CatmullRomBy:create(duration: number, points: array of Vec2) -> cc.CatmullRomBy
// @does Moves the node through the points (offsets from its start) on a Catmull-Rom spline.
int lua_cc_CatmullRomBy_create(lua_State* L) {
    return createSpline(L, "cc.CatmullRomBy:create", "cc.CatmullRomBy", 2,
                        [](float d, cc::PointArray* p, float) { return cc::CatmullRomBy::create(d, p); });
}

// @lua static cc.CatmullRomTo:create(duration: number, points: array of Vec2) -> cc.CatmullRomTo
// @does Moves the node through the points (in its parent's space) on a Catmull-Rom spline.
int lua_cc_CatmullRomTo_create(lua_State* L) {
    return createSpline(L, "cc.CatmullRomTo:create", "cc.CatmullRomTo", 2,
                        [](float d, cc::PointArray* p, float) { return cc::CatmullRomTo::create(d, p); });
}

// The reverse of a camera or grid action is pushed under the Lua type of the class
// it really has (a time-reversed action is no camera): a fixed type would let the
// class's rows run on an object of another class.
template <class T>
int reverseRow(lua_State* L, const BindClass& cls, const char* name, const char* bindingName) {
    T* self = bind_self<T>(L, cls, bindingName);
    const int argc = lua_gettop(L) - 1;
    if (argc != 0) return bind_count_error(L, BIND_COUNT_METHOD, name, argc, 0);
    lua_push_object(L, "cc.ActionInterval", static_cast<cc::ActionInterval*>(self->reverse()));
    return 1;
}

// @lua cc.ActionCamera:reverse() -> cc.ActionInterval
// @does The action played backwards in time, under the Lua class of what it really is.
int lua_cc_ActionCamera_reverse(lua_State* L) {
    return reverseRow<cc::ActionCamera>(L, bind_class_cc_ActionCamera, "cc.ActionCamera:reverse", "lua_cc_ActionCamera_reverse");
}

// @lua cc.GridAction:reverse() -> cc.ActionInterval
// @does The grid action played backwards in time, under the Lua class of what it really is.
int lua_cc_GridAction_reverse(lua_State* L) {
    return reverseRow<cc::GridAction>(L, bind_class_cc_GridAction, "cc.GridAction:reverse", "lua_cc_GridAction_reverse");
}

// Adds a row to the class table registered under luaType.
void addRow(lua_State* L, const char* luaType, const char* name, lua_CFunction fn) {
    lua_pushstring(L, luaType);
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (lua_istable(L, -1)) {
        lua_pushstring(L, name);
        lua_pushcfunction(L, fn);
        lua_rawset(L, -3);
    }
    lua_pop(L, 1);
}

} // namespace

int extend_cc_actions(lua_State* L) {
    // The call actions scripts make (and their clones) are cc.CallFunc objects.
    lua_register_class_type<LuaCallFunc>("CallFunc", "cc.CallFunc");
    addRow(L, "cc.CallFunc", "create", lua_cc_CallFunc_create);
    addRow(L, "cc.ActionFloat", "create", lua_cc_ActionFloat_create);
    addRow(L, "cc.ActionFloat", "initWithDuration", lua_cc_ActionFloat_initWithDuration);
    addRow(L, "cc.Sequence", "create", lua_cc_Sequence_create);
    addRow(L, "cc.Spawn", "create", lua_cc_Spawn_create);
    addRow(L, "cc.BezierBy", "create", lua_cc_BezierBy_create);
    addRow(L, "cc.BezierTo", "create", lua_cc_BezierTo_create);
    addRow(L, "cc.CardinalSplineBy", "create", lua_cc_CardinalSplineBy_create);
    addRow(L, "cc.CatmullRomBy", "create", lua_cc_CatmullRomBy_create);
    addRow(L, "cc.CatmullRomTo", "create", lua_cc_CatmullRomTo_create);
    addRow(L, "cc.ActionCamera", "reverse", lua_cc_ActionCamera_reverse);
    addRow(L, "cc.GridAction", "reverse", lua_cc_GridAction_reverse);
    return 0;
}
