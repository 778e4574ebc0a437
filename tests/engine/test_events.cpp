// The event dispatcher with the engine's own listeners: view input in injection order, the
// event kinds scripts cannot make, listeners of destroyed nodes, and components driven by their node.
#include "engine/scene/Director.h"
#include "engine/scene/Events.h"
#include "engine/scene/EventDispatcher.h"
#include "engine/ui/UIWidget.h"
#include "engine/scene/GLView.h"
#include "engine/scene/Node.h"
#include "engine/scene/Component.h"
#include "engine/scene/Scene.h"
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Puts a fresh running scene on the shared director for one test and clears it away afterwards.
// Each test declares its Stage first, so it is destroyed last, after the strings, vectors and
// counters that the listener lambdas capture by reference. The destructor therefore drops the
// listeners before it runs another frame, since a callback fired at that point would write to dead
// locals.
struct Stage {
    cc::Director* director = cc::Director::getInstance();
    // Initialised from director, so it has to stay declared after it.
    cc::EventDispatcher* dispatcher = director->getEventDispatcher();
    cc::Scene* scene = cc::Scene::create();
    Stage() {
        // The director is a singleton that outlives the test, so a view is created only when none
        // is set yet and later stages reuse it.
        if (!director->getOpenGLView()) director->setOpenGLView(cc::GLViewImpl::create("events"));
        director->runWithScene(scene);
        director->mainLoop(0);
    }
    ~Stage() {
        dispatcher->removeAllEventListeners();
        scene->removeAllChildren();
        director->mainLoop(0);
    }
};

// Listeners of three kinds, two with fixed priority and one bound to the scene, write to one log.
// The log's order then shows that input is replayed as injected, not grouped by kind or by
// priority.
TEST(Events, ViewInputIsDispatchedInInjectionOrder) {
    Stage stage;
    std::vector<std::string> heard;
    auto* keys = cc::EventListenerKeyboard::create();
    keys->onKeyPressed = [&](cc::EventKeyboard::KeyCode code, cc::Event*) {
        heard.push_back("key " + std::to_string(static_cast<int>(code)));
    };
    auto* mouse = cc::EventListenerMouse::create();
    mouse->onMouseDown = [&](cc::EventMouse* e) {
        heard.push_back("down " + std::to_string(e->getMouseButton()) + " at " + std::to_string(int(e->getCursorX())) +
                        "," + std::to_string(int(e->getCursorY())));
    };
    mouse->onMouseScroll = [&](cc::EventMouse* e) { heard.push_back("scroll " + std::to_string(int(e->getScrollY()))); };
    auto* touches = cc::EventListenerTouchAllAtOnce::create();
    touches->onTouchesBegan = [&](const std::vector<cc::Touch*>& t, cc::Event*) {
        heard.push_back("touches " + std::to_string(t.size()));
    };
    stage.dispatcher->addEventListenerWithFixedPriority(keys, 1);
    stage.dispatcher->addEventListenerWithFixedPriority(mouse, 1);
    stage.dispatcher->addEventListenerWithSceneGraphPriority(touches, stage.scene);

    cc::GLView* view = stage.director->getOpenGLView();
    cc::MouseInput down;
    down.kind = cc::MouseInput::Kind::Down;
    down.button = 1;
    down.x = 30;
    down.y = 40;
    cc::MouseInput wheel;
    wheel.kind = cc::MouseInput::Kind::Scroll;
    wheel.scrollY = -3;
    view->injectKeyEvent(static_cast<int>(cc::EventKeyboard::KeyCode::KEY_A), true);
    view->injectMouseEvent(down);
    // Both points go in with one call, so the all-at-once listener hears a single callback with a
    // vector of two, logged as "touches 2".
    view->injectTouchEvent(cc::GLView::TouchPhase::Began, {{1, 5, 5}, {2, 6, 6}});
    view->injectMouseEvent(wheel);
    // Injecting only queues the input; callbacks run inside mainLoop.
    EXPECT_TRUE(heard.empty()) << "delivered at the next frame";
    stage.director->mainLoop(0);
    const std::vector<std::string> expected{"key " + std::to_string(static_cast<int>(cc::EventKeyboard::KeyCode::KEY_A)),
                                            "down 1 at 30,40", "touches 2", "scroll -3"};
    EXPECT_EQ(heard, expected);
    // Ends the two touches begun above, because the view is shared and would otherwise carry them
    // into the next test.
    view->injectTouchEvent(cc::GLView::TouchPhase::Ended, {{1, 5, 5}, {2, 6, 6}});
    stage.director->mainLoop(0);
}

// Events are built on the stack and passed straight to dispatchEvent, which calls the listeners
// before it returns, so no frame is needed between the steps.
TEST(Events, KindsWithoutScriptConstructorsReachTheirListeners) {
    Stage stage;
    std::vector<std::string> heard;
    auto* acc = cc::EventListenerAcceleration::create([&](cc::Acceleration* a, cc::Event*) {
        heard.push_back("acc " + std::to_string(int(a->x)) + "," + std::to_string(int(a->z)));
    });
    auto* focus = cc::EventListenerFocus::create();
    cc::ui::Widget before, after;
    focus->onFocusChanged = [&](cc::ui::Widget* lost, cc::ui::Widget* got) {
        // Compares addresses, so swapped or wrong widgets would show up in the log as "?".
        heard.push_back(std::string("focus ") + (lost == &before ? "before" : "?") + ">" + (got == &after ? "after" : "?"));
    };
    auto* pad = cc::EventListenerController::create();
    pad->onConnected = [&](cc::Controller*, cc::Event*) { heard.push_back("connected"); };
    pad->onKeyDown = [&](cc::Controller*, int key, cc::Event*) { heard.push_back("pad key " + std::to_string(key)); };
    // The element type is spelled out because the three pointers have different types and a bare
    // braced list would not deduce a common one.
    for (cc::EventListener* l : std::vector<cc::EventListener*>{acc, focus, pad})
        stage.dispatcher->addEventListenerWithFixedPriority(l, 1);

    cc::Acceleration reading;
    reading.x = 2;
    reading.z = -1;
    cc::EventAcceleration accEvent(reading);
    stage.dispatcher->dispatchEvent(&accEvent);
    cc::EventFocus focusEvent(&before, &after);
    stage.dispatcher->dispatchEvent(&focusEvent);
    cc::Controller controller;
    cc::EventController connected(cc::EventController::ControllerEventType::CONNECTION, &controller, true);
    stage.dispatcher->dispatchEvent(&connected);
    // The same event class carries a bool for a connection and a key code here; the 9 must come
    // back through onKeyDown as "pad key 9".
    cc::EventController key(cc::EventController::ControllerEventType::BUTTON_STATUS_CHANGED, &controller, 9);
    stage.dispatcher->dispatchEvent(&key);
    EXPECT_EQ(heard, (std::vector<std::string>{"acc 2,-1", "focus before>after", "connected", "pad key 9"}));
}

TEST(Events, AListenerGoesWithItsDestroyedNode) {
    Stage stage;
    int calls = 0;
    auto* node = new cc::Node();
    stage.scene->addChild(node);
    auto* listener = cc::EventListenerKeyboard::create();
    listener->onKeyPressed = [&](cc::EventKeyboard::KeyCode, cc::Event*) { ++calls; };
    // The test's own reference keeps the listener readable after the node and the dispatcher have
    // let go of it.
    listener->retain();
    stage.dispatcher->addEventListenerWithSceneGraphPriority(listener, node);
    stage.director->mainLoop(0); // the pool lets go of the listener
    cc::EventKeyboard press(cc::EventKeyboard::KeyCode::KEY_A, true);
    stage.dispatcher->dispatchEvent(&press);
    // Shows that the listener really was live, so an unchanged count after the node's death means
    // something.
    EXPECT_EQ(calls, 1);
    node->removeFromParent();
    // Drops the reference from new; removeFromParent has already given up the scene's, so the
    // destructor runs here.
    node->release(); // destroyed
    EXPECT_FALSE(listener->isRegistered());
    EXPECT_EQ(listener->getAssociatedNode(), nullptr);
    EXPECT_EQ(listener->getReferenceCount(), 1u) << "the dispatcher let go of it";
    stage.dispatcher->dispatchEvent(&press);
    EXPECT_EQ(calls, 1);
    listener->release();
}

// Both listeners are registered when the dispatch starts, and the first one destroys the second
// one's node midway. The dispatcher must notice this during the same pass, not just at the next
// event.
TEST(Events, ANodeDestroyedInsideADispatchSilencesItsListener) {
    Stage stage;
    std::vector<std::string> heard;
    auto* victim = new cc::Node();
    stage.scene->addChild(victim, 0);
    auto* killer = cc::Node::create();
    stage.scene->addChild(killer, 1); // drawn later: hears first
    auto* first = cc::EventListenerKeyboard::create();
    first->onKeyPressed = [&](cc::EventKeyboard::KeyCode, cc::Event*) {
        heard.push_back("killer");
        // The scene's reference goes first, then the test's own from new, so victim is destroyed
        // while dispatchEvent is still running.
        victim->removeFromParent();
        victim->release();
    };
    auto* second = cc::EventListenerKeyboard::create();
    second->onKeyPressed = [&](cc::EventKeyboard::KeyCode, cc::Event*) { heard.push_back("victim"); };
    stage.dispatcher->addEventListenerWithSceneGraphPriority(first, killer);
    stage.dispatcher->addEventListenerWithSceneGraphPriority(second, victim);
    cc::EventKeyboard press(cc::EventKeyboard::KeyCode::KEY_A, true);
    stage.dispatcher->dispatchEvent(&press);
    EXPECT_EQ(heard, std::vector<std::string>{"killer"});
}

// A touch that ends while its claimer cannot hear it is no longer claimed: a later touch at the
// same address (the engine reuses touch objects' memory) does not reach that listener as moved.
TEST(Events, AClaimEndsWithItsTouchEvenWhenTheClaimerIsDisabled) {
    Stage stage;
    std::vector<std::string> heard;
    auto* listener = cc::EventListenerTouchOneByOne::create();
    // Returning true claims the touch, which is what entitles the listener to its later moves.
    listener->onTouchBegan = [&](cc::Touch*, cc::Event*) { heard.push_back("began"); return true; };
    listener->onTouchMoved = [&](cc::Touch*, cc::Event*) { heard.push_back("moved"); };
    stage.dispatcher->addEventListenerWithFixedPriority(listener, 1);
    cc::Touch touch;
    // Every event points at the same Touch object, which stands in for a new touch at a reused
    // address.
    auto send = [&](cc::EventTouch::EventCode code) {
        cc::EventTouch event;
        event.setEventCode(code);
        event.setTouches({&touch});
        stage.dispatcher->dispatchEvent(&event);
    };
    send(cc::EventTouch::EventCode::BEGAN);
    listener->setEnabled(false);
    send(cc::EventTouch::EventCode::ENDED);
    listener->setEnabled(true);
    // The listener is enabled again, so only a claim left over from BEGAN could log "moved" here.
    send(cc::EventTouch::EventCode::MOVED);
    EXPECT_EQ(heard, std::vector<std::string>{"began"});
}

// Writes each lifecycle call to a log owned by the test. The log pointer must be set before the
// component is added to a node, as onAdd already dereferences it.
class CountingComponent : public cc::Component {
public:
    std::vector<std::string>* log = nullptr;
    void onEnter() override { log->push_back("enter"); }
    void onExit() override { log->push_back("exit"); }
    // Logs the step in tenths, so a frame of 0.1 becomes "update 1".
    void update(float dt) override { log->push_back("update " + std::to_string(int(dt * 10))); }
    void onAdd() override { log->push_back("add"); }
    void onRemove() override { log->push_back("remove"); }
};

TEST(Events, ComponentsFollowTheirNodesLifecycle) {
    Stage stage;
    std::vector<std::string> log;
    auto* node = new cc::Node();
    auto* component = new CountingComponent();
    component->log = &log;
    component->setName("counter");
    EXPECT_TRUE(node->addComponent(component));
    // The node holds its own reference from addComponent, so the raw pointer stays usable until
    // removeComponent.
    component->release();
    auto* twin = cc::Component::create();
    twin->setName("counter");
    EXPECT_FALSE(node->addComponent(twin)) << "names are unique per node";
    stage.director->mainLoop(0.1f);
    EXPECT_EQ(log, std::vector<std::string>{"add"}) << "no update while the node is off stage";
    stage.scene->addChild(node);
    stage.director->mainLoop(0.1f);
    // Of the three frames run on stage only the first may update: the second finds the component
    // disabled, the third finds it enabled but its node paused.
    component->setEnabled(false);
    stage.director->mainLoop(0.1f);
    component->setEnabled(true);
    node->pause();
    stage.director->mainLoop(0.1f);
    node->resume();
    // Removal on stage gives "exit" and then "remove". It has to happen before the test ends,
    // because log is destroyed before Stage clears the scene and a component still attached would
    // write to it.
    EXPECT_TRUE(node->removeComponent("counter"));
    EXPECT_EQ(log, (std::vector<std::string>{"add", "enter", "update 1", "exit", "remove"}));
    node->release();
}

} // namespace
