// LuaEngine: script-engine operations forwarded to the LuaStack, and every event
// kind turned into one protected Lua call that leaves the stack empty.
#include "bridge/LuaEngine.h"
#include "engine/scene/Director.h"
#include "engine/scene/Event.h"
#include "engine/scene/Node.h"
#include "engine/legacy/NotificationCenter.h"
#include "engine/scene/Touch.h"
#include "bridge/LuaRefMaps.h"
#include "bridge/LuaTypeNames.h"
#include "bridge/ScriptHandlerMgr.h"

#include <cstring>
#include <vector>

namespace {

// Owns the one engine object and turns engine events into calls of Lua functions. An event arrives
// as a variant in dispatchScriptEvent or dispatchHandlerEvent, which picks the `handle` overload
// for its type. Most overloads look up a handler number by object and kind in ScriptHandlerMgr,
// give up with 0 if there is none, push the arguments in the order the Lua function receives them
// and finish in callAndReset. The pointer below is set by getInstance and cleared by the
// destructor.
LuaEngine* s_engine = nullptr;

ScriptHandlerMgr* handlers() { return ScriptHandlerMgr::getInstance(); }

// A result of 0 means that no function is registered, and the callers then return without a Lua
// call.
int find_handler(void* object, ScriptHandlerKind kind) { return handlers()->findScriptHandler(object, kind); }

// Gives null for an unknown phase; both touch overloads then drop the event before they push
// anything.
const char* touch_phase_name(int phase) {
    switch (phase) {
    case 0: return "began";
    case 1: return "moved";
    case 2: return "ended";
    case 3: return "cancelled";
    default: return nullptr;
    }
}

// Events and script runs can come while a binding's C function is running (a
// child added to the running scene enters at once, a cloned call-func action
// clones its handler); the values below belong to that function, so each
// operation puts the top back where it found it instead of emptying the stack.
class StackTopGuard {
public:
    // Without a stack or a state the guard does nothing.
    explicit StackTopGuard(LuaStack* stack) : _L(stack ? stack->state() : nullptr), _top(_L ? lua_gettop(_L) : 0) {}
    ~StackTopGuard() {
        if (_L) lua_settop(_L, _top);
    }
    // A copy would reset the top a second time, at the end of another scope.
    StackTopGuard(const StackTopGuard&) = delete;
    StackTopGuard& operator=(const StackTopGuard&) = delete;

private:
    // Must stay declared before `_top`: members are initialised in declaration order, and the
    // initialiser of `_top` reads `_L`.
    lua_State* _L;
    int _top;
};

// The record's texts may fill their whole buffer without a terminator.
size_t fixed_text_length(const char (&text)[64]) { return strnlen(text, sizeof text); }

} // namespace

LuaEngine* LuaEngine::getInstance() {
    if (!s_engine) {
        ScriptHandlerMgr::setReleaseHook([](int handler) {
            // Asks for the existing engine, so a handler released after the engine is gone does
            // not create a new one.
            if (LuaEngine* engine = LuaEngine::existingInstance()) engine->releaseHandler(handler);
        });
        // The pointer is set before initStack runs, so a call of getInstance during the stack's
        // set-up finds this object instead of building a second one.
        s_engine = new LuaEngine();
        s_engine->initStack();
    }
    return s_engine;
}

// Never creates the engine: null before the first getInstance and again after the destructor.
LuaEngine* LuaEngine::existingInstance() { return s_engine; }

LuaEngine::~LuaEngine() {
    if (_stack) _stack->release();
    _stack = nullptr;
    // Clearing the pointer lets a later getInstance build a new engine. The comparison keeps the
    // destruction of another instance from cutting off the shared one.
    if (s_engine == this) s_engine = nullptr;
}

bool LuaEngine::initStack() {
    LuaStack* stack = LuaStack::createFresh();
    // This reference belongs to the engine and is given back by the release in the destructor.
    stack->retain();
    _stack = stack;
    return true;
}

// An object leaves two kinds of trace, the stack's references to it and its entries in
// ScriptHandlerMgr, and both have to go. The second step runs even without a stack.
void LuaEngine::dropScriptObject(cc::Ref* object) {
    if (_stack) _stack->releaseObjectRefs(object);
    handlers()->removeObjectAllHandlers(object);
}

// For objects passed as a bare pointer, where the type has to come from the caller. `typeName` is
// an RTTI name that the map translates to the Lua type name; a type the map does not know is
// ignored.
void LuaEngine::dropPlainObject(void* object, const char* typeName) {
    if (!_stack || !_stack->state() || !object || !typeName) return;
    auto type = lua_type_by_rtti_name.find(typeName);
    if (type == lua_type_by_rtti_name.end()) return;
    lua_detach_object(_stack->state(), object, type->second.c_str());
}

void LuaEngine::releaseHandler(int handler) {
    if (_stack) _stack->releaseHandler(handler);
}

int LuaEngine::cloneHandler(int handler) {
    // -1 reports that there is no stack to clone on, as 0 already stands for no handler.
    if (!_stack) return -1;
    StackTopGuard guard(_stack);
    return _stack->cloneHandler(handler);
}

int LuaEngine::runString(const char* text) {
    StackTopGuard guard(_stack);
    return _stack->runString(text);
}

int LuaEngine::runScriptFile(const char* filename) {
    StackTopGuard guard(_stack);
    return _stack->runScriptFile(filename);
}

int LuaEngine::callGlobalFunction(const char* functionName) {
    StackTopGuard guard(_stack);
    return _stack->callGlobalFunction(functionName);
}

bool LuaEngine::raiseAssert(const char* message) {
    StackTopGuard guard(_stack);
    return _stack->raiseAssert(message);
}

bool LuaEngine::applyConfig(int kind, const char* text) {
    StackTopGuard guard(_stack);
    lua_State* L = _stack->state();
    lua_getglobal(L, "__onParseConfig");
    // The script may leave this global undefined; false then tells the caller that nothing was
    // called.
    if (!lua_isfunction(L, -1)) {
        lua_pop(L, 1);
        return false;
    }
    // The function is already on the stack, so its two arguments go above it in call order, and
    // the 2 below must match them.
    _stack->pushInteger(kind);
    _stack->pushCString(text);
    return _stack->callTopFunction(2) != 0;
}

void LuaEngine::appendPackagePath(const char* directory) { _stack->appendPackagePath(directory); }

void LuaEngine::insertPackageLoader(lua_CFunction loader) { _stack->insertPackageLoader(loader); }

int LuaEngine::reloadModule(const char* name) { return _stack->reloadModule(name); }

// Calls the handler with the `numArgs` values on top and drops whatever is left of them or of the
// call. `numArgs` must equal the number of values pushed: with the top at 7 and 2 arguments the
// base is 5, and a wrong count would cut into values below or leave some behind.
int LuaEngine::callAndReset(int handler, int numArgs) {
    const int base = lua_gettop(_stack->state()) - numArgs;
    const int ret = _stack->callHandler(handler, numArgs);
    lua_settop(_stack->state(), base);
    return ret;
}

// Pushes exactly one value, nil for a null object, so the argument counts passed to callAndReset
// hold either way.
void LuaEngine::pushObject(cc::Ref* object, const char* typeName) {
    if (object)
        _stack->pushRefObject(object, typeName);
    else
        _stack->pushNilValue();
}

int LuaEngine::notifyObserver(cc::__NotificationCenter* center, const char* name) {
    if (!_stack || !_stack->state()) return 0;
    StackTopGuard guard(_stack);
    if (!center || !name) return 0;
    // The observer's handler number is kept by the notification center, so ScriptHandlerMgr is not
    // asked here.
    const int handler = center->getObserverHandlerByName(name);
    if (handler == 0) return 0;
    _stack->pushCString(name);
    return callAndReset(handler, 1);
}

// The node is not used; the handler number alone selects the function, which gets the elapsed
// time.
int LuaEngine::schedulerTick(int handler, float elapsed, cc::Node*) {
    if (!_stack || !_stack->state()) return 0;
    StackTopGuard guard(_stack);
    if (handler == 0) return 0;
    _stack->pushFloatNumber(elapsed);
    return callAndReset(handler, 1);
}

int LuaEngine::callHandlerWithEvent(int handler, const char* eventName, cc::Ref* source, const char* sourceClassName) {
    if (!_stack || !_stack->state()) return 0;
    StackTopGuard guard(_stack);
    _stack->pushCString(eventName);
    // Without a source the function gets only the event name, not a trailing nil, and the count
    // below follows that. A missing class name falls back to "cc.Ref".
    if (source) pushObject(source, sourceClassName ? sourceClassName : "cc.Ref");
    return callAndReset(handler, source ? 2 : 1);
}

int LuaEngine::dispatchScriptEvent(const cc::ScriptEvent& event) {
    if (!_stack || !_stack->state()) return 0;
    // Takes effect after the overload's int result has been formed, so resetting the stack cannot
    // disturb the return value.
    StackTopGuard guard(_stack);
    // One handle overload per alternative: a kind without one does not compile.
    return std::visit([this](const auto& e) { return handle(e); }, event);
}

int LuaEngine::handle(const cc::NodeLifecycleEvent& e) {
    if (!e.node) return 0;
    const int handler = find_handler(e.node, ScriptHandlerKind::NodeLifecycleHandler);
    if (handler == 0) return 0;
    const char* name = nullptr;
    switch (e.action) {
    case cc::kNodeOnEnter: name = "enter"; break;
    case cc::kNodeOnExit: name = "exit"; break;
    case cc::kNodeOnEnterTransitionDidFinish: name = "enterTransitionFinish"; break;
    case cc::kNodeOnExitTransitionDidStart: name = "exitTransitionStart"; break;
    case cc::kNodeOnCleanup: name = "cleanup"; break;
    // An action without a name returns before anything is pushed, so the script is not called.
    default: return 0;
    }
    _stack->pushCString(name);
    return callAndReset(handler, 1);
}

int LuaEngine::handle(const cc::MenuItemEvent& e) {
    if (!e.item) return 0;
    const int handler = find_handler(e.item, ScriptHandlerKind::MenuItemTapHandler);
    if (handler == 0) return 0;
    auto* item = static_cast<cc::Node*>(e.item);
    // The script receives the tag first and the item second.
    _stack->pushInteger(item->getTag());
    pushObject(e.item, "cc.MenuItem");
    return callAndReset(handler, 2);
}

int LuaEngine::handle(const cc::CallFuncEvent& e) {
    if (!e.action) return 0;
    const int handler = find_handler(e.action, ScriptHandlerKind::CallFuncHandler);
    if (handler == 0) return 0;
    // The target is optional: without one the function runs with no arguments at all.
    if (e.target) pushObject(e.target, "cc.Node");
    return callAndReset(handler, e.target ? 1 : 0);
}

// The handler number travels in the event itself, so no lookup by object is needed.
int LuaEngine::handle(const cc::SchedulerTickEvent& e) {
    _stack->pushFloatNumber(e.elapsed);
    return callAndReset(e.handler, 1);
}

int LuaEngine::handle(const cc::LayerTouchEvent& e) {
    if (!e.layer || !e.touch) return 0;
    const int handler = find_handler(e.layer, ScriptHandlerKind::LayerTouchHandler);
    if (handler == 0) return 0;
    // Resolved before the first push, so an unknown phase leaves no arguments behind.
    const char* phase = touch_phase_name(e.phase);
    if (!phase) return 0;
    // The touch gives its position in view coordinates; the script gets it converted to GL
    // coordinates.
    const cc::Vec2 pt = cc::Director::getInstance()->convertToGL(e.touch->getLocationInView());
    _stack->pushCString(phase);
    _stack->pushFloatNumber(pt.x);
    _stack->pushFloatNumber(pt.y);
    return callAndReset(handler, 3);
}

int LuaEngine::handle(const cc::LayerTouchesEvent& e) {
    if (!e.layer || e.touches.empty()) return 0;
    const int handler = find_handler(e.layer, ScriptHandlerKind::LayerTouchHandler);
    if (handler == 0) return 0;
    const char* phase = touch_phase_name(e.phase);
    if (!phase) return 0;
    _stack->pushCString(phase);
    lua_State* L = _stack->state();
    // The touches go out as one flat array of x, y and id in turn, so two touches make six entries
    // and the second x is at index 4.
    lua_newtable(L);
    cc::Director* director = cc::Director::getInstance();
    int i = 1;
    for (cc::Touch* touch : e.touches) {
        // A null touch is skipped before `i` moves, so the groups of three stay without gaps.
        if (!touch) continue;
        const cc::Vec2 pt = director->convertToGL(touch->getLocationInView());
        lua_pushnumber(L, pt.x);
        // lua_rawseti pops the number, which puts the table back on top for the next one.
        lua_rawseti(L, -2, i++);
        lua_pushnumber(L, pt.y);
        lua_rawseti(L, -2, i++);
        lua_pushinteger(L, touch->getId());
        lua_rawseti(L, -2, i++);
    }
    return callAndReset(handler, 2);
}

int LuaEngine::handle(const cc::LayerKeypadEvent& e) {
    if (!e.layer) return 0;
    const int handler = find_handler(e.layer, ScriptHandlerKind::LayerKeypadHandler);
    if (handler == 0) return 0;
    // Only key codes 6 and 18 have a name. For any other key the handler is still called, but with
    // no arguments, so the script sees nil.
    int numArgs = 0;
    if (e.keyCode == 6) {
        _stack->pushCString("backClicked");
        numArgs = 1;
    } else if (e.keyCode == 18) {
        _stack->pushCString("menuClicked");
        numArgs = 1;
    }
    return callAndReset(handler, numArgs);
}

int LuaEngine::handle(const cc::LayerAccelerationEvent& e) {
    if (!e.layer || !e.acceleration) return 0;
    const int handler = find_handler(e.layer, ScriptHandlerKind::LayerAccelerometerHandler);
    if (handler == 0) return 0;
    const cc::Acceleration& acc = *e.acceleration;
    // These values are narrowed to float, while the overload for AccelerationHandlerEvent passes
    // them to lua_pushnumber without that step.
    _stack->pushFloatNumber(static_cast<float>(acc.x));
    _stack->pushFloatNumber(static_cast<float>(acc.y));
    _stack->pushFloatNumber(static_cast<float>(acc.z));
    _stack->pushFloatNumber(static_cast<float>(acc.timestamp));
    return callAndReset(handler, 4);
}

int LuaEngine::handle(const cc::ControlEvent& e) {
    if (!e.control) return 0;
    int ret = 0;
    // Each of the mask's low nine bits has its own handler kind. A mask of 5 has bits 0 and 2 set,
    // so the handlers of ControlEventHandler0 + 0 and + 2 are called in that order, and both
    // receive the whole mask 5.
    for (int bit = 0; bit < 9; ++bit) {
        if ((e.mask & (1 << bit)) == 0) continue;
        const int handler = find_handler(e.control, ScriptHandlerKind::ControlEventHandler0 + bit);
        if (handler == 0) continue;
        pushObject(e.control, "cc.Ref");
        _stack->pushInteger(e.mask);
        // callAndReset clears the stack between rounds, as the guard acts only at the end of the
        // dispatch. Just the last called handler's result is returned.
        ret = callAndReset(handler, 2);
    }
    return ret;
}

int LuaEngine::handle(const cc::NamedHandlerEvent& e) {
    if (e.handler == 0) return 0;
    lua_State* L = _stack->state();
    // Pushed with an explicit length, because the name may fill its buffer without a terminator.
    lua_pushlstring(L, e.eventName, fixed_text_length(e.eventName));
    if (e.source) {
        const size_t n = fixed_text_length(e.sourceClassName);
        // The copy adds the terminator that the const char* parameter of pushObject needs. An
        // empty class name is replaced by "cc.Ref".
        const std::string className = n ? std::string(e.sourceClassName, n) : std::string("cc.Ref");
        pushObject(e.source, className.c_str());
    }
    return callAndReset(e.handler, e.source ? 2 : 1);
}

int LuaEngine::dispatchHandlerEvent(const HandlerEvent& event) {
    if (!_stack || !_stack->state()) return 0;
    StackTopGuard guard(_stack);
    // One handle overload per record type: a family without one does not compile.
    return std::visit([this](const auto& e) { return handle(e); }, event);
}

int LuaEngine::handle(const ScrollHandlerEvent& e) {
    // The record's own kind is mapped to a ScriptHandlerKind, so one record type serves several
    // registered functions of the same view.
    const int handler = find_handler(e.view, handlerKindOf(e.kind));
    if (handler == 0) return 0;
    pushObject(e.view, "cc.TableView");
    return callAndReset(handler, 1);
}

int LuaEngine::handle(const TableCellHandlerEvent& e) {
    const int handler = find_handler(e.view, handlerKindOf(e.kind));
    // A missing cell drops the event, so the script can rely on its second argument.
    if (handler == 0 || !e.cell) return 0;
    pushObject(e.view, "cc.TableView");
    pushObject(e.cell, "cc.TableViewCell");
    return callAndReset(handler, 2);
}

int LuaEngine::handle(const AssetsHandlerEvent& e) {
    const int handler = find_handler(e.delegate, handlerKindOf(e.kind));
    if (handler == 0) return 0;
    // Success carries no value, so its function takes no arguments; the other kinds pass the
    // record's value as an integer.
    if (e.kind == AssetsHandlerKind::Success) return callAndReset(handler, 0);
    _stack->pushInteger(e.value);
    return callAndReset(handler, 1);
}

// The armature's functions answer nothing the engine reads: their events give 0.
int LuaEngine::handle(const ArmatureMovementHandlerEvent& e) {
    // All three armature records look up the same kind on the wrapper, so one Lua function serves
    // them. It can tell them apart by the number of arguments: 3 for a movement, 4 for a frame and
    // 1 for loading.
    const int handler = find_handler(e.wrapper, ScriptHandlerKind::ArmatureEventHandler);
    if (handler == 0) return 0;
    pushObject(e.armature, "ccs.Armature");
    _stack->pushInteger(e.movementType);
    lua_pushlstring(_stack->state(), e.movementID.data(), e.movementID.size());
    callAndReset(handler, 3);
    return 0;
}

int LuaEngine::handle(const ArmatureFrameHandlerEvent& e) {
    const int handler = find_handler(e.wrapper, ScriptHandlerKind::ArmatureEventHandler);
    if (handler == 0) return 0;
    pushObject(e.bone, "ccs.Bone");
    // Pushed by data and size, so the text needs no terminator.
    lua_pushlstring(_stack->state(), e.frameEventName.data(), e.frameEventName.size());
    _stack->pushInteger(e.originFrameIndex);
    _stack->pushInteger(e.currentFrameIndex);
    callAndReset(handler, 4);
    return 0;
}

int LuaEngine::handle(const ArmatureLoadHandlerEvent& e) {
    const int handler = find_handler(e.wrapper, ScriptHandlerKind::ArmatureEventHandler);
    if (handler == 0) return 0;
    // The single argument is the progress value of the record.
    _stack->pushFloatNumber(e.percent);
    callAndReset(handler, 1);
    return 0;
}

int LuaEngine::handle(const AccelerationHandlerEvent& e) {
    const int handler = find_handler(e.listener, ScriptHandlerKind::AccelerationListenerHandler);
    if (handler == 0 || !e.acceleration || !e.event) return 0;
    lua_State* L = _stack->state();
    // The event comes first and the four numbers follow, which makes the 5 arguments counted
    // below.
    pushObject(e.event, "cc.Event");
    lua_pushnumber(L, e.acceleration->x);
    lua_pushnumber(L, e.acceleration->y);
    lua_pushnumber(L, e.acceleration->z);
    lua_pushnumber(L, e.acceleration->timestamp);
    return callAndReset(handler, 5);
}

int LuaEngine::handle(const CustomHandlerEvent& e) {
    const int handler = find_handler(e.listener, ScriptHandlerKind::CustomEventListenerHandler);
    if (handler == 0 || !e.event) return 0;
    pushObject(e.event, "cc.EventCustom");
    return callAndReset(handler, 1);
}

int LuaEngine::handle(const KeyboardHandlerEvent& e) {
    const int handler = find_handler(e.listener, handlerKindOf(e.kind));
    // The event is required here, so the script does not get nil in its place.
    if (handler == 0 || !e.event) return 0;
    _stack->pushInteger(e.keyCode);
    pushObject(e.event, "cc.Event");
    return callAndReset(handler, 2);
}

int LuaEngine::handle(const TouchHandlerEvent& e) {
    const int handler = find_handler(e.listener, handlerKindOf(e.kind));
    if (handler == 0 || !e.touch || !e.event) return 0;
    // The touch comes before the event, and both were checked above, so neither arrives as nil.
    pushObject(e.touch, "cc.Touch");
    pushObject(e.event, "cc.Event");
    return callAndReset(handler, 2);
}

int LuaEngine::handle(const TouchesHandlerEvent& e) {
    const int handler = find_handler(e.listener, handlerKindOf(e.kind));
    if (handler == 0 || e.touches.empty() || !e.event) return 0;
    lua_State* L = _stack->state();
    // Unlike the flat number array of LayerTouchesEvent, this one holds the touch objects
    // themselves.
    lua_newtable(L);
    int i = 1;
    for (cc::Touch* touch : e.touches) {
        // Null touches are left out without a gap. If all of them are null, the function still
        // runs and gets an empty table.
        if (!touch) continue;
        pushObject(touch, "cc.Touch");
        lua_rawseti(L, -2, i++);
    }
    pushObject(e.event, "cc.Event");
    return callAndReset(handler, 2);
}

int LuaEngine::handle(const MouseHandlerEvent& e) {
    const int handler = find_handler(e.listener, handlerKindOf(e.kind));
    if (handler == 0 || !e.event) return 0;
    pushObject(e.event, "cc.Event");
    return callAndReset(handler, 1);
}

// Asks the script a question about a table view and hands the answers to `callback`. The callback
// has to take what it needs from the Lua stack during the call, because the guard resets the stack
// on return.
int LuaEngine::dispatchHandlerEventWithResults(const TableQueryEvent& query, const LuaStack::ResultReader& callback) {
    if (!_stack || !_stack->state()) return 0;
    const int handler = find_handler(query.view, handlerKindOf(query.kind));
    if (handler == 0) return 0;
    StackTopGuard guard(_stack);
    pushObject(query.view, "cc.TableView");
    // The cell count concerns the whole view, so this query passes no index: one argument in, one
    // result out.
    if (query.kind == TableQueryKind::CellCount) return _stack->callFunctionWithResults(handler, 1, 1, callback);
    _stack->pushLongNumber(static_cast<long>(query.index));
    // A cell size is answered with two results, the remaining queries with one; all of them pass
    // the view and the index.
    return _stack->callFunctionWithResults(handler, 2, query.kind == TableQueryKind::CellSize ? 2 : 1, callback);
}
