// CCBProxy through the real script engine: node type names, Lua callbacks on menu
// items and controls (kinds, replacement, release with their node), and the
// manager's call-func row.
#include "ScriptEngineHarness.h"
#include "bindings/manual/builder/CCBProxy.h"
#include "bridge/LuaEngine.h"
#include "bindings/ModuleInstallers.h"
#include "bridge/LuaRefMaps.h"
#include "bridge/ScriptHandlerMgr.h"
#include "engine/base/AutoreleasePool.h"
#include "engine/extension/Control.h"
#include "engine/nodes/DrawNode.h"
#include "engine/nodes/ParallaxNode.h"
#include "engine/scene/ProtectedNode.h"
#include "engine/text/Label.h"
#include "engine/menus/Menus.h"
#include "engine/particles/Particles.h"
#include "engine/ui/UIScale9Sprite.h"
#include "engine/scene/Node.h"
#include "engine/nodes/Sprite.h"
#include "engine/scene/Scene.h"
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Engine classes without a create of their own.
template <class T>
T* make() {
    // The new object starts with one reference, which autorelease hands to the pool; it lives
    // until the pool is cleared unless something else retains it.
    auto* object = new T();
    object->autorelease();
    return object;
}

// Module "cc" has no control classes; a control reaches Lua as its registered base, "cc.Layer".
class BuilderProxyTest : public ScriptEngineHarness {
protected:
    // startEngine has to run first because it sets `L`, which run() uses. The retain keeps the
    // global `proxy` alive when a test clears the autorelease pool halfway.
    void SetUp() override {
        startEngine(install_builder_module);
        ASSERT_EQ(run("calls = {} proxy = cc.CCBProxy:create() proxy:retain()"), "");
    }
    // Balances the retain of SetUp, while the engine that runs the chunk is still installed.
    void TearDown() override {
        run("proxy:release()");
        stopEngine();
    }

    // The handler kinds recorded for the object, as plain numbers in the manager's order. The
    // pointer only serves as a lookup key here, so a test can also ask about an object that has
    // already gone.
    std::vector<int> kinds(void* object) {
        std::vector<int> out;
        for (auto& pair : ScriptHandlerMgr::getInstance()->handlersOf(object)) out.push_back(static_cast<int>(pair.first));
        return out;
    }
    // Tells whether a reference id still leads to a function. It looks at the reference, not at
    // the function: an id can be dead while a Lua global still holds the same function.
    bool alive(int id) {
        lua_push_function_by_ref(L, id);
        const bool isFunction = lua_isfunction(L, -1);
        lua_pop(L, 1);
        return isFunction;
    }
    // Gives the reference id recorded for one kind, the value that alive() takes. Fetch it before
    // replacing a handler, since afterwards the lookup finds the new one.
    int handler(void* object, int kind) {
        return ScriptHandlerMgr::getInstance()->findScriptHandler(object, static_cast<ScriptHandlerKind>(kind));
    }
};

// A class without an entry gets the name of a listed base, as Scale9Sprite gives "cc.Sprite" and
// Control gives "cc.Layer". Derived classes therefore have to be tested before their bases: a
// MenuItemImage is also a MenuItemSprite and a MenuItem, and would otherwise take one of their
// names.
TEST_F(BuilderProxyTest, NodeTypeNamesFollowTheTableOrder) {
    struct Case {
        cc::Node* node;
        const char* name;
    };
    // The objects are autoreleased and the pool is not cleared inside the loop, so the pointers
    // stay valid for all the cases.
    const Case cases[] = {
        {make<cc::MenuItemImage>(), "cc.MenuItemImage"},   {make<cc::LayerGradient>(), "cc.LayerGradient"},
        {cc::ControlButton::create(), "cc.ControlButton"},   {CCBProxy::create(), "cc.Layer"},
        {cc::Node::create(), "No Support"},                  {cc::Scene::create(), "No Support"},
        {cc::ui::Scale9Sprite::create(), "cc.Sprite"},      {make<cc::MenuItemFont>(), "cc.MenuItemFont"},
        {make<cc::MenuItemToggle>(), "cc.MenuItemToggle"}, {make<cc::LayerColor>(), "cc.LayerColor"},
        {make<cc::Menu>(), "cc.Menu"},                     {cc::MenuItem::create(), "cc.MenuItem"},
        {cc::Control::create(), "cc.Layer"},               {make<cc::Label>(), "cc.Label"},
        {make<cc::ParticleSystemQuad>(), "cc.ParticleSystemQuad"}, {make<cc::MenuItemAtlasFont>(), "cc.MenuItemAtlasFont"},
        {make<cc::MenuItemLabel>(), "cc.MenuItemLabel"},   {make<cc::MenuItemSprite>(), "cc.MenuItemSprite"},
    };
    for (const Case& c : cases) {
        // Each object is pushed under the type "cc.Node", so the expected name has to come from
        // the object's real class and not from its Lua type.
        global(c.node, "node", "cc.Node");
        ASSERT_EQ(run("name = proxy:getNodeTypeName(node)"), "");
        lua_getglobal(L, "name");
        EXPECT_STREQ(lua_tostring(L, -1), c.name);
        lua_settop(L, 0);
        EXPECT_STREQ(CCBProxy::getNodeTypeName(c.node), c.name);
    }
    // Null gives a null name, not the "No Support" of an unlisted class.
    EXPECT_EQ(CCBProxy::getNodeTypeName(nullptr), nullptr);
}

TEST_F(BuilderProxyTest, MenuItemTapsReachTheLuaFunction) {
    auto* item = cc::MenuItem::create();
    // The test's own reference, given back near the end, so that the moment the item is destroyed
    // is under its control.
    item->retain();
    global(item, "item", "cc.MenuItem");
    ASSERT_EQ(run("proxy:setCallback(item, function(tag, sender) calls[#calls + 1] = 'first' end, 0)"), "");
    // A menu item's function is recorded under kind 1, whether the third argument is 0, as here,
    // or left out, as in the later calls.
    EXPECT_EQ(kinds(item), std::vector<int>{1});
    item->activate();
    EXPECT_EQ(calls(), "first");
    // Read before the next setCallback, which records another id under the same kind.
    const int first = handler(item, 1);
    ASSERT_EQ(run("proxy:setCallback(item, function() calls[#calls + 1] = 'second' end)"), "");
    EXPECT_FALSE(alive(first));  // replaced and released
    item->activate();
    EXPECT_EQ(calls(), "second");
    // A value that is no function replaces the handler with one that calls nothing.
    ASSERT_EQ(run("proxy:setCallback(item, 5)"), "");
    item->activate();
    EXPECT_EQ(calls(), "");
    ASSERT_EQ(run("proxy:setCallback(item, function() end)"), "");
    const int last = handler(item, 1);
    EXPECT_TRUE(alive(last));
    // The handler goes with its item.
    run("item = nil collectgarbage()");
    // The item had three holders: the Lua global, the test's retain and the autorelease pool. All
    // three must let go before it is destroyed and its handler's reference is released.
    item->release();
    cc::AutoreleasePool::getInstance()->clear();
    EXPECT_FALSE(alive(last));
}

// The third argument is a mask whose bits 0 to 8 stand for kinds 7 to 15, and one function is
// recorded for each bit set.
TEST_F(BuilderProxyTest, ControlEventsSelectKindsSevenToFifteen) {
    struct Case {
        const char* events;
        std::vector<int> kinds;
    };
    // 0x101 has bits 0 and 8 set, giving kinds 7 and 15; 2.9 is cut to 2, bit 1, giving kind 8;
    // 512 is bit 9, past the last kind, and gives none; -1 sets all nine. The numbers 1e300 and
    // NaN select no kind.
    const Case cases[] = {
        {"", {7}}, {", 0", {}}, {", 2.9", {8}}, {", 512", {}}, {", 0x101", {7, 15}}, {", -1", {7, 8, 9, 10, 11, 12, 13, 14, 15}},
        {", 1e300", {}}, {", 0/0", {}},
    };
    for (const Case& c : cases) {
        // A fresh control for each case, so that kinds recorded by an earlier mask cannot show up
        // in the comparison.
        auto* control = cc::ControlButton::create();
        global(control, "control", "cc.Layer");
        ASSERT_EQ(run(std::string("proxy:setCallback(control, function() end") + c.events + ")"), "");
        EXPECT_EQ(kinds(control), c.kinds) << c.events;
    }
}

// Mask 3 records one function under kinds 7 and 8 with a separate reference for each. With a
// shared one, replacing kind 7 would release the function that kind 8 still calls.
TEST_F(BuilderProxyTest, EachControlKindHoldsItsOwnReference) {
    auto* control = cc::Control::create();
    control->retain();
    global(control, "control", "cc.Layer");
    ASSERT_EQ(run("proxy:setCallback(control, function() calls[#calls + 1] = 'shared' end, 3)"), "");
    ASSERT_EQ(kinds(control), (std::vector<int>{7, 8}));
    EXPECT_NE(handler(control, 7), handler(control, 8));
    // Two kinds hold the function, but only the one for this event is called, so "shared" appears
    // once.
    control->sendActionsForControlEvents(cc::Control::DRAG_INSIDE);
    EXPECT_EQ(calls(), "shared");
    // Replacing kind 7 leaves kind 8's function in place.
    const int old7 = handler(control, 7), kept8 = handler(control, 8);
    ASSERT_EQ(run("proxy:setCallback(control, function() calls[#calls + 1] = 'down' end, 1)"), "");
    EXPECT_FALSE(alive(old7));
    EXPECT_TRUE(alive(kept8));
    // Both events are sent in one call, and the lower bit is served first: the new kind 7
    // function, then the kept one of kind 8.
    control->sendActionsForControlEvents(cc::Control::TOUCH_DOWN | cc::Control::DRAG_INSIDE);
    EXPECT_EQ(calls(), "down shared");
    const int now7 = handler(control, 7);
    run("control = nil collectgarbage()");
    control->release();
    cc::AutoreleasePool::getInstance()->clear();
    EXPECT_FALSE(alive(now7));
    EXPECT_FALSE(alive(kept8));
    // The control has been destroyed by now; its address is used only to check that no records are
    // left under it.
    EXPECT_TRUE(kinds(control).empty());
}

// Three calls that record nothing: a control with an empty mask, a plain node, and the proxy
// itself, which is a layer and neither a menu item nor a control. In each the reference made for
// the function must be given back.
TEST_F(BuilderProxyTest, AFunctionNothingRecordsIsNotKept) {
    auto* control = cc::Control::create();
    global(control, "control", "cc.Layer");
    // `probe` has weak keys, so it does not keep `f` alive. Once the local is cleared and the
    // garbage collected, an entry can remain only if a reference to the function was left behind.
    ASSERT_EQ(run("probe = setmetatable({}, {__mode = 'k'})\n"
                  "local f = function() end\n"
                  "probe[f] = true\n"
                  "proxy:setCallback(control, f, 0)\n"
                  "proxy:setCallback(cc.Node:create(), f)\n"
                  "proxy:setCallback(proxy, f, 1)\n"
                  "f = nil collectgarbage() collectgarbage()\n"
                  "assert(next(probe) == nil, 'the function is still referenced')"),
              "");
    // Native callers hand over an id; one that nothing records is released too.
    ASSERT_EQ(run("f2 = function() end"), "");
    lua_getglobal(L, "f2");
    // The global `f2` goes on holding the function, so a dead id below means the reference was
    // released, not that the function was collected.
    const int id = lua_ref_function(L, -1);
    lua_settop(L, 0);
    CCBProxy::setCallback(cc::Sprite::create(), id, 1);
    EXPECT_FALSE(alive(id));
}

TEST_F(BuilderProxyTest, HandlersOfTheProxyGoWithIt) {
    // This local proxy is never pushed to Lua and is not the global made in SetUp. The pool holds
    // its only reference, so clearing the pool destroys it.
    auto* proxy = CCBProxy::create();
    ASSERT_EQ(run("f3 = function() end"), "");
    lua_getglobal(L, "f3");
    const int id = lua_ref_function(L, -1);
    lua_settop(L, 0);
    // A proxy Lua never saw still gives its handlers back when it goes.
    ScriptHandlerMgr::getInstance()->registerScriptHandler(proxy, id, ScriptHandlerKind::LayerTouchHandler);
    cc::AutoreleasePool::getInstance()->clear();
    EXPECT_FALSE(alive(id));
}

TEST_F(BuilderProxyTest, CallFuncRowKeepsTheActionForItsCallbackName) {
    auto* manager = new cc::ccb::CCBAnimationManager();
    manager->autorelease();
    // A null callback is enough, because the test checks only where the action is stored and never
    // runs it.
    auto* action = LuaCallFunc::createWithLuaCallback(nullptr);
    global(manager, "manager", "cc.CCBAnimationManager");
    global(action, "action", "cc.CallFunc");
    // The first call stores the action and returns no values. The second passes a manager where an
    // action is expected, so nothing is stored under "onMiss". The third has a table for a name
    // and still stores the action.
    ASSERT_EQ(run("assert(select('#', manager:setCallFuncForLuaCallbackNamed(action, 'onHit')) == 0)\n"
                  "manager:setCallFuncForLuaCallbackNamed(manager, 'onMiss')\n"
                  "manager:setCallFuncForLuaCallbackNamed(action, {})"),
              "");
    EXPECT_EQ(manager->getCallFunc("onHit"), action);
    EXPECT_EQ(manager->getCallFunc("onMiss"), nullptr);
    EXPECT_EQ(manager->getCallFunc(""), action);
}

} // namespace
