// LuaEngine::dispatchHandlerEvent and dispatchHandlerEventWithResults: each
// handler kind pushes exactly its arguments and answers with the handler's result.
#include "LuaEngineFixture.h"
#include "bridge/ScriptHandlerMgr.h"
#include <functional>
#include <type_traits>
#include <utility>

namespace bridge_test {
namespace {

// The objects a row may hand over, all with a Lua side and a name.
struct Objects {
    // The handlers of all rows are recorded on this one object, even those for keys, touches and
    // the mouse: the lookup goes by object and kind, not by the class of the object.
    TableView* view;
    TableViewCell* cell;
    Armature* armature;
    Bone* bone;
    cc::Touch* touch;
    cc::Touch* touch2;
    cc::Event* event;
    cc::EventCustom* custom;
    cc::Acceleration acc;
};

struct HandlerRow {
    const char* name;
    // Kept as the plain number that scripts pass. It also forms the label, so kind 21 is expected
    // as k21(...).
    int kind;
    // The record handed over (its object is always the view).
    std::function<int(LuaEngine*, Objects&)> dispatch;
    Calls expected;
    // The recorded handler returns 5, so 5 means its answer was passed on. 0 means that nothing
    // was called or, for the armature records of kind 35, that the answer is ignored.
    int result;
};

// Wraps a function that builds a record into one that dispatches it. The record is a temporary
// that lives until the dispatch returns; rows that need a string or a vector beside it write their
// own lambda instead.
template <class Make>
std::function<int(LuaEngine*, Objects&)> with(Make make) {
    return [make](LuaEngine* engine, Objects& o) { return engine->dispatchHandlerEvent(make(o)); };
}

// Built once and shared, so the rows hold no object pointers and get the objects of the current
// test at dispatch time.
const std::vector<HandlerRow>& handlerRows() {
    static const std::vector<HandlerRow> rows = {
        {"scroll", 21, with([](Objects& o) { return ScrollHandlerEvent{o.view, ScrollHandlerKind::Scroll}; }),
         {"k21(view)"}, 5},
        {"zoom", 22, with([](Objects& o) { return ScrollHandlerEvent{o.view, ScrollHandlerKind::Zoom}; }),
         {"k22(view)"}, 5},
        {"cell touched", 23,
         with([](Objects& o) { return TableCellHandlerEvent{o.view, TableCellHandlerKind::Touched, o.cell}; }),
         {"k23(view,cell)"}, 5},
        {"cell will recycle", 26,
         with([](Objects& o) { return TableCellHandlerEvent{o.view, TableCellHandlerKind::WillRecycle, o.cell}; }),
         {"k26(view,cell)"}, 5},
        {"cell event without cell", 24,
         with([](Objects& o) { return TableCellHandlerEvent{o.view, TableCellHandlerKind::Highlight, nullptr}; }), {},
         0},
        {"assets progress", 31, with([](Objects& o) { return AssetsHandlerEvent{o.view, AssetsHandlerKind::Progress, 42}; }),
         {"k31(42)"}, 5},
        {"assets success", 32, with([](Objects& o) { return AssetsHandlerEvent{o.view, AssetsHandlerKind::Success, 42}; }),
         {"k32()"}, 5},
        {"assets error", 33, with([](Objects& o) { return AssetsHandlerEvent{o.view, AssetsHandlerKind::Error, 7}; }),
         {"k33(7)"}, 5},
        {"armature movement (always 0)", 35,
         [](LuaEngine* e, Objects& o) {
             // A named string lives until the dispatch has returned, so the record may safely
             // refer to it.
             const std::string id = "walk";
             return e->dispatchHandlerEvent(ArmatureMovementHandlerEvent{o.view, o.armature, 1, id});
         },
         {"k35(armature,1,walk)"}, 0},
        {"armature frame", 35,
         [](LuaEngine* e, Objects& o) {
             // Movement, frame and load records all go to kind 35; a handler can tell them apart
             // only by the arguments it receives.
             const std::string name = "hit";
             return e->dispatchHandlerEvent(ArmatureFrameHandlerEvent{o.view, o.bone, name, 3, 4});
         },
         {"k35(bone,hit,3,4)"}, 0},
        {"armature load", 35, with([](Objects& o) { return ArmatureLoadHandlerEvent{o.view, 0.5f}; }), {"k35(0.5)"}, 0},
        {"acceleration at full precision", 36,
         with([](Objects& o) { return AccelerationHandlerEvent{o.view, &o.acc, o.event}; }),
         {"k36(event,0.1,-0.2,9.81,3.25)"}, 5},
        {"acceleration without event or reading", 36,
         [](LuaEngine* e, Objects& o) {
             // Two dispatches in one row: the first lacks the event, the second the reading.
             // Neither may call the handler, so the sum is 0.
             return e->dispatchHandlerEvent(AccelerationHandlerEvent{o.view, &o.acc, nullptr}) +
                    e->dispatchHandlerEvent(AccelerationHandlerEvent{o.view, nullptr, o.event});
         },
         {}, 0},
        {"custom event", 37, with([](Objects& o) { return CustomHandlerEvent{o.view, o.custom}; }), {"k37(custom)"}, 5},
        {"custom without event", 37, with([](Objects& o) { return CustomHandlerEvent{o.view, nullptr}; }), {}, 0},
        {"key pressed", 38,
         with([](Objects& o) { return KeyboardHandlerEvent{o.view, KeyHandlerKind::Pressed, 35, o.event}; }),
         {"k38(35,event)"}, 5},
        {"key released", 39,
         with([](Objects& o) { return KeyboardHandlerEvent{o.view, KeyHandlerKind::Released, 6, o.event}; }),
         {"k39(6,event)"}, 5},
        {"touch began claims", 40,
         with([](Objects& o) { return TouchHandlerEvent{o.view, TouchHandlerKind::Began, o.touch, o.event}; }),
         {"k40(touch,event)"}, 5},
        {"touch cancelled", 43,
         with([](Objects& o) { return TouchHandlerEvent{o.view, TouchHandlerKind::Cancelled, o.touch, o.event}; }),
         {"k43(touch,event)"}, 5},
        {"touch without touch", 41,
         with([](Objects& o) { return TouchHandlerEvent{o.view, TouchHandlerKind::Moved, nullptr, o.event}; }), {}, 0},
        {"touches began", 44,
         [](LuaEngine* e, Objects& o) {
             // The null entry in the middle is skipped without leaving a hole, so Lua sees a table
             // of two touches.
             const std::vector<cc::Touch*> touches{o.touch, nullptr, o.touch2};
             return e->dispatchHandlerEvent(TouchesHandlerEvent{o.view, TouchesHandlerKind::Began, touches, o.event});
         },
         {"k44({touch,touch2},event)"}, 5},
        {"touches with no touch", 47,
         [](LuaEngine* e, Objects& o) {
             // With an empty list nothing is called, although the event itself is present.
             const std::vector<cc::Touch*> none;
             return e->dispatchHandlerEvent(TouchesHandlerEvent{o.view, TouchesHandlerKind::Cancelled, none, o.event});
         },
         {}, 0},
        {"mouse down", 48, with([](Objects& o) { return MouseHandlerEvent{o.view, MouseHandlerKind::Down, o.event}; }),
         {"k48(event)"}, 5},
        {"mouse scroll", 51,
         with([](Objects& o) { return MouseHandlerEvent{o.view, MouseHandlerKind::Scroll, o.event}; }), {"k51(event)"},
         5},
        {"mouse without event", 49,
         with([](Objects& o) { return MouseHandlerEvent{o.view, MouseHandlerKind::Up, nullptr}; }), {}, 0},
    };
    return rows;
}

// A record carries only its own family's kinds, and each family kind keeps the number
// scripts pass for it.
template <class Record, class Kind, class = void>
struct TakesKind : std::false_type {};
// Chosen when a record can be brace-initialised from an object pointer and this kind; otherwise
// the substitution fails quietly and the primary template answers false. Members after the first
// two may be left out of the braces.
template <class Record, class Kind>
struct TakesKind<Record, Kind, std::void_t<decltype(Record{std::declval<cc::Ref*>(), std::declval<Kind>()})>>
    : std::true_type {};
template <class Record, class Kind>
constexpr bool takesKind = TakesKind<Record, Kind>::value;
static_assert(takesKind<ScrollHandlerEvent, ScrollHandlerKind>);
// A kind of another family, the general ScriptHandlerKind and a bare int must all be rejected at
// compile time, so a record cannot be built with a wrong number.
static_assert(!takesKind<ScrollHandlerEvent, TableCellHandlerKind>);
static_assert(!takesKind<ScrollHandlerEvent, ScriptHandlerKind>);
static_assert(!takesKind<ScrollHandlerEvent, int>);
// Queries return values that need a reader. As they do not convert to HandlerEvent, they cannot be
// passed to dispatchHandlerEvent, where no reader would collect the results.
static_assert(!std::is_convertible_v<TableQueryEvent, HandlerEvent>);
static_assert(!std::is_convertible_v<KeyHandlerKind, TouchHandlerKind>);
// Evaluated by the compiler, so changing the number of one of these kinds on one side only breaks
// the build rather than a script.
static_assert(handlerKindOf(TableCellHandlerKind::WillRecycle) == ScriptHandlerKind::TableCellWillRecycleHandler);
static_assert(handlerKindOf(TableQueryKind::CellCount) == ScriptHandlerKind::TableCellCountHandler);
static_assert(handlerKindOf(AssetsHandlerKind::Error) == ScriptHandlerKind::AssetsErrorHandler);
static_assert(handlerKindOf(TouchesHandlerKind::Cancelled) == ScriptHandlerKind::TouchesCancelledHandler);
static_assert(handlerKindOf(MouseHandlerKind::Scroll) == ScriptHandlerKind::MouseScrollHandler);

class HandlerKinds : public LuaEngineTest {
protected:
    // The base SetUp has to run first, because naming an object needs the Lua state it creates.
    void SetUp() override {
        LuaEngineTest::SetUp();
        o.view = make<TableView>("view");
        o.cell = make<TableViewCell>("cell");
        o.armature = make<Armature>("armature");
        o.bone = make<Bone>("bone");
        o.touch = make<cc::Touch>("touch");
        o.touch2 = make<cc::Touch>("touch2");
        o.event = make<cc::Event>("event", cc::Event::Type::TOUCH);
        o.custom = make<cc::EventCustom>("custom", "game.custom");
        // 0.1, -0.2 and 9.81 have no exact single-precision form. The row expects them unchanged,
        // which shows that this path passes doubles, unlike the accelerometer event of a layer.
        o.acc.x = 0.1;
        o.acc.y = -0.2;
        o.acc.z = 9.81;
        o.acc.timestamp = 3.25;
    }

    // Creates an object, hands its first reference to the autorelease pool and labels it for the
    // recorded calls. The pointer is valid only until the pool is drained, so a test must not
    // drain it while it still uses the objects.
    template <class T, class... A>
    T* make(const char* label, A&&... args) {
        auto* object = new T(std::forward<A>(args)...);
        object->autorelease();
        name(object, label);
        return object;
    }

    // Starts with null pointers; SetUp fills them anew for each test, and the pool owns what they
    // point to.
    Objects o{};
};

TEST_F(HandlerKinds, EachKindPushesItsArgumentsAndLeavesTheStackEmpty) {
    for (const HandlerRow& row : handlerRows()) {
        SCOPED_TRACE(row.name);
        // Rows that expect no call get a handler too, so their silence comes from the missing
        // piece and not from a missing handler.
        const int id = record(o.view, row.kind, "k" + std::to_string(row.kind), "5");
        EXPECT_EQ(row.dispatch(engine, o), row.result);
        EXPECT_EQ(lua_gettop(L), 0);
        EXPECT_EQ(takeCalls(), row.expected);
        // Several rows use kind 35 on the same view, so each row removes its handler before the
        // next one records its own. Unregistering must also release the Lua function, which the
        // last check confirms through its id.
        ScriptHandlerMgr::getInstance()->unregisterScriptHandler(o.view, static_cast<ScriptHandlerKind>(row.kind));
        EXPECT_FALSE(functionAlive(id));
    }
}

TEST_F(HandlerKinds, MissingObjectOrHandlerCallsNothing) {
    record(o.view, ScriptHandlerKind::ScrollViewZoomHandler, "zoom", "5");
    EXPECT_EQ(engine->dispatchHandlerEvent(ScrollHandlerEvent{nullptr, ScrollHandlerKind::Zoom}), 0);
    // Only the zoom handler exists; a scroll event on the same view must not fall back to it.
    EXPECT_EQ(engine->dispatchHandlerEvent(ScrollHandlerEvent{o.view, ScrollHandlerKind::Scroll}), 0);
    // A function recorded under another family's kind of the same object is not this one's.
    EXPECT_EQ(engine->dispatchHandlerEvent(KeyboardHandlerEvent{o.view, KeyHandlerKind::Pressed, 1, o.event}), 0);
    EXPECT_EQ(lua_gettop(L), 0);
    EXPECT_TRUE(takeCalls().empty());
}

TEST_F(HandlerKinds, DataSourceKindsCollectTheirFixedResultCounts) {
    // recorder(label) returns a function that notes its call. The wrappers call it first and then
    // return the data a table view would ask for, so both the arguments and the results can be
    // checked.
    ASSERT_EQ(run("local size, at, count = recorder('size'), recorder('cellAt'), recorder('count')\n"
                  "sizeFn = function(...) size(...) return 30, 40 end\n"
                  "atFn = function(view, index) at(view, index) return 'cell' .. index end\n"
                  "countFn = function(...) count(...) return 12 end"),
              "");
    // Makes a global Lua function the handler of the view for one kind. The stack is cleared
    // because the function pushed by lua_getglobal is no longer needed once it has an id.
    auto recordFn = [&](ScriptHandlerKind kind, const char* global) {
        lua_getglobal(L, global);
        const int id = lua_ref_function(L, lua_gettop(L));
        lua_settop(L, 0);
        ScriptHandlerMgr::getInstance()->registerScriptHandler(o.view, id, kind);
    };
    recordFn(ScriptHandlerKind::TableCellSizeHandler, "sizeFn");
    recordFn(ScriptHandlerKind::TableCellAtIndexHandler, "atFn");
    recordFn(ScriptHandlerKind::TableCellCountHandler, "countFn");

    std::vector<std::string> results;
    // Runs while the results are on top of the stack. Counting from -count up to -1 keeps the
    // order in which they were returned: for two results, -2 is "30" and -1 is "40". It pops them
    // itself, and the height check below relies on that.
    auto reader = [&](lua_State* S, int count) {
        // lua_tostring turns a number into text and gives null for a value that is neither string
        // nor number, noted here as "nil".
        for (int i = -count; i < 0; ++i) results.push_back(lua_tostring(S, i) ? lua_tostring(S, i) : "nil");
        lua_pop(S, count);
    };
    const struct {
        TableQueryKind kind;
        Calls calls;
        std::vector<std::string> results;
    } rows[] = {
        {TableQueryKind::CellSize, {"size(view,3)"}, {"30", "40"}},
        {TableQueryKind::CellAtIndex, {"cellAt(view,3)"}, {"cell3"}},
        {TableQueryKind::CellCount, {"count(view)"}, {"12"}},
    };
    for (const auto& row : rows) {
        results.clear();
        // The 1 says that a handler ran, not how many results it gave: CellSize delivers two and
        // still answers 1. The record always carries index 3, but the count query passes only the
        // view.
        EXPECT_EQ(engine->dispatchHandlerEventWithResults(TableQueryEvent{o.view, row.kind, 3}, reader), 1);
        EXPECT_EQ(takeCalls(), row.calls);
        EXPECT_EQ(results, row.results);
        EXPECT_EQ(lua_gettop(L), 0);
    }
    // Without an object there is no handler to find, so the answer is 0 and the reader is not run.
    EXPECT_EQ(engine->dispatchHandlerEventWithResults(TableQueryEvent{nullptr, TableQueryKind::CellSize, 3}, reader), 0);
    ScriptHandlerMgr::getInstance()->unregisterScriptHandler(o.view, ScriptHandlerKind::TableCellAtIndexHandler);
    EXPECT_EQ(engine->dispatchHandlerEventWithResults(TableQueryEvent{o.view, TableQueryKind::CellAtIndex, 3}, reader),
              0);
    EXPECT_TRUE(takeCalls().empty());
    // The single entry is the "12" of the last loop row. Had the reader run for one of the two
    // failed queries, there would be more.
    EXPECT_EQ(results.size(), 1u);
    EXPECT_EQ(lua_gettop(L), 0);
}

} // namespace
} // namespace bridge_test
