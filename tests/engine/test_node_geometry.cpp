// Node geometry: the node-to-parent and node-to-world transforms with every property
// (position and z, anchor, rotation and rotation skews, 3d rotation and quaternion,
// scale with negative flips, skew), their inverses, the space conversions and the
// bounding box. Every expectation below is worked out by hand from the node's numbers.
#include "engine/base/AutoreleasePool.h"
#include "engine/base/Geometry3D.h"
#include "engine/base/Ref.h"
#include "engine/nodes/Layer.h"
#include "engine/scene/Node.h"
#include "engine/scene/Scene.h"
#include <gtest/gtest.h>
#include <cmath>
#include <functional>

using cc::Node;
using cc::Rect;
using cc::Vec2;
using cc::Vec3;

namespace {

constexpr float kNear = 1e-4f;

// A 100 x 50 node at the origin with its anchor at the lower left corner, shaped further
// by `shape`.
Node* box(const std::function<void(Node*)>& shape) {
    Node* node = Node::create();
    node->setContentSize(cc::Size(100, 50));
    shape(node);
    return node;
}

struct NodeGeometry : ::testing::Test {
    void TearDown() override { cc::AutoreleasePool::getInstance()->clear(); }
};

} // namespace

// The box is the parent-space rectangle around the four transformed corners of the content.
TEST_F(NodeGeometry, BoundingBoxHoldsTheTransformedContent) {
    struct Case {
        const char* name;
        std::function<void(Node*)> shape;
        Rect expected;
    };
    const Case cases[] = {
        {"plain", [](Node*) {}, Rect(0, 0, 100, 50)},
        // Clockwise: (x, y) -> (y, -x).
        {"rotated 90", [](Node* n) { n->setRotation(90); }, Rect(0, -100, 50, 100)},
        {"rotated -90", [](Node* n) { n->setRotation(-90); }, Rect(-50, 0, 50, 100)},
        {"rotated 180", [](Node* n) { n->setRotation(180); }, Rect(-100, -50, 100, 50)},
        {"rotated 450 is rotated 90", [](Node* n) { n->setRotation(450); }, Rect(0, -100, 50, 100)},
        {"flipped by scale x -1", [](Node* n) { n->setScaleX(-1); }, Rect(-100, 0, 100, 50)},
        {"flipped by scale y -1", [](Node* n) { n->setScaleY(-1); }, Rect(0, -50, 100, 50)},
        {"flipped both ways about a centred anchor",
         [](Node* n) {
             n->setAnchorPoint(Vec2(0.5f, 0.5f));
             n->setPosition(200, 100);
             n->setScale(-1);
         },
         Rect(150, 75, 100, 50)},
        // Corners about the anchor (+-50, +-25) turn to (+-25, -+50), then move to (200, 100).
        {"rotated 90 about a centred anchor",
         [](Node* n) {
             n->setAnchorPoint(Vec2(0.5f, 0.5f));
             n->setPosition(200, 100);
             n->setRotation(90);
         },
         Rect(175, 50, 50, 100)},
        {"scaled 2 and rotated 90",
         [](Node* n) {
             n->setScale(2);
             n->setRotation(90);
         },
         Rect(0, -200, 100, 200)},
        // x' = x + y * tan 45: the top edge moves 50 to the right.
        {"skew x 45", [](Node* n) { n->setSkewX(45); }, Rect(0, 0, 150, 50)},
        // y' = y + x * tan 45: the right edge moves 100 up.
        {"skew y 45", [](Node* n) { n->setSkewY(45); }, Rect(0, 0, 100, 150)},
        // The Y axis alone turns clockwise onto +X: (x, y) -> (x + y, 0).
        {"rotation skew x 90", [](Node* n) { n->setRotationSkewX(90); }, Rect(0, 0, 150, 0)},
        // The X axis alone turns onto -Y: (x, y) -> (0, y - x).
        {"rotation skew y 90", [](Node* n) { n->setRotationSkewY(90); }, Rect(0, -100, 0, 150)},
        {"anchor ignored for the position",
         [](Node* n) {
             n->setAnchorPoint(Vec2(0.5f, 0.5f));
             n->setIgnoreAnchorPointForPosition(true);
             n->setPosition(10, 20);
         },
         Rect(10, 20, 100, 50)},
        // Still turning about the anchor: (+-25, -+50) around the anchor's place (60, 45).
        {"anchor ignored for the position, rotated 90",
         [](Node* n) {
             n->setAnchorPoint(Vec2(0.5f, 0.5f));
             n->setIgnoreAnchorPointForPosition(true);
             n->setPosition(10, 20);
             n->setRotation(90);
         },
         Rect(35, -5, 50, 100)},
        // Half a turn about Y mirrors x; z leaves the box alone.
        {"rotation 3d about y 180", [](Node* n) { n->setRotation3D(Vec3(0, 180, 0)); }, Rect(-100, 0, 100, 50)},
        {"position z", [](Node* n) { n->setPosition3D(Vec3(5, 10, 3)); }, Rect(5, 10, 100, 50)},
    };
    for (const Case& c : cases) {
        const Rect r = box(c.shape)->getBoundingBox();
        EXPECT_NEAR(r.origin.x, c.expected.origin.x, kNear) << c.name;
        EXPECT_NEAR(r.origin.y, c.expected.origin.y, kNear) << c.name;
        EXPECT_NEAR(r.size.width, c.expected.size.width, kNear) << c.name;
        EXPECT_NEAR(r.size.height, c.expected.size.height, kNear) << c.name;
    }
    // Quarter turns are exact: a box that scripts compare as whole numbers.
    EXPECT_EQ(box([](Node* n) { n->setRotation(90); })->getBoundingBox(), Rect(0, -100, 50, 100));
}

// Points from a node (inside parents) to the world and back.
TEST_F(NodeGeometry, WorldPointsFollowEveryPropertyAndTheParents) {
    struct Case {
        const char* name;
        std::function<Node*()> make; // the node whose point is converted
        Vec2 point, world;
        bool flat = false; // the node flattens its space: no way back
    };
    const Case cases[] = {
        {"skew x 45 moves a point by its height", [] { return box([](Node* n) { n->setSkewX(45); }); }, {0, 50}, {50, 50}},
        {"skew y 45 moves a point by its width", [] { return box([](Node* n) { n->setSkewY(45); }); }, {100, 0}, {100, 100}},
        // Both axes then lie along +X.
        {"rotation skew x 90 turns the y axis onto x", [] { return box([](Node* n) { n->setRotationSkewX(90); }); },
         {0, 50}, {50, 0}, true},
        {"rotation skew x 90 leaves the x axis", [] { return box([](Node* n) { n->setRotationSkewX(90); }); },
         {100, 0}, {100, 0}, true},
        // The Y axis turned 45 clockwise: (0, 50) -> 50 * (sin 45, cos 45).
        {"rotation skew x 45", [] { return box([](Node* n) { n->setRotationSkewX(45); }); },
         {0, 50}, {35.355339f, 35.355339f}},
        {"skewed about the anchor",
         [] {
             return box([](Node* n) {
                 n->setAnchorPoint(Vec2(0.5f, 0.5f));
                 n->setPosition(50, 25);
                 n->setSkewX(45);
             });
         },
         {0, 0}, {-25, 0}},
        // Child: (4, 0) scaled 0.5 -> (2, 0), moved to (12, 0). Parent: scaled 2 -> (24, 0),
        // turned 90 clockwise -> (0, -24), moved to (100, 76).
        {"nested: a scaled child of a scaled, turned parent",
         [] {
             Node* parent = box([](Node* n) {
                 n->setPosition(100, 100);
                 n->setScale(2);
                 n->setRotation(90);
             });
             Node* child = Node::create();
             child->setPosition(10, 0);
             child->setScale(0.5f);
             parent->addChild(child);
             return child;
         },
         {4, 0}, {100, 76}},
        // The child's origin sits at (0, 10) in its parent, which the skew moves by 10.
        {"nested: a child of a skewed parent",
         [] {
             Node* parent = box([](Node* n) { n->setSkewX(45); });
             Node* child = Node::create();
             child->setPosition(0, 10);
             parent->addChild(child);
             return child;
         },
         {0, 0}, {10, 10}},
        // Three nested turns of 30 clockwise make a quarter turn: (1, 0) -> (0, -1).
        {"nested: three turns of 30",
         [] {
             Node* top = Node::create();
             top->setRotation(30);
             Node* middle = Node::create();
             middle->setRotation(30);
             top->addChild(middle);
             Node* inner = Node::create();
             inner->setRotation(30);
             middle->addChild(inner);
             return inner;
         },
         {1, 0}, {0, -1}},
    };
    for (const Case& c : cases) {
        Node* node = c.make();
        const Vec2 world = node->convertToWorldSpace(c.point);
        EXPECT_NEAR(world.x, c.world.x, kNear) << c.name;
        EXPECT_NEAR(world.y, c.world.y, kNear) << c.name;
        if (c.flat) continue;
        const Vec2 back = node->convertToNodeSpace(world);
        EXPECT_NEAR(back.x, c.point.x, kNear) << c.name;
        EXPECT_NEAR(back.y, c.point.y, kNear) << c.name;
    }
}

// The AR conversions measure from the anchor point instead of the lower left corner.
TEST_F(NodeGeometry, AnchorRelativeConversions) {
    Node* node = box([](Node* n) {
        n->setAnchorPoint(Vec2(0.5f, 0.5f));
        n->setPosition(200, 100);
        n->setRotation(90);
    });
    // (10, 0) from the anchor turns to (0, -10) from (200, 100).
    const Vec2 world = node->convertToWorldSpaceAR(Vec2(10, 0));
    EXPECT_NEAR(world.x, 200, kNear);
    EXPECT_NEAR(world.y, 90, kNear);
    const Vec2 back = node->convertToNodeSpaceAR(Vec2(200, 90));
    EXPECT_NEAR(back.x, 10, kNear);
    EXPECT_NEAR(back.y, 0, kNear);
    const Vec2 corner = node->convertToNodeSpace(Vec2(200, 90));
    EXPECT_NEAR(corner.x, 60, kNear);
    EXPECT_NEAR(corner.y, 25, kNear);
}

// The transforms carry z: position z, scale z, 3d rotation and the quaternion.
TEST_F(NodeGeometry, TransformsAreThreeDimensional) {
    struct Case {
        const char* name;
        std::function<Node*()> make;
        Vec3 point, world;
    };
    auto plain = [](const std::function<void(Node*)>& shape) {
        Node* n = Node::create();
        shape(n);
        return n;
    };
    const float half = std::sqrt(0.5f);
    const Case cases[] = {
        {"position z", [&] { return plain([](Node* n) { n->setPosition3D(Vec3(5, 10, 3)); }); }, {0, 0, 0}, {5, 10, 3}},
        {"position z of a child adds to its parent's",
         [&] {
             Node* parent = plain([](Node* n) { n->setPositionZ(7); });
             Node* child = plain([](Node* n) { n->setPosition3D(Vec3(5, 10, 3)); });
             parent->addChild(child);
             return child;
         },
         {0, 0, 0}, {5, 10, 10}},
        {"scale z", [&] { return plain([](Node* n) { n->setScaleZ(2); }); }, {0, 0, 1}, {0, 0, 2}},
        // About Y by 90 (counter-clockwise seen from +Y): x turns to -z, z to x.
        {"rotation 3d about y 90, x axis", [&] { return plain([](Node* n) { n->setRotation3D(Vec3(0, 90, 0)); }); },
         {10, 0, 0}, {0, 0, -10}},
        {"rotation 3d about y 90, z axis", [&] { return plain([](Node* n) { n->setRotation3D(Vec3(0, 90, 0)); }); },
         {0, 0, 10}, {10, 0, 0}},
        // About X by 90: y turns to z.
        {"rotation 3d about x 90", [&] { return plain([](Node* n) { n->setRotation3D(Vec3(90, 0, 0)); }); },
         {0, 10, 0}, {0, 0, 10}},
        // X first, then Y: y -> z (about X), then z -> x (about Y).
        {"rotation 3d about x then y", [&] { return plain([](Node* n) { n->setRotation3D(Vec3(90, 90, 0)); }); },
         {0, 10, 0}, {10, 0, 0}},
        // The z angle turns clockwise, as setRotation does.
        {"rotation 3d about z 90", [&] { return plain([](Node* n) { n->setRotation3D(Vec3(0, 0, 90)); }); },
         {10, 0, 0}, {0, -10, 0}},
        {"quaternion about y 90",
         [&] { return plain([&](Node* n) { n->setRotationQuat(cc::Quaternion(0, half, 0, half)); }); },
         {10, 0, 0}, {0, 0, -10}},
        {"3d rotation of a moved parent",
         [&] {
             Node* parent = plain([](Node* n) {
                 n->setPosition3D(Vec3(1, 2, 3));
                 n->setRotation3D(Vec3(0, 90, 0));
             });
             Node* child = plain([](Node* n) { n->setPosition3D(Vec3(10, 0, 0)); });
             parent->addChild(child);
             return child;
         },
         {0, 0, 0}, {1, 2, -7}},
    };
    for (const Case& c : cases) {
        Node* node = c.make();
        const Vec3 world = cc::vec3::transformPoint(node->getNodeToWorldTransform(), c.point);
        EXPECT_NEAR(world.x, c.world.x, kNear) << c.name;
        EXPECT_NEAR(world.y, c.world.y, kNear) << c.name;
        EXPECT_NEAR(world.z, c.world.z, kNear) << c.name;
        const Vec3 back = cc::vec3::transformPoint(node->getWorldToNodeTransform(), world);
        EXPECT_NEAR(back.x, c.point.x, kNear) << c.name;
        EXPECT_NEAR(back.y, c.point.y, kNear) << c.name;
        EXPECT_NEAR(back.z, c.point.z, kNear) << c.name;
    }
}

// The three angles and the quaternion describe one rotation, whichever was set.
TEST_F(NodeGeometry, AnglesAndQuaternionAgree) {
    Node* node = Node::create();
    node->setRotation(30);
    // Clockwise 30 about Z: half of -30 degrees.
    cc::Quaternion q = node->getRotationQuat();
    EXPECT_NEAR(q.x, 0, kNear);
    EXPECT_NEAR(q.y, 0, kNear);
    EXPECT_NEAR(q.z, -std::sin(15 * M_PI / 180), kNear);
    EXPECT_NEAR(q.w, std::cos(15 * M_PI / 180), kNear);
    EXPECT_EQ(node->getRotation3D(), Vec3(0, 0, 30));

    node->setRotationQuat(cc::Quaternion(0, std::sin(30 * M_PI / 180), 0, std::cos(30 * M_PI / 180)));
    Vec3 angles = node->getRotation3D();
    EXPECT_NEAR(angles.x, 0, kNear);
    EXPECT_NEAR(angles.y, 60, kNear);
    EXPECT_NEAR(angles.z, 0, kNear);

    // A quaternion about Z reads back as a plain (clockwise) rotation.
    node->setRotationQuat(cc::Quaternion(0, 0, -std::sin(M_PI / 4), std::cos(M_PI / 4)));
    EXPECT_NEAR(node->getRotation(), 90, kNear);
    EXPECT_NEAR(node->getRotationSkewX(), 90, kNear);
    EXPECT_NEAR(node->getRotationSkewY(), 90, kNear);

    // A zero quaternion is no turn; a NaN one gives no crash.
    node->setRotationQuat(cc::Quaternion(0, 0, 0, 0));
    EXPECT_EQ(node->getRotation3D(), Vec3(0, 0, 0));
    node->setRotationQuat(cc::Quaternion(NAN, 0, 0, 1));
    node->getBoundingBox();
}

// The cached transform follows every change, and a given transform lasts until one.
TEST_F(NodeGeometry, CachedTransformFollowsChanges) {
    Node* node = box([](Node*) {});
    EXPECT_EQ(node->getBoundingBox(), Rect(0, 0, 100, 50));
    const std::function<void(Node*)> changes[] = {
        [](Node* n) { n->setPositionX(1); },   [](Node* n) { n->setPositionY(1); },
        [](Node* n) { n->setPositionZ(1); },   [](Node* n) { n->setScaleX(2); },
        [](Node* n) { n->setScaleY(2); },      [](Node* n) { n->setScaleZ(2); },
        [](Node* n) { n->setRotation(10); },   [](Node* n) { n->setRotationSkewX(10); },
        [](Node* n) { n->setRotationSkewY(10); }, [](Node* n) { n->setSkewX(10); },
        [](Node* n) { n->setSkewY(10); },      [](Node* n) { n->setAnchorPoint(Vec2(0.5f, 0)); },
        [](Node* n) { n->setContentSize(cc::Size(3, 3)); },
        [](Node* n) { n->setRotation3D(Vec3(10, 0, 0)); },
        [](Node* n) { n->setRotationQuat(cc::Quaternion(0.1f, 0, 0, 1)); },
        [](Node* n) { n->setIgnoreAnchorPointForPosition(true); },
    };
    int i = 0;
    for (const auto& change : changes) {
        // Turned about a centred anchor, so that every property shows in the transform.
        Node* n = box([](Node* node) {
            node->setAnchorPoint(Vec2(0.5f, 0.5f));
            node->setRotation(30);
        });
        const cc::Mat4 before = n->getNodeToParentTransform();
        const cc::Mat4 inverseBefore = n->getParentToNodeTransform();
        change(n);
        EXPECT_FALSE(n->getNodeToParentTransform() == before) << "change " << i;
        EXPECT_FALSE(n->getParentToNodeTransform() == inverseBefore) << "change " << i;
        ++i;
    }

    cc::Mat4 given;
    given.m[12] = 7;
    node->setNodeToParentTransform(given);
    EXPECT_EQ(node->getBoundingBox(), Rect(7, 0, 100, 50));
    EXPECT_NEAR(node->getParentToNodeTransform().m[12], -7, kNear);
    node->setPosition(1, 2);
    EXPECT_EQ(node->getBoundingBox(), Rect(1, 2, 100, 50));
}

// A node scaled to nothing has no inverse: conversions give the point back unchanged
// rather than infinities.
TEST_F(NodeGeometry, FlatNodesConvertWithoutInfinities) {
    Node* node = box([](Node* n) { n->setScale(0); });
    const Vec2 p = node->convertToNodeSpace(Vec2(3, 4));
    EXPECT_EQ(p, Vec2(3, 4));
    EXPECT_EQ(node->getBoundingBox(), Rect(0, 0, 0, 0));
}

// Layers and scenes are placed by their lower left corner: a layer at the origin covers
// the window, and its children's points are the window's.
TEST_F(NodeGeometry, LayersAndScenesArePlacedByTheirCorner) {
    cc::Layer* layer = cc::Layer::create();
    layer->setContentSize(cc::Size(480, 320)); // the window's size, with no window here
    Node* child = Node::create();
    child->setPosition(100, 100);
    layer->addChild(child);
    EXPECT_EQ(child->convertToWorldSpace(Vec2()), Vec2(100, 100));
    EXPECT_EQ(layer->getBoundingBox(), Rect(0, 0, 480, 320));
    cc::Scene* scene = cc::Scene::createWithSize(cc::Size(300, 200));
    EXPECT_EQ(scene->getBoundingBox(), Rect(0, 0, 300, 200));
}
