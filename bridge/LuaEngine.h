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
    // Kinds 27 to 29 (table view data source); the callback reads and pops the results.
    virtual int dispatchHandlerEventWithResults(ScriptHandlerKind kind, cc::ObjectEventArgs* args, int numResults,
                                                const LuaStack::ResultReader& callback);
    // Kinds 21 to 51; the Lua stack is empty afterwards.
    virtual int dispatchHandlerEvent(ScriptHandlerKind kind, cc::ObjectEventArgs* args);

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

    int handleTableViewEvent(ScriptHandlerKind kind, void* view, void* value, int handler);
    int handleArmatureEvent(void* value, int handler);
    int handleTouchesListenerEvent(void* value, int handler);

    int callAndReset(int handler, int numArgs);
    void pushObject(void* object, const char* typeName);

    LuaStack* _stack = nullptr;
};
