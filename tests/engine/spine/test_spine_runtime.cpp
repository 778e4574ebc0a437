// The skeleton runtime without nodes: reading, posing, tracks and notifications.
#include "engine/spine/AnimationState.h"
#include "tests/engine/spine/SpineFixture.h"
#include "tests/support/TempDir.h"
#include <cfloat>
#include <climits>
#include <cmath>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace spine;

namespace {

// The atlas may be null, and attachments then have no region. When one is given, the attachments
// point at its regions, so it has to outlive the returned data. A failed read is reported with the
// reader's own message.
std::unique_ptr<SkeletonData> readFixture(const Atlas* atlas = nullptr, float scale = 1) {
    std::string error;
    auto data = SkeletonData::readJson(spinetest::kSkeletonJson, atlas, scale, &error);
    EXPECT_TRUE(data) << error;
    return data;
}

const char* typeName(TrackEventType t) {
    // The enumerator's value is the index, so the names must stand in the order of TrackEventType,
    // and a new type needs a name here too.
    static const char* names[] = {"start", "interrupt", "end", "complete", "dispose", "event"};
    return names[static_cast<int>(t)];
}

// Records every notification as "type animation@track[#loops][:event]".
struct Recorder {
    std::vector<std::string> seen;
    // The listener keeps the recorder's address, so the recorder must stay in place while a state
    // can still call it. The text is built at once because the entry may be disposed of soon after
    // the call.
    AnimationState::Listener listener() {
        return [this](TrackEventType type, TrackEntry* entry, Event* event) {
            std::string s = std::string(typeName(type)) + " " + entry->animation->name + "@" +
                            std::to_string(entry->trackIndex);
            if (type == TrackEventType::Complete) s += "#" + std::to_string(completedLoops(*entry));
            // The event's own values follow its name, as in "event swing@0:hit/7/ouch" for hit
            // with the int 7 and the string "ouch".
            if (event) s += ":" + event->data->name + "/" + std::to_string(event->intValue) + "/" + event->stringValue;
            seen.push_back(s);
        };
    }
    // Hands over the lines and leaves the list empty, so each check sees just what was told since
    // the one before.
    std::vector<std::string> take() { return std::exchange(seen, {}); }
};

using Lines = std::vector<std::string>;

// The fixture's skeleton with a state whose notifications are recorded.
struct Rig {
    // The skeleton and the state are both built from *data, so data must be declared before them.
    // The constructor then gives the state a listener holding the address of r, which ties a Rig
    // to the place where it was built.
    std::unique_ptr<SkeletonData> data = readFixture();
    Skeleton skeleton{*data};
    AnimationState state{*data};
    Recorder r;
    Rig() { state.setListener(r.listener()); }
    // One call both advances the tracks and poses the skeleton, so bones can be read straight
    // after it.
    void step(float delta) { state.update(delta, skeleton); }
    float rotation(const char* bone) { return skeleton.findBone(bone)->rotation; }
};

} // namespace

TEST(SpineData, AtlasPagesAndRegions) {
    std::string error;
    auto atlas = Atlas::read(spinetest::kAtlas, &error);
    ASSERT_TRUE(atlas) << error;
    ASSERT_EQ(atlas->pages().size(), 1u);
    EXPECT_EQ(atlas->pages()[0].name, "sheet.png");
    EXPECT_EQ(atlas->pages()[0].width, 64);
    const AtlasRegion* box = atlas->findRegion("box");
    ASSERT_TRUE(box);
    EXPECT_EQ(box->x, 2);
    EXPECT_EQ(box->y, 4);
    EXPECT_EQ(box->width, 20);
    EXPECT_EQ(box->height, 10);
    EXPECT_FALSE(atlas->findRegion("none"));

    // Read at scale 2, the lengths of the skeleton double: the arm sits 20 from the root where the
    // unscaled fixture has 10. The attachment's width of 8 comes from the skeleton's file and not
    // from the region, which is 20 wide on its page.
    auto data = readFixture(atlas.get(), 2);
    Skeleton skeleton(*data);
    const Attachment* a = skeleton.findSlot("body")->attachment;
    ASSERT_TRUE(a);
    EXPECT_EQ(a->region, box);
    EXPECT_FLOAT_EQ(a->width, 8) << "scaled";
    EXPECT_FLOAT_EQ(skeleton.findBone("arm")->worldX, 20) << "scaled";

    // An empty text, a size that is no number, an xy with one number where two are needed, and a
    // pma that is neither true nor false.
    for (const char* bad : {"", "page.png\nsize: x\n", "page.png\nr\n  xy: 1\n", "page.png\npma: yes\n"})
        EXPECT_FALSE(Atlas::read(bad, &error)) << bad;

    // A page packed with premultiplied colours says so; others are straight.
    EXPECT_FALSE(atlas->pages()[0].premultiplied);
    auto marked = Atlas::read("a.png\npma: true\n\nb.png\npma: false\n", &error);
    ASSERT_TRUE(marked) << error;
    EXPECT_TRUE(marked->pages()[0].premultiplied);
    // The mark belongs to one page: b.png follows a marked page and does not take over its value.
    EXPECT_FALSE(marked->pages()[1].premultiplied);
}

TEST(SpineData, EventValuesPastTheirTypesAreHeldToThem) {
    struct Row { const char* value; int intValue; float floatValue; };
    // Converting a floating value outside int's range is undefined in C++, so the reader has to
    // limit it first. 2147483648 is one above INT_MAX and becomes INT_MAX, 1e300 becomes FLT_MAX
    // and not infinity, and -7.9 loses its fraction towards zero and gives -7.
    const Row rows[] = {
        {R"("int": 1e30, "float": 1e300)", INT_MAX, FLT_MAX},
        {R"("int": -1e30, "float": -1e300)", INT_MIN, -FLT_MAX},
        {R"("int": 2147483648, "float": 0.5)", INT_MAX, 0.5f},
        {R"("int": -7.9, "float": -2)", -7, -2},
        {R"("int": 12, "float": 3)", 12, 3},
    };
    for (const Row& row : rows) {
        // The row's text is pasted in as the body of event "e"; the three closing braces end the
        // event, the events and the document.
        const std::string json = std::string(R"({"bones": [{"name": "root"}], "events": {"e": {)") + row.value + "}}}";
        std::string error;
        auto data = SkeletonData::readJson(json, nullptr, 1, &error);
        ASSERT_TRUE(data) << error;
        ASSERT_EQ(data->events.size(), 1u);
        EXPECT_EQ(data->events[0].intValue, row.intValue) << row.value;
        EXPECT_EQ(data->events[0].floatValue, row.floatValue) << row.value;
    }
}

TEST(SpineData, TensOfThousandsOfBonesFindTheirParents) {
    // A chain: every bone's parent is the one before it, so a search from the start
    // would walk the whole list for each bone.
    constexpr int kBones = 60000;
    std::string json = R"({"bones": [{"name": "b0"})";
    // Bone i has its parent at place i - 1, so searching from the start would compare about 60000
    // * 60000 / 2 names, some 1.8 billion. No time limit is checked; a slow lookup would show as a
    // test that takes very long.
    for (int i = 1; i < kBones; ++i)
        json += ",{\"name\": \"b" + std::to_string(i) + "\", \"parent\": \"b" + std::to_string(i - 1) + "\"}";
    // b59999 is kBones - 1 written out by hand and has to change together with kBones. The slot
    // makes the reader look up the last bone as well.
    json += R"(], "slots": [{"name": "s", "bone": "b59999"}]})";
    std::string error;
    auto data = SkeletonData::readJson(json, nullptr, 1, &error);
    ASSERT_TRUE(data) << error;
    ASSERT_EQ(data->bones.size(), static_cast<size_t>(kBones));
    // -1 stands for no parent, which is what marks a root.
    EXPECT_EQ(data->bones[0].parent, -1);
    EXPECT_EQ(data->bones[kBones - 1].parent, kBones - 2);
    EXPECT_EQ(data->slots[0].bone, kBones - 1);
}

TEST(SpineData, MalformedSkeletonsAreRefusedWithAReason) {
    struct Case {
        const char* json;
        const char* reason;
    } cases[] = {
        {"not json", "not JSON"},
        {"[1]", "not a JSON object"},
        {R"({"bones": [{"name": "a", "parent": "b"}]})", "parent 'b' is not defined before it"},
        {R"({"bones": [{"name": "a"}], "slots": [{"name": "s", "bone": "x"}]})", "has no known bone"},
        {R"({"bones": [{"name": "a"}], "animations": {"x": {"events": [{"time": 0, "name": "nope"}]}}})",
         "unknown event 'nope'"},
        {R"({"bones": [{"name": "a"}], "animations": {"x": {"bones": {"a": {"rotate": [{"time": 1}, {"time": 0}]}}}}})",
         "not in time order"},
        {R"({"slots": 3})", "\"slots\" is not a list"},
    };
    for (const Case& c : cases) {
        // A fresh string for each case, so the message of an earlier one cannot satisfy the search
        // below.
        std::string error;
        EXPECT_FALSE(SkeletonData::readJson(c.json, nullptr, 1, &error)) << c.json;
        // The reason may stand anywhere in the message, which leaves the reader free to put the
        // place of the error around it.
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.json << " -> " << error;
    }
    // Nesting deep enough to exhaust a recursive parser's stack is refused, not a crash.
    std::string deep(200000, '[');
    std::string error;
    EXPECT_FALSE(SkeletonData::readJson(deep, nullptr, 1, &error));
}

TEST(SpineState, PoseAtChosenTimesAndChildrenFollowParents) {
    Rig g;
    Skeleton& skeleton = g.skeleton;
    AnimationState& state = g.state;
    // No mix is set in this test, so the later change to lift takes full effect in its first step.
    ASSERT_TRUE(state.setAnimation(0, "swing", false));
    // The deltas add up to the times 0, 0.25, 0.75, 1 and 2 s. The arm turns evenly by 90 degrees
    // in the first second, and the last step shows that an animation that does not loop holds its
    // final pose.
    struct Step {
        float delta, armRotation;
    } swing[] = {{0, 0}, {0.25f, 22.5f}, {0.5f, 67.5f}, {0.25f, 90}, {1, 90}};
    for (const Step& s : swing) {
        g.step(s.delta);
        EXPECT_NEAR(g.rotation("arm"), s.armRotation, 1e-4);
        // The root is not turned during swing, so the arm's world rotation equals its local one.
        EXPECT_NEAR(skeleton.findBone("arm")->getWorldRotationX(), s.armRotation, 1e-3);
    }

    // Rotating the root carries the arm: at 1 s of lift the root is at -30 degrees.
    state.setAnimation(0, "lift", false);
    g.step(1);
    const Bone* arm = skeleton.findBone("arm");
    EXPECT_NEAR(g.rotation("root"), -30, 1e-4);
    // The arm is attached 10 along the root's x axis. With the root at -30 degrees it lies at 10 *
    // cos(-30) = 8.66 and 10 * sin(-30) = -5.
    EXPECT_NEAR(arm->worldX, 10 * std::cos(-30 * M_PI / 180), 1e-4);
    EXPECT_NEAR(arm->worldY, -5, 1e-4);
    EXPECT_NEAR(arm->getWorldRotationX(), -30, 1e-3);
    EXPECT_NEAR(arm->rotation, 0, 1e-4) << "swing's key left with it";
    const Slot* body = skeleton.findSlot("body");
    // Lift also changes the slot: it shows another attachment by this time, and its green is at
    // one half.
    EXPECT_EQ(body->attachment->name, "box2");
    EXPECT_NEAR(body->color.g, 0.5, 1e-6);
}

TEST(SpineState, LoopingCompletesOncePerLoopWithItsCount) {
    Rig g;
    AnimationState& state = g.state;
    Recorder& r = g.r;
    state.setAnimation(0, "swing", true);
    // The start is told by setAnimation itself, before any step.
    EXPECT_EQ(r.take(), Lines{"start swing@0"});
    // Steps of half a second reach 0.5, 1, 1.5, 2 and 2.5 s of a one-second loop. The hit key lies
    // in the first half of the loop, so events and completions take turns.
    Lines want[] = {
        {"event swing@0:hit/7/ouch"}, {"complete swing@0#1"}, {"event swing@0:hit/7/ouch"}, {"complete swing@0#2"},
        {"event swing@0:hit/7/ouch"},
    };
    for (const Lines& w : want) {
        g.step(0.5f);
        EXPECT_EQ(r.take(), w);
    }
    // A step over several loops tells each loop's event once and completes once.
    g.step(2.0f);
    EXPECT_EQ(r.take(), (Lines{"event swing@0:hit/7/ouch", "event swing@0:hit/7/ouch", "complete swing@0#4"}));
}

TEST(SpineState, QueuedAnimationStartsAfterItsDelay) {
    Rig g;
    AnimationState& state = g.state;
    Recorder& r = g.r;
    state.setAnimation(0, "swing", false);
    // The delay counts from the start of swing, so lift takes over at 0.75 s and swing never
    // reaches its end at 1 s. That is why no completion of swing is expected below.
    state.addAnimation(0, "lift", false, 0.75f);
    state.addAnimation(0, "swing", false, 0);  // 0: at the end of lift (2 s)
    r.take();
    g.step(0.5f);
    EXPECT_EQ(state.getCurrent(0)->animation->name, "swing");
    r.take();
    // The step goes from 0.5 to 1 s and crosses the change at 0.75 s. The remaining 0.25 s is
    // given to lift, which has turned the root to -7.5 of the -30 degrees it reaches at 1 s.
    g.step(0.5f);
    EXPECT_EQ(r.take(), (Lines{"interrupt swing@0", "end swing@0", "dispose swing@0", "start lift@0"}));
    EXPECT_NEAR(g.rotation("root"), -7.5, 1e-4) << "lift is 0.25 s in";
    g.step(1.5f);
    EXPECT_EQ(state.getCurrent(0)->animation->name, "lift");
    // Lift goes from 1.75 s to exactly 2 s. Reaching the end is enough to complete it and start
    // the next entry within the same step.
    g.step(0.25f);
    EXPECT_EQ(r.take(), (Lines{"complete lift@0#1", "interrupt lift@0", "end lift@0", "dispose lift@0",
                               "start swing@0"}));
    // Setting an animation drops what was queued.
    state.addAnimation(0, "lift", false, 5);
    state.setAnimation(0, "blink", false);
    // The queued lift never started, so it is disposed of without an interrupt or an end, and
    // before the running entry is told anything.
    EXPECT_EQ(r.take(), (Lines{"dispose lift@0", "interrupt swing@0", "end swing@0", "dispose swing@0",
                               "start blink@0"}));
}

TEST(SpineState, MixingChangesThePoseGradually) {
    Rig g;
    AnimationState& state = g.state;
    Recorder& r = g.r;
    // The mix is set for the change from swing to lift, in that direction, and lasts 0.5 s.
    state.setMix("swing", "lift", 0.5f);
    state.setAnimation(0, "swing", false);
    g.step(1);
    EXPECT_NEAR(g.rotation("arm"), 90, 1e-4);
    r.take();
    state.setAnimation(0, "lift", false);
    EXPECT_EQ(r.take(), (Lines{"interrupt swing@0", "start lift@0"})) << "the old entry ends with its mix";
    g.step(0.25f);  // half way: lift's root -7.5 at half weight, the arm half way back
    EXPECT_NEAR(g.rotation("root"), -3.75, 1e-4);
    EXPECT_NEAR(g.rotation("arm"), 45, 1e-4);
    // Nothing is told halfway: the old entry still takes part in the pose, so its end and dispose
    // have to wait until the mix is over.
    EXPECT_EQ(r.take(), Lines{});
    g.step(0.25f);
    // At 0.5 s lift has full weight, so the root shows its plain value of -15 and nothing of swing
    // is left in the arm.
    EXPECT_NEAR(g.rotation("root"), -15, 1e-4);
    EXPECT_NEAR(g.rotation("arm"), 0, 1e-4);
    EXPECT_EQ(r.take(), (Lines{"end swing@0", "dispose swing@0"}));

    state.setTimeScale(2);
    // 0.25 s at scale 2 moves lift from 0.5 s to 1 s, where the root is at -30.
    g.step(0.25f);
    EXPECT_NEAR(g.rotation("root"), -30, 1e-4) << "time scale doubles the step";
}

TEST(SpineState, ZeroLengthAnimationCompletesWithoutDividingByZero) {
    Rig g;
    AnimationState& state = g.state;
    Recorder& r = g.r;
    // The length of blink is zero, so a loop count worked out as time divided by length has no
    // value. Looping or not, the first step completes it once with the count 1 and the second step
    // adds nothing.
    for (bool loop : {false, true}) {
        state.setAnimation(1, "blink", loop);
        // Drops the start, and in the second round also what was told about the entry being
        // replaced.
        r.take();
        g.step(0.1f);
        g.step(0.1f);
        EXPECT_EQ(r.take(), Lines{"complete blink@1#1"}) << loop;
    }
}

TEST(SpineState, ListenersMayChangeTracksDuringTheirOwnEvents) {
    Rig g;
    AnimationState& state = g.state;
    Recorder& r = g.r;
    // The recorder's listener is kept apart so that the lambda can call it first and later install
    // it in its own place.
    auto record = r.listener();
    int completes = 0;
    state.setListener([&](TrackEventType type, TrackEntry* entry, Event* event) {
        record(type, entry, event);
        // The count goes up for completions alone, since the type is tested first. The first
        // completion takes this branch and the second goes to the one below.
        if (type == TrackEventType::Complete && ++completes == 1) {
            state.setAnimation(0, "lift", false);  // replaces the entry being told about
            state.setAnimation(1, "swing", true);
        } else if (type == TrackEventType::Complete) {
            state.setListener(record);  // the listener replaces itself while it runs
            state.clearTracks();
        }
    });
    state.setAnimation(0, "swing", false);
    g.step(1);
    EXPECT_EQ(r.take(), (Lines{"start swing@0", "event swing@0:hit/7/ouch", "complete swing@0#1",
                               "interrupt swing@0", "end swing@0", "dispose swing@0", "start lift@0",
                               "start swing@1"}));
    // Both new entries begin at zero after the first step. One second completes swing on track 1
    // but is just half of lift, so lift ends by clearTracks without having completed.
    g.step(1);
    // Clearing tells an end and a dispose for each track in turn, with no interrupt, since nothing
    // takes the place of the entries.
    EXPECT_EQ(r.take(), (Lines{"event swing@1:hit/7/ouch", "complete swing@1#1", "end lift@0", "dispose lift@0",
                               "end swing@1", "dispose swing@1"}));
    EXPECT_FALSE(state.getCurrent(0));
    g.step(1);
    EXPECT_EQ(r.take(), Lines{});
}

TEST(SpineState, UnknownAnimationIsRefused) {
    Rig g;
    AnimationState& state = g.state;
    EXPECT_FALSE(state.setAnimation(0, "nope", true));
    EXPECT_FALSE(state.addAnimation(0, "nope", true, 0));
    EXPECT_FALSE(state.setAnimation(-1, "swing", true));
    // The index is compared with kMaxTracks before the list of tracks grows, so neither a negative
    // nor a huge number reaches it.
    EXPECT_FALSE(state.setAnimation(2147483647, "swing", true)) << "no room is made for an absurd track";
    EXPECT_FALSE(state.addAnimation(AnimationState::kMaxTracks, "swing", true, 0));
    // The highest index allowed; the line expected below shows it as 1023.
    EXPECT_TRUE(state.setAnimation(AnimationState::kMaxTracks - 1, "swing", true));
    // A time that no loop count can follow poses nothing new and tells nothing.
    state.setTimeScale(INFINITY);
    // One second times infinity gives an infinite time. The start found below was told earlier, by
    // setAnimation.
    g.step(1);
    EXPECT_EQ(g.r.take(), Lines{"start swing@1023"});
    // Using the last track leaves the lower ones empty.
    EXPECT_FALSE(state.getCurrent(0));
}

TEST(SpineData, AtlasRegionForms) {
    // Both region forms, trimming, turning and texture coordinates; unknown keys skipped.
    const char* text = "\npage.png\nsize: 100, 50\npma: false\nscale: 1\n"
                       "old\n  rotate: true\n  xy: 10, 20\n  size: 30, 20\n  orig: 40, 24\n  offset: 4, 2\n  index: 3\n"
                       "  split: 1, 2, 3, 4\n"
                       "new\n  bounds: 50, 0, 50, 50\n  offsets: 0, 0, 60, 50\n  rotate: 0\n";
    std::string error;
    auto atlas = Atlas::read(text, &error);
    ASSERT_TRUE(atlas) << error;
    const AtlasRegion* old = atlas->findRegion("old");
    ASSERT_TRUE(old);
    EXPECT_TRUE(old->rotate);
    EXPECT_EQ(old->index, 3);
    EXPECT_EQ(old->originalWidth, 40);
    EXPECT_EQ(old->offsetY, 2);
    // Turned: the image's top-left corner is the page area's bottom-left (10, 20 + 30),
    // its top-right the area's top-left (10, 20).
    float s, t;
    // The region is 30 by 20 before turning, so it covers 20 by 30 on the page of 100 by 50. This
    // corner is at (10, 50), which gives s = 10 / 100 and t = 50 / 50.
    old->texCoords(atlas->pages()[0], 0, 0, &s, &t);
    EXPECT_FLOAT_EQ(s, 0.1f);
    EXPECT_FLOAT_EQ(t, 1.0f);
    old->texCoords(atlas->pages()[0], 1, 0, &s, &t);
    EXPECT_FLOAT_EQ(s, 0.1f);
    EXPECT_FLOAT_EQ(t, 0.4f);
    // The bottom-right corner of the image lies at the area's top-right: (10 + 20) / 100 = 0.3 and
    // 20 / 50 = 0.4.
    old->texCoords(atlas->pages()[0], 1, 1, &s, &t);
    EXPECT_FLOAT_EQ(s, 0.3f);
    EXPECT_FLOAT_EQ(t, 0.4f);
    const AtlasRegion* fresh = atlas->findRegion("new");
    ASSERT_TRUE(fresh);
    EXPECT_FALSE(fresh->rotate);
    EXPECT_EQ(fresh->x, 50);
    EXPECT_EQ(fresh->height, 50);
    // The original width of 60 is kept beside the packed 50, so the trimmed margin is not lost.
    EXPECT_EQ(fresh->originalWidth, 60);
    fresh->texCoords(atlas->pages()[0], 1, 1, &s, &t);
    EXPECT_FLOAT_EQ(s, 1.0f);
    EXPECT_FLOAT_EQ(t, 1.0f);
}

TEST(SpineData, AtlasNumbersAreCheckedAgainstThePage) {
    // An offset of 1 and a width of 8 make 9, more than the original 8. A rotation of 45 is
    // refused, as are three numbers where bounds needs four and xy needs two. The long numbers do
    // not fit an int, and the last one exceeds 64 bits as well.
    const char* bad[] = {
        "p.png\nsize: 64, 32\nr\n  xy: 60, 0\n  size: 8, 8\n",               // past the page's right edge
        "p.png\nsize: 64, 32\nr\n  rotate: true\n  xy: 0, 0\n  size: 40, 8\n", // turned: 40 rows of 32
        "p.png\nsize: 64, 32\nr\n  xy: -1, 0\n  size: 8, 8\n",
        "p.png\nsize: 64, 32\nr\n  xy: 0, 0\n  size: 8, 8\n  orig: 8, 8\n  offset: 1, 0\n",
        "p.png\nsize: 64, 32\nr\n  rotate: 45\n",
        "p.png\nsize: 64, 32\nr\n  bounds: 1, 2, 3\n",
        "p.png\nsize: 64, 32\nr\n  xy: 1, 2, 3\n",
        "p.png\nsize: 0, 32\n",
        "p.png\nsize: 99999999999, 32\n",
        "p.png\nsize: 64, 32\nr\n  xy: 99999999999999999999, 0\n",
    };
    for (const char* text : bad) {
        std::string error;
        EXPECT_FALSE(Atlas::read(text, &error)) << text;
        // The wording is left open, but a refusal has to come with some reason.
        EXPECT_FALSE(error.empty()) << text;
    }
}

TEST(SpineData, PageImagesAreFoundBesideTheAtlasOnly) {
    testsupport::TempDir dir;
    const std::string atlasFile = dir.write("a/sheet.atlas", "../secret.png\nsize: 4, 4\nr\n  xy: 0, 0\n  size: 2, 2\n"
                                                             "\nmissing.png\nsize: 4, 4\n");
    auto atlas = Atlas::readFile(atlasFile);
    ASSERT_TRUE(atlas);
    // A page whose image cannot be used stays in the list with a null texture, so the atlas and
    // its regions can still be read.
    ASSERT_EQ(atlas->pages().size(), 2u);
    EXPECT_FALSE(atlas->pages()[0].texture) << "a path is refused";
    EXPECT_FALSE(atlas->pages()[1].texture) << "no such image";
}

TEST(SpineData, MeshesAndBlendModes) {
    struct Row {
        const char* attachment;
        bool ok;
    };
    // In the weighted row a vertex is a bone count, then an index, x, y and weight for each bone.
    // The refused rows have, in order, a triangle index of 3 with three vertices, an odd number of
    // uvs, a bone index of 9 with two bones, a bone count of 1e9, a fractional triangle index, and
    // uvs that are no list.
    const Row rows[] = {
        {R"("type": "mesh", "uvs": [0, 0, 1, 0, 0, 1], "triangles": [0, 1, 2], "vertices": [0, 0, 5, 0, 0, 5])", true},
        // weighted: one vertex on both bones, two on root
        {R"("type": "mesh", "uvs": [0, 0, 1, 0, 0, 1], "triangles": [0, 1, 2],
            "vertices": [2, 0, 1, 1, 0.5, 1, 1, 1, 0.5, 1, 0, 5, 0, 1, 1, 0, 0, 5, 1])", true},
        {R"("type": "mesh", "uvs": [0, 0, 1, 0, 0, 1], "triangles": [0, 1, 3], "vertices": [0, 0, 5, 0, 0, 5])", false},
        {R"("type": "mesh", "uvs": [0, 0, 1, 0, 0], "triangles": [0], "vertices": [0, 0, 5, 0, 0])", false},
        {R"("type": "mesh", "uvs": [0, 0, 1, 0, 0, 1], "triangles": [0, 1, 2], "vertices": [1, 9, 0, 0, 1])", false},
        {R"("type": "mesh", "uvs": [0, 0, 1, 0, 0, 1], "triangles": [0, 1, 2], "vertices": [1e9, 0, 0, 0, 1])", false},
        {R"("type": "mesh", "uvs": [0, 0], "triangles": [0.5, 0, 0], "vertices": [0, 0])", false},
        {R"("type": "mesh", "uvs": "no", "triangles": [], "vertices": [])", false},
        {R"("type": "boundingbox", "vertexCount": 1, "vertices": [0, 0])", true},
    };
    for (const Row& row : rows) {
        // The row's text becomes the body of attachment "m", and the five braces after it close
        // everything down to the document. There are two bones because the weighted row refers to
        // indices 0 and 1.
        const std::string json = std::string(R"({"bones": [{"name": "root"}, {"name": "b", "parent": "root"}],
            "slots": [{"name": "s", "bone": "b", "blend": "additive"}],
            "skins": {"default": {"s": {"m": {)") + row.attachment + "}}}}}";
        std::string error;
        auto data = SkeletonData::readJson(json, nullptr, 2, &error);
        EXPECT_EQ(static_cast<bool>(data), row.ok) << row.attachment << ": " << error;
        // A refused row has no data to look into, so the checks below are for accepted ones.
        if (!data) continue;
        EXPECT_EQ(data->slots[0].blend, BlendMode::Additive);
        const Attachment* m = data->defaultSkin->find(0, "m");
        ASSERT_TRUE(m);
        // Weighted vertices are left out, as their numbers are grouped by bone. In the plain mesh,
        // index 2 is the x of the second vertex: 5 at scale 2 gives 10.
        if (m->kind == Attachment::Kind::Mesh && !m->weighted) {
            EXPECT_FLOAT_EQ(m->vertices[2], 10) << "scaled";
        }
    }
    std::string error;
    EXPECT_FALSE(SkeletonData::readJson(R"({"bones": [{"name": "r"}], "slots": [{"name": "s", "bone": "r", "blend": "odd"}]})",
                                        nullptr, 1, &error));
    EXPECT_NE(error.find("blend"), std::string::npos) << error;
}
