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
    cc::StudioNodeData::setColorType(a, 0);
    cc::StudioNodeData::setCreatorExtraData(a, "");
    cc::StudioNodeData::setGradientColor(a, cc::Color4B(), cc::Color4B());
    cc::StudioNodeData::setGradientVector(a, 0);
    EXPECT_EQ(cc::StudioNodeData::getColorType(a), 0);
    cc::StudioNodeData::setGradientVector(a, 7);
    cc::StudioNodeData::setGradientVector(a, 0); // a record keeps a default written later
    EXPECT_EQ(cc::StudioNodeData::getGradientVector(a), 0);
    cc::StudioNodeData::setColorType(b, 1);
    cc::CreatorLayoutParam* layout = cc::StudioNodeData::getCreatorLayoutParam(b);
    layout->left = 4;
    EXPECT_EQ(cc::StudioNodeData::getCreatorLayoutParam(b)->left, 4);
    EXPECT_EQ(cc::StudioNodeData::getColorType(a), 0);
    EXPECT_EQ(cc::StudioNodeData::getColorType(b), 1);
    // The records go with their nodes (the sanitizer's leak check sees what stays).
    a->release();
    b->release();
}

} // namespace
