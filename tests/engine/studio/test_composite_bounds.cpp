// The bounding boxes of nodes that draw something other than their content rectangle
// (armatures, studio bones), asked through a plain node pointer as any caller asks.
#include "engine/studio/Studio.h"
#include <gtest/gtest.h>

using namespace cc;
using namespace cc::studio;

namespace {

// A display of w x h points centred on its bone, as a skin is.
Node* patch(float w, float h) {
    Node* node = Node::create();
    node->setContentSize(Size(w, h));
    node->setAnchorPoint(Vec2(0.5f, 0.5f));
    return node;
}

Rect boxOf(const Node* node) { return node->getBoundingBox(); }

} // namespace

TEST(CompositeBounds, AnArmatureAnswersTheBoxOfWhatItsVisibleBonesShow) {
    Armature* armature = Armature::create();
    ASSERT_NE(armature, nullptr);
    Bone* body = Bone::create("body");
    body->addDisplay(patch(32, 32), 0);
    body->changeDisplayWithIndex(0, true);
    body->setPosition(10, 5);
    armature->addBone(body, "");
    Bone* hidden = Bone::create("hidden");
    hidden->addDisplay(patch(500, 500), 0);
    hidden->changeDisplayWithIndex(0, true);
    hidden->setVisible(false);
    armature->addBone(hidden, "");
    armature->setPosition(100, 100);
    armature->setScale(2);
    // body: (-6, -11) to (26, 21) in the armature; scaled by 2 about the origin, then moved
    EXPECT_EQ(boxOf(armature), Rect(88, 78, 64, 64));
    EXPECT_TRUE(boxOf(armature).containsPoint(Vec2(120, 120)));
    // an armature showing nothing has its content box
    EXPECT_EQ(boxOf(Armature::create()), Rect(0, 0, 0, 0));
}

TEST(CompositeBounds, AStudioBoneAnswersTheBoxOfItsSkinsAndTheBonesBelow) {
    SkeletonNode* skeleton = SkeletonNode::create();
    BoneNode* upper = BoneNode::create(20);
    BoneNode* lower = BoneNode::create(20);
    skeleton->addChild(upper);
    upper->addChild(lower);
    upper->addSkin(patch(16, 16), true);
    Node* foot = patch(8, 8);
    foot->setPosition(30, 0);
    lower->addSkin(foot, true);
    lower->setPosition(0, 40);
    skeleton->setPosition(50, 50);
    // upper's skin (-8, -8) to (8, 8); the foot (26, 36) to (34, 44) through the lower bone
    EXPECT_EQ(boxOf(skeleton), Rect(42, 42, 42, 52));
    lower->setVisible(false);
    EXPECT_EQ(boxOf(skeleton), Rect(42, 42, 16, 16));
}
