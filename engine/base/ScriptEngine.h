// The script-engine interface through which the engine reaches a script VM, and
// the event records it hands over.
#pragma once
#include "engine/base/Ref.h"

namespace cc {

class Node;

// Kinds of ScriptEventRecord.
enum ScriptEventKind {
    NodeLifecycleScriptEvent = 0,
    MenuItemScriptEvent,
    CallFuncScriptEvent,
    SchedulerTickScriptEvent,
    LayerTouchScriptEvent,
    LayerTouchesScriptEvent,
    LayerKeypadScriptEvent,
    LayerAccelerometerScriptEvent,
    ControlScriptEvent,
    NamedHandlerScriptEvent,
};

// Node lifecycle actions carried by a NodeLifecycleScriptEvent.
enum NodeLifecycleAction {
    kNodeOnEnter = 0,
    kNodeOnExit,
    kNodeOnEnterTransitionDidFinish,
    kNodeOnExitTransitionDidStart,
    kNodeOnCleanup,
};

struct ScriptEventRecord {
    int kind;
    void* payload;
};

// Object pointers in the records are the objects' Ref addresses (Ref is every
// engine class's first base, so a Node* or Action* converts to the same address).
struct ObjectEventArgs {
    void* object;
    void* value;
};

struct TouchEventArgs {
    int phase;     // 0 began, 1 moved, 2 ended, 3 cancelled
    void* layer;
    void* touches; // one Touch*, or a std::vector<Touch*>*
};

struct KeypadEventArgs {
    int keyCode;   // 6 back, 18 menu
    void* layer;
};

struct TickEventArgs {
    int handler;
    float elapsed;
};

struct NamedHandlerEvent {
    int handler;
    char eventName[64];
    Ref* source;
    char sourceClassName[64];
};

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
    virtual int dispatchScriptEvent(ScriptEventRecord* record) = 0;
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
    static int sendNodeEvent(Ref* node, int action);
    // Hands a record to the installed script engine; 0 when there is none.
    static int sendScriptEvent(ScriptEventKind kind, void* payload);
    // Tells the installed script engine that a plain record is gone.
    static void sendPlainObjectGone(void* object, const char* typeName);

private:
    ScriptEngineProtocol* _engine = nullptr;
};

} // namespace cc
