// The action manager's order and re-entry rules on targets with many actions and among many
// targets: removals leave the others' order, steps that stop or add actions, tags that change
// while running, and actions leaving a destroyed node.
#include "engine/scene/Action.h"
#include "engine/scene/ActionManager.h"
#include "tests/engine/running_scene.h"
#include <algorithm>
#include <functional>
#include <random>
#include <set>
#include <vector>
#include <gtest/gtest.h>

namespace {

using cc::Node;

// Never done; logs its name at each step and runs its one-shot hook.
class Probe : public cc::Action {
public:
    static Probe* make(std::vector<int>* log, int name, int tag) {
        auto* p = new Probe();
        p->autorelease();
        p->_log = log;
        p->_name = name;
        p->setTag(tag);
        return p;
    }
    Probe* clone() const override { return nullptr; }
    Probe* reverse() const override { return nullptr; }
    bool isDone() const override { return false; }
    void step(float) override {
        _log->push_back(_name);
        if (hook) {
            auto once = std::move(hook);
            hook = nullptr;
            once(this);
        }
    }
    std::function<void(Probe*)> hook;

private:
    std::vector<int>* _log = nullptr;
    int _name = 0;
};

using ActionBookkeeping = RunningScene;

TEST_F(ActionBookkeeping, ManyActionsOnOneNodeKeepTheirOrderThroughRemovals) {
    Node* node = add();
    std::vector<int> log;
    std::vector<Probe*> probes;
    for (int i = 0; i < 40; ++i) probes.push_back(Probe::make(&log, i, i % 5 + 1));
    for (Probe* p : probes) node->runAction(p);
    director->mainLoop(0);
    std::vector<int> expected;
    for (int i = 0; i < 40; ++i) expected.push_back(i);
    EXPECT_EQ(log, expected);

    // By tag: the first one added with the tag.
    node->stopActionByTag(3);
    EXPECT_EQ(node->getActionByTag(3), probes[7]);
    // A tag given while running is the one that counts.
    probes[10]->setTag(99);
    EXPECT_EQ(node->getActionByTag(99), probes[10]);
    node->stopActionByTag(99);
    EXPECT_EQ(node->getActionByTag(99), nullptr);
    EXPECT_EQ(node->getActionByTag(1), probes[0]);

    std::set<int> gone = {2, 10};
    for (int k : {39, 5, 17, 0, 33, 21, 8, 26, 13, 30, 1, 36, 24, 15, 28, 4, 19, 11, 34, 22}) {
        node->stopAction(probes[k]);
        gone.insert(k);
    }
    std::vector<int> left;
    for (int i = 0; i < 40; ++i)
        if (!gone.count(i)) left.push_back(i);
    ASSERT_EQ(node->getNumberOfRunningActions(), static_cast<ssize_t>(left.size()));
    for (int tag = 1; tag <= 5; ++tag) {
        auto first = std::find_if(left.begin(), left.end(), [&](int i) { return i % 5 + 1 == tag; });
        EXPECT_EQ(node->getActionByTag(tag), first == left.end() ? nullptr : probes[*first]) << "tag " << tag;
        EXPECT_EQ(node->getNumberOfRunningActionsByTag(tag),
                  static_cast<ssize_t>(std::count_if(left.begin(), left.end(), [&](int i) { return i % 5 + 1 == tag; })));
    }

    // In one frame: the first stops itself, the second stops the last, the third adds one,
    // which steps in this frame after the others.
    const int last = left.back();
    probes[left[0]]->hook = [node](Probe* self) { node->stopAction(self); };
    probes[left[1]]->hook = [node, &probes, last](Probe*) { node->stopAction(probes[last]); };
    probes[left[2]]->hook = [node, &log](Probe*) { node->runAction(Probe::make(&log, 100, 7)); };
    log.clear();
    director->mainLoop(0.1f);
    expected.assign(left.begin(), left.end() - 1);
    expected.push_back(100);
    EXPECT_EQ(log, expected);
    log.clear();
    director->mainLoop(0.1f);
    expected.erase(expected.begin());
    EXPECT_EQ(log, expected);
    EXPECT_EQ(node->getNumberOfRunningActions(), static_cast<ssize_t>(left.size()) - 1);
    node->stopAllActions();
    EXPECT_EQ(node->getNumberOfRunningActions(), 0);
    log.clear();
    director->mainLoop(0.1f);
    EXPECT_TRUE(log.empty());
}

// A node with a few hundred actions of a few tags, and a long random mix of what games do to
// them (run, stop one, stop by tag, change a running action's tag, share an action with a
// second node, step a frame), checked after each against a plain list of what runs: the
// first action with each tag, the counts, and the order the actions step in.
TEST_F(ActionBookkeeping, ByTagAgreesWithAPlainListThroughAMixOfChanges) {
    Node* node = add();
    Node* second = add();
    std::vector<int> log;
    std::vector<Probe*> made;
    std::vector<int> running;   // names of node's actions, in order
    std::vector<int> tagOf;     // by name
    std::vector<int> onSecond;  // names also running on the second node
    std::set<int> movedAway;    // names whose original target is the second node since
    std::mt19937 random(11);
    auto run = [&](int tag) {
        const int name = static_cast<int>(made.size());
        made.push_back(Probe::make(&log, name, tag));
        made.back()->retain();
        tagOf.push_back(tag);
        node->runAction(made.back());
        running.push_back(name);
    };
    auto erase = [&](std::vector<int>& list, int name) { list.erase(std::find(list.begin(), list.end(), name)); };
    for (int i = 0; i < 300; ++i) run(static_cast<int>(random() % 7) + 1);
    for (int round = 0; round < 3000; ++round) {
        const int tag = static_cast<int>(random() % 8) + 1; // 8: a tag no action has at first
        auto shared = [&](int name) { return std::find(onSecond.begin(), onSecond.end(), name) != onSecond.end(); };
        switch (random() % 8) {
        case 0:
        case 1:
        case 2:
            run(tag);
            break;
        case 3:
        case 4:
            // An action is stopped in the list of its (last) original target.
            if (!running.empty()) {
                const int name = running[random() % running.size()];
                node->stopAction(made[static_cast<size_t>(name)]);
                if (!movedAway.count(name))
                    erase(running, name);
                else if (shared(name))
                    erase(onSecond, name);
            }
            break;
        case 5: {
            // By tag, a node stops only an action whose original target it is.
            node->stopActionByTag(tag);
            auto first = std::find_if(running.begin(), running.end(),
                                      [&](int n) { return tagOf[static_cast<size_t>(n)] == tag && !movedAway.count(n); });
            if (first != running.end()) running.erase(first);
            break;
        }
        case 6:
            if (!running.empty()) {
                const int name = running[random() % running.size()];
                made[static_cast<size_t>(name)]->setTag(tag);
                tagOf[static_cast<size_t>(name)] = tag;
            }
            break;
        default:
            if (round % 40 == 7 && !running.empty()) {
                // Also run on the second node: the action is in two lists, and steps in both.
                const int name = running[random() % running.size()];
                if (!shared(name)) {
                    second->runAction(made[static_cast<size_t>(name)]);
                    onSecond.push_back(name);
                    movedAway.insert(name);
                }
            } else if (round % 10 == 0) {
                log.clear();
                director->mainLoop(0.1f);
                std::vector<int> expected = running;
                expected.insert(expected.end(), onSecond.begin(), onSecond.end());
                ASSERT_EQ(log, expected) << "round " << round;
            }
        }
        ASSERT_EQ(node->getNumberOfRunningActions(), static_cast<ssize_t>(running.size())) << "round " << round;
        for (int t = 1; t <= 8; ++t) {
            auto first = std::find_if(running.begin(), running.end(), [&](int n) { return tagOf[static_cast<size_t>(n)] == t; });
            ASSERT_EQ(node->getActionByTag(t), first == running.end() ? nullptr : made[static_cast<size_t>(*first)])
                << "round " << round << " tag " << t;
        }
    }
    node->stopAllActions();
    second->stopAllActions();
    for (Probe* p : made) p->release();
}

// Many targets that get and lose actions outside a frame, most of them stopping one after
// another (the list of targets and a target's list of actions are squeezed while frames are
// away), and one target of many tagged actions stopped by tag in any order (its tag index is
// rebuilt after each squeeze): after each batch of changes the counts, the first action with
// each tag and the order of a frame's steps agree with a plain list.
TEST_F(ActionBookkeeping, ManyTargetsAgreeWithAPlainListThroughRemovalsOutsideFrames) {
    constexpr int kNodes = 120;
    constexpr int kTags = 6;
    std::vector<Node*> nodes;
    for (int i = 0; i < kNodes; ++i) nodes.push_back(add());
    std::vector<int> log;
    std::vector<Probe*> made;
    std::vector<int> tagOf;                      // by name
    std::vector<int> targets;                    // nodes with actions, in the order they got them
    std::vector<std::vector<int>> running(kNodes); // names, by node, in order
    std::mt19937 random(7);
    auto run = [&](int node) {
        const int name = static_cast<int>(made.size());
        const int tag = static_cast<int>(random() % kTags) + 1;
        made.push_back(Probe::make(&log, name, tag));
        tagOf.push_back(tag);
        if (running[static_cast<size_t>(node)].empty()) targets.push_back(node);
        running[static_cast<size_t>(node)].push_back(name);
        nodes[static_cast<size_t>(node)]->runAction(made.back());
    };
    auto forget = [&](int node, size_t at) {
        auto& list = running[static_cast<size_t>(node)];
        list.erase(list.begin() + static_cast<long>(at));
        if (list.empty()) targets.erase(std::find(targets.begin(), targets.end(), node));
    };
    auto check = [&](int batch) {
        for (int n = 0; n < kNodes; ++n) {
            const auto& list = running[static_cast<size_t>(n)];
            ASSERT_EQ(nodes[static_cast<size_t>(n)]->getNumberOfRunningActions(), static_cast<ssize_t>(list.size()))
                << "batch " << batch << " node " << n;
            for (int t = 1; t <= kTags; ++t) {
                auto first = std::find_if(list.begin(), list.end(), [&](int a) { return tagOf[static_cast<size_t>(a)] == t; });
                ASSERT_EQ(nodes[static_cast<size_t>(n)]->getActionByTag(t), first == list.end() ? nullptr : made[static_cast<size_t>(*first)])
                    << "batch " << batch << " node " << n << " tag " << t;
            }
        }
        log.clear();
        director->mainLoop(0.1f);
        std::vector<int> expected;
        for (int n : targets) expected.insert(expected.end(), running[static_cast<size_t>(n)].begin(), running[static_cast<size_t>(n)].end());
        ASSERT_EQ(log, expected) << "batch " << batch;
    };
    for (int batch = 0; batch < 12; ++batch) {
        // Node 0 gets many actions; the others one to three, some of them again after losing theirs.
        for (int i = 0; i < 150; ++i) run(0);
        for (int n = 1; n < kNodes; ++n)
            for (int k = static_cast<int>(random() % 3); k >= 0; --k) run(n);
        // Then nearly every action stops, in random order, by each of the three ways.
        for (int step = 0; step < 600; ++step) {
            const int node = random() % 3 == 0 ? 0 : static_cast<int>(random() % kNodes);
            auto& list = running[static_cast<size_t>(node)];
            if (list.empty()) continue;
            switch (random() % 4) {
            case 0: {
                const size_t at = random() % list.size();
                nodes[static_cast<size_t>(node)]->stopAction(made[static_cast<size_t>(list[at])]);
                forget(node, at);
                break;
            }
            case 1:
                if (node != 0) { // node 0 loses its actions one at a time
                    nodes[static_cast<size_t>(node)]->stopAllActions();
                    targets.erase(std::find(targets.begin(), targets.end(), node));
                    list.clear();
                }
                break;
            default: {
                const int tag = static_cast<int>(random() % kTags) + 1;
                nodes[static_cast<size_t>(node)]->stopActionByTag(tag);
                auto first = std::find_if(list.begin(), list.end(), [&](int a) { return tagOf[static_cast<size_t>(a)] == tag; });
                if (first != list.end()) forget(node, static_cast<size_t>(first - list.begin()));
            }
            }
            if (step % 300 == 299) {
                check(batch);
                if (HasFatalFailure()) return;
            }
        }
    }
    for (Node* node : nodes) node->stopAllActions();
}

// Thousands of targets (the tables of targets and of actions by node are then large enough to
// start each slab's nodes in neighbouring slots): stopping most of them in random order by each
// of the ways, and destroying some, leaves the counts, the first action with a tag and the
// order of a frame's steps as a plain list has them.
TEST_F(ActionBookkeeping, ThousandsOfTargetsAgreeWithAPlainList) {
    constexpr int kNodes = 6000;
    std::vector<Node*> nodes;
    std::vector<int> log;
    std::vector<Probe*> probes;
    for (int i = 0; i < kNodes; ++i) {
        nodes.push_back(add());
        probes.push_back(Probe::make(&log, i, i % 7 + 1));
        nodes.back()->runAction(probes.back());
    }
    std::vector<bool> running(kNodes, true), destroyed(kNodes, false);
    std::mt19937 random(5);
    std::vector<int> order(kNodes);
    for (int i = 0; i < kNodes; ++i) order[static_cast<size_t>(i)] = i;
    std::shuffle(order.begin(), order.end(), random);
    for (size_t k = 0; k < order.size() * 4 / 5; ++k) {
        const int i = order[k];
        Node* node = nodes[static_cast<size_t>(i)];
        switch (k % 4) {
        case 0: node->stopAction(probes[static_cast<size_t>(i)]); break;
        case 1: node->stopAllActions(); break;
        case 2: node->stopActionByTag(i % 7 + 1); break;
        default:
            node->removeFromParent(); // its last owner: destroyed with its action
            destroyed[static_cast<size_t>(i)] = true;
        }
        running[static_cast<size_t>(i)] = false;
    }
    std::vector<int> expected;
    for (int i = 0; i < kNodes; ++i) {
        if (destroyed[static_cast<size_t>(i)]) continue;
        Node* node = nodes[static_cast<size_t>(i)];
        const bool on = running[static_cast<size_t>(i)];
        ASSERT_EQ(node->getNumberOfRunningActions(), on ? 1 : 0) << i;
        ASSERT_EQ(node->getActionByTag(i % 7 + 1), on ? probes[static_cast<size_t>(i)] : nullptr) << i;
        if (on) expected.push_back(i);
    }
    log.clear();
    director->mainLoop(0.1f);
    EXPECT_EQ(log, expected);
}

TEST_F(ActionBookkeeping, TargetsStepInTheOrderTheyGotActionsThroughRemovals) {
    std::vector<int> log;
    std::vector<Node*> nodes;
    for (int i = 0; i < 30; ++i) {
        nodes.push_back(add());
        nodes.back()->runAction(Probe::make(&log, i, 1));
    }
    for (int i = 0; i < 30; i += 2) nodes[i]->stopAllActions();
    for (int i = 1; i < 30; i += 4) nodes[i]->stopActionByTag(1);
    // A target that loses its actions and gets new ones goes to the end.
    nodes[4]->runAction(Probe::make(&log, 104, 1));
    nodes[3]->stopAllActions();
    nodes[3]->runAction(Probe::make(&log, 103, 1));
    director->mainLoop(0.1f);
    std::vector<int> expected;
    for (int i = 3; i < 30; i += 4)
        if (i != 3) expected.push_back(i);
    expected.push_back(104);
    expected.push_back(103);
    EXPECT_EQ(log, expected);
    // Paused targets keep their place.
    nodes[7]->pause();
    log.clear();
    director->mainLoop(0.1f);
    expected.erase(std::find(expected.begin(), expected.end(), 7));
    EXPECT_EQ(log, expected);
}

TEST_F(ActionBookkeeping, ActionsLeaveADestroyedNodeWhateverOrderTheOthersWentIn) {
    Node* node = add();
    Node* other = add();
    other->retain();
    std::vector<int> log;
    std::vector<Probe*> probes;
    for (int i = 0; i < 30; ++i) {
        probes.push_back(Probe::make(&log, i, 1));
        probes.back()->retain();
        node->runAction(probes.back());
    }
    director->mainLoop(0);
    // Some point at another node as their target; the node stays their original target.
    for (int i : {3, 9, 14, 20}) probes[i]->setTarget(other);
    probes[9]->setTarget(node); // and back
    std::set<int> released;
    for (int k : {17, 2, 29, 0, 11, 25, 6, 14, 21, 8, 27, 4, 19, 13, 23}) {
        node->stopAction(probes[k]);
        probes[k]->release();
        released.insert(k);
    }
    node->removeFromParent(); // its last owner: destroyed
    for (int i = 0; i < 30; ++i) {
        if (released.count(i)) continue;
        EXPECT_EQ(probes[i]->getOriginalTarget(), nullptr) << i;
        EXPECT_EQ(probes[i]->getTarget(), (i == 3 || i == 20) ? other : nullptr) << i;
    }
    other->removeFromParent();
    other->release();
    for (int i = 0; i < 30; ++i) {
        if (released.count(i)) continue;
        EXPECT_EQ(probes[i]->getTarget(), nullptr) << i;
        probes[i]->release();
    }
}

} // namespace
