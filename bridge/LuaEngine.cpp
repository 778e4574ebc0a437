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

LuaEngine* s_engine = nullptr;

ScriptHandlerMgr* handlers() { return ScriptHandlerMgr::getInstance(); }

int find_handler(void* object, ScriptHandlerKind kind) { return handlers()->findScriptHandler(object, kind); }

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
    explicit StackTopGuard(LuaStack* stack) : _L(stack ? stack->state() : nullptr), _top(_L ? lua_gettop(_L) : 0) {}
    ~StackTopGuard() {
        if (_L) lua_settop(_L, _top);
    }
    StackTopGuard(const StackTopGuard&) = delete;
    StackTopGuard& operator=(const StackTopGuard&) = delete;

private:
    lua_State* _L;
    int _top;
};

// The record's texts may fill their whole buffer without a terminator.
size_t fixed_text_length(const char (&text)[64]) { return strnlen(text, sizeof text); }

} // namespace

LuaEngine* LuaEngine::getInstance() {
    if (!s_engine) {
        ScriptHandlerMgr::setReleaseHook([](int handler) {
            if (LuaEngine* engine = LuaEngine::existingInstance()) engine->releaseHandler(handler);
        });
        s_engine = new LuaEngine();
        s_engine->initStack();
    }
    return s_engine;
}

LuaEngine* LuaEngine::existingInstance() { return s_engine; }

LuaEngine::~LuaEngine() {
    if (_stack) _stack->release();
    _stack = nullptr;
    if (s_engine == this) s_engine = nullptr;
}

bool LuaEngine::initStack() {
    LuaStack* stack = LuaStack::createFresh();
    stack->retain();
    _stack = stack;
    return true;
}

void LuaEngine::dropScriptObject(cc::Ref* object) {
    if (_stack) _stack->releaseObjectRefs(object);
    handlers()->removeObjectAllHandlers(object);
}

void LuaEngine::dropPlainObject(void* object, const char* typeName) {
    if (!_stack || !object || !typeName) return;
    auto type = lua_type_by_rtti_name.find(typeName);
    if (type == lua_type_by_rtti_name.end()) return;
    lua_detach_object(_stack->state(), object, type->second.c_str());
}

void LuaEngine::releaseHandler(int handler) {
    if (_stack) _stack->releaseHandler(handler);
}

int LuaEngine::cloneHandler(int handler) {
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
    if (!lua_isfunction(L, -1)) {
        lua_pop(L, 1);
        return false;
    }
    _stack->pushInteger(kind);
    _stack->pushCString(text);
    return _stack->callTopFunction(2) != 0;
}

void LuaEngine::appendPackagePath(const char* directory) { _stack->appendPackagePath(directory); }

void LuaEngine::insertPackageLoader(lua_CFunction loader) { _stack->insertPackageLoader(loader); }

int LuaEngine::reloadModule(const char* name) { return _stack->reloadModule(name); }

int LuaEngine::callAndReset(int handler, int numArgs) {
    const int base = lua_gettop(_stack->state()) - numArgs;
    const int ret = _stack->callHandler(handler, numArgs);
    lua_settop(_stack->state(), base);
    return ret;
}

void LuaEngine::pushObject(void* object, const char* typeName) {
    if (object)
        _stack->pushRefObject(static_cast<cc::Ref*>(object), typeName);
    else
        _stack->pushNilValue();
}

int LuaEngine::notifyObserver(cc::__NotificationCenter* center, const char* name) {
    StackTopGuard guard(_stack);
    if (!center || !name) return 0;
    const int handler = center->getObserverHandlerByName(name);
    if (handler == 0) return 0;
    _stack->pushCString(name);
    return callAndReset(handler, 1);
}

int LuaEngine::schedulerTick(int handler, float elapsed, cc::Node*) {
    StackTopGuard guard(_stack);
    if (handler == 0) return 0;
    _stack->pushFloatNumber(elapsed);
    return callAndReset(handler, 1);
}

int LuaEngine::callHandlerWithEvent(int handler, const char* eventName, cc::Ref* source, const char* sourceClassName) {
    StackTopGuard guard(_stack);
    _stack->pushCString(eventName);
    if (source) pushObject(source, sourceClassName ? sourceClassName : "cc.Ref");
    return callAndReset(handler, source ? 2 : 1);
}

int LuaEngine::dispatchScriptEvent(const cc::ScriptEvent& event) {
    if (!_stack) return 0;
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
    _stack->pushInteger(item->getTag());
    pushObject(e.item, "cc.MenuItem");
    return callAndReset(handler, 2);
}

int LuaEngine::handle(const cc::CallFuncEvent& e) {
    if (!e.action) return 0;
    const int handler = find_handler(e.action, ScriptHandlerKind::CallFuncHandler);
    if (handler == 0) return 0;
    if (e.target) pushObject(e.target, "cc.Node");
    return callAndReset(handler, e.target ? 1 : 0);
}

int LuaEngine::handle(const cc::SchedulerTickEvent& e) {
    _stack->pushFloatNumber(e.elapsed);
    return callAndReset(e.handler, 1);
}

int LuaEngine::handle(const cc::LayerTouchEvent& e) {
    if (!e.layer || !e.touch) return 0;
    const int handler = find_handler(e.layer, ScriptHandlerKind::LayerTouchHandler);
    if (handler == 0) return 0;
    const char* phase = touch_phase_name(e.phase);
    if (!phase) return 0;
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
    lua_newtable(L);
    cc::Director* director = cc::Director::getInstance();
    int i = 1;
    for (cc::Touch* touch : e.touches) {
        if (!touch) continue;
        const cc::Vec2 pt = director->convertToGL(touch->getLocationInView());
        lua_pushnumber(L, pt.x);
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
    _stack->pushFloatNumber(static_cast<float>(acc.x));
    _stack->pushFloatNumber(static_cast<float>(acc.y));
    _stack->pushFloatNumber(static_cast<float>(acc.z));
    _stack->pushFloatNumber(static_cast<float>(acc.timestamp));
    return callAndReset(handler, 4);
}

int LuaEngine::handle(const cc::ControlEvent& e) {
    if (!e.control) return 0;
    int ret = 0;
    for (int bit = 0; bit < 9; ++bit) {
        if ((e.mask & (1 << bit)) == 0) continue;
        const int handler = find_handler(e.control, ScriptHandlerKind::ControlEventHandler0 + bit);
        if (handler == 0) continue;
        pushObject(e.control, "cc.Ref");
        _stack->pushInteger(e.mask);
        ret = callAndReset(handler, 2);
    }
    return ret;
}

int LuaEngine::handle(const cc::NamedHandlerEvent& e) {
    if (e.handler == 0) return 0;
    lua_State* L = _stack->state();
    lua_pushlstring(L, e.eventName, fixed_text_length(e.eventName));
    if (e.source) {
        const size_t n = fixed_text_length(e.sourceClassName);
        const std::string className = n ? std::string(e.sourceClassName, n) : std::string("cc.Ref");
        pushObject(e.source, className.c_str());
    }
    return callAndReset(e.handler, e.source ? 2 : 1);
}

int LuaEngine::dispatchHandlerEvent(ScriptHandlerKind kind, cc::ObjectEventArgs* args) {
    if (!_stack || !args || !args->object || !args->value) return 0;
    const int k = static_cast<int>(kind);
    const bool served = (k >= 21 && k <= 26) || (k >= 31 && k <= 33) || (k >= 35 && k <= 51);
    if (!served) return 0;
    const int handler = find_handler(args->object, kind);
    if (handler == 0) return 0;
    StackTopGuard guard(_stack);
    void* value = args->value;
    lua_State* L = _stack->state();

    if (k <= 26) return handleTableViewEvent(kind, args->object, value, handler);
    if (k == 31 || k == 33) {
        _stack->pushInteger(*static_cast<int*>(value));
        return _stack->callHandler(handler, 1);
    }
    if (k == 32) return _stack->callHandler(handler, 0);
    if (k == 35) return handleArmatureEvent(value, handler);
    if (k == 36) {
        auto* v = static_cast<AccelerationEventValue*>(value);
        if (!v->acc || !v->event) return 0;
        pushObject(v->event, "cc.Event");
        lua_pushnumber(L, v->acc->x);
        lua_pushnumber(L, v->acc->y);
        lua_pushnumber(L, v->acc->z);
        lua_pushnumber(L, v->acc->timestamp);
        return callAndReset(handler, 5);
    }
    if (k == 37) {
        pushObject(value, "cc.EventCustom");
        return callAndReset(handler, 1);
    }
    if (k <= 39) {
        auto* v = static_cast<KeyboardEventValue*>(value);
        if (!v->event) return 0;
        _stack->pushInteger(v->keyCode);
        pushObject(v->event, "cc.Event");
        return callAndReset(handler, 2);
    }
    if (k <= 43) {
        auto* v = static_cast<TouchEventValue*>(value);
        if (!v->touch || !v->event) return 0;
        pushObject(v->touch, "cc.Touch");
        pushObject(v->event, "cc.Event");
        return callAndReset(handler, 2);
    }
    if (k <= 47) return handleTouchesListenerEvent(value, handler);
    auto* v = static_cast<MouseEventValue*>(value);
    if (!v->event) return 0;
    pushObject(v->event, "cc.Event");
    return callAndReset(handler, 1);
}

int LuaEngine::handleTableViewEvent(ScriptHandlerKind kind, void* view, void* value, int handler) {
    const int k = static_cast<int>(kind);
    if (k <= 22) {
        pushObject(view, "cc.TableView");
        return _stack->callHandler(handler, 1);
    }
    auto* v = static_cast<TableViewEventValue*>(value);
    if (!v->value) return 0;
    pushObject(view, "cc.TableView");
    pushObject(v->value, "cc.TableViewCell");
    return _stack->callHandler(handler, 2);
}

int LuaEngine::handleArmatureEvent(void* value, int handler) {
    auto* v = static_cast<ArmatureEventValue*>(value);
    if (!v->data) return 0;
    lua_State* L = _stack->state();
    switch (v->eventType) {
    case ArmatureMovementEvent: {
        auto* d = static_cast<ArmatureMovementData*>(v->data);
        pushObject(d->armature, "ccs.Armature");
        _stack->pushInteger(d->movementType);
        lua_pushlstring(L, d->movementID.data(), d->movementID.size());
        _stack->callHandler(handler, 3);
        break;
    }
    case ArmatureFrameEvent: {
        auto* d = static_cast<ArmatureFrameData*>(v->data);
        pushObject(d->bone, "ccs.Bone");
        lua_pushlstring(L, d->frameEventName.data(), d->frameEventName.size());
        _stack->pushInteger(d->originFrameIndex);
        _stack->pushInteger(d->currentFrameIndex);
        _stack->callHandler(handler, 4);
        break;
    }
    case ArmatureAsyncLoadEvent:
        _stack->pushFloatNumber(static_cast<ArmatureLoadData*>(v->data)->percent);
        _stack->callHandler(handler, 1);
        break;
    default: break;
    }
    return 0;
}

int LuaEngine::handleTouchesListenerEvent(void* value, int handler) {
    auto* v = static_cast<TouchesEventValue*>(value);
    if (v->touches.empty() || !v->event) return 0;
    lua_State* L = _stack->state();
    lua_newtable(L);
    int i = 1;
    for (cc::Touch* touch : v->touches) {
        if (!touch) continue;
        pushObject(touch, "cc.Touch");
        lua_rawseti(L, -2, i++);
    }
    pushObject(v->event, "cc.Event");
    return callAndReset(handler, 2);
}

int LuaEngine::dispatchHandlerEventWithResults(ScriptHandlerKind kind, cc::ObjectEventArgs* args, int numResults,
                                               const LuaStack::ResultReader& callback) {
    const int k = static_cast<int>(kind);
    if (k < 27 || k > 29) return 0;
    if (!_stack || !args || numResults <= 0 || !args->object || !args->value) return 0;
    const int handler = find_handler(args->object, kind);
    if (handler == 0) return 0;
    StackTopGuard guard(_stack);
    if (k == 29) {
        pushObject(args->object, "cc.TableView");
        return _stack->callFunctionWithResults(handler, 1, 1, callback);
    }
    auto* v = static_cast<TableViewEventValue*>(args->value);
    if (!v->value) return 0;
    pushObject(args->object, "cc.TableView");
    _stack->pushLongNumber(static_cast<long>(*static_cast<ssize_t*>(v->value)));
    return _stack->callFunctionWithResults(handler, 2, k == 27 ? 2 : 1, callback);
}
