// LuaEngine: every script-event kind, delivered by the engine stand-in itself,
// reaches a real Lua handler with exactly the arguments of its kind.
#include "LuaEngineFixture.h"
#include "bindings/ModuleInstallers.h"
#include "engine/legacy/NotificationCenter.h"
#include "engine/base/Scheduler.h"
#include "engine/scene/EventDispatcher.h"
#include "bridge/ScriptHandlerMgr.h"
#include <functional>

namespace bridge_test {
namespace {

// Checks the way from an engine object to a Lua handler and back. Each table row builds its
// objects, records handlers under a label and provokes the event; the test then compares the calls
// noted on the Lua side with the expected text. The other tests talk to the engine directly:
// events with something missing, failing handlers, script text, configuration and module
// installation. They share the fixture's Lua state and its list of recorded calls, which takeCalls
// hands over after an action. Throughout, the Lua stack must be as high after a call into the
// engine as it was before.
struct ScriptEventRow {
    const char* name;
    // Builds the objects, records the handlers and makes the engine send the event(s).
    std::function<void(LuaEngineTest&)> act;
    // In order of arrival, each written as label(arguments). An object appears under the label
    // given to it with name().
    Calls expected;
};

// The touch belongs to the autorelease pool and lives until the row is drained. Its y counts from
// the top, while the handlers get it counted from the bottom: the rows expect 20 to arrive as 300,
// 30 as 290 and 40 as 280.
cc::Touch* touchAt(int id, float x, float y) {
    auto* t = new cc::Touch();
    t->autorelease();
    t->setTouchInfo(id, x, y);
    return t;
}

// The table is built once and outlives a single test, so the actions capture nothing and get the
// fixture as an argument.
const std::vector<ScriptEventRow>& scriptEventRows() {
    static const std::vector<ScriptEventRow> rows = {
        {"node lifecycle in the order the tree sends it; action 5 calls nothing",
         [](LuaEngineTest& t) {
             auto* scene = cc::Scene::create();
             auto* node = cc::Node::create();
             t.name(node, "node");
             t.record(node, ScriptHandlerKind::NodeLifecycleHandler, "life");
             scene->addChild(node);
             LuaEngineTest::enter(scene);
             cc::ScriptEngineManager::sendNodeEvent(node, static_cast<cc::NodeLifecycleAction>(5));
             // Leaving the running scene produces the last three calls of the row:
             // exitTransitionStart, exit and cleanup.
             node->removeFromParent();
         },
         {"life(enter)", "life(enterTransitionFinish)", "life(exitTransitionStart)", "life(exit)", "life(cleanup)"}},
        {"menu item activation passes the tag and the item",
         [](LuaEngineTest& t) {
             auto* item = cc::MenuItem::create();
             item->setTag(7);
             t.name(item, "item");
             t.record(item, ScriptHandlerKind::MenuItemTapHandler, "tap");
             item->activate();
             // The second activation must stay silent, so two activate() calls give one recorded
             // tap.
             item->setEnabled(false);
             item->activate();
         },
         {"tap(7,item)"}},
        {"call-func action with a target, then without",
         [](LuaEngineTest& t) {
             auto* node = cc::Node::create();
             t.name(node, "node");
             // No C++ function is given, so the script handler is the only thing the action can
             // call.
             auto* action = cc::CallFunc::create(nullptr);
             t.record(action, ScriptHandlerKind::CallFuncHandler, "func");
             action->startWithTarget(node);
             // startWithTarget only sets the target; the step is what executes the action.
             action->step(0);
             action->startWithTarget(nullptr);
             action->step(0);
         },
         {"func(node)", "func()"}},
        {"scheduler script tick passes the elapsed time",
         [](LuaEngineTest& t) {
             cc::Scheduler* scheduler = cc::Director::getInstance()->getScheduler();
             // An interval of 0 fires on each update, and false means the entry does not start
             // paused.
             const unsigned int entry = scheduler->scheduleScriptFunc(t.handler("tick"), 0, false);
             scheduler->update(0.25f);
             scheduler->unscheduleScriptEntry(entry);
             // Runs after the entry is gone: two updates, but only one tick is expected.
             scheduler->update(0.25f);
         },
         {"tick(0.25)"}},
        {"layer touch in GL coordinates; an unknown phase calls nothing",
         [](LuaEngineTest& t) {
             auto* layer = cc::Layer::create();
             t.record(layer, ScriptHandlerKind::LayerTouchHandler, "touch");
             cc::Touch* touch = touchAt(1, 10, 20);
             layer->onTouchBegan(touch, nullptr);
             layer->onTouchCancelled(touch, nullptr);
             cc::ScriptEngineManager::sendScriptEvent(cc::LayerTouchEvent{4, static_cast<cc::Ref*>(layer), touch});
         },
         {"touch(began,10,300)", "touch(cancelled,10,300)"}},
        {"three touches give a table of nine entries",
         [](LuaEngineTest& t) {
             auto* layer = cc::Layer::create();
             t.record(layer, ScriptHandlerKind::LayerTouchHandler, "touches");
             // Each touch adds x, y and id in that order, so the first one becomes 10,300,1.
             layer->onTouchesMoved({touchAt(1, 10, 20), touchAt(2, 20, 30), touchAt(3, 30, 40)}, nullptr);
             // An empty list of touches calls nothing, which is why the row expects only the moved
             // call.
             layer->onTouchesEnded({}, nullptr);
         },
         {"touches(moved,{10,300,1,20,290,2,30,280,3})"}},
        {"keypad: 6 back, 18 menu, any other key without argument",
         [](LuaEngineTest& t) {
             auto* layer = cc::Layer::create();
             t.record(layer, ScriptHandlerKind::LayerKeypadHandler, "key");
             layer->onKeyReleased(cc::Layer::KeyBack, nullptr);
             layer->onKeyReleased(cc::Layer::KeyMenu, nullptr);
             // A key that is neither back nor menu still reaches the handler, just without a name
             // for it.
             layer->onKeyReleased(7, nullptr);
         },
         {"key(backClicked)", "key(menuClicked)", "key()"}},
        {"accelerometer readings narrowed to single precision",
         [](LuaEngineTest& t) {
             auto* layer = cc::Layer::create();
             t.record(layer, ScriptHandlerKind::LayerAccelerometerHandler, "acc");
             cc::Acceleration acc;
             acc.x = 0.5;
             acc.y = -0.25;
             // 0.1 has no exact single-precision form and shows up as 0.10000000149012. The other
             // three values are exact in single precision and would not reveal the narrowing.
             acc.z = 0.1;
             acc.timestamp = 12.5;
             layer->onAcceleration(&acc, nullptr);
         },
         {"acc(0.5,-0.25,0.10000000149012,12.5)"}},
        {"control mask bits 0 and 2 call kinds 7 and 9 with the full mask",
         [](LuaEngineTest& t) {
             auto* control = cc::Control::create();
             t.name(control, "control");
             t.record(control, ScriptHandlerKind::ControlEventHandler0, "c7");
             t.record(control, ScriptHandlerKind::ControlEventHandler1, "c8");
             t.record(control, ScriptHandlerKind::ControlEventHandler2, "c9");
             // The two flags add up to 1 + 4 = 5. Bit 1 is clear, so c8 stays silent, and both
             // called handlers get 5 rather than their own bit.
             control->sendActionsForControlEvents(cc::Control::TOUCH_DOWN | cc::Control::DRAG_OUTSIDE);
         },
         {"c7(control,5)", "c9(control,5)"}},
        {"named handler event with and without a source",
         [](LuaEngineTest& t) {
             auto* node = cc::Node::create();
             t.name(node, "node");
             // The handler id travels in the event itself, so nothing has to be recorded on an
             // object first.
             cc::NamedHandlerEvent event{t.handler("named"), "ping", nullptr, ""};
             cc::ScriptEngineManager::sendScriptEvent(event);
             event.source = node;
             cc::ScriptEngineManager::sendScriptEvent(event);
             // All 64 bytes of the name are overwritten, so its end can only be told from the size
             // of the array; the handler must get exactly 64 characters.
             std::memset(event.eventName, 'x', sizeof event.eventName); // no terminator
             event.source = nullptr;
             cc::ScriptEngineManager::sendScriptEvent(event);
         },
         {"named(ping)", "named(ping,node)", "named(" + std::string(64, 'x') + ")"}},
    };
    return rows;
}

TEST_F(LuaEngineTest, EveryScriptEventKindReachesItsHandler) {
    for (const ScriptEventRow& row : scriptEventRows()) {
        SCOPED_TRACE(row.name);
        row.act(*this);
        EXPECT_EQ(lua_gettop(L), 0);
        EXPECT_EQ(takeCalls(), row.expected);
        // Releases the objects of this row, so that they do not live on into the next one.
        drainPool();
    }
}

TEST_F(LuaEngineTest, ScriptEventsWithMissingPiecesCallNothing) {
    auto* node = cc::Node::create();
    // The handlers answer 1, so one called by mistake would show in the return value as well as in
    // the recorded calls.
    record(node, ScriptHandlerKind::NodeLifecycleHandler, "life", "1");
    // Every handler the events below could reach is there: only the missing piece stops them.
    for (ScriptHandlerKind kind : {ScriptHandlerKind::MenuItemTapHandler, ScriptHandlerKind::CallFuncHandler,
                                   ScriptHandlerKind::LayerTouchHandler, ScriptHandlerKind::LayerKeypadHandler,
                                   ScriptHandlerKind::LayerAccelerometerHandler})
        record(node, kind, "other", "1");
    const std::vector<cc::Touch*> noTouches;
    const std::vector<cc::Touch*> nullTouch{nullptr};
    // Each event lacks at least one thing: its object, its touch or reading, a known action, or a
    // handler id, where 0 stands for none.
    const cc::ScriptEvent events[] = {
        cc::NodeLifecycleEvent{nullptr, cc::kNodeOnEnter},
        cc::NodeLifecycleEvent{node, static_cast<cc::NodeLifecycleAction>(-1)},
        cc::MenuItemEvent{nullptr},
        cc::CallFuncEvent{nullptr, node},
        cc::LayerTouchEvent{0, node, nullptr},
        cc::LayerTouchEvent{0, nullptr, nullptr},
        cc::LayerTouchesEvent{0, node, noTouches},
        cc::LayerTouchesEvent{0, nullptr, nullTouch},
        cc::LayerKeypadEvent{6, nullptr},
        cc::LayerAccelerationEvent{node, nullptr},
        cc::ControlEvent{nullptr, 1},
        cc::NamedHandlerEvent{0, "ping", node, ""},
    };
    for (const cc::ScriptEvent& event : events) {
        EXPECT_EQ(engine->dispatchScriptEvent(event), 0);
        EXPECT_EQ(lua_gettop(L), 0);
    }
    EXPECT_TRUE(takeCalls().empty());
    // The counter-check: the same node with a complete event does reach its handler and returns
    // its 1, so the silence above was not due to a broken setup.
    EXPECT_EQ(engine->dispatchScriptEvent(cc::NodeLifecycleEvent{node, cc::kNodeOnEnter}), 1);
    EXPECT_EQ(takeCalls(), Calls{"life(enter)"});
}

TEST_F(LuaEngineTest, HandlerErrorsAreCaughtAndLeaveTheStackEmpty) {
    auto* layer = cc::Layer::create();
    const int id = handler("x");
    ASSERT_EQ(luaL_dostring(L, "return function() error('boom') end"), 0);
    // Turns the function left on the stack by the chunk into a handler id that can be registered
    // like those from handler().
    const int failing = lua_ref_function(L, lua_gettop(L));
    lua_settop(L, 0);
    ScriptHandlerMgr::getInstance()->registerScriptHandler(layer, failing, ScriptHandlerKind::LayerKeypadHandler);
    ScriptHandlerMgr::getInstance()->registerScriptHandler(layer, id, ScriptHandlerKind::LayerAccelerometerHandler);
    // The error must end inside the dispatch and count as result 0. An error raised outside a
    // protected call would make Lua abort the process.
    EXPECT_EQ(engine->dispatchScriptEvent(cc::LayerKeypadEvent{6, static_cast<cc::Ref*>(layer)}), 0);
    EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(LuaEngineTest, CustomEventsReachTheListenersHandler) {
    cc::EventDispatcher* dispatcher = cc::Director::getInstance()->getEventDispatcher();
    // Declared ahead of the call because the lambda captures the variable by reference; it is
    // assigned before the first event is dispatched.
    cc::EventListenerCustom* listener = nullptr;
    listener = dispatcher->addCustomEventListener("game.ping", [&](cc::EventCustom* event) {
        engine->dispatchHandlerEvent(CustomHandlerEvent{listener, event});
    });
    // The handler is recorded on the listener itself, so this can only follow its creation.
    record(listener, ScriptHandlerKind::CustomEventListenerHandler, "custom");
    dispatcher->dispatchCustomEvent("game.ping");
    dispatcher->dispatchCustomEvent("game.other");
    // The event was given no label and is therefore shown by its class name. The call for
    // game.other must not appear.
    EXPECT_EQ(takeCalls(), Calls{"custom(cc.EventCustom)"});
    EXPECT_EQ(lua_gettop(L), 0);
    // The dispatcher belongs to the Director and outlives the test, while the lambda refers to
    // locals of this function; left registered, it would later use dangling references.
    dispatcher->removeEventListener(listener);
}

TEST_F(LuaEngineTest, DirectFormsObserverAndTick) {
    auto* node = cc::Node::create();
    name(node, "node");
    // The second argument of handler() is the Lua expression the handler returns, and that result
    // becomes the return value of the call.
    EXPECT_EQ(engine->callHandlerWithEvent(handler("ev", "3"), "hello", node, nullptr), 3);
    EXPECT_EQ(engine->callHandlerWithEvent(handler("ev"), "bye", nullptr, nullptr), 0);
    // A string result that reads as a number is converted, here '7' to 7.
    EXPECT_EQ(engine->schedulerTick(handler("tick", "'7'"), 0.5f, nullptr), 7);
    // Handler id 0 means no handler: the result is 0 and no second tick is recorded.
    EXPECT_EQ(engine->schedulerTick(0, 0.5f, nullptr), 0);
    cc::__NotificationCenter* center = cc::__NotificationCenter::getInstance();
    center->registerScriptObserver(node, handler("obs", "true"), "LEVEL_UP");
    // The observer returns true, which is answered as 1; a name nobody observes gives 0.
    EXPECT_EQ(engine->notifyObserver(center, "LEVEL_UP"), 1);
    EXPECT_EQ(engine->notifyObserver(center, "NOBODY"), 0);
    // The notification center is shared between tests, so the observer is taken out again.
    center->unregisterScriptObserver(node, "LEVEL_UP");
    EXPECT_EQ(takeCalls(), (Calls{"ev(hello,node)", "ev(bye)", "tick(0.5)", "obs(LEVEL_UP)"}));
    // Nothing was recorded on the node for these kinds, and the seven results must add up to 0.
    EXPECT_EQ(engine->nodeEventDirect(node, 0) + engine->menuItemEventDirect(node) +
                  engine->callFuncEventDirect(node, node) + engine->layerTouchDirect(node, 0, nullptr) +
                  engine->layerTouchesDirect(node, 0, nullptr) + engine->layerKeypadDirect(node, 6) +
                  engine->accelerometerDirect(node, nullptr),
              0);
    EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(LuaEngineTest, ApplyConfigCallsOnParseConfigWhenPresent) {
    lua_pushinteger(L, 99); // a caller's value stays where it was
    // No __onParseConfig exists yet, so the answer is false and the 99 is still the only value on
    // the stack.
    EXPECT_FALSE(engine->applyConfig(1, "{}"));
    EXPECT_EQ(lua_gettop(L), 1);
    lua_settop(L, 0);
    // Keeps its arguments in the global seen and accepts only kind 2, so the two calls below
    // differ in their answer.
    ASSERT_EQ(run("function __onParseConfig(kind, text) seen = kind .. ':' .. text return kind == 2 end"), "");
    EXPECT_FALSE(engine->applyConfig(1, "a"));
    EXPECT_TRUE(engine->applyConfig(2, "b"));
    ASSERT_EQ(luaL_dostring(L, "return seen"), 0);
    // The text of the last call proves that both the kind and the configuration text reached the
    // function.
    EXPECT_STREQ(lua_tostring(L, -1), "2:b");
    lua_settop(L, 0);
}

TEST_F(LuaEngineTest, ScriptsRunThroughTheEngineAndTheStackIsReset) {
    EXPECT_EQ(engine->scriptKind(), cc::kScriptTypeLua);
    EXPECT_EQ(engine->runString("ran = (ran or 0) + 1"), 0);
    // The syntax error also answers 0 and leaves ran at 1, so the next chunk returns 1 + 1 = 2.
    EXPECT_EQ(engine->runString("ran = ran +"), 0);
    EXPECT_EQ(engine->runString("return ran + 1"), 2);
    EXPECT_EQ(lua_gettop(L), 0);
    ASSERT_EQ(run("function answer() return 42 end"), "");
    EXPECT_EQ(engine->callGlobalFunction("answer"), 42);
    EXPECT_EQ(engine->callGlobalFunction("missing"), 0);
    EXPECT_FALSE(engine->raiseAssert("outside a call"));
    EXPECT_EQ(lua_gettop(L), 0);
    const int id = handler("orig");
    // A clone has an id and a lifetime of its own: releasing the original leaves the copy alive.
    // Cloning the released id gives -1.
    const int copy = engine->cloneHandler(id);
    EXPECT_NE(copy, id);
    engine->releaseHandler(id);
    EXPECT_FALSE(functionAlive(id));
    EXPECT_TRUE(functionAlive(copy));
    EXPECT_EQ(engine->cloneHandler(id), -1);
    EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(LuaEngineTest, ModuleInstallersNeedAGlobalTableAndLeaveTheStack) {
    EXPECT_EQ(register_all_module_bindings(L), 1);
    EXPECT_EQ(lua_gettop(L), 0);
    // Replaces the global named _G by a number, so a lookup of the global table by that name finds
    // no table. The installers must still return 1 and push nothing.
    ASSERT_EQ(run("_G._G = 5"), "");
    EXPECT_EQ(install_network_module(L), 1);
    EXPECT_EQ(register_all_module_bindings(L), 1);
    EXPECT_EQ(lua_gettop(L), 0);
}

// Events arrive while a binding's C function runs (a child added to the running
// scene enters at once); the values below the event belong to that function.
TEST_F(LuaEngineTest, EventsDuringANativeCallLeaveTheCallersValues) {
    auto* layer = cc::Layer::create();
    auto* node = cc::Node::create();
    name(node, "node");
    record(layer, ScriptHandlerKind::LayerKeypadHandler, "key");
    record(node, ScriptHandlerKind::NodeLifecycleHandler, "life");
    auto* action = LuaCallFunc::createWithLuaCallback(nullptr);
    record(action, ScriptHandlerKind::CallFuncHandler, "func");
    const int tick = handler("tick");
    // Entering a scene runs a frame, which drains the autorelease pool.
    for (cc::Ref* kept : {static_cast<cc::Ref*>(layer), static_cast<cc::Ref*>(node), static_cast<cc::Ref*>(action)})
        kept->retain();
    // Each entry enters the bridge by another route. They run in order and share one list of
    // calls, which is compared only after the loop.
    const std::vector<std::pair<const char*, std::function<void()>>> rows = {
        {"script event", [&] {
             engine->dispatchScriptEvent(cc::LayerKeypadEvent{6, static_cast<cc::Ref*>(layer)});
         }},
        {"node entering a running tree", [&] {
             auto* scene = cc::Scene::create();
             scene->addChild(node);
             LuaEngineTest::enter(scene);
             // Takes the node out of the scene again, which yields the exit and cleanup calls in
             // the expected list.
             node->removeFromParent();
         }},
        {"script text", [&] { engine->runString("return 1, 2, 3"); }},
        {"global function", [&] { engine->callGlobalFunction("recorder"); }},
        {"cloned call-func action", [&] { action->clone(); }},
        {"scheduler tick", [&] { engine->schedulerTick(tick, 0.5f, nullptr); }},
    };
    for (const auto& [label, act] : rows) {
        // These two values play the arguments of a C function that is still running. An engine
        // that reset the stack to 0 instead of to its former height would wipe them out.
        lua_pushstring(L, "self");
        lua_pushinteger(L, 42);
        act();
        ASSERT_EQ(lua_gettop(L), 2) << label;
        EXPECT_STREQ(lua_tostring(L, 1), "self") << label;
        EXPECT_EQ(lua_tointeger(L, 2), 42) << label;
        lua_settop(L, 0);
    }
    // There is no func entry, as cloning the action must not run it. The recorder call adds
    // nothing either, since recorder only returns a recording function.
    EXPECT_EQ(takeCalls(), (Calls{"key(backClicked)", "life(enter)", "life(enterTransitionFinish)",
                                  "life(exitTransitionStart)", "life(exit)", "life(cleanup)", "tick(0.5)"}));
    for (cc::Ref* kept : {static_cast<cc::Ref*>(layer), static_cast<cc::Ref*>(node), static_cast<cc::Ref*>(action)})
        kept->release();
}

} // namespace
} // namespace bridge_test
