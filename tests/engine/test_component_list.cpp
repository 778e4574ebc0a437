// A node's components: found by name and kept in the order they came through many removals
// and renames.
#include "engine/scene/Component.h"
#include "engine/scene/Node.h"
#include <gtest/gtest.h>
#include <string>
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

} // namespace
