// The Lua script engine: the engine's script-engine interface over the one
// LuaStack, and the dispatch of engine events to the recorded Lua handlers.
#pragma once
#include "bridge/LuaStack.h"
#include "bridge/ScriptEventRecords.h"
#include "bridge/ScriptHandlerKind.h"
#include "engine/base/ScriptEngine.h"

namespace cc {
class Node;
class __NotificationCenter;
} // namespace cc

class LuaEngine : public cc::ScriptEngineProtocol {
public:
    // The singleton, created with its stack on first use. The pointer is stored
    // before the stack is set up: code run by the set-up sees stack() == nullptr.
    static LuaEngine* getInstance();
    // The singleton when it exists; never creates it.
    static LuaEngine* existingInstance();

    ~LuaEngine() override;

    bool initStack();
    LuaStack* stack() const { return _stack; }

    int scriptKind() override { return cc::kScriptTypeLua; }
    void dropScriptObject(cc::Ref* object) override;
    // The record's Lua value (if it has one) reads as destroyed and is forgotten.
    void dropPlainObject(void* object, const char* typeName) override;
    void releaseHandler(int handler) override;
    int cloneHandler(int handler) override;
    int runString(const char* text) override;
    int runScriptFile(const char* filename) override;
    int callGlobalFunction(const char* functionName) override;
    int dispatchScriptEvent(const cc::ScriptEvent& event) override;
    bool raiseAssert(const char* message) override;
    bool applyConfig(int kind, const char* text) override;

    virtual void appendPackagePath(const char* directory);
    virtual void insertPackageLoader(lua_CFunction loader);
    virtual int reloadModule(const char* name);
    // The direct event forms: every event arrives through dispatchScriptEvent instead.
    virtual int nodeEventDirect(cc::Node* node, int action) { return 0; }
    virtual int menuItemEventDirect(cc::Ref* item) { return 0; }
    virtual int notifyObserver(cc::__NotificationCenter* center, const char* name);
    virtual int callFuncEventDirect(cc::Ref* action, cc::Node* target) { return 0; }
    virtual int schedulerTick(int handler, float elapsed, cc::Node* node);
    virtual int layerTouchesDirect(cc::Ref* layer, int phase, const std::vector<cc::Touch*>* touches) { return 0; }
    virtual int layerTouchDirect(cc::Ref* layer, int phase, cc::Touch* touch) { return 0; }
    virtual int layerKeypadDirect(cc::Ref* layer, int keyCode) { return 0; }
    virtual int accelerometerDirect(cc::Ref* layer, const cc::Acceleration* acceleration) { return 0; }
    virtual int callHandlerWithEvent(int handler, const char* eventName, cc::Ref* source, const char* sourceClassName);
    // A listener's or delegate's event: calls the function recorded for the record's
    // object under its kind with the record's arguments; the Lua stack is as it was
    // afterwards. The result is the function's (a touch began function's claim), or 0.
    virtual int dispatchHandlerEvent(const HandlerEvent& event);
    // A table view's data-source question: the callback reads and pops the function's
    // results (two for a cell size, one for the others). 1 when the function ran.
    virtual int dispatchHandlerEventWithResults(const TableQueryEvent& query, const LuaStack::ResultReader& callback);

protected:
    LuaEngine() = default;

private:
    int handle(const cc::NodeLifecycleEvent& e);
    int handle(const cc::MenuItemEvent& e);
    int handle(const cc::CallFuncEvent& e);
    int handle(const cc::SchedulerTickEvent& e);
    int handle(const cc::LayerTouchEvent& e);
    int handle(const cc::LayerTouchesEvent& e);
    int handle(const cc::LayerKeypadEvent& e);
    int handle(const cc::LayerAccelerationEvent& e);
    int handle(const cc::ControlEvent& e);
    int handle(const cc::NamedHandlerEvent& e);

    int handle(const ScrollHandlerEvent& e);
    int handle(const TableCellHandlerEvent& e);
    int handle(const AssetsHandlerEvent& e);
    int handle(const ArmatureMovementHandlerEvent& e);
    int handle(const ArmatureFrameHandlerEvent& e);
    int handle(const ArmatureLoadHandlerEvent& e);
    int handle(const AccelerationHandlerEvent& e);
    int handle(const CustomHandlerEvent& e);
    int handle(const KeyboardHandlerEvent& e);
    int handle(const TouchHandlerEvent& e);
    int handle(const TouchesHandlerEvent& e);
    int handle(const MouseHandlerEvent& e);

    int callAndReset(int handler, int numArgs);
    void pushObject(cc::Ref* object, const char* typeName);

    LuaStack* _stack = nullptr;
};
