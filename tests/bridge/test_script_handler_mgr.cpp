// ScriptHandlerMgr: handler records by object and kind, their release with the
// objects the engine destroys, custom kinds, the Lua class and LuaCallFunc.
#include "LuaEngineFixture.h"
#include "bridge/ScriptHandlerMgr.h"
#include "engine/base/AutoreleasePool.h"

namespace bridge_test {
namespace {

using Kind = ScriptHandlerKind;
using Pairs = ScriptHandlerMgr::VecHandlerPairs;

// Checks how the manager ties Lua functions to engine objects, keyed by object address and handler
// kind, from C++ and through its Lua class. Tests register functions that note their calls, let
// the engine fire events or destroy objects, then compare the noted calls, the remaining pairs and
// whether each function reference is still alive. The manager is one shared instance, and its
// pairs and the function references have to go together: removing, replacing or destroying
// releases the function, while reset does not.
ScriptHandlerMgr* mgr() { return ScriptHandlerMgr::getInstance(); }

TEST_F(LuaEngineTest, ReRegisteringAKindReleasesTheOldFunction) {
    auto* node = cc::Node::create();
    const int first = record(node, Kind::NodeLifecycleHandler, "first");
    const int second = record(node, Kind::NodeLifecycleHandler, "second");
    // One pair is left, so the second registration replaced the first instead of adding to it. An
    // object holds at most one handler per kind.
    EXPECT_EQ(mgr()->handlersOf(node), (Pairs{{Kind::NodeLifecycleHandler, second}}));
    EXPECT_FALSE(functionAlive(first));
    EXPECT_TRUE(functionAlive(second));
}

TEST_F(LuaEngineTest, DestroyedNodesLoseTheirHandlers) {
    auto* scene = cc::Scene::create();
    auto* parent = cc::Node::create();
    auto* child = cc::Node::create();
    parent->addChild(child);
    scene->addChild(parent);
    enter(scene);
    name(child, "child");
    // Both handlers are recorded after the scene was entered, so the enter events are missing and
    // only the three leaving events show up. They still reach Lua because the handlers are dropped
    // when the node is destroyed, not when it is detached.
    const int life = record(child, Kind::NodeLifecycleHandler, "life");
    const int touch = record(child, Kind::LayerTouchHandler, "touch");
    // The address is kept because the node is about to be destroyed. From then on it serves only
    // as a lookup key and is never followed.
    void* address = child;
    parent->removeFromParent(); // parent and child die with the tree
    drainPool();
    EXPECT_EQ(takeCalls(), (Calls{"life(exitTransitionStart)", "life(exit)", "life(cleanup)"}));
    EXPECT_EQ(mgr()->findScriptHandler(address, Kind::NodeLifecycleHandler), 0);
    EXPECT_EQ(mgr()->findScriptHandler(address, Kind::LayerTouchHandler), 0);
    EXPECT_TRUE(mgr()->handlersOf(address).empty());
    EXPECT_FALSE(functionAlive(life));
    EXPECT_FALSE(functionAlive(touch));
    EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(LuaEngineTest, LookupsAndRemovalsKeepTheOrderOfTheRest) {
    auto* node = cc::Node::create();
    // 0 is the answer for no handler, both for an unknown object and for a null one.
    EXPECT_EQ(mgr()->findScriptHandler(node, Kind::NodeLifecycleHandler), 0);
    EXPECT_EQ(mgr()->findScriptHandler(nullptr, Kind::NodeLifecycleHandler), 0);
    const int a = record(node, Kind::KeyPressedHandler, "a");
    const int b = record(node, Kind::KeyReleasedHandler, "b");
    const int c = record(node, Kind::MouseDownHandler, "c");
    // The middle pair goes, and the other two must keep their order and their functions.
    mgr()->unregisterScriptHandler(node, Kind::KeyReleasedHandler);
    EXPECT_EQ(mgr()->handlersOf(node), (Pairs{{Kind::KeyPressedHandler, a}, {Kind::MouseDownHandler, c}}));
    EXPECT_FALSE(functionAlive(b));
    mgr()->unregisterScriptHandler(node, Kind::KeyReleasedHandler); // nothing left of that kind
    // A null object is accepted by registering, unregistering and removing alike, and must not
    // disturb the pairs of the real node.
    mgr()->unregisterScriptHandler(nullptr, Kind::KeyPressedHandler);
    mgr()->registerScriptHandler(nullptr, handler("x"), Kind::KeyPressedHandler);
    mgr()->removeObjectAllHandlers(nullptr);
    EXPECT_EQ(mgr()->findScriptHandler(node, Kind::MouseDownHandler), c);
    mgr()->removeObjectAllHandlers(node);
    EXPECT_FALSE(functionAlive(a));
    EXPECT_FALSE(functionAlive(c));
    EXPECT_EQ(mgr()->findScriptHandler(node, Kind::MouseDownHandler), 0);
}

// The rows fit one rule: the next custom kind is one above the largest kind the object holds, but
// at least 10000. It depends on the pairs held now and not on a running counter, so dropping 10001
// makes 10001 available again. Fixed kind 38 still leads to 10000, and a fixed 0 recorded after
// 10000 leads to 10001. With 2147483647 in use the sum would overflow, so -1 is returned.
TEST_F(LuaEngineTest, CustomKindsNeverLandOnFixedKinds) {
    struct Step {
        const char* op; // "custom" records a custom handler, "fixed:N" kind N, "drop:N" unregisters kind N
        int expectedKind;
    };
    const struct {
        const char* name;
        std::vector<Step> steps;
    } rows[] = {
        {"fresh object counts from 10000", {{"custom", 10000}, {"custom", 10001}}},
        {"after dropping the last, it is handed out again", {{"custom", 10000}, {"custom", 10001}, {"drop:10001", 0}, {"custom", 10001}}},
        {"a fixed last pair does not give a fixed kind", {{"fixed:38", 0}, {"custom", 10000}}},
        {"a fixed pair after custom ones", {{"custom", 10000}, {"fixed:0", 0}, {"custom", 10001}}},
        // A script can record the largest kind itself: there is no next one.
        {"after the largest kind, none is handed out", {{"fixed:2147483647", 0}, {"custom", -1}, {"custom", -1}}},
        {"below the largest kind, one more", {{"fixed:2147483646", 0}, {"custom", 2147483647}, {"custom", -1}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto* node = cc::Node::create();
        for (const Step& step : row.steps) {
            const std::string op = step.op;
            if (op == "custom") {
                const size_t before = mgr()->handlersOf(node).size();
                EXPECT_EQ(static_cast<int>(mgr()->registerCustomHandler(node, handler("c"))), step.expectedKind);
                // A result of -1 must leave the list as it was, and any other result adds one
                // pair.
                EXPECT_EQ(mgr()->handlersOf(node).size(), before + (step.expectedKind == -1 ? 0 : 1));
            } else if (op.rfind("fixed:", 0) == 0) {
                record(node, std::stoi(op.substr(6)), "f");
            } else {
                // The prefix "drop:" has five characters and "fixed:" has six, which is why the
                // two substr offsets differ. The expected kind in such steps is never looked at.
                mgr()->unregisterScriptHandler(node, static_cast<Kind>(std::stoi(op.substr(5))));
            }
        }
        for (const auto& pair : mgr()->handlersOf(node)) EXPECT_TRUE(functionAlive(pair.second));
        mgr()->removeObjectAllHandlers(node);
    }
    // For a null object the first custom kind is returned, yet nothing is recorded, so a result of
    // 10000 alone does not prove that a handler exists.
    EXPECT_EQ(static_cast<int>(mgr()->registerCustomHandler(nullptr, 1)), 10000);
    EXPECT_EQ(mgr()->findScriptHandler(nullptr, Kind::FirstCustomHandler), 0);
}

// After reset the manager no longer knows the node, but the Lua function stays referenced. Nothing
// can release it through the manager any more, so reset differs from removing the handlers of each
// object.
TEST_F(LuaEngineTest, ResetForgetsWithoutReleasing) {
    auto* node = cc::Node::create();
    const int id = record(node, Kind::NodeLifecycleHandler, "x");
    mgr()->reset();
    EXPECT_EQ(mgr()->findScriptHandler(node, Kind::NodeLifecycleHandler), 0);
    EXPECT_TRUE(functionAlive(id));
    ScriptHandlerMgr* before = mgr();
    // getInstance must build a new manager after disposal. The old pointer is invalid from here
    // on, and the new instance may land on the same address, so the check is just for non-null.
    ScriptHandlerMgr::disposeInstance();
    EXPECT_NE(mgr(), nullptr);
    (void)before;
}

TEST_F(LuaEngineTest, LuaClassRegistersHandlersThatTheEngineRuns) {
    auto* scene = cc::Scene::create();
    auto* node = cc::Node::create();
    scene->addChild(node);
    name(node, "node");
    lua_getglobal(L, "names");
    engine->stack()->pushRefObject(node, "cc.Node");
    lua_setglobal(L, "node");
    // Clears the value that lua_getglobal left on the stack; the node itself was already taken off
    // by lua_setglobal.
    lua_settop(L, 0);
    // The run result is the error text, so an empty string means that each assert in the script
    // held. The kind argument 5.9 is cut to 5, which is why unregistering kind 5 removes the 'key'
    // handler and leaves one pair. The calls return their kind or object argument.
    ASSERT_EQ(run(R"(
        local mgr = ScriptHandlerMgr:getInstance()
        assert(tolua.type(mgr) == 'ScriptHandlerMgr')
        assert(rawequal(mgr, ScriptHandlerMgr:getInstance()))
        local got = mgr:registerScriptHandler(node, recorder('life'), 0)
        assert(got == 0, 'returns the kind argument')
        mgr:registerScriptHandler(node, recorder('key'), 5.9)
        local back = mgr:removeObjectAllHandlers(node) == node
        mgr:registerScriptHandler(node, recorder('life'), 0)
        mgr:registerScriptHandler(node, recorder('key'), 5.9)
        assert(mgr:unregisterScriptHandler(node, 5) == 5)
        assert(back, 'returns the object argument')
    )"),
              "");
    EXPECT_EQ(mgr()->handlersOf(node).size(), 1u);
    enter(scene);
    EXPECT_EQ(takeCalls(), (Calls{"life(enter)", "life(enterTransitionFinish)"}));
}

TEST_F(LuaEngineTest, LuaClassRaisesItsErrorTexts) {
    auto* node = cc::Node::create();
    engine->stack()->pushRefObject(node, "cc.Node");
    lua_setglobal(L, "node");
    ASSERT_EQ(run("mgr = ScriptHandlerMgr:getInstance()"), "");
    // The rows cover a missing or wrong self, missing and surplus arguments, and wrong argument
    // types. The texts are compared letter for letter, spelling and closing newline included,
    // since scripts may see them.
    const struct {
        const char* code;
        const char* error; // after Lua's position prefix
    } rows[] = {
        {"ScriptHandlerMgr.getInstance()", "error in function 'getInstance'."},
        {"ScriptHandlerMgr:getInstance(1)", "error in function 'getInstance'."},
        {"mgr.getInstance(mgr)", "error in function 'getInstance'."},
        {"mgr:registerScriptHandler(node, 'notfn', 0)", "error in function 'registerScriptHandler'."},
        {"mgr:registerScriptHandler(node, print)", "error in function 'registerScriptHandler'."},
        {"mgr:registerScriptHandler(node, print, 0, 1)", "error in function 'registerScriptHandler'."},
        {"mgr:registerScriptHandler({}, print, 0)", "error in function 'registerScriptHandler'."},
        {"mgr:unregisterScriptHandler(node)", "error in function 'unregisterScriptHandler'."},
        {"mgr:unregisterScriptHandler(node, 'x')", "error in function 'unregisterScriptHandler'."},
        {"mgr:removeObjectAllHandlers(node, 1)", "error in function 'removeObjectAllHandlers'."},
        {"mgr:removeObjectAllHandlers(5)", "error in function 'removeObjectAllHandlers'."},
        // tolua++ lets nil through as a user type: a nil manager is the null manager.
        {"ScriptHandlerMgr.registerScriptHandler(nil, node, print, 0)",
         "invalid 'scriptHanlderMgr' in function 'tolua_cc_ScriptHandlerMgr_registerScriptHandler00'\n"},
        {"ScriptHandlerMgr.unregisterScriptHandler(nil, node, 0)",
         "invalid 'scriptHanlderMgr' in function 'tolua_cc_ScriptHandlerMgr_unregisterScriptHandler00'\n"},
        {"ScriptHandlerMgr.removeObjectAllHandlers(nil, node)",
         "invalid 'scriptHanlderMgr' in function 'tolua_cc_ScriptHandlerMgr_removeObjectAllHandlers00'\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.code);
        const std::string error = run(row.code);
        // The text is searched for inside the error because Lua puts the position in front of it.
        EXPECT_NE(error.find(row.error), std::string::npos) << error;
    }
    // None of the failing calls may leave a pair behind, even those with a valid node and
    // function.
    EXPECT_TRUE(mgr()->handlersOf(node).empty());

    // A nil object records nothing and keeps no reference to the function.
    const int before = lua_function_ref_counter;
    EXPECT_EQ(run("mgr:registerScriptHandler(nil, print, 0)"), "");
    EXPECT_EQ(lua_function_ref_counter, before);
}

// A clone gets a function reference of its own, so original and copy can be unregistered or
// destroyed in either order. If they shared one id, removing the original's handler would leave
// the copy with a released function.
TEST_F(LuaEngineTest, ClonedCallFuncCarriesItsOwnHandler) {
    auto* target = cc::Node::create();
    name(target, "target");
    LuaCallFunc* action = LuaCallFunc::createWithLuaCallback(nullptr);
    const int id = record(action, Kind::CallFuncHandler, "fired");
    LuaCallFunc* copy = action->clone();
    ASSERT_NE(copy, nullptr);
    const int copyId = mgr()->findScriptHandler(copy, Kind::CallFuncHandler);
    EXPECT_NE(copyId, 0);
    EXPECT_NE(copyId, id);
    mgr()->unregisterScriptHandler(action, Kind::CallFuncHandler);
    EXPECT_FALSE(functionAlive(id));
    // startWithTarget must come before step, because the target it sets is what the handler
    // receives.
    copy->startWithTarget(target);
    copy->step(0);
    EXPECT_EQ(takeCalls(), Calls{"fired(target)"});

    // Through the engine's Action interface, and without a Lua handler: still a usable copy.
    cc::Action* plain = LuaCallFunc::createWithLuaCallback(nullptr);
    // Cloning through the base pointer must also give a real copy. With no handler to carry over,
    // the copy gets none, and the lookup returns 0.
    cc::Action* plainCopy = plain->clone();
    ASSERT_NE(plainCopy, nullptr);
    EXPECT_EQ(mgr()->findScriptHandler(plainCopy, Kind::CallFuncHandler), 0);

    // A set callable runs instead of the script event, and is copied along.
    std::vector<void*> seen;
    LuaCallFunc* native = LuaCallFunc::createWithLuaCallback([&](void* a, cc::Node* n) { seen.push_back(a); });
    record(native, Kind::CallFuncHandler, "unused");
    LuaCallFunc* nativeCopy = native->clone();
    nativeCopy->startWithTarget(target);
    nativeCopy->step(0);
    // The callable is handed the action that runs it, so the address seen is the copy's and not
    // the original's. The recorded "unused" handler stays silent because the callable takes
    // precedence.
    EXPECT_EQ(seen, std::vector<void*>{nativeCopy});
    EXPECT_TRUE(takeCalls().empty());
    // The copy never had a Lua side; its handler still goes with it.
    void* copyAddress = copy;
    drainPool();
    EXPECT_EQ(mgr()->findScriptHandler(copyAddress, Kind::CallFuncHandler), 0);
    EXPECT_FALSE(functionAlive(copyId));
}

// Runs without the engine fixture, so it empties the autorelease pool itself. createDelegate hands
// back an object already in that pool: a caller that wants to keep it must retain it.
TEST(ScheduleHandlerDelegate, IsARefThatTicksToNothing) {
    ScheduleHandlerDelegate* d = ScheduleHandlerDelegate::createDelegate();
    d->tick(16);
    EXPECT_TRUE(cc::AutoreleasePool::getInstance()->contains(d));
    cc::AutoreleasePool::getInstance()->clear();
}

} // namespace
} // namespace bridge_test
