// The order listeners hear an event in, and what a dispatch does with listeners added,
// removed or paused meanwhile: negative fixed priorities, then the scene graph front first,
// then positive ones; equals by arrival; many removals and priority changes between dispatches.
#include "tests/engine/running_scene.h"
#include "engine/scene/Director.h"
#include "engine/scene/EventDispatcher.h"
#include "engine/scene/Events.h"
#include "engine/scene/ProtectedNode.h"
#include "engine/scene/Scene.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

class EventOrder : public RunningScene {
protected:
    void TearDown() override {
        dispatcher->removeAllEventListeners();
        RunningScene::TearDown();
    }
    // A listener of `event` that notes `name` and then does `then`.
    cc::EventListenerCustom* listener(const std::string& name, const std::string& event = "tap",
                                      std::function<void()> then = nullptr) {
        return cc::EventListenerCustom::create(event, [this, name, then](cc::EventCustom*) {
            heard.push_back(name);
            if (then) then();
        });
    }
    cc::EventListenerCustom* fixed(const std::string& name, int priority, const std::string& event = "tap",
                                   std::function<void()> then = nullptr) {
        auto* l = listener(name, event, then);
        dispatcher->addEventListenerWithFixedPriority(l, priority);
        return l;
    }
    cc::EventListenerCustom* onNode(const std::string& name, cc::Node* node, const std::string& event = "tap",
                                    std::function<void()> then = nullptr) {
        auto* l = listener(name, event, then);
        dispatcher->addEventListenerWithSceneGraphPriority(l, node);
        return l;
    }
    cc::Node* child(cc::Node* parent, int z) {
        cc::Node* node = cc::Node::create();
        parent->addChild(node, z);
        return node;
    }
    std::vector<std::string> dispatch(const std::string& event = "tap") {
        heard.clear();
        dispatcher->dispatchCustomEvent(event);
        return heard;
    }
    // The body of ListenersOfNodesComingAndGoingAgreeWithAPlainModel.
    void nodesComingAndGoing(size_t nodeCount, int steps, unsigned seed, int checkEvery);
    cc::EventDispatcher* dispatcher = cc::Director::getInstance()->getEventDispatcher();
    std::vector<std::string> heard;
};

using Names = std::vector<std::string>;

// The names of listeners in the order they hear an event: negative fixed priorities, the scene
// graph, positive ones (each list given in its own order; E has name and priority).
template <class E>
Names hearingOrder(const std::vector<const E*>& fixedOnes, const std::vector<const E*>& graphOnes) {
    Names names;
    for (const E* e : fixedOnes)
        if (e->priority < 0) names.push_back(e->name);
    for (const E* e : graphOnes) names.push_back(e->name);
    for (const E* e : fixedOnes)
        if (e->priority > 0) names.push_back(e->name);
    return names;
}

TEST_F(EventOrder, FixedPrioritiesAroundTheSceneGraphEqualsByArrival) {
    fixed("p5", 5);
    fixed("m1a", -1);
    onNode("graph", scene);
    fixed("p1a", 1);
    fixed("m7", -7);
    fixed("p1b", 1);
    fixed("m1b", -1);
    EXPECT_EQ(dispatch(), (Names{"m7", "m1a", "m1b", "graph", "p1a", "p1b", "p5"}));
}

TEST_F(EventOrder, APriorityChangedOrAListenerRemovedReordersTheNextDispatch) {
    auto* a = fixed("a", 1);
    fixed("b", 2);
    auto* c = fixed("c", 3);
    EXPECT_EQ(dispatch(), (Names{"a", "b", "c"}));
    dispatcher->setPriority(c, -1);
    dispatcher->setPriority(a, 9);
    EXPECT_EQ(dispatch(), (Names{"c", "b", "a"}));
    dispatcher->removeEventListener(c);
    fixed("d", 2); // after b, its equal that came first
    EXPECT_EQ(dispatch(), (Names{"b", "d", "a"}));
}

// Most of a long list removed in a shuffled order, in several rounds with dispatches between:
// the rest still hear in priority order and arrival order.
TEST_F(EventOrder, ManyRemovalsKeepTheOrderOfTheRest) {
    std::vector<cc::EventListener*> all;
    for (int i = 0; i < 120; ++i) all.push_back(fixed(std::to_string(i), i % 3 == 0 ? -1 - i % 4 : 1 + i % 5));
    for (int i = 0; i < 40; ++i) {
        auto* node = child(scene, i);
        all.push_back(onNode("n" + std::to_string(i), node));
    }
    std::vector<bool> gone(all.size(), false);
    for (int round = 0; round < 3; ++round) {
        for (size_t k = 0; k < all.size(); ++k) {
            const size_t i = (k * 37 + static_cast<size_t>(round) * 11) % all.size();
            if (!gone[i] && (i + static_cast<size_t>(round)) % 3 != 0) {
                dispatcher->removeEventListener(all[i]);
                gone[i] = true;
            }
        }
        Names expected;
        auto keptFixed = [&](int priorityFrom, int priorityTo) {
            for (int p = priorityFrom; p <= priorityTo; ++p)
                for (int i = 0; i < 120; ++i) {
                    const int priority = i % 3 == 0 ? -1 - i % 4 : 1 + i % 5;
                    if (priority == p && !gone[static_cast<size_t>(i)]) expected.push_back(std::to_string(i));
                }
        };
        keptFixed(-4, -1);
        for (int i = 39; i >= 0; --i) // higher z drawn later: heard first
            if (!gone[static_cast<size_t>(120 + i)]) expected.push_back("n" + std::to_string(i));
        keptFixed(1, 5);
        EXPECT_EQ(dispatch(), expected) << "round " << round;
        EXPECT_EQ(dispatcher->listenerCount(), static_cast<size_t>(std::count(gone.begin(), gone.end(), false)));
    }
}

// Listeners of two ids added, removed, re-added and reprioritised at random, in phases that
// mostly add or mostly remove, long stretches without a dispatch (so lists fill with empty
// slots and are closed when full) and whole ids removed (their groups go and come back): each
// dispatch agrees with a plain list.
TEST_F(EventOrder, RandomChangesAgreeWithAPlainList) {
    struct Entry {
        cc::EventListener* listener;
        std::string name, id;
        cc::Node* node; // null: fixed priority
        int priority;
        unsigned long order;
        bool live;
    };
    std::vector<Entry> entries;
    for (int i = 0; i < 240; ++i) {
        const std::string id = i % 3 == 0 ? "drag" : "tap";
        const std::string name = (i % 2 ? "g" : "f") + std::to_string(i);
        cc::EventListener* l = listener(name, id);
        l->retain();
        entries.push_back({l, name, id, i % 2 ? child(scene, i) : nullptr, 0, 0, false});
    }
    std::mt19937 random(2024);
    unsigned long arrival = 0;
    auto expected = [&](const std::string& id) {
        std::vector<const Entry*> fixedOnes, graphOnes;
        for (const Entry& e : entries)
            if (e.live && e.id == id) (e.node ? graphOnes : fixedOnes).push_back(&e);
        std::sort(fixedOnes.begin(), fixedOnes.end(), [](const Entry* a, const Entry* b) {
            return a->priority != b->priority ? a->priority < b->priority : a->order < b->order;
        });
        // Higher z is drawn later, so heard first.
        std::sort(graphOnes.begin(), graphOnes.end(),
                  [](const Entry* a, const Entry* b) { return a->node->getLocalZOrder() > b->node->getLocalZOrder(); });
        return hearingOrder(fixedOnes, graphOnes);
    };
    for (int step = 0; step < 6000; ++step) {
        const bool adding = step / 700 % 2 == 0;
        const bool quiet = step % 700 < 550; // no dispatch
        Entry& e = entries[random() % entries.size()];
        const unsigned roll = random() % 100;
        if (roll < (adding ? 60u : 20u)) {
            if (e.live) continue;
            if (e.node) {
                dispatcher->addEventListenerWithSceneGraphPriority(e.listener, e.node);
            } else {
                e.priority = static_cast<int>(random() % 7) - 3;
                if (e.priority == 0) e.priority = 4;
                dispatcher->addEventListenerWithFixedPriority(e.listener, e.priority);
            }
            e.order = ++arrival;
            e.live = true;
        } else if (roll < 88) {
            if (!e.live) continue;
            dispatcher->removeEventListener(e.listener);
            e.live = false;
        } else if (roll < 93) {
            if (!e.live || e.node) continue;
            e.priority = static_cast<int>(random() % 9) - 4;
            if (e.priority == 0) e.priority = -5;
            dispatcher->setPriority(e.listener, e.priority);
        } else if (quiet) {
            continue;
        } else if (roll < 99) {
            EXPECT_EQ(dispatch(e.id), expected(e.id)) << "step " << step;
        } else {
            dispatcher->removeCustomEventListeners(e.id);
            for (Entry& other : entries)
                if (other.id == e.id) other.live = false;
        }
        const auto live = std::count_if(entries.begin(), entries.end(), [](const Entry& x) { return x.live; });
        ASSERT_EQ(dispatcher->listenerCount(), static_cast<size_t>(live)) << "step " << step;
    }
    for (const char* id : {"tap", "drag"}) EXPECT_EQ(dispatch(id), expected(id));
    dispatcher->removeAllEventListeners();
    for (Entry& e : entries) e.listener->release();
}

// Fixed-priority listeners of one id with a few distinct priorities or many (an ordering
// counts them into one run per priority up to some number of them and sorts beyond it),
// added, removed and reprioritised in place between dispatches: each dispatch agrees with a
// plain list ordered by priority, then arrival.
TEST_F(EventOrder, FewOrManyPrioritiesAgreeWithAPlainList) {
    struct Entry {
        cc::EventListener* listener;
        std::string name;
        int priority;
        unsigned long order;
        bool live;
    };
    for (const int spread : {1, 3, 16, 17, 40}) { // priorities -spread..spread but 0
        std::vector<Entry> entries;
        for (int i = 0; i < 150; ++i) {
            const std::string name = "l" + std::to_string(i);
            cc::EventListener* l = listener(name);
            l->retain();
            entries.push_back({l, name, 0, 0, false});
        }
        std::mt19937 random(static_cast<unsigned>(spread) * 31u + 5u);
        auto somePriority = [&] {
            const int p = static_cast<int>(random() % static_cast<unsigned>(2 * spread)) - spread;
            return p >= 0 ? p + 1 : p;
        };
        unsigned long arrival = 0;
        for (int step = 0; step < 3000; ++step) {
            Entry& e = entries[random() % entries.size()];
            const unsigned roll = random() % 100;
            if (roll < 45) {
                if (e.live) continue;
                e.priority = somePriority();
                dispatcher->addEventListenerWithFixedPriority(e.listener, e.priority);
                e.order = ++arrival;
                e.live = true;
            } else if (roll < 70) {
                if (!e.live) continue;
                dispatcher->removeEventListener(e.listener);
                e.live = false;
            } else if (roll < 90) {
                if (!e.live) continue;
                e.priority = somePriority();
                dispatcher->setPriority(e.listener, e.priority);
            } else {
                std::vector<const Entry*> live;
                for (const Entry& x : entries)
                    if (x.live) live.push_back(&x);
                std::sort(live.begin(), live.end(), [](const Entry* a, const Entry* b) {
                    return a->priority != b->priority ? a->priority < b->priority : a->order < b->order;
                });
                Names expected;
                for (const Entry* x : live) expected.push_back(x->name);
                ASSERT_EQ(dispatch(), expected) << "priorities up to " << spread << ", step " << step;
            }
        }
        dispatcher->removeAllEventListeners();
        for (Entry& e : entries) e.listener->release();
    }
}

// Long runs of removals between dispatches, of listeners nobody else holds (each is freed as
// it goes, and a new one may come at its address): the lists keep emptied places, which name
// freed listeners, until an ordering or a full list closes them. Every dispatch, with a
// listener heard first that removes others and adds one, agrees with a plain list.
TEST_F(EventOrder, EmptiedPlacesOfFreedListenersAgreeWithAPlainList) {
    struct Entry {
        cc::EventListener* listener;
        std::string name, id;
        int z;          // the node's z for a scene-graph listener (distinct per node), else -1
        int priority;   // 0: scene graph
        unsigned long order;
    };
    std::vector<cc::Node*> nodes;
    for (int z = 0; z < 40; ++z) nodes.push_back(child(scene, z));
    std::vector<Entry> live; // the model: what is registered
    std::mt19937 random(808);
    unsigned long arrival = 0;
    int made = 0;
    const std::string ids[] = {"tap", "drag"};
    auto expected = [&](const std::string& id) {
        std::vector<const Entry*> fixedOnes, graphOnes;
        for (const Entry& e : live)
            if (e.id == id) (e.priority ? fixedOnes : graphOnes).push_back(&e);
        std::sort(fixedOnes.begin(), fixedOnes.end(), [](const Entry* a, const Entry* b) {
            return a->priority != b->priority ? a->priority < b->priority : a->order < b->order;
        });
        // Higher z first; one node's listeners newest first.
        std::sort(graphOnes.begin(), graphOnes.end(), [](const Entry* a, const Entry* b) {
            return a->z != b->z ? a->z > b->z : a->order > b->order;
        });
        return hearingOrder(fixedOnes, graphOnes);
    };
    // A listener held by the dispatcher alone: its removal outside a dispatch frees it.
    auto add = [&](const std::string& id, std::function<void()> then = nullptr) {
        const std::string name = "l" + std::to_string(made++);
        auto* l = new cc::EventListenerCustom();
        l->init(id, [this, name, then](cc::EventCustom*) {
            heard.push_back(name);
            if (then) then();
        });
        Entry e{l, name, id, -1, 0, ++arrival};
        if (!then && random() % 3 == 0) {
            const size_t n = random() % nodes.size();
            e.z = static_cast<int>(n);
            dispatcher->addEventListenerWithSceneGraphPriority(l, nodes[n]);
        } else {
            e.priority = static_cast<int>(random() % 9) - 4;
            if (e.priority == 0) e.priority = 5;
            if (then) e.priority = -100; // the remover: heard first
            dispatcher->addEventListenerWithFixedPriority(l, e.priority);
        }
        l->release();
        live.push_back(e);
        return l;
    };
    auto removeAt = [&](size_t i) {
        cc::EventListener* l = live[i].listener;
        live.erase(live.begin() + static_cast<long>(i));
        dispatcher->removeEventListener(l);
    };
    for (int step = 0; step < 20000; ++step) {
        const std::string& id = ids[random() % 2];
        const int phase = step / 500 % 4; // 0: mostly adds, 1 and 3: mostly removals, 2: mixed
        const unsigned roll = random() % 100;
        if (roll < (phase == 0 ? 70u : phase == 2 ? 45u : 15u)) {
            add(id);
        } else if (roll < 94) {
            if (live.empty()) continue;
            // Often the newest (the end of its list), else any.
            removeAt(roll % 4 == 0 ? live.size() - 1 : random() % live.size());
        } else if (roll < 96) {
            for (size_t i = 0; i < live.size(); ++i)
                if (live[i].priority && live[i].id == id && random() % 4 == 0) {
                    live[i].priority = static_cast<int>(random() % 9) - 4;
                    if (live[i].priority == 0) live[i].priority = -6;
                    dispatcher->setPriority(live[i].listener, live[i].priority);
                }
        } else if (roll < 99 || random() % 8) {
            if (phase == 0 || phase == 3) continue; // quiet: the lists grow or empty undisturbed
            // A dispatch whose first listener removes some of the others and adds one: the
            // removed are not heard, the new one hears the next dispatch.
            std::vector<std::string> gone;
            cc::EventListener* remover = nullptr;
            remover = add(id, [&] {
                for (int k = 0; k < 6 && live.size() > 1; ++k) {
                    const size_t i = random() % live.size();
                    if (live[i].listener == remover) continue;
                    gone.push_back(live[i].name);
                    removeAt(i);
                }
                add(id);
            });
            Names want = expected(id);
            Names got = dispatch(id);
            Names heardWanted;
            for (const std::string& name : want)
                if (std::find(gone.begin(), gone.end(), name) == gone.end()) heardWanted.push_back(name);
            ASSERT_EQ(got, heardWanted) << "step " << step;
            for (size_t i = 0; i < live.size(); ++i)
                if (live[i].listener == remover) removeAt(i);
        } else {
            dispatcher->removeCustomEventListeners(id);
            live.erase(std::remove_if(live.begin(), live.end(), [&id](const Entry& e) { return e.id == id; }), live.end());
        }
        ASSERT_EQ(dispatcher->listenerCount(), live.size()) << "step " << step;
    }
    for (const std::string& id : ids) EXPECT_EQ(dispatch(id), expected(id));
}

TEST_F(EventOrder, TheSceneGraphIsHeardFrontFirstAsItIsNow) {
    cc::Node* back = child(scene, -1);
    cc::Node* middle = child(scene, 0);
    cc::Node* front = child(scene, 2);
    cc::Node* underMiddle = child(middle, -3); // drawn before its parent
    cc::Node* overMiddle = child(middle, 0);   // after it, before `front`
    onNode("scene", scene);
    onNode("back", back);
    onNode("middle", middle);
    onNode("front", front);
    onNode("under middle", underMiddle);
    onNode("over middle", overMiddle);
    onNode("front again", front); // one node: the newest first
    EXPECT_EQ(dispatch(), (Names{"front again", "front", "over middle", "middle", "under middle", "scene", "back"}));
    scene->reorderChild(back, 5);
    middle->reorderChild(underMiddle, 1);
    EXPECT_EQ(dispatch(), (Names{"back", "front again", "front", "under middle", "over middle", "middle", "scene"}));
    middle->setGlobalZOrder(1); // above every node of global z 0, its children not
    EXPECT_EQ(dispatch(), (Names{"middle", "back", "front again", "front", "under middle", "over middle", "scene"}));
}

// A scroll view's container and a widget's parts are protected children: drawn after the others.
TEST_F(EventOrder, ProtectedChildrenAreHeardBeforeTheOtherChildren) {
    auto* holder = cc::ProtectedNode::create();
    scene->addChild(holder);
    cc::Node* part = cc::Node::create();
    holder->addProtectedChild(part, -5);
    cc::Node* plain = child(holder, 10);
    onNode("plain", plain);
    onNode("part", part);
    onNode("holder", holder);
    EXPECT_EQ(dispatch(), (Names{"part", "plain", "holder"}));
    dispatcher->pauseEventListenersForTarget(holder, true);
    EXPECT_EQ(dispatch(), Names{});
    dispatcher->resumeEventListenersForTarget(holder, true);
    dispatcher->pauseEventListenersForTarget(holder);
    EXPECT_EQ(dispatch(), (Names{"part", "plain"}));
    dispatcher->removeEventListenersForTarget(holder, true);
    EXPECT_EQ(dispatcher->listenerCount(), 0u);
}

TEST_F(EventOrder, ListenersOfPausedAndLeavingNodesAreSkipped) {
    cc::Node* a = child(scene, 0);
    auto* b = new cc::Node(); // held by the test alone once off stage
    scene->addChild(b, 1);
    onNode("a", a);
    onNode("b", b);
    b->pause();
    EXPECT_EQ(dispatch(), Names{"a"});
    b->resume();
    EXPECT_EQ(dispatch(), (Names{"b", "a"}));
    b->removeFromParent(); // off stage: paused
    EXPECT_EQ(dispatch(), Names{"a"});
    scene->addChild(b, 1);
    EXPECT_EQ(dispatch(), (Names{"b", "a"}));
    b->removeFromParent();
    b->release(); // destroyed: its listener goes
    EXPECT_EQ(dispatcher->listenerCount(), 1u);
    cc::Node* c = cc::Node::create(); // off stage: heard once it enters
    onNode("c", c);
    EXPECT_EQ(dispatch(), Names{"a"});
    scene->addChild(c, 2);
    EXPECT_EQ(dispatch(), (Names{"c", "a"}));
    a->removeFromParentAndCleanup(false); // leaves, keeps its listener, paused
    EXPECT_EQ(dispatch(), Names{"c"});
    scene->addChild(a, 3);
    EXPECT_EQ(dispatch(), (Names{"a", "c"}));
}

// Nodes enter, leave, pause, resume and go, and listeners come and go on them, at random; after
// each change the listeners heard, paused and registered agree with a plain model. New nodes
// take the memory of those gone (a node's listeners are found from the node itself). With
// hundreds of nodes the dispatcher's table of nodes is rebuilt many times while nodes have
// several listeners, and the first of a node's listeners often goes before the others.
TEST_F(EventOrder, ListenersOfNodesComingAndGoingAgreeWithAPlainModel) {
    struct Case {
        size_t nodes;
        int steps;
        unsigned seed;
        int checkEvery; // steps between checks of every listener
    };
    // The third: enough nodes that the dispatcher's table of nodes grows and is rebuilt while
    // entries that a node's last listener emptied are passed over and taken again.
    for (const Case& c : {Case{24, 3000, 111, 1}, Case{300, 12000, 7, 10}, Case{3000, 60000, 29, 500}}) {
        SCOPED_TRACE(testing::Message() << c.nodes << " nodes");
        nodesComingAndGoing(c.nodes, c.steps, c.seed, c.checkEvery);
        if (HasFatalFailure()) return;
    }
}

void EventOrder::nodesComingAndGoing(size_t nodeCount, int steps, unsigned seed, int checkEvery) {
    struct Model {
        cc::Node* node = nullptr;
        bool onStage = false;
        std::vector<std::pair<cc::EventListener*, std::string>> listeners;
    };
    std::vector<Model> nodes(nodeCount);
    std::map<cc::EventListener*, bool> paused; // every registered listener
    auto fresh = [&](Model& m) {
        m.node = new cc::Node(); // held by the test alone once off stage
        m.onStage = false;
        m.listeners.clear();
    };
    for (Model& m : nodes) fresh(m);
    std::mt19937 random(seed);
    int made = 0;
    for (int step = 0; step < steps; ++step) {
        Model& m = nodes[random() % nodes.size()];
        switch (random() % 7) {
        case 0:
        case 1: { // a listener more
            const std::string name = "l" + std::to_string(made++);
            cc::EventListener* l = onNode(name, m.node);
            m.listeners.emplace_back(l, name);
            paused[l] = !m.onStage;
            break;
        }
        case 2: // one of its listeners removed
            if (!m.listeners.empty()) {
                const size_t i = random() % m.listeners.size();
                paused.erase(m.listeners[i].first);
                dispatcher->removeEventListener(m.listeners[i].first);
                EXPECT_FALSE(m.listeners[i].first->isRegistered());
                EXPECT_EQ(m.listeners[i].first->getAssociatedNode(), nullptr);
                m.listeners.erase(m.listeners.begin() + static_cast<long>(i));
            }
            break;
        case 3: // enters or leaves (with or without cleanup: its listeners stay)
            if (m.onStage) {
                m.node->removeFromParentAndCleanup(random() % 2 == 0);
            } else {
                scene->addChild(m.node, static_cast<int>(random() % 5));
            }
            m.onStage = !m.onStage;
            for (auto& l : m.listeners) paused[l.first] = !m.onStage;
            break;
        case 4: // paused or resumed on stage
            if (m.onStage) {
                const bool pause = random() % 2 == 0;
                if (pause) m.node->pause(); else m.node->resume();
                for (auto& l : m.listeners) paused[l.first] = pause;
            }
            break;
        case 5: // goes, and a new node takes its place
            if (m.onStage) m.node->removeFromParent();
            for (auto& l : m.listeners) paused.erase(l.first);
            m.node->release();
            fresh(m);
            break;
        case 6: // its listeners removed at once
            dispatcher->removeEventListenersForTarget(m.node);
            for (auto& l : m.listeners) paused.erase(l.first);
            m.listeners.clear();
            break;
        }
        ASSERT_EQ(dispatcher->listenerCount(), paused.size()) << "step " << step;
        if (step % checkEvery != 0) continue;
        Names expected;
        for (const Model& n : nodes)
            for (const auto& l : n.listeners) {
                ASSERT_TRUE(l.first->isRegistered()) << l.second << " at step " << step;
                ASSERT_EQ(l.first->getAssociatedNode(), n.node) << l.second << " at step " << step;
                ASSERT_EQ(l.first->isPaused(), paused[l.first]) << l.second << " at step " << step;
                if (n.onStage && !paused[l.first]) expected.push_back(l.second);
            }
        if (step % (10 * checkEvery) == 0) {
            Names got = dispatch();
            std::sort(got.begin(), got.end());
            std::sort(expected.begin(), expected.end());
            ASSERT_EQ(got, expected) << "step " << step;
        }
    }
    for (Model& m : nodes) {
        if (m.onStage) m.node->removeFromParent();
        m.node->release();
    }
    EXPECT_EQ(dispatcher->listenerCount(), 0u);
}

// Listeners of many ids, two of which share the key that files them, come and go at random:
// each id's listeners are heard by its events alone, and an id is known while it has any.
TEST_F(EventOrder, ListenersOfManyIdsAgreeWithAPlainModel) {
    std::vector<std::string> ids;
    for (int i = 0; i < 30; ++i) ids.push_back("event " + std::to_string(i));
    std::unordered_map<std::uint32_t, std::string> byKey; // two ids of one key
    for (int i = 0;; ++i) {
        const std::string id = "same key " + std::to_string(i);
        auto seen = byKey.emplace(cc::EventDispatcher::keyOfId(id), id);
        if (!seen.second) {
            ids.push_back(seen.first->second);
            ids.push_back(id);
            break;
        }
    }
    std::map<std::string, std::vector<std::pair<cc::EventListener*, std::string>>> model;
    std::mt19937 random(7);
    int made = 0;
    for (int step = 0; step < 4000; ++step) {
        // The two ids of one key come up a third of the time.
        const std::string& id = random() % 3 == 0 ? ids[ids.size() - 1 - random() % 2] : ids[random() % ids.size()];
        auto& mine = model[id];
        switch (random() % 5) {
        case 0:
        case 1: {
            const std::string name = "l" + std::to_string(made++);
            const int priority = random() % 3 == 0 ? 0 : static_cast<int>(random() % 7) - 3;
            cc::EventListener* l = priority == 0 ? onNode(name, child(scene, 0), id) : fixed(name, priority, id);
            mine.emplace_back(l, name);
            break;
        }
        case 2:
            if (!mine.empty()) {
                const size_t i = random() % mine.size();
                dispatcher->removeEventListener(mine[i].first);
                mine.erase(mine.begin() + static_cast<long>(i));
            }
            break;
        case 3:
            if (random() % 4 == 0) {
                dispatcher->removeCustomEventListeners(id);
                mine.clear();
            }
            break;
        case 4: {
            Names got = dispatch(id), expected;
            for (const auto& l : mine) expected.push_back(l.second);
            std::sort(got.begin(), got.end());
            std::sort(expected.begin(), expected.end());
            ASSERT_EQ(got, expected) << id << " at step " << step;
            break;
        }
        }
        size_t count = 0;
        for (const std::string& each : ids) {
            ASSERT_EQ(dispatcher->hasEventListener(each), !model[each].empty()) << each << " at step " << step;
            count += model[each].size();
        }
        ASSERT_EQ(dispatcher->listenerCount(), count) << "step " << step;
    }
}

TEST_F(EventOrder, ChangesInsideADispatchFollowTheirRules) {
    cc::EventListener* victim = nullptr;
    cc::EventListener* self = nullptr;
    fixed("first", -2, "tap", [&] {
        fixed("added", -3); // hears from the next dispatch on
        dispatcher->removeEventListener(victim);
    });
    self = fixed("once", -1, "tap", [&] { dispatcher->removeEventListener(self); });
    victim = fixed("victim", 1);
    fixed("last", 2);
    EXPECT_EQ(dispatch(), (Names{"first", "once", "last"}));
    EXPECT_EQ(dispatch(), (Names{"added", "first", "last"}));
    EXPECT_EQ(dispatcher->listenerCount(), 4u);
}

TEST_F(EventOrder, ARemovedListenerIsLetGoWhenTheOutermostDispatchEnds) {
    auto* inner = listener("inner", "other");
    inner->retain();
    dispatcher->addEventListenerWithFixedPriority(inner, 1);
    const unsigned registered = inner->getReferenceCount();
    unsigned inside = 0;
    fixed("outer", 1, "tap", [&] {
        dispatcher->removeEventListener(inner);
        dispatcher->dispatchCustomEvent("other"); // removed: not heard
        inside = inner->getReferenceCount();
    });
    EXPECT_EQ(dispatch(), Names{"outer"});
    EXPECT_EQ(inside, registered) << "still held by the dispatcher inside the dispatch";
    EXPECT_EQ(inner->getReferenceCount(), registered - 1);
    EXPECT_FALSE(dispatcher->hasEventListener("other"));
    inner->release();
}

TEST_F(EventOrder, NestedDispatchesHearTheListenersAsTheyAreThen) {
    int depth = 0;
    fixed("outer", 1, "tap", [&] {
        if (depth++ == 0) {
            fixed("late", 2);
            dispatcher->dispatchCustomEvent("tap");
        }
    });
    dispatch();
    EXPECT_EQ(heard, (Names{"outer", "outer", "late"})) << "the inner dispatch hears the one added before it";
}

// Removed and added again inside a dispatch, a listener is registered once: it hears each later
// event once, and one removal takes it out.
TEST_F(EventOrder, AListenerRemovedAndAddedAgainInADispatchIsHeardOnce) {
    cc::EventListener* again = nullptr;
    bool done = false;
    fixed("first", 1, "tap", [&] {
        if (done) return;
        done = true;
        dispatcher->removeEventListener(again);
        dispatcher->addEventListenerWithFixedPriority(again, 2);
    });
    again = fixed("again", 2);
    dispatch();
    EXPECT_EQ(dispatcher->listenerCount(), 2u);
    EXPECT_EQ(dispatch(), (Names{"first", "again"}));
    dispatcher->removeEventListener(again);
    EXPECT_EQ(dispatch(), Names{"first"});
}

TEST_F(EventOrder, EventsOfOtherNamesAreNotHeard) {
    for (int i = 0; i < 50; ++i) fixed("e" + std::to_string(i), 1, "event " + std::to_string(i));
    EXPECT_EQ(dispatch("event 7"), Names{"e7"});
    dispatcher->removeCustomEventListeners("event 7");
    EXPECT_FALSE(dispatcher->hasEventListener("event 7"));
    EXPECT_TRUE(dispatcher->hasEventListener("event 8"));
    EXPECT_EQ(dispatch("event 7"), Names{});
    EXPECT_EQ(dispatcher->listenerCount(), 49u);
}

// Another dispatcher's listener is not this one's to remove or reorder.
TEST_F(EventOrder, ADispatcherLeavesAnothersListenersAlone) {
    auto* other = new cc::EventDispatcher();
    auto* theirs = listener("theirs");
    other->addEventListenerWithFixedPriority(theirs, 1);
    fixed("ours", 1);
    dispatcher->removeEventListener(theirs);
    dispatcher->setPriority(theirs, -1);
    EXPECT_TRUE(theirs->isRegistered());
    EXPECT_EQ(theirs->getFixedPriority(), 1);
    heard.clear();
    other->dispatchCustomEvent("tap");
    EXPECT_EQ(heard, Names{"theirs"});
    other->release();
}

// Nodes heard by the director's dispatcher, by another one, and once heard (their listener
// gone) leave and go, by their own removal and by their parent's: each dispatcher pauses and
// lets go of its own listeners alone, whatever the removal asked of the director's before
// (it asks for lines only); a node that leaves a parent off stage keeps its listener as it was.
TEST_F(EventOrder, NodesOfTwoDispatchersLeaveAndGoEachWithItsOwn) {
    auto* other = new cc::EventDispatcher();
    auto* ours = new cc::Node(); // held by the test alone once off stage
    auto* theirs = new cc::Node();
    scene->addChild(ours, 0);
    scene->addChild(theirs, 1);
    cc::Node* once = child(scene, 2);
    theirs->setEventDispatcher(other);
    cc::EventListener* ourListener = onNode("ours", ours);
    cc::EventListener* theirListener = listener("theirs");
    other->addEventListenerWithSceneGraphPriority(theirListener, theirs);
    dispatcher->removeEventListener(onNode("gone", once));
    ourListener->retain();
    theirListener->retain();
    theirs->removeFromParent();
    EXPECT_TRUE(theirListener->isPaused());
    EXPECT_FALSE(ourListener->isPaused());
    EXPECT_EQ(other->listenerCount(), 1u);
    EXPECT_EQ(dispatcher->listenerCount(), 1u);
    once->removeFromParent();
    EXPECT_EQ(dispatcher->listenerCount(), 1u);
    EXPECT_EQ(dispatch(), Names{"ours"});
    scene->removeChild(ours);
    EXPECT_TRUE(ourListener->isPaused());
    ours->release(); // goes, and its listener with it
    EXPECT_EQ(dispatcher->listenerCount(), 0u);
    EXPECT_FALSE(ourListener->isRegistered());
    EXPECT_TRUE(theirListener->isRegistered());
    theirs->release();
    EXPECT_EQ(other->listenerCount(), 0u);
    EXPECT_FALSE(theirListener->isRegistered());
    EXPECT_EQ(ourListener->getReferenceCount(), theirListener->getReferenceCount());
    // Off stage, a node whose listener was resumed leaves its parent: nothing pauses it.
    cc::Node* holder = cc::Node::create();
    cc::Node* offStage = child(holder, 0);
    cc::EventListener* resumed = onNode("resumed", offStage);
    offStage->resume();
    holder->removeChild(offStage);
    EXPECT_FALSE(resumed->isPaused());
    EXPECT_TRUE(resumed->isRegistered());
    ourListener->release();
    theirListener->release();
    other->release();
}

TEST_F(EventOrder, ASwallowedTouchReachesNoListenerBehind) {
    cc::Node* back = child(scene, 0);
    cc::Node* front = child(scene, 1);
    auto touchListener = [&](const std::string& name, bool swallow, cc::Node* node) {
        auto* l = cc::EventListenerTouchOneByOne::create();
        l->setSwallowTouches(swallow);
        l->onTouchBegan = [this, name](cc::Touch*, cc::Event*) {
            heard.push_back(name);
            return true;
        };
        dispatcher->addEventListenerWithSceneGraphPriority(l, node);
        return l;
    };
    touchListener("back", false, back);
    auto* frontListener = touchListener("front", true, front);
    cc::Touch touch;
    cc::EventTouch event;
    event.setTouches({&touch});
    dispatcher->dispatchEvent(&event);
    EXPECT_EQ(heard, Names{"front"});
    frontListener->setSwallowTouches(false);
    heard.clear();
    dispatcher->dispatchEvent(&event);
    EXPECT_EQ(heard, (Names{"front", "back"}));
}

} // namespace
