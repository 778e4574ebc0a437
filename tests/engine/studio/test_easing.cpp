// Tween types applied wherever files and scripts store them: the one list against the ease
// actions' curves, then timeline frames, armature keys, action-list frames and builder keys
// moving along their key's curve.
#include "engine/actions/EaseActions.h"
#include "engine/base/AutoreleasePool.h"
#include "engine/base/TweenFunctions.h"
#include "engine/builder/Builder.h"
#include "engine/files/FileUtils.h"
#include "engine/scene/Director.h"
#include "engine/base/Scheduler.h"
#include "engine/studio/Studio.h"
#include "engine/studio/StudioFiles.h"
#include "tests/support/TempDir.h"
#include <gtest/gtest.h>
#include <cmath>
#include <string>
#include <vector>

using namespace cc;
using namespace cc::studio;

namespace {

// Checks tween types at two levels. First the curve functions are compared with the ease actions
// and with values worked by hand; then each kind of keyed animation is moved to half way between
// two keys, where quadIn gives 0.25 and quadOut 0.75 of the distance. The tests that read files
// write them into a temporary directory which the fixture puts on the search path, and they
// advance time by hand in frames of 1/60 second, so no running main loop is involved. Shared
// managers are emptied again by the tests that fill them.
constexpr float kFrame = 1.0f / 60;

// An interval action that remembers the progress handed to it.
class Probe : public ActionInterval {
public:
    // Hands out an autoreleased probe of one second, so a caller that keeps it past a pool clear
    // has to retain it.
    static Probe* create() {
        auto* probe = new Probe();
        probe->initWithDuration(1);
        probe->autorelease();
        return probe;
    }
    // Takes the progress just as it comes, so behind an ease action this is the eased value and
    // not the time given to the wrapper.
    void update(float t) override { last = t; }
    // Both copies are fresh probes: they share neither the recorded progress nor a direction with
    // this one.
    Probe* clone() const override { return create(); }
    Probe* reverse() const override { return create(); }
    // Starts far from any progress the test expects, so a wrapper that failed to pass its update
    // on could not match by chance.
    float last = -100;
};

// Gives a test its own directory at the head of the search paths and undoes that afterwards, since
// FileUtils is shared by the whole process.
class EasingFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // The paths have to be saved before the temporary one is added, or TearDown would put back
        // a directory that is about to go.
        _searchPaths = FileUtils::getInstance()->getSearchPaths();
        FileUtils::getInstance()->addSearchPath(tmp.path() + "/", true);
        Director::getInstance()->setAnimationInterval(kFrame);
    }
    void TearDown() override {
        FileUtils::getInstance()->setSearchPaths(_searchPaths);
        // Releases the autoreleased nodes and actions here, so they do not pile up into the next
        // test.
        AutoreleasePool::getInstance()->clear();
    }
    testsupport::TempDir tmp;
    std::vector<std::string> _searchPaths;
};

} // namespace

TEST(TweenTypes, EveryTypeIsTheCurveOfTheEaseActionOfItsName) {
    using namespace tweenfunc;
    // Four values make a custom curve; one value is enough for the elastic types, which take it as
    // their period.
    const std::vector<float> custom = {0, 0.9f, 0.1f, 1}, period = {0.45f};
    Node* target = Node::create();
    for (int type = Linear; type < TweenTypeCount; ++type) {
        SCOPED_TRACE(tweenTypeName(type));
        ASSERT_NE(tweenTypeName(type), nullptr);
        EXPECT_EQ(tweenTypeNamed(tweenTypeName(type)), type);
        // The range test relies on the elastic types standing next to each other in the list. The
        // other types get the four custom values, which the named curves are expected to ignore.
        const std::vector<float>& params = type >= ElasticIn && type <= ElasticInOut ? period : custom;
        Probe* probe = Probe::create();
        ActionInterval* eased = easeForTweenType(probe, type, params);
        ASSERT_NE(eased, nullptr);
        // Linear needs no wrapper, so the very action passed in comes back; every other type must
        // give a different object.
        EXPECT_EQ(eased == probe, type == Linear);
        eased->startWithTarget(target);
        for (float t : {0.0f, 0.1f, 0.3f, 0.5f, 0.7f, 0.9f, 1.0f}) {
            // The wrapper bends t and forwards it, so the probe then holds what tweenTo must give
            // for the same type and parameters.
            eased->update(t);
            EXPECT_FLOAT_EQ(probe->last, tweenTo(t, type, params)) << "t " << t;
        }
    }
    // Each family's "in" curve at half time, worked by hand from its formula.
    const struct {
        const char* name;
        // Two of the less plain rows: backIn is 0.25 x (1.35079 - 1.70158), about -0.0877, so it
        // starts backwards; bounceIn is 1 - 0.765625, the bounce-out value at half time being
        // 7.5625 x (0.5 - 1.5/2.75)^2 + 0.75.
        float atHalf;
    } kHalf[] = {{"linear", 0.5f},           {"sineIn", 1 - std::cos(0.25f * 3.14159265f)}, {"quadIn", 0.25f},
                 {"cubicIn", 0.125f},        {"quartIn", 0.0625f},  {"quintIn", 0.03125f}, {"expoIn", 0.03125f},
                 {"circIn", 1 - std::sqrt(0.75f)}, {"elasticIn", -0.015625f}, {"backIn", 0.25f * (2.70158f * 0.5f - 1.70158f)},
                 {"bounceIn", 0.234375f}};
    // A null pointer with count 0 asks for the curve without parameters, so elasticIn runs on its
    // default period here.
    for (const auto& row : kHalf) EXPECT_NEAR(tweenTo(0.5f, tweenTypeNamed(row.name), nullptr, 0), row.atHalf, 1e-5) << row.name;
    EXPECT_NEAR(tweenTo(0.5f, QuadOut, nullptr, 0), 0.75f, 1e-6);
    // In the first half the in-out curve is 2t^2: 2 x 0.0625 = 0.125.
    EXPECT_NEAR(tweenTo(0.25f, QuadInOut, nullptr, 0), 0.125f, 1e-6);
    // custom: the Bezier of its four values; fewer values, or a type outside the list, are linear
    EXPECT_NEAR(tweenTo(0.5f, Custom, custom), 0.5f, 1e-6);
    // With end values 0 and 1 the terms are 0.3796875 + 0.0140625 + 0.015625 = 0.409375, well away
    // from the 0.25 a linear fallback would give.
    EXPECT_NEAR(tweenTo(0.25f, Custom, custom), 3 * 0.25f * 0.5625f * 0.9f + 3 * 0.0625f * 0.75f * 0.1f + 0.015625f, 1e-6);
    EXPECT_FLOAT_EQ(tweenTo(0.3f, Custom, period), 0.3f);
    EXPECT_FLOAT_EQ(tweenTo(0.3f, 99, nullptr, 0), 0.3f);
    EXPECT_FLOAT_EQ(tweenTo(0.3f, -1, nullptr, 0), 0.3f);
    EXPECT_EQ(tweenTypeName(99), nullptr);
    // An unknown name gives -1, which tweenTo treats as linear, as checked above; the two calls
    // can be chained without a test in between.
    EXPECT_EQ(tweenTypeNamed("smooth"), -1);
    // the elastic period comes from the parameters
    EXPECT_NE(tweenTo(0.5f, ElasticOut, period), tweenTo(0.5f, ElasticOut, nullptr, 0));
    EXPECT_FLOAT_EQ(tweenTo(0.5f, ElasticOut, nullptr, 0), elasticOut(0.5f, kElasticPeriod));
}

TEST(TweenTypes, ATimelineFrameEasesTheMoveToTheNextFrame) {
    // An ease may be a number or a name. The four tracks share tag 1 and the same 30 frames, so
    // one run shows them side by side.
    const char* doc = R"({"format": "studio-timeline", "version": 1, "timeline": {"duration": 30, "timelines": [
      {"actionTag": 1, "property": "position", "frames": [{"index": 0, "value": [0, 0], "ease": 4}, {"index": 30, "value": [300, 0]}]},
      {"actionTag": 1, "property": "anchor", "frames": [{"index": 0, "value": [0, 0]}, {"index": 30, "value": [1, 0.5]}]},
      {"actionTag": 1, "property": "alpha", "frames": [{"index": 0, "value": 10, "ease": "backIn"}, {"index": 30, "value": 250}]},
      {"actionTag": 1, "property": "rotation", "frames": [{"index": 0, "value": 0, "ease": "quadIn", "tween": false}, {"index": 30, "value": 90}]}]}})";
    ActionTimeline* action = readTimelineContent("ease.json", doc);
    ASSERT_NE(action, nullptr);
    Node* node = Node::create();
    // The timelines carry action tag 1, and this user object is what gives the node that tag.
    node->setUserObject(ActionTimelineData::create(1));
    node->retain();
    node->runAction(action);
    action->gotoFrameAndPlay(0, false);
    // At frame 13 of 30 backIn is about -0.0997, so the opacity works out as 10 - 0.0997 x 240,
    // roughly -14. Stored unchecked in eight bits that would show as nearly opaque.
    for (int i = 0; i < 13; ++i) action->step(kFrame);
    // backIn pulls back below the first key: opacity stops at 0 rather than wrapping round
    EXPECT_EQ(node->getOpacity(), 0);
    // Two more steps make 15 of 30 frames, the half-way point the expected values below are worked
    // for.
    action->step(kFrame), action->step(kFrame);
    EXPECT_EQ(action->getCurrentFrame(), 15);
    EXPECT_NEAR(node->getPositionX(), 75, 0.01f);          // 300 x quadIn(0.5)
    EXPECT_NEAR(node->getAnchorPoint().x, 0.5f, 1e-5);     // the anchor moves too, linearly
    EXPECT_NEAR(node->getAnchorPoint().y, 0.25f, 1e-5);
    EXPECT_FLOAT_EQ(node->getRotation(), 0);               // a frame that does not tween holds
    node->stopAllActions();
    node->release();

    // The same frame built by a script: the type and parameters set on the frame shape it.
    Node* scripted = Node::create();
    // This line is driven directly, with no action or tag: setNode names its target and gotoFrame
    // applies the value.
    auto* line = Timeline::create();
    line->setNode(scripted);
    auto* from = PositionFrame::create();
    from->setTweenType(tweenfunc::Custom);
    // The Bezier of 0, 0, 0, 1 keeps only its last term, t^3, so half way gives 300 x 0.125 =
    // 37.5.
    from->setEasingParams({0, 0, 0, 1});  // t^3
    auto* to = PositionFrame::create();
    to->setFrameIndex(30);
    to->setPosition(Vec2(300, 0));
    line->addFrame(from);
    line->addFrame(to);
    line->gotoFrame(15);
    EXPECT_NEAR(scripted->getPositionX(), 300 * 0.125f, 0.01f);
    // Changing the type after the frame was added must still take effect at the next gotoFrame.
    // The four parameters stay set and do not disturb quadOut: 300 x 0.75 = 225.
    from->setTweenType(tweenfunc::QuadOut);
    line->gotoFrame(15);
    EXPECT_NEAR(scripted->getPositionX(), 225, 0.01f);
}

TEST_F(EasingFiles, AnArmatureKeyEasesTheMoveToTheNextKeyAndTheMovementItsBlendIn) {
    tmp.write("eased.json", R"({"format": "armature", "version": 1,
      "armatures": [{"name": "eased", "bones": [{"name": "arm"}]}],
      "animations": [{"name": "eased", "movements": [
        {"name": "swing", "duration": 20, "bones": [{"name": "arm", "frames": [
          {"index": 0, "x": 0, "easing": "quadIn"}, {"index": 20, "x": 100}]}]},
        {"name": "reach", "duration": 20, "durationTo": 10, "easing": 4, "bones": [{"name": "arm", "frames": [
          {"index": 0, "x": 100}]}]}]}]})");
    ArmatureDataManager* manager = ArmatureDataManager::getInstance();
    manager->addArmatureFileInfo("eased.json");
    Armature* armature = Armature::create("eased");
    ASSERT_NE(armature, nullptr);
    // The name in the file has to arrive as the list's number in the key's data before any playing
    // can use it.
    EXPECT_EQ(manager->getAnimationData("eased")->getMovement("swing")->getMovementBoneData("arm")->getFrameData(0)->tweenEasing,
              tweenfunc::QuadIn);
    Bone* arm = armature->getBone("arm");
    armature->getAnimation()->play("swing");
    // Ten updates are half of the movement's 20 frames.
    for (int i = 0; i < 10; ++i) armature->update(kFrame);
    EXPECT_NEAR(arm->getWorldInfo()->x, 25, 0.01f);  // 100 x quadIn(0.5)

    // From x 25, the movement's own easing shapes its ten blend-in frames to the first key (100).
    armature->getAnimation()->play("reach");
    // Five of the ten durationTo frames give quadIn(0.5) = 0.25, so the bone should stand at 25 +
    // 18.75 = 43.75.
    for (int i = 0; i < 5; ++i) armature->update(kFrame);
    EXPECT_NEAR(arm->getWorldInfo()->x, 25 + 75 * 0.25f, 0.01f);
    // The data manager outlives the test and the fixture does not empty it, so the entry is
    // removed by hand.
    manager->removeArmatureFileInfo("eased.json");
}

TEST_F(EasingFiles, AnActionListFrameEasesTheMoveToTheNextFrameOfItsKind) {
    tmp.write("list.json", R"({"format": "actions", "version": 1,
      "actions": [{"name": "slide", "unitTime": 0.1, "nodes": [{"widget": "w", "frames": [
        {"kind": "move", "index": 0, "x": 0, "easing": "quadIn"}, {"kind": "move", "index": 10, "x": 100},
        {"kind": "fade", "index": 0, "opacity": 0, "easing": 5}, {"kind": "fade", "index": 10, "opacity": 200}]}]}]})");
    ActionManagerEx* manager = ActionManagerEx::getInstance();
    Node* root = Node::create();
    Node* widget = Node::create();
    widget->setName("w");
    root->addChild(widget);
    ASSERT_TRUE(manager->initWithFile("list.json", root));
    ActionObject* slide = manager->getActionByName("list.json", "slide");
    ASSERT_NE(slide, nullptr);
    // Index 10 at a unit time of 0.1 is one second, so 0.5 seconds is half way for both kinds of
    // frame.
    slide->updateToFrameByTime(0.5f);
    EXPECT_NEAR(widget->getPositionX(), 25, 0.01f);   // 100 x quadIn(0.5)
    // The fade has its own easing, number 5, and is not touched by the quadIn of the move beside
    // it.
    EXPECT_EQ(widget->getOpacity(), 150);             // 200 x quadOut(0.5)

    // A frame's action from a source frame eases the way the source frame's easing says.
    auto* from = ActionMoveFrame::create();
    from->setEasingType(tweenfunc::QuadIn);
    auto* to = ActionMoveFrame::create();
    to->setPosition(Vec2(100, 0));
    Node* mover = Node::create();
    // The source is passed in and carries the easing; the target frame has none set, so 25 below
    // can come only from the source.
    ActionInterval* move = static_cast<ActionFrame*>(to)->getAction(1, from);
    ASSERT_NE(move, nullptr);
    move->startWithTarget(mover);
    move->update(0.5f);
    EXPECT_NEAR(mover->getPositionX(), 25, 0.01f);
    // Drops the lists held by the shared manager, which would otherwise still refer to this test's
    // nodes.
    manager->releaseActions();
}

TEST_F(EasingFiles, BuilderKeysEaseByNameAndTheDefaultsStayAsTheyWere) {
    // Key times are in seconds here, not frames. Sequence 0 is also the autoPlay one, so reading
    // the file is enough to start it.
    tmp.write("eased.json", R"({"format": "builder", "version": 1,
      "sequences": [{"id": 0, "name": "go", "duration": 1}], "autoPlay": 0,
      "root": {"type": "Node", "children": [
        {"type": "Node", "name": "a", "animations": [{"sequence": 0, "property": "position", "keys": [
          {"time": 0, "value": [0, 0], "easing": "quadIn"}, {"time": 1, "value": [100, 0]}]}]},
        {"type": "Node", "name": "b", "animations": [{"sequence": 0, "property": "rotation", "keys": [
          {"time": 0, "value": 0, "easing": "custom", "easingParameters": [0, 0, 0, 1]}, {"time": 1, "value": 80}]}]},
        {"type": "Node", "name": "c", "animations": [{"sequence": 0, "property": "scale", "keys": [
          {"time": 0, "value": [1, 1]}, {"time": 1, "value": [3, 3]}]}]},
        {"type": "Node", "name": "d", "animations": [{"sequence": 0, "property": "skew", "keys": [
          {"time": 0, "value": [4, 4], "easing": "instant"}, {"time": 1, "value": [8, 8]}]}]}]}})");
    auto* reader = new ccb::CCBReader();
    Node* root = reader->readNodeGraphFromFile("eased.json");
    ASSERT_NE(root, nullptr);
    root->retain();
    // Thirty ticks of 1/60 second bring the one-second sequence to its middle.
    for (int i = 0; i < 30; ++i) Director::getInstance()->getScheduler()->update(kFrame);
    EXPECT_NEAR(root->getChildByName("a")->getPositionX(), 25, 0.05f);
    EXPECT_NEAR(root->getChildByName("b")->getRotation(), 10, 0.05f);   // 80 x 0.5^3
    EXPECT_NEAR(root->getChildByName("c")->getScaleX(), 2, 0.01f);      // linear by default
    EXPECT_FLOAT_EQ(root->getChildByName("d")->getSkewX(), 4);          // held
    reader->getAnimationManager()->init();
    root->release();
    // The reader was made with new and was not autoreleased, so the test gives up that reference
    // itself.
    reader->release();
}
