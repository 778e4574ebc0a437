// The events that binding code hands to LuaEngine::dispatchHandlerEvent for the Lua
// functions recorded on listeners and delegates (the engine's own events are the typed
// records of engine/base/ScriptEngine.h). One record type per family of handler kinds:
// a record names its kind with an enum of only the kinds it may carry, so a kind given
// another family's record does not compile, and the bridge never reads a value by kind.
#pragma once
#include "bridge/ScriptHandlerKind.h"
#include <cstdint>
#include <string>
#include <sys/types.h>
#include <variant>
#include <vector>

namespace cc {
class Acceleration;
class Event;
class EventCustom;
class Ref;
class Touch;
} // namespace cc

namespace handler_kinds {
constexpr int32_t number(ScriptHandlerKind kind) { return static_cast<int32_t>(kind); }
} // namespace handler_kinds

// The kinds of each family, with the numbers scripts use for them.
enum class ScrollHandlerKind : int32_t {
    Scroll = handler_kinds::number(ScriptHandlerKind::ScrollViewScrollHandler),
    Zoom = handler_kinds::number(ScriptHandlerKind::ScrollViewZoomHandler),
};
enum class TableCellHandlerKind : int32_t {
    Touched = handler_kinds::number(ScriptHandlerKind::TableCellTouchedHandler),
    Highlight = handler_kinds::number(ScriptHandlerKind::TableCellHighlightHandler),
    Unhighlight = handler_kinds::number(ScriptHandlerKind::TableCellUnhighlightHandler),
    WillRecycle = handler_kinds::number(ScriptHandlerKind::TableCellWillRecycleHandler),
};
enum class TableQueryKind : int32_t {
    CellSize = handler_kinds::number(ScriptHandlerKind::TableCellSizeHandler),
    CellAtIndex = handler_kinds::number(ScriptHandlerKind::TableCellAtIndexHandler),
    CellCount = handler_kinds::number(ScriptHandlerKind::TableCellCountHandler),
};
enum class AssetsHandlerKind : int32_t {
    Progress = handler_kinds::number(ScriptHandlerKind::AssetsProgressHandler),
    Success = handler_kinds::number(ScriptHandlerKind::AssetsSuccessHandler),
    Error = handler_kinds::number(ScriptHandlerKind::AssetsErrorHandler),
};
enum class KeyHandlerKind : int32_t {
    Pressed = handler_kinds::number(ScriptHandlerKind::KeyPressedHandler),
    Released = handler_kinds::number(ScriptHandlerKind::KeyReleasedHandler),
};
enum class TouchHandlerKind : int32_t {
    Began = handler_kinds::number(ScriptHandlerKind::TouchBeganHandler),
    Moved = handler_kinds::number(ScriptHandlerKind::TouchMovedHandler),
    Ended = handler_kinds::number(ScriptHandlerKind::TouchEndedHandler),
    Cancelled = handler_kinds::number(ScriptHandlerKind::TouchCancelledHandler),
};
enum class TouchesHandlerKind : int32_t {
    Began = handler_kinds::number(ScriptHandlerKind::TouchesBeganHandler),
    Moved = handler_kinds::number(ScriptHandlerKind::TouchesMovedHandler),
    Ended = handler_kinds::number(ScriptHandlerKind::TouchesEndedHandler),
    Cancelled = handler_kinds::number(ScriptHandlerKind::TouchesCancelledHandler),
};
enum class MouseHandlerKind : int32_t {
    Down = handler_kinds::number(ScriptHandlerKind::MouseDownHandler),
    Up = handler_kinds::number(ScriptHandlerKind::MouseUpHandler),
    Move = handler_kinds::number(ScriptHandlerKind::MouseMoveHandler),
    Scroll = handler_kinds::number(ScriptHandlerKind::MouseScrollHandler),
};

// The handler kind under which a family's function is recorded.
template <class FamilyKind>
constexpr ScriptHandlerKind handlerKindOf(FamilyKind kind) {
    return static_cast<ScriptHandlerKind>(static_cast<int32_t>(kind));
}

// Each record names the object its function is recorded for (its Ref address, as the
// handler manager keys it). Object pointers may be null: the Lua side gets nil where a
// record's own object is missing, and nothing is called where the event needs it.

// A table view scrolled or zoomed: the function hears (view).
struct ScrollHandlerEvent {
    cc::Ref* view;
    ScrollHandlerKind kind;
};

// A table view's cell was touched, highlighted, unhighlighted or is about to be
// recycled: the function hears (view, cell); nothing is called without a cell.
struct TableCellHandlerEvent {
    cc::Ref* view;
    TableCellHandlerKind kind;
    cc::Ref* cell;
};

// A table view asks its data source: the size of the cell at `index` (two results,
// width then height), the cell at `index` (one), or the number of cells (one; the
// function hears only the view).
struct TableQueryEvent {
    cc::Ref* view;
    TableQueryKind kind;
    ssize_t index;
};

// An assets manager's delegate: progress hears (percent), success (), error (code).
struct AssetsHandlerEvent {
    cc::Ref* delegate;
    AssetsHandlerKind kind;
    int value;
};

// An armature's movement started or ended: (armature, movementType, movementID).
struct ArmatureMovementHandlerEvent {
    cc::Ref* wrapper;
    cc::Ref* armature;
    int movementType;
    const std::string& movementID;
};

// A bone reached a frame with an event name: (bone, frameEventName, originFrame, currentFrame).
struct ArmatureFrameHandlerEvent {
    cc::Ref* wrapper;
    cc::Ref* bone;
    const std::string& frameEventName;
    int originFrameIndex;
    int currentFrameIndex;
};

// An armature file read in the background made progress: (percent), 0..1.
struct ArmatureLoadHandlerEvent {
    cc::Ref* wrapper;
    float percent;
};

// An acceleration listener heard a reading: (event, x, y, z, timestamp).
struct AccelerationHandlerEvent {
    cc::Ref* listener;
    const cc::Acceleration* acceleration;
    cc::Event* event;
};

// A custom listener heard its event: (event).
struct CustomHandlerEvent {
    cc::Ref* listener;
    cc::EventCustom* event;
};

// A keyboard listener heard a key: (keyCode, event).
struct KeyboardHandlerEvent {
    cc::Ref* listener;
    KeyHandlerKind kind;
    int keyCode;
    cc::Event* event;
};

// A one-by-one touch listener heard a touch: (touch, event); the began function's
// answer is the dispatch's result.
struct TouchHandlerEvent {
    cc::Ref* listener;
    TouchHandlerKind kind;
    cc::Touch* touch;
    cc::Event* event;
};

// An all-at-once touch listener heard the touches of a phase: ({touch, ...}, event).
struct TouchesHandlerEvent {
    cc::Ref* listener;
    TouchesHandlerKind kind;
    const std::vector<cc::Touch*>& touches;
    cc::Event* event;
};

// A mouse listener heard a button, a move or the wheel: (event).
struct MouseHandlerEvent {
    cc::Ref* listener;
    MouseHandlerKind kind;
    cc::Event* event;
};

// One handler event: its type is its family, its kind one of that family's. The data
// source's questions (TableQueryEvent) want results and go their own way.
using HandlerEvent =
    std::variant<ScrollHandlerEvent, TableCellHandlerEvent, AssetsHandlerEvent, ArmatureMovementHandlerEvent,
                 ArmatureFrameHandlerEvent, ArmatureLoadHandlerEvent, AccelerationHandlerEvent, CustomHandlerEvent,
                 KeyboardHandlerEvent, TouchHandlerEvent, TouchesHandlerEvent, MouseHandlerEvent>;
