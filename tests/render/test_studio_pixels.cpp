// Studio nodes drawn on the offscreen context: an armature's display drawn through its
// bone chain's pose, and a bone node's debug rack.
#include "offscreen_frame.h"
#include "engine/nodes/Sprite.h"
#include "engine/studio/Armature.h"
#include "engine/studio/SkeletonNode.h"

using cc::Color4B;
using cc::Color4F;
using cc::Vec2;

namespace {

class StudioPixels : public OffscreenFrame {};

bool red(const Pixel& p) { return p.r > 128 && p.g < 128 && p.b < 128; }

TEST_F(StudioPixels, DisplayDrawnThroughItsBoneChain) {
    // Bone "root" at (40, 0) turned 90 degrees clockwise maps (x, y) to (y + 40, -x); bone
    // "arm" under it at (30, 0) along the root's X axis. The 20 x 10 display sits at (15, 0)
    // on "arm": x 5..25, y -5..5, so in arm space+(30, 0): x 35..55, y -5..5, and through the
    // root: X = y + 40 in 35..45, Y = -x in -55..-35. The armature stands at (100, 100):
    // the display covers x 135..144, y 45..64.
    auto* armature = cc::studio::Armature::create();
    ASSERT_NE(armature, nullptr);
    auto* root = cc::studio::Bone::create("root");
    auto* arm = cc::studio::Bone::create("arm");
    armature->addBone(root, "");
    armature->addBone(arm, "root");
    ASSERT_EQ(arm->getParentBone(), root);
    root->setPosition(Vec2(40, 0));
    root->setRotation(90);
    arm->setPosition(Vec2(30, 0));
    auto* display = cc::Sprite::createWithTexture(solidTexture(20, 10, Color4B(255, 0, 0, 255)));
    display->setPosition(Vec2(15, 0));
    arm->addDisplay(display, -1);
    arm->changeDisplayWithIndex(0, true);
    armature->setPosition(Vec2(100, 100));
    scene->addChild(armature);

    Frame frame = capture();
    int box[4] = {0, 0, 0, 0};
    ASSERT_TRUE(frame.inkedBox(red, box));
    EXPECT_EQ(box[0], 135);
    EXPECT_EQ(box[1], 45);
    EXPECT_EQ(box[2], 144);
    EXPECT_EQ(box[3], 64);

    // Hidden through the bone's display manager, the display is not drawn.
    arm->getDisplayManager()->setVisible(false);
    frame = capture();
    EXPECT_FALSE(frame.inkedBox(red, box));
}

TEST_F(StudioPixels, BoneNodeDebugRack) {
    // A rack of length 80 and width 20 from (100, 80) along X: widest (+-10) at x 120,
    // coming to a point at x 180.
    struct Case {
        const char* name;
        bool enabled;
    };
    for (const Case& c : {Case{"switched on", true}, Case{"switched off", false}}) {
        SCOPED_TRACE(c.name);
        SetUp();
        auto* bone = cc::studio::BoneNode::create(80);
        bone->setDebugDrawWidth(20);
        bone->setDebugDrawColor(Color4F(1, 0, 0, 1));
        bone->setDebugDrawEnabled(c.enabled);
        bone->setPosition(Vec2(100, 80));
        scene->addChild(bone);
        const Frame frame = capture();
        int box[4] = {0, 0, 0, 0};
        if (!c.enabled) {
            EXPECT_FALSE(frame.inkedBox(red, box));
            continue;
        }
        ASSERT_TRUE(frame.inkedBox(red, box));
        // Pixel centres inside: the tips are sharp, so a column is inked where the half
        // width at its centre reaches 0.5: x + 0.5 - 100 >= 1 on the left (from 101), and
        // 10 (180 - x - 0.5) / 60 >= 0.5 on the right (to 176). The rows at x 120.5 reach
        // 9.92 either side of 80: centres 70.5 to 89.5.
        EXPECT_EQ(box[0], 101);
        EXPECT_EQ(box[2], 176);
        EXPECT_EQ(box[1], 70);
        EXPECT_EQ(box[3], 89);
        EXPECT_PIXEL(frame, 120, 88, 255, 0, 0);
        EXPECT_PIXEL(frame, 120, 92, 0, 0, 0);
        EXPECT_PIXEL(frame, 160, 80, 255, 0, 0);
        EXPECT_PIXEL(frame, 160, 86, 0, 0, 0); // half width at x 160.5 is 10 * 19.5 / 60 = 3.25
    }
}

} // namespace
