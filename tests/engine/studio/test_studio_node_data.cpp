// The data a feature above the scene keeps on a node, and the studio's records kept that way.
#include "engine/scene/Node.h"
#include "engine/studio/StudioNodeData.h"
#include <gtest/gtest.h>

namespace {

struct Counted : cc::NodeFeatureData {
    explicit Counted(int* gone) : gone(gone) {}
    ~Counted() override { ++*gone; }
    int* gone;
};

TEST(NodeFeatureData, KeptUnderItsKeyReplacedAndDeletedWithTheNode) {
    const char keyA = 0, keyB = 0;
    int goneA = 0, goneB = 0, goneC = 0;
    cc::Node* node = new cc::Node();
    EXPECT_EQ(node->getFeatureData(&keyA), nullptr);
    node->setFeatureData(&keyA, nullptr); // nothing to remove: no record is made
    auto* a = new Counted(&goneA);
    auto* b = new Counted(&goneB);
    node->setFeatureData(&keyA, a);
    node->setFeatureData(&keyB, b);
    EXPECT_EQ(node->getFeatureData(&keyA), a);
    EXPECT_EQ(node->getFeatureData(&keyB), b);
    node->setFeatureData(&keyA, a); // the same data again stays
    EXPECT_EQ(goneA, 0);
    // Replacing deletes the old data; null removes it.
    auto* c = new Counted(&goneC);
    node->setFeatureData(&keyA, c);
    EXPECT_EQ(goneA, 1);
    EXPECT_EQ(node->getFeatureData(&keyA), c);
    node->setFeatureData(&keyA, nullptr);
    EXPECT_EQ(goneC, 1);
    EXPECT_EQ(node->getFeatureData(&keyA), nullptr);
    EXPECT_EQ(node->getFeatureData(&keyB), b);
    node->release();
    EXPECT_EQ(goneB, 1);
}

TEST(StudioNodeData, DefaultsUntilWrittenAndPerNode) {
    cc::Node* a = new cc::Node();
    cc::Node* b = new cc::Node();
    // Writing defaults to a plain node keeps it plain.
    a->setColorType(0);
    cc::StudioNodeData::setCreatorExtraData(a, "");
    a->setGradientColor(cc::Color4B(255, 255, 255, 255), cc::Color4B(255, 255, 255, 255));
    a->setGradientVector(0);
    EXPECT_EQ(a->getColorType(), 0);
    a->setGradientVector(7);
    a->setGradientVector(0); // a record keeps a default written later
    EXPECT_EQ(a->getGradientVector(), 0);
    b->setColorType(1);
    cc::CreatorLayoutParam* layout = cc::StudioNodeData::getCreatorLayoutParam(b);
    layout->left = 4;
    EXPECT_EQ(cc::StudioNodeData::getCreatorLayoutParam(b)->left, 4);
    EXPECT_EQ(a->getColorType(), 0);
    EXPECT_EQ(b->getColorType(), 1);
    // The records go with their nodes (the sanitizer's leak check sees what stays).
    a->release();
    b->release();
}

} // namespace

namespace {

using Edge = cc::StudioNodeData::AlignEdge;

// A child of a 200 x 100 parent aligned by a record: where it lands and its size, worked out
// by hand from the parent's size, the child's anchor, scale and size.
TEST(StudioNodeData, AlignsByTheRecordWhenGivenAParentAndWhenTheParentIsResized) {
    struct Case {
        const char* what;
        unsigned edges;
        cc::CreatorLayoutParam record;
        cc::Vec2 anchor;
        float scale;
        cc::Vec2 position; // in the 200 x 100 parent
        cc::Size size;
    };
    auto record = [](auto set) {
        cc::CreatorLayoutParam r;
        set(r);
        return r;
    };
    const Case cases[] = {
        {"left and bottom", Edge::kLeft | Edge::kBottom, record([](auto& r) { r.left = 10; r.bottom = 5; }), {0, 0}, 1, {10, 5}, {20, 10}},
        {"right and top, centred anchor", Edge::kRight | Edge::kTop, record([](auto& r) { r.right = 10; r.top = 5; }),
         {0.5f, 0.5f}, 1, {180, 90}, {20, 10}},
        {"right, scaled twice", Edge::kRight, record([](auto& r) { r.right = 0; }), {0, 0}, 2, {160, 0}, {20, 10}},
        {"left, negative scale", Edge::kLeft, record([](auto& r) { r.left = 0; }), {0, 0}, -1, {20, 0}, {20, 10}},
        {"relative left and top", Edge::kLeft | Edge::kTop,
         record([](auto& r) { r.left = 0.25f; r.isAbsLeft = false; r.top = 0.5f; r.isAbsTop = false; }), {0, 0}, 1, {50, 40}, {20, 10}},
        {"centres", Edge::kHorizontalCenter | Edge::kVerticalCenter,
         record([](auto& r) { r.horizontalCenter = -10; r.verticalCenter = 0.1f; r.isAbsVerticalCenter = false; }), {0, 0}, 1,
         {80, 55}, {20, 10}},
        {"stretched both ways", Edge::kLeft | Edge::kRight | Edge::kTop | Edge::kBottom,
         record([](auto& r) { r.left = 10; r.right = 30; r.top = 20; r.bottom = 0; }), {0.5f, 0.5f}, 2, {90, 40}, {80, 40}},
        {"stretched past nothing", Edge::kLeft | Edge::kRight, record([](auto& r) { r.left = 150; r.right = 100; }), {0, 0}, 1,
         {150, 0}, {0, 10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        cc::Node* parent = new cc::Node();
        parent->setContentSize(cc::Size(100, 50));
        cc::Node* child = new cc::Node();
        child->setContentSize(cc::Size(20, 10));
        child->setAnchorPoint(c.anchor);
        child->setScale(c.scale);
        cc::StudioNodeData::setLayout(child, c.record, c.edges);
        EXPECT_EQ(child->getPosition(), cc::Vec2()); // no parent yet: not placed
        parent->addChild(child);
        // Resized after the child came: the child follows.
        parent->setContentSize(cc::Size(200, 100));
        EXPECT_NEAR(child->getPosition().x, c.position.x, 1e-3);
        EXPECT_NEAR(child->getPosition().y, c.position.y, 1e-3);
        EXPECT_NEAR(child->getContentSize().width, c.size.width, 1e-3);
        EXPECT_NEAR(child->getContentSize().height, c.size.height, 1e-3);
        EXPECT_EQ(cc::StudioNodeData::getAlignedEdges(child), c.edges);
        child->release();
        parent->release();
    }
}

TEST(StudioNodeData, AlignOnceAlignsAtTheFirstParentOnly) {
    cc::Node* parent = new cc::Node();
    parent->setContentSize(cc::Size(100, 50));
    cc::Node* child = new cc::Node();
    cc::CreatorLayoutParam r;
    r.right = 10;
    r.alignOnce = true;
    cc::StudioNodeData::setLayout(child, r, Edge::kRight);
    parent->addChild(child);
    EXPECT_EQ(child->getPosition(), cc::Vec2(90, 0));
    parent->setContentSize(cc::Size(300, 50));
    EXPECT_EQ(child->getPosition(), cc::Vec2(90, 0));
    EXPECT_TRUE(cc::StudioNodeData::getCreatorLayoutParam(child)->alignOnce);
    // A node given a record while it has a parent is aligned at once.
    cc::Node* late = new cc::Node();
    parent->addChild(late);
    r.alignOnce = false;
    cc::StudioNodeData::setLayout(late, r, Edge::kRight);
    EXPECT_EQ(late->getPosition(), cc::Vec2(290, 0));
    parent->setContentSize(cc::Size(200, 50));
    EXPECT_EQ(late->getPosition(), cc::Vec2(190, 0));
    child->release();
    late->release();
    parent->release();
}

} // namespace
