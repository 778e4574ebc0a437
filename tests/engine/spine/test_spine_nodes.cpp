// The skeleton nodes: files, stepping from the director's frame loop, and
// listeners that let their node go.
#include "engine/base/AutoreleasePool.h"
#include "engine/scene/Director.h"
#include "engine/scene/Node.h"
#include "engine/base/Ref.h"
#include "engine/spine/SkeletonNodes.h"
#include "tests/engine/spine/SpineFixture.h"
#include "tests/support/TempDir.h"
#include "engine/scene/Scene.h"
#include <gtest/gtest.h>

using namespace spine;
using testsupport::TempDir;

namespace {

// The members are initialised in this order, so dir has to stay first: both writes need the folder
// to exist. The strings hold what dir.write returns, which the tests pass on as file names.
struct Files {
    TempDir dir;
    std::string json = dir.write("hero.json", spinetest::kSkeletonJson);
    std::string atlas = dir.write("hero.atlas", spinetest::kAtlas);
};

} // namespace

TEST(SpineNodes, FramesOfTheDirectorStepTheAnimation) {
    Files f;
    cc::Director* director = cc::Director::getInstance();
    auto* scene = cc::Scene::create();
    director->runWithScene(scene);
    // A step of zero length runs before getRunningScene() is asked for the scene, so no animation
    // time passes.
    director->mainLoop(0);
    SkeletonAnimation* node = SkeletonAnimation::createWithJsonFile(f.json, f.atlas);
    ASSERT_TRUE(node->getSkeleton());
    director->getRunningScene()->addChild(node);
    ASSERT_TRUE(node->setAnimation(0, "swing", false));
    // The scale applies to the node's own time: 0.5 s of frame time at scale 0.5 moves swing by
    // 0.25 s, a quarter of its turn to 90 degrees, which is 22.5. The next 0.5 s at scale 1 brings
    // it to 0.75 s and 67.5.
    node->setTimeScale(0.5f);
    director->mainLoop(0.5f);
    EXPECT_NEAR(node->getSkeleton()->findBone("arm")->rotation, 22.5, 1e-4);
    node->setTimeScale(1);
    director->mainLoop(0.5f);
    EXPECT_NEAR(node->getSkeleton()->findBone("arm")->rotation, 67.5, 1e-4);
    EXPECT_TRUE(node->findAnimation("lift"));
    EXPECT_FALSE(node->findAnimation("nope"));
    EXPECT_TRUE(node->setSkin("default"));
    EXPECT_FALSE(node->setSkin("other"));
    node->clearTrack();
    EXPECT_FALSE(node->getCurrent(0));
    // The test took no reference of its own, so node is not touched again after this.
    node->removeFromParent();
    director->mainLoop(0);
}

TEST(SpineNodes, UnreadableFilesLeaveAnEmptyNode) {
    Files f;
    f.dir.write("broken.json", "{\"bones\": 1}");
    // Three ways to fail: no file, JSON whose "bones" is a number, and JSON text given to the
    // binary reader. The create calls still return a node, one without a skeleton, and the calls
    // below must cope with that.
    for (auto* node : {SkeletonAnimation::createWithJsonFile(f.dir / "missing.json", f.atlas),
                       SkeletonAnimation::createWithJsonFile(f.dir / "broken.json", f.atlas),
                       SkeletonAnimation::createWithBinaryFile(f.json, f.atlas)}) {
        EXPECT_FALSE(node->getSkeleton());
        EXPECT_FALSE(node->setAnimation(0, "swing", true));
        node->update(1);
    }
    // A missing atlas still shows the skeleton (its attachments have no region).
    auto* node = SkeletonAnimation::createWithJsonFile(f.json, f.dir / "missing.atlas");
    ASSERT_TRUE(node->getSkeleton());
    EXPECT_FALSE(node->getSkeleton()->findSlot("body")->attachment->region);
    cc::AutoreleasePool::getInstance()->clear();
}

TEST(SpineNodes, ListenerThatLetsItsNodeGoEndsTheNotifications) {
    Files f;
    int told = 0;
    // Made with new, so the test owns the first reference and the listener below gives it up.
    auto* node = new SkeletonAnimation();
    node->initWithJsonFile(f.json, f.atlas);
    node->setDisposeListener([&](TrackEntry*) { ++told; });
    node->setEndListener([&](TrackEntry*) { ++told; });
    node->setCompleteListener([&](TrackEntry*) {
        ++told;
        node->clearTracks();  // queues end and dispose behind this event
        node->release();      // the last reference: the node goes once the step is over
    });
    node->setAnimation(0, "swing", false);
    // Two seconds take swing past its end at 1 s, which brings the complete event. The node must
    // not be used after this call; told can still be read because it belongs to the test.
    node->update(2);
    EXPECT_EQ(told, 3) << "complete, then the end and dispose queued before the release took effect";

    // A node released inside setAnimation's own notification returns no entry.
    told = 0;
    node = new SkeletonAnimation();
    node->initWithJsonFile(f.json, f.atlas);
    node->setStartListener([&](TrackEntry*) { node->release(); });
    // The start notification comes before setAnimation returns, so by then the entry has gone with
    // its node and null is the one result a caller can use.
    EXPECT_FALSE(node->setAnimation(0, "swing", true));

    // A node re-read by its own listener keeps the old data until the step is over.
    node = SkeletonAnimation::createWithJsonFile(f.json, f.atlas);
    // This reference is given back at the end of the test and keeps node valid for the check after
    // update, whatever the listener does.
    node->retain();
    node->setEventListener([&](TrackEntry* entry, Event* event) {
        EXPECT_EQ(event->data->name, "hit");
        // The new read replaces the data that entry and its animation point into. Reading the name
        // afterwards works because the old data is held until the step ends.
        node->initWithJsonFile(f.json, f.atlas);
        EXPECT_EQ(entry->animation->name, "swing");
    });
    node->setAnimation(0, "swing", true);
    node->update(1.6f);
    EXPECT_FALSE(node->getCurrent(0)) << "the new state starts empty";
    node->release();
    cc::AutoreleasePool::getInstance()->clear();
}

TEST(SpineNodes, PerEntryListenersAndDestructionTellNothingMore) {
    Files f;
    auto* node = new SkeletonAnimation();
    node->initWithJsonFile(f.json, f.atlas);
    int entryEvents = 0, nodeDisposes = 0;
    node->setDisposeListener([&](TrackEntry*) { ++nodeDisposes; });
    TrackEntry* entry = node->setAnimation(0, "swing", true);
    node->setTrackEventListener(entry, [&](TrackEntry*, Event*) { ++entryEvents; });
    // A null entry is accepted and ignored: the count below stays at 1 instead of reaching 2.
    node->setTrackEventListener(nullptr, [&](TrackEntry*, Event*) { ++entryEvents; });
    node->update(0.6f);
    EXPECT_EQ(entryEvents, 1);
    node->setDisposeListener(nullptr);  // an empty listener
    // Replacing swing disposes its entry, which would raise nodeDisposes if the earlier listener
    // were still in place.
    node->setAnimation(0, "lift", false);
    EXPECT_EQ(nodeDisposes, 0);
    node->setDisposeListener([&](TrackEntry*) { ++nodeDisposes; });
    node->release();  // the state dies with its entries, silently
    EXPECT_EQ(nodeDisposes, 0);
}

TEST(SpineNodes, DrawingIsRecorded) {
    Files f;
    auto* node = SkeletonRenderer::createWithFile(f.json, f.atlas);
    node->draw(nullptr, cc::Mat4());
    EXPECT_EQ(node->getDrawCount(), 1u);
    EXPECT_EQ(node->getDrawnAttachments(), 1u);
    // Created without files, a renderer exists but has no skeleton.
    EXPECT_FALSE(SkeletonRenderer::create()->getSkeleton());
    cc::AutoreleasePool::getInstance()->clear();
}
