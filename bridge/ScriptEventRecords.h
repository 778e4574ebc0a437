// The values that binding code hands to LuaEngine::dispatchHandlerEvent (the
// engine's own events are the typed records of engine/base/ScriptEngine.h).
#pragma once
#include "engine/base/ScriptEngine.h"
#include <string>
#include <sys/types.h>
#include <vector>

namespace cc {
class Acceleration;
class Event;
class Touch;
} // namespace cc

namespace cc {
// A handler event: the object the handler is recorded for, and a value whose type
// the handler kind names (object pointers are Ref addresses).
struct ObjectEventArgs {
    void* object;
    void* value;
};
} // namespace cc

using cc::NamedHandlerEvent;
using cc::ObjectEventArgs;

// Kinds 23 to 26: the cell; kinds 27 and 28: a pointer to the cell index (ssize_t).
struct TableViewEventValue {
    void* value;
};

enum ArmatureEventType { ArmatureMovementEvent = 0, ArmatureFrameEvent = 1, ArmatureAsyncLoadEvent = 2 };

struct ArmatureEventValue {
    int eventType;
    void* data; // ArmatureMovementData, ArmatureFrameData or ArmatureLoadData
};

struct ArmatureMovementData {
    cc::Ref* armature;
    int movementType;
    std::string movementID;
};

struct ArmatureFrameData {
    cc::Ref* bone;
    std::string frameEventName;
    int originFrameIndex;
    int currentFrameIndex;
};

struct ArmatureLoadData {
    float percent;
};

struct AccelerationEventValue {
    cc::Acceleration* acc;
    cc::Event* event;
};

struct KeyboardEventValue {
    int keyCode;
    cc::Event* event;
};

struct TouchEventValue {
    cc::Touch* touch;
    cc::Event* event;
};

struct TouchesEventValue {
    std::vector<cc::Touch*> touches;
    cc::Event* event;
};

struct MouseEventValue {
    cc::Event* event;
};
