// The action manager's order and re-entry rules on targets with many actions and among many
// targets: removals leave the others' order, steps that stop or add actions, tags that change
// while running, and actions leaving a destroyed node.
#include "engine/scene/Action.h"
#include "engine/scene/ActionManager.h"
#include "tests/engine/running_scene.h"
#include <algorithm>
#include <functional>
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
