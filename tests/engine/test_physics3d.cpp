// The 3d physics seen from C++: colliders (solid and trigger), trigger reports, and how joints,
// bodies and worlds keep each other alive.
#include "engine/base/AutoreleasePool.h"
#include "engine/scene/Node.h"
#include "engine/physics3d/Physics3D.h"
#include "engine/base/Ref.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace cc;

namespace {

Mat4 at(float x, float y, float z) {
    Mat4 m;
    m.m[12] = x;
    m.m[13] = y;
    m.m[14] = z;
    return m;
}

struct Physics3D : ::testing::Test {
    Physics3DWorld* world = nullptr;

    void SetUp() override {
        world = new Physics3DWorld();
        world->setGravity(Vec3(0, -10, 0));
    }
    void TearDown() override {
        world->release();
        AutoreleasePool::getInstance()->clear();
    }
    void steps(int n) {
        for (int i = 0; i < n; ++i) world->stepSimulate(1.f / 60.f);
    }
    Physics3DRigidBody* ball(const Vec3& pos) {
        Physics3DRigidBodyDes des;
        des.mass = 1;
        des.shape = Physics3DShape::createSphere(0.25f);
        des.originalTransform = at(pos.x, pos.y, pos.z);
        des.disableSleep = true;
        auto* body = Physics3DRigidBody::create(&des);
        world->addPhysics3DObject(body);
        return body;
    }
    Physics3DCollider* slab(bool trigger, float y) {
        Physics3DColliderDes des;
        des.shape = Physics3DShape::createBox(Vec3(4, 1, 4));
        des.originalTransform = at(0, y, 0);
        des.isTrigger = trigger;
        auto* collider = Physics3DCollider::create(&des);
        world->addPhysics3DObject(collider);
        return collider;
    }
    static float heightOf(Physics3DObject* obj) { return obj->getWorldTransform().m[13]; }
};

TEST_F(Physics3D, ATriggerReportsWhatPassesThroughItOnceEachWay) {
    Physics3DCollider* trigger = slab(true, 0);
    Physics3DRigidBody* body = ball(Vec3(0, 2, 0));
    std::vector<std::pair<char, Physics3DObject*>> heard;
    trigger->onTriggerEnter = [&](Physics3DObject* o) { heard.emplace_back('+', o); };
    trigger->onTriggerExit = [&](Physics3DObject* o) { heard.emplace_back('-', o); };
    EXPECT_EQ(trigger->getObjType(), Physics3DObject::PhysicsObjType::COLLIDER);
    steps(120);
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard[0], std::make_pair('+', static_cast<Physics3DObject*>(body)));
    EXPECT_EQ(heard[1], std::make_pair('-', static_cast<Physics3DObject*>(body)));
    EXPECT_TRUE(trigger->getObjectsInside().empty());
    // Nothing held it back: two seconds of free fall from 2 m.
    EXPECT_NEAR(heightOf(body), 2 - 0.5f * 10 * 4, 0.3f);
}

TEST_F(Physics3D, ASolidColliderHoldsABodyAndRaysFindIt) {
    Physics3DCollider* floor = slab(false, -0.5f);
    Physics3DRigidBody* body = ball(Vec3(0, 1, 0));
    steps(120);
    EXPECT_NEAR(heightOf(body), 0.25f, 0.03f);
    Physics3DWorld::HitResult hit;
    ASSERT_TRUE(world->rayCast(Vec3(1.5f, 5, 0), Vec3(1.5f, -5, 0), &hit));
    EXPECT_EQ(hit.hitObj, floor);
    EXPECT_NEAR(hit.hitPosition.y, 0, 1e-3f);
}

TEST_F(Physics3D, AnObjectRemovedByATriggerHandlerLeavesAfterTheReports) {
    Physics3DCollider* trigger = slab(true, 0);
    Physics3DRigidBody* body = ball(Vec3(0, 1, 0));
    int entered = 0;
    trigger->onTriggerEnter = [&](Physics3DObject* o) {
        ++entered;
        world->removePhysics3DObject(o);
        world->removePhysics3DObject(trigger);
        EXPECT_EQ(o->getPhysicsWorld(), world);
    };
    body->retain();
    steps(60);
    EXPECT_EQ(entered, 1);
    EXPECT_EQ(body->getPhysicsWorld(), nullptr);
    EXPECT_TRUE(world->getObjects().empty());
    body->release();
}

TEST_F(Physics3D, AColliderFollowsItsNode) {
    Physics3DCollider* trigger = slab(true, 0);
    Node* node = Node::create();
    node->retain();
    auto* component = Physics3DComponent::create(trigger);
    node->addComponent(component);
    node->setPosition3D(Vec3(3, 4, 5));
    component->syncNodeToPhysics();
    EXPECT_NEAR(trigger->getWorldTransform().m[12], 3, 1e-5f);
    EXPECT_NEAR(heightOf(trigger), 4, 1e-5f);
    node->release();
}

TEST_F(Physics3D, AJointKeepsItsBodiesAndBodiesForgetAJointThatGoes) {
    Physics3DRigidBody* body = ball(Vec3(0, 0, 0));
    auto* joint = Physics3DHingeConstraint::create(body, Vec3(0, 1, 0), Vec3(0, 0, 1));
    joint->retain();
    world->addPhysics3DConstraint(joint);
    EXPECT_EQ(body->getConstraintCount(), 1u);
    world->removePhysics3DObject(body);  // takes the joint out of the world too
    AutoreleasePool::getInstance()->clear();
    EXPECT_EQ(body->getReferenceCount(), 1u);  // only the joint holds it now
    EXPECT_EQ(body->getConstraintCount(), 0u);
    body->retain();
    body->addConstraint(joint);
    joint->release();  // the joint goes; the body no longer lists it
    EXPECT_EQ(body->getConstraintCount(), 0u);
    body->release();
}

TEST_F(Physics3D, AWorldThatGoesLetsGoOfJointsAndBodies) {
    // With leak checking on, a cycle between a body and its joint would show here.
    Physics3DRigidBody* a = ball(Vec3(0, 0, 0));
    Physics3DRigidBody* b = ball(Vec3(1, 0, 0));
    world->addPhysics3DConstraint(Physics3DPointToPointConstraint::create(a, b, Vec3(0.5f, 0, 0), Vec3(-0.5f, 0, 0)));
    world->addPhysics3DConstraint(Physics3DSliderConstraint::create(a, b, Mat4(), Mat4(), true));
    steps(10);
    EXPECT_EQ(a->getConstraintCount(), 2u);
}

} // namespace

// The body goes where the node is in the tree's root space, depth included, through its
// parents; and the node comes back to where the body is.
TEST_F(Physics3D, ABodyAndItsNodeAgreeOnDepthThroughParents) {
    Node* root = Node::create();
    root->retain();
    Node* parent = Node::create();
    parent->setPosition3D(Vec3(0, 0, 1));
    root->addChild(parent);
    struct Case {
        const char* name;
        Node* holder;
        Vec3 body; // where the body goes for a node at (5, 10, 3)
    };
    const Case cases[] = {
        {"child of the root", root, Vec3(5, 10, 3)},
        {"child of a parent at z 1", parent, Vec3(5, 10, 4)},
    };
    for (const Case& c : cases) {
        Physics3DCollider* trigger = slab(true, 0);
        Node* node = Node::create();
        c.holder->addChild(node);
        auto* component = Physics3DComponent::create(trigger);
        node->addComponent(component);
        node->setPosition3D(Vec3(5, 10, 3));
        component->syncNodeToPhysics();
        const Mat4 placed = trigger->getWorldTransform();
        EXPECT_NEAR(placed.m[12], c.body.x, 1e-5f) << c.name;
        EXPECT_NEAR(placed.m[13], c.body.y, 1e-5f) << c.name;
        EXPECT_NEAR(placed.m[14], c.body.z, 1e-5f) << c.name;

        trigger->setWorldTransform(at(1, 2, 7));
        component->syncPhysicsToNode();
        const Vec3 back = node->getPosition3D();
        EXPECT_NEAR(back.x, 1, 1e-5f) << c.name;
        EXPECT_NEAR(back.y, 2, 1e-5f) << c.name;
        EXPECT_NEAR(back.z, 7 - (c.body.z - 3), 1e-5f) << c.name;
    }
    root->release();
}

// A body turns with its node's parents: a node at (5, 0, 0) of a parent turned 90 about Y
// is at (0, 0, -5), turned the same; a body back at no turn turns the node the other way.
TEST_F(Physics3D, ABodyTurnsWithItsNodesParents) {
    Node* root = Node::create();
    root->retain();
    Node* parent = Node::create();
    parent->setRotation3D(Vec3(0, 90, 0));
    root->addChild(parent);
    Node* node = Node::create();
    node->setPosition3D(Vec3(5, 0, 0));
    parent->addChild(node);
    Physics3DCollider* trigger = slab(true, 0);
    auto* component = Physics3DComponent::create(trigger);
    node->addComponent(component);
    component->syncNodeToPhysics();
    const Mat4 placed = trigger->getWorldTransform();
    EXPECT_NEAR(placed.m[12], 0, 1e-5f);
    EXPECT_NEAR(placed.m[14], -5, 1e-5f);
    // The body's X axis (first column) points along -Z.
    EXPECT_NEAR(placed.m[0], 0, 1e-5f);
    EXPECT_NEAR(placed.m[2], -1, 1e-5f);

    trigger->setWorldTransform(at(0, 0, -5));
    component->syncPhysicsToNode();
    const float half = std::sqrt(0.5f);
    const Quaternion q = node->getRotationQuat();
    EXPECT_NEAR(q.x, 0, 1e-5f);
    EXPECT_NEAR(std::fabs(q.y), half, 1e-5f);
    EXPECT_NEAR(q.y * q.w, -0.5f, 1e-5f) << "a quarter turn back about Y";
    EXPECT_NEAR(node->getPosition3D().x, 5, 1e-5f);
    EXPECT_NEAR(node->getPosition3D().z, 0, 1e-5f);
    root->release();
}
