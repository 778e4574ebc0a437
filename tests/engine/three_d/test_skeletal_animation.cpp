// Skeletons, attachment nodes and Animate3D posing bones as the action manager steps it.
#include "engine/three_d/Animation3D.h"
#include "engine/three_d/Sprite3D.h"
#include "engine/scene/ActionManager.h"
#include "engine/scene/Event.h"
#include "engine/scene/Events.h"
#include "engine/scene/EventDispatcher.h"
#include "tests/engine/running_scene.h"
#include "engine/scene/Scene.h"
#include "tests/support/GltfWriter.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

using namespace cc;

namespace {
class SkeletalAnimation : public RunningScene {
protected:
    // A sprite with the bones root -> arm, and a clip moving the arm 0 -> 10 along x in 1 s.
    void SetUp() override {
        RunningScene::SetUp();
        sprite = Sprite3D::create();
        scene->addChild(sprite);
        Bone3D* root = Bone3D::create("root");
        arm = Bone3D::create("arm");
        ASSERT_TRUE(root->addChildBone(arm));
        root->setLocalPose(Vec3(0, 5, 0), Quaternion(), Vec3(1, 1, 1));
        sprite->getSkeleton()->addBone(root);
        Animation3DData data;
        data._totalTime = 1;
        data._translationKeys["arm"] = {{0, Vec3(0, 0, 0)}, {1, Vec3(10, 0, 0)}};
        clip = new Animation3D();  // held for the whole test, released in TearDown
        ASSERT_TRUE(clip->init(data));
    }
    void TearDown() override {
        clip->release();
        RunningScene::TearDown();
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) director->mainLoop(0.25f);
    }
    Sprite3D* sprite = nullptr;
    Bone3D* arm = nullptr;
    Animation3D* clip = nullptr;
};
} // namespace

TEST_F(SkeletalAnimation, SkeletonKeepsBonesAndRoots) {
    Skeleton3D* skeleton = sprite->getSkeleton();
    EXPECT_EQ(skeleton->getBoneCount(), 2);
    EXPECT_EQ(skeleton->getRootCount(), 1);
    EXPECT_EQ(skeleton->getBoneByName("arm"), arm);
    EXPECT_EQ(skeleton->getBoneIndex(arm), 1);
    EXPECT_EQ(skeleton->getBoneByIndex(7), nullptr);
    EXPECT_FALSE(arm->addChildBone(skeleton->getRootBone(0))) << "an ancestor cannot become a child";
    skeleton->removeAllBones();
    EXPECT_EQ(skeleton->getBoneCount(), 0);
}

TEST_F(SkeletalAnimation, PosesBonesAsTheActionSteps) {
    AttachNode* hand = sprite->getAttachNode("arm");
    ASSERT_NE(hand, nullptr);
    EXPECT_EQ(hand->getParent(), sprite);
    EXPECT_EQ(sprite->getAttachNode("arm"), hand) << "one node per bone";
    sprite->runAction(Animate3D::create(clip));
    frames(3);  // the first step starts the clip, then half a second
    EXPECT_NEAR(arm->getTranslation().x, 5, 1e-4);
    const Mat4 pose = hand->getBoneTransform();
    EXPECT_NEAR(pose.m[12], 5, 1e-4) << "the attachment follows the bone";
    EXPECT_NEAR(pose.m[13], 5, 1e-4) << "under its parent";
    frames(2);
    EXPECT_NEAR(arm->getTranslation().x, 10, 1e-4);
    EXPECT_EQ(director->getActionManager()->getNumberOfRunningActionsInTarget(sprite), 0);
    hand->retain();
    sprite->removeAttachNode("arm");
    EXPECT_EQ(hand->getParent(), nullptr);
    EXPECT_EQ(hand->getReferenceCount(), 1u) << "the sprite let go of its node";
    hand->release();
}

TEST_F(SkeletalAnimation, SpeedWeightAndPartsOfTheClip) {
    struct Case {
        const char* name;
        float from, duration, speed, weight;
        int frames;
        float wantX;
    } cases[] = {
        {"backwards", 0, 1, -1, 1, 2, 7.5f},        // clip time 1 - 0.25
        {"double speed", 0, 1, 2, 1, 2, 5},         // a quarter second of play is half the clip
        {"half weight", 0, 1, 1, 0.5f, 2, 1.25f},   // halfway from 0 towards 2.5
        {"a part", 0.5f, 0.5f, 1, 1, 2, 7.5f},      // from 0.5, a quarter second in
    };
    for (const Case& c : cases) {
        arm->setLocalPose(Vec3(), Quaternion(), Vec3(1, 1, 1));
        Animate3D* action = Animate3D::create(clip, c.from, c.duration);
        action->setSpeed(c.speed);
        action->setWeight(c.weight);
        EXPECT_NEAR(action->getDuration(), c.duration / std::fabs(c.speed), 1e-6) << c.name;
        sprite->runAction(action);
        frames(c.frames);
        EXPECT_NEAR(arm->getTranslation().x, c.wantX, 1e-4) << c.name;
        sprite->stopAllActions();
    }
}

TEST_F(SkeletalAnimation, KeyFramesWithUserInfoAreAnnouncedOncePerRun) {
    std::vector<int> heard;
    auto* listener = EventListenerCustom::create(Animate3D::KEY_FRAME_EVENT, [&heard](EventCustom* event) {
        auto* info = static_cast<Animate3D::KeyFrameEvent*>(event->getUserData());
        heard.push_back(info->frame);
        EXPECT_EQ(info->userInfo->at("name").asString(), info->frame == 0 ? "start" : "swing");
    });
    director->getEventDispatcher()->addEventListenerWithFixedPriority(listener, 1);
    Animate3D* action = Animate3D::createWithFrames(clip, 0, 30);
    action->setKeyFrameUserInfo(0, {{"name", Value("start")}});
    action->setKeyFrameUserInfo(12, {{"name", Value("swing")}});  // 0.4 s at 30 frames a second
    action->setKeyFrameUserInfo(45, {{"name", Value("late")}});   // past the part: never reached
    sprite->runAction(action);
    frames(6);
    EXPECT_EQ(heard, (std::vector<int>{0, 12}));
    director->getEventDispatcher()->removeEventListener(listener);
}

TEST(Animation3DClip, RefusesKeysOutsideTheClip) {
    Animation3D clip;
    Animation3DData data;
    data._totalTime = 1;
    data._scaleKeys["a"] = {{0.5f, Vec3(1, 1, 1)}, {1.5f, Vec3(2, 2, 2)}};
    EXPECT_FALSE(clip.init(data));
    data._scaleKeys["a"] = {{0.8f, Vec3(1, 1, 1)}, {0.2f, Vec3(2, 2, 2)}};
    EXPECT_FALSE(clip.init(data)) << "out of order";
    EXPECT_EQ(clip.getDuration(), 0);
}

TEST(Bundle3DOwnership, OnlyMadeBundlesAreDestroyed) {
    Bundle3D owned;  // its owner frees it: destroyBundle must leave it alone
    Bundle3D::destroyBundle(&owned);
    Bundle3D* made = Bundle3D::createBundle();
    Bundle3D::destroyBundle(made);
    Bundle3D::destroyBundle(made);  // a second time: no longer known, refused
    EXPECT_FALSE(owned.load("none.c3b"));
}

TEST_F(SkeletalAnimation, AClipTakingOverBlendsInOverTheTransitionTime) {
    // The running clip holds the arm at x 10; the new one holds it at 0 and blends in over
    // 0.5 s from the pose the first leaves: x = 10 + (0 - 10) * elapsed / 0.5.
    Animation3DData hold, rest;
    hold._totalTime = rest._totalTime = 4;
    hold._translationKeys["arm"] = {{0, Vec3(10, 0, 0)}, {4, Vec3(10, 0, 0)}};
    rest._translationKeys["arm"] = {{0, Vec3(0, 0, 0)}, {4, Vec3(0, 0, 0)}};
    auto* holding = new Animation3D();  // both held for the whole test
    auto* resting = new Animation3D();
    ASSERT_TRUE(holding->init(hold));
    ASSERT_TRUE(resting->init(rest));
    const float before = Animate3D::getTransitionTime();
    Animate3D::setTransitionTime(0.5f);
    sprite->runAction(Animate3D::create(holding));
    frames(1);
    EXPECT_FLOAT_EQ(arm->getTranslation().x, 10);
    sprite->runAction(Animate3D::create(resting));
    const float expected[] = {10, 5, 0, 0};  // after 0, 0.25, 0.5 and 0.75 s of the new clip
    director->mainLoop(0);
    for (float x : expected) {
        EXPECT_NEAR(arm->getTranslation().x, x, 1e-4f);
        frames(1);
    }
    // Without a clip running, a new one starts at once.
    sprite->stopAllActions();
    sprite->runAction(Animate3D::create(holding));
    director->mainLoop(0);
    EXPECT_FLOAT_EQ(arm->getTranslation().x, 10);
    Animate3D::setTransitionTime(before);
    sprite->stopAllActions();
    holding->release();
    resting->release();
}

TEST_F(SkeletalAnimation, BoxOfASkinnedModelFollowsItsPose) {
    // The skinned quad (x 20..60, y -10..10 on the joint "arm" at x 20) placed at (100, 80):
    // at 0 s its box is the mesh's; after its one-second clip the arm has turned a quarter
    // about z, corner (x, y) going to (20 - y, x - 20): x 10..30, y 0..40 in the sprite.
    testsupport::TempDir tmp;
    const testsupport::GltfWriter w = testsupport::skinnedQuad();
    tmp.write("quad.bin", w.binary());
    const std::string path = tmp.write("quad.gltf", w.json("quad.bin"));
    Sprite3D* model = Sprite3D::create(path);
    ASSERT_NE(model, nullptr);
    model->setPosition3D(Vec3(100, 80, 0));
    scene->addChild(model);
    const auto expectBox = [model](Vec3 low, Vec3 high, const char* what) {
        const AABB& box = model->getAABB();
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR((&box._min.x)[k], (&low.x)[k], 1e-3f) << what << " min " << k;
            EXPECT_NEAR((&box._max.x)[k], (&high.x)[k], 1e-3f) << what << " max " << k;
        }
    };
    expectBox(Vec3(120, 70, 0), Vec3(160, 90, 0), "at rest");
    model->runAction(Animate3D::create(Animation3D::create(path, "turn")));
    director->mainLoop(0);
    director->mainLoop(1);
    expectBox(Vec3(110, 80, 0), Vec3(130, 120, 0), "turned");
    // A rigid mesh follows its node: the quad's node itself turned a quarter about x stands
    // up along z (y -10..10 becomes z -10..10).
    testsupport::GltfWriter rigid;
    rigid.floats({20, -10, 0, 60, -10, 0, 20, 10, 0, 60, 10, 0}, "VEC3");
    rigid.add("meshes", R"({"primitives":[{"attributes":{"POSITION":0}}]})");
    rigid.add("nodes", R"({"mesh":0,"rotation":[0.70710678,0,0,0.70710678]})");
    Sprite3D* standing = Sprite3D::create(tmp.write("standing.glb", rigid.glb()));
    ASSERT_NE(standing, nullptr);
    const AABB& box = standing->getAABB();
    EXPECT_NEAR(box._min.x, 20, 1e-3f);
    EXPECT_NEAR(box._max.x, 60, 1e-3f);
    EXPECT_NEAR(box._min.y, 0, 1e-3f);
    EXPECT_NEAR(box._max.y, 0, 1e-3f);
    EXPECT_NEAR(box._min.z, -10, 1e-3f);
    EXPECT_NEAR(box._max.z, 10, 1e-3f);
}
