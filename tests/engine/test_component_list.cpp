// A node's components: found by name and kept in the order they came through many removals
// and renames.
#include "engine/scene/Component.h"
#include "engine/scene/Node.h"
#include "tests/engine/running_scene.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

std::vector<std::string> namesOf(const cc::Node* node) {
    std::vector<std::string> names;
    for (cc::Component* c : node->getComponents()) names.push_back(c->getName());
    return names;
}

cc::Component* named(const std::string& name) {
    cc::Component* c = cc::Component::create();
    c->setName(name);
    return c;
}

TEST(ComponentList, ManyRemovalsByNameKeepTheOrderOfTheRest) {
    auto* node = new cc::Node();
    std::vector<std::string> kept;
    for (int i = 0; i < 100; ++i) ASSERT_TRUE(node->addComponent(named("c" + std::to_string(i))));
    for (int k = 0; k < 100; ++k) {
        const int i = (k * 37) % 100;
        if (i % 4 != 0) {
            EXPECT_TRUE(node->removeComponent("c" + std::to_string(i)));
        }
    }
    for (int i = 0; i < 100; i += 4) kept.push_back("c" + std::to_string(i));
    EXPECT_EQ(namesOf(node), kept);
    for (int i = 0; i < 100; ++i) {
        cc::Component* found = node->getComponent("c" + std::to_string(i));
        if (i % 4 == 0) {
            ASSERT_NE(found, nullptr) << i;
            EXPECT_EQ(found->getName(), "c" + std::to_string(i));
            EXPECT_EQ(found->getOwner(), node);
        } else {
            EXPECT_EQ(found, nullptr) << i;
        }
    }
    EXPECT_FALSE(node->removeComponent("c1")) << "removed already";
    ASSERT_TRUE(node->addComponent(named("c1")));
    kept.push_back("c1");
    EXPECT_EQ(namesOf(node), kept);
    node->removeAllComponents();
    EXPECT_TRUE(node->getComponents().empty());
    EXPECT_EQ(node->getComponent("c0"), nullptr);
    node->release();
}

TEST(ComponentList, ARenamedComponentIsFoundByItsNewName) {
    auto* node = new cc::Node();
    cc::Component* first = named("x");
    cc::Component* second = named("y");
    node->addComponent(first);
    node->addComponent(second);
    second->setName("z");
    EXPECT_EQ(node->getComponent("y"), nullptr);
    EXPECT_EQ(node->getComponent("z"), second);
    EXPECT_TRUE(node->addComponent(named("y"))) << "the old name is free";
    EXPECT_FALSE(node->addComponent(named("z"))) << "the new one is taken";
    second->setName("x"); // two named x: the first that came is found
    EXPECT_EQ(node->getComponent("x"), first);
    EXPECT_TRUE(node->removeComponent("x"));
    EXPECT_EQ(node->getComponent("x"), second);
    EXPECT_EQ(namesOf(node), (std::vector<std::string>{"x", "y"}));
    node->removeComponent(second);
    second->setName("w"); // no longer the node's
    EXPECT_EQ(node->getComponent("w"), nullptr);
    node->release();
}

TEST(ComponentList, AComponentBelongsToOneNode) {
    auto* a = new cc::Node();
    auto* b = new cc::Node();
    cc::Component* c = named("part");
    EXPECT_TRUE(a->addComponent(c));
    EXPECT_FALSE(a->addComponent(c));
    EXPECT_FALSE(b->addComponent(c));
    EXPECT_FALSE(b->removeComponent(c));
    EXPECT_EQ(b->getComponent("part"), nullptr);
    EXPECT_TRUE(a->removeComponent(c));
    EXPECT_TRUE(b->addComponent(c));
    EXPECT_EQ(c->getOwner(), b);
    b->release();
    EXPECT_EQ(c->getOwner(), nullptr);
    a->release();
}

// A node that goes leaves no component naming it, whether the component is in its list, in
// another node's list, or in none; and each of them can still be let go afterwards.
TEST(ComponentList, ANodeThatGoesIsForgottenByEveryComponentNamingIt) {
    auto* owner = new cc::Node();
    auto* other = new cc::Node();
    cc::Component* listed = named("listed");
    cc::Component* loose = named("loose");
    cc::Component* elsewhere = named("elsewhere");
    cc::Component* movedAway = named("moved away");
    for (cc::Component* c : {listed, loose, elsewhere, movedAway}) c->retain();
    ASSERT_TRUE(owner->addComponent(listed));
    ASSERT_TRUE(owner->addComponent(movedAway));
    ASSERT_TRUE(other->addComponent(elsewhere));
    loose->setOwner(owner);     // in no list
    elsewhere->setOwner(owner); // in the other node's list
    movedAway->setOwner(other); // in the owner's list, naming the other node
    owner->release();
    EXPECT_EQ(listed->getOwner(), nullptr);
    EXPECT_EQ(loose->getOwner(), nullptr);
    EXPECT_EQ(elsewhere->getOwner(), nullptr);
    EXPECT_EQ(movedAway->getOwner(), nullptr) << "a node going lets go of every component of its list";
    other->release();
    for (cc::Component* c : {listed, loose, elsewhere, movedAway}) c->release();
}

// Names of every length the look-up reads differently (none, under 4, under 8, up to 16 and
// longer), some differing only in their first, middle or last byte.
std::vector<std::string> namePool() {
    std::vector<std::string> names{""};
    for (std::size_t length : {1, 2, 3, 4, 5, 7, 8, 9, 12, 15, 16, 17, 24, 31, 32, 33, 40}) {
        const std::string base(length, 'n');
        for (std::size_t at : {std::size_t{0}, length / 2, length - 1}) {
            std::string name = base;
            name[at] = static_cast<char>('a' + at % 26);
            names.push_back(name);
        }
        names.push_back(base);
    }
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

// One node and a long random mix of what games do to its components (add, remove by name and
// by pointer, rename, point one at another node, read the list), in phases that grow the
// list to hundreds and shrink it to a few, checked against a plain list in order: every
// look-up by name answers the first that came of that name, and the order is kept.
TEST(ComponentList, ByNameAgreesWithAPlainListThroughAMixOfChanges) {
    auto* node = new cc::Node();
    auto* other = new cc::Node();
    const std::vector<std::string> names = namePool();
    std::vector<std::pair<cc::Component*, std::string>> model; // in the order they came
    std::vector<cc::Component*> made;
    std::mt19937 random(7);
    auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
    auto firstNamed = [&](const std::string& name) -> cc::Component* {
        for (auto& entry : model)
            if (entry.second == name) return entry.first;
        return nullptr;
    };
    auto drop = [&](cc::Component* c) {
        model.erase(std::find_if(model.begin(), model.end(), [c](auto& e) { return e.first == c; }));
    };
    for (int round = 0; round < 20000; ++round) {
        const bool growing = (round / 2500) % 2 == 0;
        const std::string& name = names[pick(names.size())];
        const std::size_t what = pick(10);
        if (what < (growing ? 5u : 2u)) {
            cc::Component* c = named(name + (pick(2) ? "" : std::to_string(round)));
            c->retain();
            made.push_back(c);
            const bool taken = !c->getName().empty() && firstNamed(c->getName());
            ASSERT_EQ(node->addComponent(c), !taken) << c->getName();
            if (!taken) model.emplace_back(c, c->getName());
        } else if (what < 6) {
            cc::Component* expected = firstNamed(name);
            ASSERT_EQ(node->removeComponent(name), expected != nullptr) << name;
            if (expected) {
                drop(expected);
                EXPECT_EQ(expected->getOwner(), nullptr);
            }
        } else if (what < 7 && !model.empty()) {
            cc::Component* c = model[pick(model.size())].first;
            ASSERT_TRUE(node->removeComponent(c));
            drop(c);
        } else if (what < 8 && !model.empty()) {
            // Two may then share a name: the first that came is the one found.
            auto& entry = model[pick(model.size())];
            entry.first->setName(name);
            entry.second = name;
        } else if (what < 9 && !model.empty()) {
            cc::Component* c = model[pick(model.size())].first;
            c->setOwner(c->getOwner() == node ? other : node);
        } else if (round % 7 == 0) {
            std::vector<cc::Component*> order;
            for (auto& entry : model) order.push_back(entry.first);
            const cc::Vector<cc::Component*>& items = node->getComponents();
            ASSERT_EQ(std::vector<cc::Component*>(items.begin(), items.end()), order) << "round " << round;
        }
        for (const std::string& n : {name, names[pick(names.size())]})
            ASSERT_EQ(node->getComponent(n), firstNamed(n)) << "round " << round << " name '" << n << "'";
    }
    for (const std::string& n : names) EXPECT_EQ(node->getComponent(n), firstNamed(n)) << n;
    other->release(); // components naming it forget it
    node->release();
    for (cc::Component* c : made) {
        EXPECT_EQ(c->getOwner(), nullptr);
        c->release();
    }
}

// Long runs of removals with no read of the whole list between them (which would close the
// list's empty slots), the newest ones taken out often so that the list's end goes back over
// runs of empty slots, against a plain list: every look-up, the order when the list is read,
// and each component's references (the list holds one while it lists it, and lets go of each
// once, however the slots it emptied were closed: by a read, by an add, or by the end).
TEST(ComponentList, EmptiedSlotsAgreeWithAPlainListThroughRunsOfRemovals) {
    auto* node = new cc::Node();
    std::vector<cc::Component*> model; // in the order they came
    std::set<cc::Component*> listed;
    std::vector<cc::Component*> made;
    std::mt19937 random(23);
    auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
    auto drop = [&](cc::Component* c) {
        model.erase(std::find(model.begin(), model.end(), c));
        listed.erase(c);
    };
    for (int round = 0; round < 20000; ++round) {
        const bool growing = (round / 1000) % 2 == 0;
        const std::size_t what = pick(100);
        if (what < (growing ? 60u : 30u) || model.empty()) {
            auto* c = new cc::Component(); // ours alone: no reference waits in the autorelease pool
            c->setName("c" + std::to_string(made.size()));
            made.push_back(c);
            ASSERT_TRUE(node->addComponent(c));
            model.push_back(c);
            listed.insert(c);
        } else if (what < 97) {
            const std::size_t how = pick(3);
            // By name or by itself, any one or one of the newest (the last slot, or one of
            // the slots just before it).
            cc::Component* c = pick(2) ? model[pick(model.size())]
                                       : model[model.size() - 1 - pick(std::min<std::size_t>(3, model.size()))];
            ASSERT_TRUE(how ? node->removeComponent(c->getName()) : node->removeComponent(c));
            drop(c);
        } else if (what < 99) {
            std::vector<cc::Component*> order(node->getComponents().begin(), node->getComponents().end());
            ASSERT_EQ(order, model) << "round " << round;
        } else if (pick(10) == 0) {
            node->removeAllComponents();
            model.clear();
            listed.clear();
        }
        const cc::Component* probe = made[pick(made.size())];
        ASSERT_EQ(node->getComponent(probe->getName()), listed.count(const_cast<cc::Component*>(probe)) ? probe : nullptr)
            << "round " << round;
        if (round % 101 == 0) {
            for (cc::Component* c : made)
                ASSERT_EQ(c->getReferenceCount(), listed.count(c) ? 2u : 1u) << c->getName() << " round " << round;
        }
    }
    EXPECT_GT(made.size(), 5000u);
    node->release(); // lets go of the listed ones
    for (cc::Component* c : made) {
        EXPECT_EQ(c->getReferenceCount(), 1u) << c->getName();
        EXPECT_EQ(c->getOwner(), nullptr);
    }
    {
        // A list that ends with empty slots among the others lets go of each listed one once.
        cc::ComponentList list;
        for (std::size_t i = 0; i < 200; ++i) ASSERT_TRUE(list.add(made[i]));
        for (std::size_t i = 0; i < 200; i += 3) {
            cc::Component* out = list.takeOut(made[i]->getName());
            ASSERT_EQ(out, made[i]);
            out->release(); // the list's reference, handed over
        }
    }
    for (cc::Component* c : made) {
        EXPECT_EQ(c->getReferenceCount(), 1u) << c->getName();
        c->release();
    }
}

// Components whose update removes components of their node by name, itself among them, and
// that log their calls.
class Remover : public cc::Component {
public:
    Remover(std::vector<std::string>* log, std::vector<std::string> targets)
        : _log(log), _targets(std::move(targets)) {}
    void update(float) override {
        cc::Node* owner = getOwner();
        _log->push_back("update " + getName());
        for (const std::string& name : _targets) owner->removeComponent(name);
    }
    void onExit() override { _log->push_back("exit " + getName()); }
    void onRemove() override {
        // Out of the list by now, its node still its owner.
        const bool listed = getOwner() && getOwner()->getComponent(getName()) == this;
        _log->push_back("remove " + getName() + (getOwner() ? "" : " without owner") + (listed ? " still listed" : ""));
    }
private:
    std::vector<std::string>* _log;
    std::vector<std::string> _targets;
};

// Adds, removals by name, and updates in which components remove others and themselves, on a
// node in a running scene, checked against a plain list in order: the calls each makes (the
// update pass visits the components there were when it began, skipping those gone), the
// order, and every look-up by name. The list grows to hundreds and shrinks to a few.
class ComponentsInAScene : public RunningScene {};

TEST_F(ComponentsInAScene, RemovalsDuringAnUpdateAgreeWithAPlainList) {
    cc::Node* node = add();
    std::vector<std::string> names;
    for (int i = 0; i < 300; ++i) names.push_back("part " + std::to_string(i));
    std::vector<std::string> log, expected;
    // In the order they came, with their names and what their updates remove (read here,
    // not from components that may be gone).
    struct Entry {
        Remover* component;
        std::string name;
        std::vector<std::string> targets;
    };
    std::vector<Entry> model;
    std::mt19937 random(11);
    auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
    auto firstNamed = [&](const std::string& name) -> std::ptrdiff_t {
        for (std::size_t i = 0; i < model.size(); ++i)
            if (model[i].name == name) return static_cast<std::ptrdiff_t>(i);
        return -1;
    };
    auto removeFromModel = [&](const std::string& name) {
        const std::ptrdiff_t at = firstNamed(name);
        if (at < 0) return;
        expected.push_back("exit " + name);
        expected.push_back("remove " + name);
        model.erase(model.begin() + at);
    };
    std::size_t most = 0;
    for (int round = 0; round < 4000; ++round) {
        const bool growing = (round / 500) % 2 == 0;
        const std::size_t what = pick(20);
        if (what < (growing ? 15u : 4u)) {
            std::vector<std::string> targets;
            for (std::size_t k = pick(3); k > 0; --k) targets.push_back(names[pick(names.size())]);
            auto* c = new Remover(&log, targets);
            const std::string& name = names[pick(names.size())];
            c->setName(name);
            const bool taken = firstNamed(name) >= 0;
            ASSERT_EQ(node->addComponent(c), !taken) << name;
            if (!taken) model.push_back(Entry{c, name, targets});
            c->release();
        } else if (what < (growing ? 18u : 15u)) {
            const std::string& name = names[pick(names.size())];
            ASSERT_EQ(node->removeComponent(name), firstNamed(name) >= 0) << name;
            removeFromModel(name);
        } else {
            const std::vector<Entry> pass = model;
            for (const Entry& e : pass) {
                auto still = [&e](const Entry& m) { return m.component == e.component; };
                if (std::none_of(model.begin(), model.end(), still)) continue;
                expected.push_back("update " + e.name);
                for (const std::string& name : e.targets) removeFromModel(name);
            }
            node->updateComponents(0.1f);
        }
        ASSERT_EQ(log, expected) << "round " << round;
        log.clear();
        expected.clear();
        most = std::max(most, model.size());
        const cc::Vector<cc::Component*>& items = node->getComponents();
        std::vector<cc::Component*> order;
        for (const Entry& e : model) order.push_back(e.component);
        ASSERT_EQ(std::vector<cc::Component*>(items.begin(), items.end()), order) << "round " << round;
        for (int k = 0; k < 4; ++k) {
            const std::string& name = names[pick(names.size())];
            const std::ptrdiff_t at = firstNamed(name);
            ASSERT_EQ(node->getComponent(name), at < 0 ? nullptr : model[static_cast<std::size_t>(at)].component)
                << "round " << round << " name " << name;
        }
    }
    EXPECT_GT(most, 100u) << "the list grew past a few rebuilds of its index";
    node->removeFromParent();
}

} // namespace
