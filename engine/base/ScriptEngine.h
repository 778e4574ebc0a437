// The script-engine interface through which the engine reaches a script VM, and
// the event records it hands over.
#pragma once
#include "engine/base/Ref.h"
#include <variant>
#include <vector>

namespace cc {

class Acceleration;
class Node;
class Touch;

// Node lifecycle actions carried by a NodeLifecycleEvent.
enum NodeLifecycleAction : int {
    kNodeOnEnter = 0,
    kNodeOnExit,
    kNodeOnEnterTransitionDidFinish,
    kNodeOnExitTransitionDidStart,
    kNodeOnCleanup,
};

// The events the engine hands to the script engine, one record type per kind.
// Object pointers are the objects' Ref addresses (Ref is every engine class's
// first base, so a Node* or Action* converts to the same address).

// A node with a script side entered, left or was cleaned up.
struct NodeLifecycleEvent {
    Ref* node;
    NodeLifecycleAction action;
};

// A menu item was activated.
struct MenuItemEvent {
    Ref* item;
};

// A call-func action ran; `target` is its target node, or null.
struct CallFuncEvent {
    Ref* action;
    Ref* target;
};

// A scheduled script function is due.
struct SchedulerTickEvent {
    int handler;
    float elapsed;
};

// One touch reached a layer. Phases: 0 began, 1 moved, 2 ended, 3 cancelled.
struct LayerTouchEvent {
    int phase;
    Ref* layer;
    Touch* touch;
};

// Several touches reached a layer at once (same phases).
struct LayerTouchesEvent {
    int phase;
    Ref* layer;
    const std::vector<Touch*>& touches;
};

// A keypad key was released over a layer: 6 back, 18 menu.
struct LayerKeypadEvent {
    int keyCode;
    Ref* layer;
};

// An accelerometer reading reached a layer.
struct LayerAccelerationEvent {
    Ref* layer;
    const Acceleration* acceleration;
};

// A control sent the control events in `mask`.
struct ControlEvent {
    Ref* control;
    int mask;
};

// A handler called with an event name and, when `source` is set, the source object
// as a `sourceClassName` value. Both texts need no terminator when they fill the array.
struct NamedHandlerEvent {
    int handler;
    char eventName[64];
    Ref* source;
    char sourceClassName[64];
};

// One script event: its type is its kind, so a record of one kind cannot carry
// another kind's payload.
using ScriptEvent = std::variant<NodeLifecycleEvent, MenuItemEvent, CallFuncEvent, SchedulerTickEvent, LayerTouchEvent,
                                 LayerTouchesEvent, LayerKeypadEvent, LayerAccelerationEvent, ControlEvent,
                                 NamedHandlerEvent>;

enum ScriptKind { kScriptTypeNone = 0, kScriptTypeLua = 1, kScriptTypeJavascript = 2 };

// Virtual operations in the engine's slot order; the defaults are the engine's own.
class ScriptEngineProtocol {
public:
    ScriptEngineProtocol() = default;
    virtual ~ScriptEngineProtocol() = default;

    virtual int scriptKind() { return kScriptTypeNone; }
    virtual void retainScriptObject(Ref* owner, Ref* target) {}
    virtual void rootScriptObject(Ref* target) {}
    virtual void releaseScriptObject(Ref* owner, Ref* target) {}
    virtual void unrootScriptObject(Ref* target) {}
    virtual void releaseAllChildrenRecursive(Node* node) {}
    virtual void releaseAllNativeRefs(Ref* owner) {}
    // Called once when an object that has a script side is destroyed.
    virtual void dropScriptObject(Ref* object) {}
    // Called when an engine record that is not reference counted (and may have been
    // handed to scripts) is destroyed; `typeName` is its typeid name.
    virtual void dropPlainObject(void* object, const char* typeName) {}
    virtual void releaseHandler(int handler) {}
    virtual int cloneHandler(int handler) { return -1; }
    virtual int runString(const char* text) = 0;
    virtual int runScriptFile(const char* filename) = 0;
    virtual int callGlobalFunction(const char* functionName) = 0;
    virtual int dispatchScriptEvent(const ScriptEvent& event) = 0;
    virtual bool raiseAssert(const char* message) = 0;
    virtual void setCalledFromScript(bool) {}
    virtual bool isCalledFromScript() { return false; }
    virtual bool applyConfig(int kind, const char* text) = 0;
    virtual void rootObject(Ref* object) {}
    virtual void unrootObject(Ref* object) {}
    virtual void removeObjectProxy(Ref* object) {}
    virtual void garbageCollect() {}
};

class ScriptEngineManager {
public:
    static ScriptEngineManager* getInstance();
    static void destroyInstance();

    ScriptEngineProtocol* getScriptEngine() const { return _engine; }
    // Installs the engine; a previous one is deleted.
    void setScriptEngine(ScriptEngineProtocol* engine);
    void removeScriptEngine();

    // Sends a node lifecycle action to the script engine when the node has a script side.
    static int sendNodeEvent(Ref* node, NodeLifecycleAction action);
    // Hands an event to the installed script engine; 0 when there is none.
    static int sendScriptEvent(const ScriptEvent& event);
    // Tells the installed script engine that a plain record is gone.
    static void sendPlainObjectGone(void* object, const char* typeName);

private:
    ScriptEngineProtocol* _engine = nullptr;
};

} // namespace cc
