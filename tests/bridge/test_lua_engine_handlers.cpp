// LuaEngine::dispatchHandlerEvent and dispatchHandlerEventWithResults: each
// handler kind pushes exactly its arguments and answers with the handler's result.
#include "LuaEngineFixture.h"
#include "bridge/ScriptHandlerMgr.h"
#include <functional>

namespace bridge_test {
namespace {

// The objects a row may hand over, all with a Lua side and a name.
struct Objects {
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
    int kind;
    // The value of the ObjectEventArgs (the object is always the view).
    std::function<int(LuaEngine*, Objects&, int kind)> dispatch;
    Calls expected;
    int result;
};

int send(LuaEngine* engine, Objects& o, int kind, void* value) {
    cc::ObjectEventArgs args{static_cast<cc::Ref*>(o.view), value};
    return engine->dispatchHandlerEvent(static_cast<ScriptHandlerKind>(kind), &args);
}

template <class V>
std::function<int(LuaEngine*, Objects&, int)> with(std::function<V(Objects&)> make) {
    return [make](LuaEngine* engine, Objects& o, int kind) {
        V value = make(o);
        return send(engine, o, kind, &value);
    };
}

const std::vector<HandlerRow>& handlerRows() {
    static int progress = 42;
    static int failure = 7;
    static const std::vector<HandlerRow> rows = {
        {"scroll", 21, [](LuaEngine* e, Objects& o, int k) { return send(e, o, k, &progress); }, {"k21(view)"}, 5},
        {"zoom", 22, [](LuaEngine* e, Objects& o, int k) { return send(e, o, k, &progress); }, {"k22(view)"}, 5},
        {"cell touched", 23, with<TableViewEventValue>([](Objects& o) { return TableViewEventValue{o.cell}; }),
         {"k23(view,cell)"}, 5},
        {"cell will recycle", 26, with<TableViewEventValue>([](Objects& o) { return TableViewEventValue{o.cell}; }),
         {"k26(view,cell)"}, 5},
        {"cell event without cell", 24, with<TableViewEventValue>([](Objects&) { return TableViewEventValue{nullptr}; }),
         {}, 0},
        {"assets progress", 31, [](LuaEngine* e, Objects& o, int k) { return send(e, o, k, &progress); }, {"k31(42)"}, 5},
        {"assets success", 32, [](LuaEngine* e, Objects& o, int k) { return send(e, o, k, &progress); }, {"k32()"}, 5},
        {"assets error", 33, [](LuaEngine* e, Objects& o, int k) { return send(e, o, k, &failure); }, {"k33(7)"}, 5},
        {"armature movement (always 0)", 35,
         [](LuaEngine* e, Objects& o, int k) {
             ArmatureMovementData d{o.armature, 1, "walk"};
             ArmatureEventValue v{ArmatureMovementEvent, &d};
             return send(e, o, k, &v);
         },
         {"k35(armature,1,walk)"}, 0},
        {"armature frame", 35,
         [](LuaEngine* e, Objects& o, int k) {
             ArmatureFrameData d{o.bone, "hit", 3, 4};
             ArmatureEventValue v{ArmatureFrameEvent, &d};
             return send(e, o, k, &v);
         },
         {"k35(bone,hit,3,4)"}, 0},
        {"armature load", 35,
         [](LuaEngine* e, Objects& o, int k) {
             ArmatureLoadData d{0.5f};
             ArmatureEventValue v{ArmatureAsyncLoadEvent, &d};
             return send(e, o, k, &v);
         },
         {"k35(0.5)"}, 0},
        {"armature unknown type or no data", 35,
         [](LuaEngine* e, Objects& o, int k) {
             ArmatureLoadData d{0.5f};
             ArmatureEventValue v{9, &d};
             ArmatureEventValue none{ArmatureAsyncLoadEvent, nullptr};
             return send(e, o, k, &v) + send(e, o, k, &none);
         },
         {}, 0},
        {"acceleration at full precision", 36,
         with<AccelerationEventValue>([](Objects& o) { return AccelerationEventValue{&o.acc, o.event}; }),
         {"k36(event,0.1,-0.2,9.81,3.25)"}, 5},
        {"acceleration without event", 36,
         with<AccelerationEventValue>([](Objects& o) { return AccelerationEventValue{&o.acc, nullptr}; }), {}, 0},
        {"custom event", 37, [](LuaEngine* e, Objects& o, int k) { return send(e, o, k, o.custom); },
         {"k37(custom)"}, 5},
        {"key pressed", 38, with<KeyboardEventValue>([](Objects& o) { return KeyboardEventValue{35, o.event}; }),
         {"k38(35,event)"}, 5},
        {"key released", 39, with<KeyboardEventValue>([](Objects& o) { return KeyboardEventValue{6, o.event}; }),
         {"k39(6,event)"}, 5},
        {"touch began claims", 40, with<TouchEventValue>([](Objects& o) { return TouchEventValue{o.touch, o.event}; }),
         {"k40(touch,event)"}, 5},
        {"touch cancelled", 43, with<TouchEventValue>([](Objects& o) { return TouchEventValue{o.touch, o.event}; }),
         {"k43(touch,event)"}, 5},
        {"touch without touch", 41, with<TouchEventValue>([](Objects& o) { return TouchEventValue{nullptr, o.event}; }),
         {}, 0},
        {"touches began", 44,
         with<TouchesEventValue>([](Objects& o) { return TouchesEventValue{{o.touch, o.touch2}, o.event}; }),
         {"k44({touch,touch2},event)"}, 5},
        {"touches with no touch", 47,
         with<TouchesEventValue>([](Objects& o) { return TouchesEventValue{{}, o.event}; }), {}, 0},
        {"mouse down", 48, with<MouseEventValue>([](Objects& o) { return MouseEventValue{o.event}; }),
         {"k48(event)"}, 5},
        {"mouse scroll", 51, with<MouseEventValue>([](Objects& o) { return MouseEventValue{o.event}; }),
         {"k51(event)"}, 5},
        {"data-source kind through the plain dispatch", 27,
         with<TableViewEventValue>([](Objects& o) { return TableViewEventValue{o.cell}; }), {}, 0},
        {"unused kind 52", 52, [](LuaEngine* e, Objects& o, int k) { return send(e, o, k, &progress); }, {}, 0},
        {"custom kind", 10000, [](LuaEngine* e, Objects& o, int k) { return send(e, o, k, &progress); }, {}, 0},
    };
    return rows;
}

class HandlerKinds : public LuaEngineTest {
protected:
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
        o.acc.x = 0.1;
        o.acc.y = -0.2;
        o.acc.z = 9.81;
        o.acc.timestamp = 3.25;
    }

    template <class T, class... A>
    T* make(const char* label, A&&... args) {
        auto* object = new T(std::forward<A>(args)...);
        object->autorelease();
        name(object, label);
        return object;
    }

    Objects o{};
};

TEST_F(HandlerKinds, EachKindPushesItsArgumentsAndLeavesTheStackEmpty) {
    for (const HandlerRow& row : handlerRows()) {
        SCOPED_TRACE(row.name);
        const int id = record(o.view, row.kind, "k" + std::to_string(row.kind), "5");
        EXPECT_EQ(row.dispatch(engine, o, row.kind), row.result);
        EXPECT_EQ(lua_gettop(L), 0);
        EXPECT_EQ(takeCalls(), row.expected);
        ScriptHandlerMgr::getInstance()->unregisterScriptHandler(o.view, static_cast<ScriptHandlerKind>(row.kind));
        EXPECT_FALSE(functionAlive(id));
    }
}

TEST_F(HandlerKinds, MissingArgsObjectValueOrHandlerCallNothing) {
    int value = 1;
    cc::ObjectEventArgs noObject{nullptr, &value};
    cc::ObjectEventArgs noValue{static_cast<cc::Ref*>(o.view), nullptr};
    cc::ObjectEventArgs noHandler{static_cast<cc::Ref*>(o.view), &value};
    record(o.view, ScriptHandlerKind::ScrollViewZoomHandler, "zoom", "5");
    EXPECT_EQ(engine->dispatchHandlerEvent(ScriptHandlerKind::ScrollViewZoomHandler, nullptr), 0);
    EXPECT_EQ(engine->dispatchHandlerEvent(ScriptHandlerKind::ScrollViewZoomHandler, &noObject), 0);
    EXPECT_EQ(engine->dispatchHandlerEvent(ScriptHandlerKind::ScrollViewZoomHandler, &noValue), 0);
    EXPECT_EQ(engine->dispatchHandlerEvent(ScriptHandlerKind::ScrollViewScrollHandler, &noHandler), 0);
    EXPECT_EQ(lua_gettop(L), 0);
    EXPECT_TRUE(takeCalls().empty());
}

TEST_F(HandlerKinds, DataSourceKindsCollectTheirFixedResultCounts) {
    ASSERT_EQ(run("local size, at, count = recorder('size'), recorder('cellAt'), recorder('count')\n"
                  "sizeFn = function(...) size(...) return 30, 40 end\n"
                  "atFn = function(view, index) at(view, index) return 'cell' .. index end\n"
                  "countFn = function(...) count(...) return 12 end"),
              "");
    auto recordFn = [&](ScriptHandlerKind kind, const char* global) {
        lua_getglobal(L, global);
        const int id = lua_ref_function(L, lua_gettop(L));
        lua_settop(L, 0);
        ScriptHandlerMgr::getInstance()->registerScriptHandler(o.view, id, kind);
    };
    recordFn(ScriptHandlerKind::TableCellSizeHandler, "sizeFn");
    recordFn(ScriptHandlerKind::TableCellAtIndexHandler, "atFn");
    recordFn(ScriptHandlerKind::TableCellCountHandler, "countFn");

    ssize_t index = 3;
    TableViewEventValue value{&index};
    cc::ObjectEventArgs args{static_cast<cc::Ref*>(o.view), &value};
    std::vector<std::string> results;
    auto reader = [&](lua_State* S, int count) {
        for (int i = -count; i < 0; ++i) results.push_back(lua_tostring(S, i) ? lua_tostring(S, i) : "nil");
        lua_pop(S, count);
    };
    const struct {
        ScriptHandlerKind kind;
        int asked;
        Calls calls;
        std::vector<std::string> results;
    } rows[] = {
        {ScriptHandlerKind::TableCellSizeHandler, 1, {"size(view,3)"}, {"30", "40"}},
        {ScriptHandlerKind::TableCellAtIndexHandler, 3, {"cellAt(view,3)"}, {"cell3"}},
        {ScriptHandlerKind::TableCellCountHandler, 1, {"count(view)"}, {"12"}},
    };
    for (const auto& row : rows) {
        results.clear();
        EXPECT_EQ(engine->dispatchHandlerEventWithResults(row.kind, &args, row.asked, reader), 1);
        EXPECT_EQ(takeCalls(), row.calls);
        EXPECT_EQ(results, row.results);
        EXPECT_EQ(lua_gettop(L), 0);
    }
    EXPECT_EQ(engine->dispatchHandlerEventWithResults(ScriptHandlerKind::TableCellSizeHandler, &args, 0, reader), 0);
    EXPECT_EQ(engine->dispatchHandlerEventWithResults(ScriptHandlerKind::TableCellTouchedHandler, &args, 1, reader), 0);
    EXPECT_EQ(engine->dispatchHandlerEventWithResults(ScriptHandlerKind::TableCellSizeHandler, nullptr, 1, reader), 0);
    TableViewEventValue noIndex{nullptr};
    cc::ObjectEventArgs noIndexArgs{static_cast<cc::Ref*>(o.view), &noIndex};
    EXPECT_EQ(engine->dispatchHandlerEventWithResults(ScriptHandlerKind::TableCellAtIndexHandler, &noIndexArgs, 1, reader), 0);
    EXPECT_TRUE(takeCalls().empty());
    EXPECT_EQ(lua_gettop(L), 0);
}

} // namespace
} // namespace bridge_test
