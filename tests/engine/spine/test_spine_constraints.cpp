// The skeleton editor's fuller JSON: transform modes and shear, IK, transform and path
// constraints, deform, draw order, linked meshes and the other attachment kinds, checked
// by world positions worked out by hand; a 3.8 export using every feature reads whole;
// large files cost memory in proportion to their size.
#include "engine/spine/AnimationState.h"
#include <cmath>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace spine;

namespace {

constexpr float kTolerance = 1e-3f;

std::unique_ptr<SkeletonData> read(const std::string& json, const Atlas* atlas = nullptr) {
    std::string error;
    auto data = SkeletonData::readJson(json, atlas, 1, &error);
    EXPECT_TRUE(data) << error;
    return data;
}

std::string readError(const std::string& json) {
    std::string error;
    EXPECT_FALSE(SkeletonData::readJson(json, nullptr, 1, &error));
    return error;
}

// The world point `lx, ly` of a bone.
void expectWorld(const Bone& bone, float lx, float ly, float wx, float wy, const char* what) {
    float x, y;
    bone.localToWorld(lx, ly, &x, &y);
    EXPECT_NEAR(x, wx, kTolerance) << what;
    EXPECT_NEAR(y, wy, kTolerance) << what;
}

float wrap(float degrees) { return degrees - 360.0f * std::round(degrees / 360.0f); }

void expectPoints(const std::vector<float>& got, const std::vector<float>& want, const char* what) {
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], kTolerance) << what << " #" << i;
}

} // namespace

TEST(SpineBones, TransformModesAndShear) {
    // The parent turned 90 degrees and scaled 2: a child 10 along its x axis is at (0, 20)
    // whatever its mode; its axes take from the parent what the mode keeps.
    struct Case {
        const char* mode;
        float rotation, scaleX;
    } cases[] = {{"normal", 90, 2}, {"onlyTranslation", 0, 1}, {"noRotationOrReflection", 0, 2},
                 {"noScale", 90, 1}, {"noScaleOrReflection", 90, 1}};
    for (const Case& c : cases) {
        auto data = read(std::string(R"({"bones": [{"name": "root", "rotation": 90, "scaleX": 2, "scaleY": 2},
            {"name": "child", "parent": "root", "x": 10, "transform": ")") + c.mode + R"("}]})");
        Skeleton sk(*data);
        const Bone& child = *sk.findBone("child");
        EXPECT_NEAR(child.worldX, 0, kTolerance) << c.mode;
        EXPECT_NEAR(child.worldY, 20, kTolerance) << c.mode;
        EXPECT_NEAR(wrap(child.getWorldRotationX() - c.rotation), 0, 1e-2) << c.mode;
        EXPECT_NEAR(child.getWorldScaleX(), c.scaleX, kTolerance) << c.mode;
    }
    // A parent mirrored on x: noScale keeps the mirror, noScaleOrReflection drops it.
    for (const char* mode : {"noScale", "noScaleOrReflection"}) {
        auto data = read(std::string(R"({"bones": [{"name": "root", "scaleX": -1},
            {"name": "child", "parent": "root", "transform": ")") + mode + R"("}]})");
        Skeleton sk(*data);
        const Bone& child = *sk.findBone("child");
        EXPECT_NEAR(child.a * child.d - child.b * child.c, std::string(mode) == "noScale" ? -1 : 1, kTolerance) << mode;
    }
    // Shear turns each axis on its own: shearX 30 turns x to 30 degrees, shearY 30 turns
    // y to 120.
    auto data = read(R"({"bones": [{"name": "root", "shearX": 30, "shearY": 30}],
        "animations": {"shear": {"bones": {"root": {"shear": [{"time": 0, "x": 0, "y": 0}, {"time": 1, "x": -30, "y": 15}]}}}}})");
    Skeleton sk(*data);
    Bone& root = sk.bones()[0];
    EXPECT_NEAR(std::atan2(root.c, root.a) * 180 / M_PI, 30, 1e-3);
    EXPECT_NEAR(std::atan2(root.d, root.b) * 180 / M_PI, 120, 1e-3);
    applyAnimation(*data->findAnimation("shear"), sk, 1, 1);
    sk.updateWorldTransform();
    EXPECT_NEAR(std::atan2(root.c, root.a) * 180 / M_PI, 0, 1e-3) << "keyed shear adds to the setup";
    EXPECT_NEAR(std::atan2(root.d, root.b) * 180 / M_PI, 135, 1e-3);
}

TEST(SpineBones, AppliedPoseGivesBackTheWorld) {
    // A world transform set by a constraint, read back into a local pose, makes the same
    // world again: for each mode, with rotation, scale, shear and a mirror in the chain.
    for (const char* mode : {"normal", "onlyTranslation", "noRotationOrReflection", "noScale", "noScaleOrReflection"}) {
        auto data = read(std::string(R"({"bones": [{"name": "root", "rotation": 25, "scaleX": 1.5, "scaleY": -0.8, "x": 3},
            {"name": "b", "parent": "root", "x": 4, "y": -2, "rotation": 70, "scaleX": 0.7, "scaleY": 1.3,
             "shearX": 10, "shearY": -20, "transform": ")") + mode + R"("}]})");
        Skeleton sk(*data);
        Bone& b = sk.bones()[1];
        const float before[6] = {b.a, b.b, b.c, b.d, b.worldX, b.worldY};
        b.updateAppliedTransform();
        b.updateWorldTransform();
        const float after[6] = {b.a, b.b, b.c, b.d, b.worldX, b.worldY};
        for (int i = 0; i < 6; ++i) EXPECT_NEAR(after[i], before[i], 1e-3) << mode << " " << i;
    }
}

namespace {

// upper at the origin (10 long), lower 10 along it (10 long), the target where the test puts it.
std::string ikSkeleton(float tx, float ty, const std::string& extra) {
    return R"({"bones": [{"name": "root"}, {"name": "upper", "parent": "root", "length": 10, "rotation": 30},
        {"name": "lower", "parent": "upper", "x": 10, "length": 10, "rotation": -50},
        {"name": "target", "parent": "root", "x": )" + std::to_string(tx) + R"(, "y": )" + std::to_string(ty) + R"(},
        {"name": "aim", "parent": "root", "x": 3, "length": 2}],
      "ik": [{"name": "arm", "bones": ["upper", "lower"], "target": "target")" + extra + R"(},
             {"name": "look", "order": 1, "bones": ["aim"], "target": "target"}],
      "animations": {"relax": {"ik": {"arm": [{"time": 0, "mix": 0, "bendPositive": false}]}}}})";
}

} // namespace

TEST(SpineConstraints, TwoBoneIkReachesItsTarget) {
    // Target (10, 10), both bones 10 long: the distance 14.14 makes a 45 degree triangle.
    // Bending positively the upper bone lies along x, the joint at (10, 0) and the lower
    // bone points straight up to the target; bending negatively the joint is at (0, 10).
    for (bool positive : {true, false}) {
        auto data = read(ikSkeleton(10, 10, positive ? "" : R"(, "bendPositive": false)"));
        Skeleton sk(*data);
        const Bone& lower = *sk.findBone("lower");
        EXPECT_NEAR(lower.worldX, positive ? 10 : 0, kTolerance);
        EXPECT_NEAR(lower.worldY, positive ? 0 : 10, kTolerance);
        expectWorld(lower, 10, 0, 10, 10, "the lower bone's tip is on the target");
        // One bone aiming: from (3, 0) toward (10, 10).
        EXPECT_NEAR(sk.findBone("aim")->getWorldRotationX(), std::atan2(10.0, 7.0) * 180 / M_PI, 1e-2);
    }
    // Out of reach with stretch: the upper bone lengthens 30 / 20 and the chain lies straight.
    auto data = read(ikSkeleton(30, 0, R"(, "stretch": true)"));
    Skeleton sk(*data);
    expectWorld(*sk.findBone("lower"), 10, 0, 30, 0, "stretched to the target");
    // Out of reach without: the chain points at the target, 20 long.
    auto far = read(ikSkeleton(0, 40, ""));
    Skeleton straight(*far);
    expectWorld(*straight.findBone("lower"), 10, 0, 0, 20, "straight toward the target");
    // A key with mix 0 gives the bones their own pose back: upper at 30, lower 30 - 50.
    applyAnimation(*far->findAnimation("relax"), straight, 0, 1);
    straight.updateWorldTransform();
    EXPECT_NEAR(straight.findBone("upper")->getWorldRotationX(), 30, 1e-2);
    EXPECT_NEAR(straight.findBone("lower")->getWorldRotationX(), -20, 1e-2);
    EXPECT_FALSE(straight.ikConstraints()[0].bendPositive);
}

TEST(SpineConstraints, TransformConstraintCopiesItsTarget) {
    // The target at (20, 5) turned 30 degrees; the driven bone takes its rotation plus 10
    // and the point (2, 0) of its space: (20 + 2 cos 30, 5 + 2 sin 30). The bone's child,
    // 5 along it, follows.
    const std::string bones = R"("bones": [{"name": "root"}, {"name": "t", "parent": "root", "x": 20, "y": 5, "rotation": 30},
        {"name": "b", "parent": "root", "rotation": -15}, {"name": "c", "parent": "b", "x": 5}])";
    auto data = read("{" + bones + R"(, "transform": [{"name": "copy", "bones": ["b"], "target": "t", "rotation": 10, "x": 2,
        "scaleMix": 0, "shearMix": 0}],
        "animations": {"half": {"transform": {"copy": [{"time": 0, "rotateMix": 0.5, "translateMix": 0.5, "scaleMix": 0, "shearMix": 0}]}}}})");
    Skeleton sk(*data);
    const float px = 20 + 2 * std::cos(30 * M_PI / 180), py = 6;
    const Bone& b = *sk.findBone("b");
    EXPECT_NEAR(b.worldX, px, kTolerance);
    EXPECT_NEAR(b.worldY, py, kTolerance);
    EXPECT_NEAR(b.getWorldRotationX(), 40, 1e-2);
    const Bone& c = *sk.findBone("c");
    EXPECT_NEAR(c.worldX, px + 5 * std::cos(40 * M_PI / 180), kTolerance);
    EXPECT_NEAR(c.worldY, py + 5 * std::sin(40 * M_PI / 180), kTolerance);
    // Keyed mixes of one half: halfway from (0, 0) and -15 degrees.
    applyAnimation(*data->findAnimation("half"), sk, 0, 1);
    sk.updateWorldTransform();
    EXPECT_NEAR(b.worldX, px / 2, kTolerance);
    EXPECT_NEAR(b.worldY, py / 2, kTolerance);
    EXPECT_NEAR(b.getWorldRotationX(), (40 - 15) / 2.0, 1e-2);

    // Local and relative: the local rotation 30 + 10 replaces -15, or adds to it.
    for (bool relative : {false, true}) {
        auto local = read("{" + bones + R"(, "transform": [{"name": "copy", "bones": "b", "target": "t", "rotation": 10,
            "local": true, "translateMix": 0, "scaleMix": 0, "shearMix": 0, "relative": )" + (relative ? "true" : "false") + "}]}");
        Skeleton s2(*local);
        EXPECT_NEAR(s2.findBone("b")->getWorldRotationX(), relative ? 25 : 40, 1e-2);
    }
}

namespace {

// A straight path up the y axis from (0, 0) to (0, 30), its handles on the line; two
// bones 10 long driven along it.
std::string pathSkeleton(const std::string& constraint) {
    return R"({"bones": [{"name": "root"}, {"name": "b1", "parent": "root", "length": 10},
        {"name": "b2", "parent": "root", "length": 10}],
      "slots": [{"name": "track", "bone": "root", "attachment": "line"}],
      "path": [{"name": "follow", "bones": ["b1", "b2"], "target": "track")" + constraint + R"(}],
      "skins": [{"name": "default", "attachments": {"track": {"line": {"type": "path", "vertexCount": 6, "lengths": [30],
          "vertices": [0, -10, 0, 0, 0, 10, 0, 20, 0, 30, 0, 40]}}}}],
      "animations": {"slide": {"path": {"follow": {"position": [{"time": 0, "position": 0}, {"time": 1, "position": 20}]}}}}})";
}

} // namespace

TEST(SpineConstraints, PathConstraintPlacesBonesAlongThePath) {
    struct Case {
        const char* constraint;
        float y1, y2;
    } cases[] = {
        // Fixed: 5 along; the next a fixed 10 further.
        {R"(, "positionMode": "fixed", "position": 5, "spacingMode": "fixed", "spacing": 10)", 5, 15},
        // Percent: half the path (15); by length: the bone's 10 plus 2.
        {R"(, "position": 0.5, "spacing": 2)", 15, 27},
        // Percent spacing: a tenth of 30. Chain rotation points at the next place.
        {R"(, "position": 0.1, "spacingMode": "percent", "spacing": 0.1, "rotateMode": "chain")", 3, 6},
        // Past the end the path goes on straight.
        {R"(, "positionMode": "fixed", "position": 25, "spacingMode": "fixed", "spacing": 10)", 25, 35},
    };
    for (const Case& c : cases) {
        auto data = read(pathSkeleton(c.constraint));
        Skeleton sk(*data);
        const Bone& b1 = *sk.findBone("b1");
        const Bone& b2 = *sk.findBone("b2");
        EXPECT_NEAR(b1.worldX, 0, kTolerance) << c.constraint;
        EXPECT_NEAR(b1.worldY, c.y1, kTolerance) << c.constraint;
        EXPECT_NEAR(b2.worldY, c.y2, kTolerance) << c.constraint;
        EXPECT_NEAR(b1.getWorldRotationX(), 90, 1e-2) << c.constraint;
        EXPECT_NEAR(b2.getWorldRotationX(), 90, 1e-2) << c.constraint;
    }
    // A position timeline moves the bones: fixed position 10 at half time.
    auto data = read(pathSkeleton(R"(, "positionMode": "fixed", "spacingMode": "fixed", "spacing": 1)"));
    Skeleton sk(*data);
    applyAnimation(*data->findAnimation("slide"), sk, 0.5f, 1);
    sk.updateWorldTransform();
    EXPECT_NEAR(sk.findBone("b1")->worldY, 10, kTolerance);
    EXPECT_NEAR(sk.findBone("b2")->worldY, 11, kTolerance);
}

TEST(SpineConstraints, PathFollowsACurveAtConstantSpeed) {
    // A quarter circle of radius 10 (approximated by one bezier, handles 5.523 long) from
    // (10, 0) to (0, 10): the point halfway along its length is at 45 degrees, where the
    // tangent points at 135 degrees.
    const float k = 5.5228475f;
    auto data = read(R"({"bones": [{"name": "root"}, {"name": "b", "parent": "root"}],
      "slots": [{"name": "track", "bone": "root", "attachment": "arc"}],
      "path": [{"name": "follow", "bones": ["b"], "target": "track", "position": 0.5}],
      "skins": [{"name": "default", "attachments": {"track": {"arc": {"type": "path", "vertexCount": 6, "lengths": [15.7],
          "vertices": [10, -5, 10, 0, 10, )" + std::to_string(k) + ", " + std::to_string(k) + R"(, 10, 0, 10, -5, 10]}}}}]})");
    Skeleton sk(*data);
    const Bone& b = *sk.findBone("b");
    EXPECT_NEAR(b.worldX, 10 * std::cos(M_PI / 4), 2e-2);
    EXPECT_NEAR(b.worldY, 10 * std::sin(M_PI / 4), 2e-2);
    EXPECT_NEAR(b.getWorldRotationX(), 135, 0.2);
}

namespace {

// Six points along the x axis, 10 apart (x 0..50), each handle a third of the way to the
// next point, so every curve runs straight at an even pace: 18 vertices, five curves when
// open. `lengths` is written as given; `constraint` adds to the path constraint.
std::string railSkeleton(bool closed, const std::string& lengths, const std::string& constraint) {
    std::string vertices;
    for (int p = 0; p < 6; ++p) {
        const float x = 10.0f * p;
        for (float v : {x - 10 / 3.0f, 0.0f, x, 0.0f, x + 10 / 3.0f, 0.0f}) vertices += (vertices.empty() ? "" : ",") + std::to_string(v);
    }
    return R"({"bones": [{"name": "root"}, {"name": "bead", "parent": "root"}],
      "slots": [{"name": "track", "bone": "root", "attachment": "rail"}],
      "path": [{"name": "ride", "bones": ["bead"], "target": "track")" + constraint + R"(}],
      "skins": [{"name": "default", "attachments": {"track": {"rail": {"type": "path", "closed": )" +
           (closed ? "true" : "false") + R"(, "constantSpeed": false, "vertexCount": 18, "lengths": [)" + lengths +
           R"(], "vertices": [)" + vertices + "]}}}}]}";
}

} // namespace

TEST(SpineConstraints, OpenPathTakesTheLengthsTheEditorWrites) {
    // The editor writes six lengths for six points, open or closed; the sixth (closing the
    // path from x 50 back to 0) is not part of an open path. The bead at half the path: 25
    // along an open path of 50, whose curves the setup lengths pick (10 each: x 20..30).
    struct Case {
        const char* what;
        bool closed;
        const char* lengths;
        const char* constraint;
        float x;
    } cases[] = {
        {"open, one length a point", false, "10, 20, 30, 40, 50, 100", R"(, "position": 0.5)", 25},
        {"open, one length a curve", false, "10, 20, 30, 40, 50", R"(, "position": 0.5)", 25},
        {"open, past its end", false, "10, 20, 30, 40, 50, 100", R"(, "positionMode": "fixed", "position": 55)", 55},
        // Closed, the sixth curve runs from x 50 back to 0: half of 100 is the end of the fifth.
        {"closed", true, "10, 20, 30, 40, 50, 100", R"(, "position": 0.45)", 45},
    };
    for (const Case& c : cases) {
        auto data = read(railSkeleton(c.closed, c.lengths, c.constraint));
        ASSERT_TRUE(data) << c.what;
        EXPECT_EQ(data->defaultSkin->find(0, "rail")->lengths.size(), c.closed ? 6u : 5u) << c.what;
        Skeleton sk(*data);
        const Bone& bead = *sk.findBone("bead");
        EXPECT_NEAR(bead.worldX, c.x, kTolerance) << c.what;
        EXPECT_NEAR(bead.worldY, 0, kTolerance) << c.what;
    }
    // Counts that fit neither form are still refused.
    for (const auto& [closed, lengths] : {std::pair<bool, const char*>{false, "10, 20, 30, 40"},
                                          {false, "10, 20, 30, 40, 50, 60, 70"},
                                          {true, "10, 20, 30, 40, 50"}})
        EXPECT_NE(readError(railSkeleton(closed, lengths, "")).find("one length per curve"), std::string::npos) << lengths;
}

namespace {

// A plain three-vertex mesh on root and a weighted one on two bones; a deform animation
// keys both.
const char* kDeformJson = R"({
  "bones": [{"name": "root"}, {"name": "side", "parent": "root", "x": 100}],
  "slots": [{"name": "plain", "bone": "root", "attachment": "tri"}, {"name": "heavy", "bone": "root", "attachment": "w"}],
  "skins": [{"name": "default", "attachments": {
    "plain": {"tri": {"type": "mesh", "uvs": [0, 0, 1, 0, 0, 1], "triangles": [0, 1, 2], "vertices": [0, 0, 10, 0, 0, 10]},
              "copy": {"type": "linkedmesh", "parent": "tri"},
              "still": {"type": "linkedmesh", "parent": "tri", "deform": false}},
    "heavy": {"w": {"type": "mesh", "uvs": [0, 0, 1, 0, 0, 1], "triangles": [0, 1, 2],
                    "vertices": [1, 0, 0, 0, 1,  2, 0, 10, 0, 0.5, 1, 10, 0, 0.5,  1, 1, 0, 10, 1]}}}}],
  "animations": {
    "bend": {"deform": {"default": {
      "plain": {"tri": [{"time": 0, "offset": 2, "vertices": [5, 5]}, {"time": 1}]},
      "heavy": {"w": [{"time": 0, "offset": 2, "vertices": [2, 4, 2, 4]}]}}}},
    "swap": {"slots": {"plain": {"attachment": [{"time": 0, "name": "copy"}]}},
             "deform": {"default": {"plain": {"tri": [{"time": 0, "offset": 2, "vertices": [5, 5]}]}}}},
    "swapStill": {"slots": {"plain": {"attachment": [{"time": 0, "name": "still"}]}},
             "deform": {"default": {"plain": {"tri": [{"time": 0, "offset": 2, "vertices": [5, 5]}]}}}}
  }
})";

std::vector<float> worldOf(Skeleton& sk, const char* slot) {
    std::vector<float> out;
    const Slot& s = *sk.findSlot(slot);
    computeWorldVertices(sk, s, *s.attachment, out);
    return out;
}

} // namespace

TEST(SpineAttachments, DeformKeysMoveVertices) {
    auto data = read(kDeformJson);
    Skeleton sk(*data);
    const Animation& bend = *data->findAnimation("bend");
    // At 0 the second vertex is 5, 5 further: (15, 5); halfway to the empty key, half that.
    applyAnimation(bend, sk, 0, 1);
    sk.updateWorldTransform();
    expectPoints(worldOf(sk, "plain"), {0, 0, 15, 5, 0, 10}, "first key");
    sk.setSlotsToSetupPose();
    applyAnimation(bend, sk, 0.5f, 1);
    expectPoints(worldOf(sk, "plain"), {0, 0, 12.5f, 2.5f, 0, 10}, "halfway");
    // Weighted: the offsets move each bone's bind point. The middle vertex is half on root
    // at (10, 0) + (2, 4) and half on side at 100 + (10, 0) + (2, 4): (62, 4).
    expectPoints(worldOf(sk, "heavy"), {0, 0, 62, 4, 100, 10}, "weighted");
    // A linked mesh draws its parent's vertices and takes its deform keys unless told not to.
    sk.setSlotsToSetupPose();
    applyAnimation(*data->findAnimation("swap"), sk, 0, 1);
    EXPECT_EQ(sk.findSlot("plain")->attachment->name, "copy");
    expectPoints(worldOf(sk, "plain"), {0, 0, 15, 5, 0, 10}, "linked");
    sk.setSlotsToSetupPose();
    applyAnimation(*data->findAnimation("swapStill"), sk, 0, 1);
    expectPoints(worldOf(sk, "plain"), {0, 0, 10, 0, 0, 10}, "linked without deform");
}

TEST(SpineAttachments, DrawOrderKeysMoveSlots) {
    auto data = read(R"({"bones": [{"name": "root"}],
      "slots": [{"name": "a", "bone": "root"}, {"name": "b", "bone": "root"}, {"name": "c", "bone": "root"}, {"name": "d", "bone": "root"}],
      "animations": {"shuffle": {"drawOrder": [
          {"time": 0, "offsets": [{"slot": "a", "offset": 2}]},
          {"time": 1, "offsets": [{"slot": "d", "offset": -3}, {"slot": "b", "offset": 1}]},
          {"time": 2}]}}})");
    Skeleton sk(*data);
    const Animation& shuffle = *data->findAnimation("shuffle");
    const std::vector<int> expected[] = {{1, 2, 0, 3}, {3, 0, 1, 2}, {0, 1, 2, 3}};
    for (int t = 0; t < 3; ++t) {
        applyAnimation(shuffle, sk, static_cast<float>(t), 1);
        EXPECT_EQ(sk.drawOrder(), expected[t]) << "at " << t;
    }
    // Moves that leave the order or collide refuse the file.
    EXPECT_NE(readError(R"({"bones": [{"name": "r"}], "slots": [{"name": "a", "bone": "r"}],
        "animations": {"x": {"drawOrder": [{"offsets": [{"slot": "a", "offset": 1}]}]}}})").find("out of the order"), std::string::npos);
    EXPECT_NE(readError(R"({"bones": [{"name": "r"}], "slots": [{"name": "a", "bone": "r"}, {"name": "b", "bone": "r"}],
        "animations": {"x": {"drawOrder": [{"offsets": [{"slot": "a", "offset": 1}, {"slot": "b", "offset": 0}]}]}}})")
                  .find("two slots"), std::string::npos);
}

TEST(SpineAttachments, PointsBoxesAndSkinBones) {
    auto data = read(R"({"bones": [{"name": "root", "rotation": 90}, {"name": "extra", "parent": "root", "skin": true, "x": 5}],
      "slots": [{"name": "s", "bone": "root", "attachment": "spot"}],
      "ik": [{"name": "k", "skin": true, "bones": ["extra"], "target": "root"}],
      "skins": [{"name": "default", "attachments": {"s": {
          "spot": {"type": "point", "x": 10, "rotation": 45},
          "box": {"type": "boundingbox", "vertexCount": 3, "vertices": [0, 0, 4, 0, 0, 4]}}}},
        {"name": "armoured", "bones": ["extra"], "ik": ["k"], "attachments": {}}]})");
    Skeleton sk(*data);
    float x, y, r;
    pointWorld(*sk.findSlot("s")->bone, *sk.findSlot("s")->attachment, &x, &y, &r);
    EXPECT_NEAR(x, 0, kTolerance);
    EXPECT_NEAR(y, 10, kTolerance);
    EXPECT_NEAR(r, 135, 1e-2);
    const Attachment* box = sk.getAttachment(0, "box");
    ASSERT_TRUE(box);
    EXPECT_EQ(box->kind, Attachment::Kind::BoundingBox);
    std::vector<float> world;
    computeWorldVertices(sk, *sk.findSlot("s"), *box, world);
    EXPECT_NEAR(world[2], 0, kTolerance);
    EXPECT_NEAR(world[3], 4, kTolerance);
    // A skin-required bone and constraint are off until a skin lists them.
    EXPECT_FALSE(sk.findBone("extra")->active);
    EXPECT_FALSE(sk.ikConstraints()[0].active);
    ASSERT_TRUE(sk.setSkin("armoured"));
    EXPECT_TRUE(sk.findBone("extra")->active);
    EXPECT_TRUE(sk.ikConstraints()[0].active);
}

TEST(SpineData, CurvesInBothForms) {
    // The array and the number-plus-c2..c4 forms describe the same curve; stepped holds.
    auto data = read(R"({"bones": [{"name": "a"}, {"name": "b"}, {"name": "c"}],
      "animations": {"x": {"bones": {
        "a": {"rotate": [{"time": 0, "angle": 0, "curve": [0.5, 0, 0.5, 1]}, {"time": 1, "angle": 100}]},
        "b": {"rotate": [{"time": 0, "angle": 0, "curve": 0.5, "c3": 0.5}, {"time": 1, "angle": 100}]},
        "c": {"rotate": [{"time": 0, "angle": 0, "curve": "stepped"}, {"time": 1, "angle": 100}]}}}}})");
    Skeleton sk(*data);
    applyAnimation(*data->findAnimation("x"), sk, 0.25f, 1);
    const float a = sk.findBone("a")->rotation;
    EXPECT_GT(a, 0.0f);
    EXPECT_LT(a, 25.0f) << "eased in";
    EXPECT_FLOAT_EQ(sk.findBone("b")->rotation, a);
    EXPECT_FLOAT_EQ(sk.findBone("c")->rotation, 0);
    applyAnimation(*data->findAnimation("x"), sk, 0.5f, 1);
    EXPECT_NEAR(sk.findBone("a")->rotation, 50, 1e-2) << "symmetric";
}

// A 3.8 export using every feature: every part is read and resolved.
TEST(SpineData, FullExportReadsWhole) {
    auto data = read(R"({
  "skeleton": {"hash": "h", "spine": "3.8.99", "x": -10, "y": -5, "width": 40, "height": 60, "fps": 30, "images": "./i/", "audio": ""},
  "bones": [
    {"name": "root"},
    {"name": "hip", "parent": "root", "y": 20, "color": "ff0000ff"},
    {"name": "thigh", "parent": "hip", "rotation": -90, "length": 10, "shearX": 5, "shearY": -5},
    {"name": "shin", "parent": "thigh", "x": 10, "length": 10, "transform": "noScale"},
    {"name": "foot", "parent": "root", "x": 3, "transform": "onlyTranslation"},
    {"name": "cape", "parent": "hip", "skin": true, "transform": "noRotationOrReflection"},
    {"name": "hat", "parent": "hip", "y": 10, "transform": "noScaleOrReflection"},
    {"name": "bead1", "parent": "root", "length": 2}, {"name": "bead2", "parent": "root", "length": 2}
  ],
  "slots": [
    {"name": "body", "bone": "hip", "attachment": "torso", "color": "ffffffff", "dark": "101010"},
    {"name": "clip", "bone": "hip", "attachment": "window", "blend": "normal"},
    {"name": "hatslot", "bone": "hat", "attachment": "hat", "blend": "additive"},
    {"name": "string", "bone": "root", "attachment": "curve"},
    {"name": "hitbox", "bone": "hip", "attachment": "hb", "blend": "screen"},
    {"name": "muzzle", "bone": "hat", "attachment": "tip", "blend": "multiply"}
  ],
  "ik": [{"name": "leg", "order": 2, "bones": ["thigh", "shin"], "target": "foot", "mix": 0.8, "softness": 2,
          "bendPositive": false, "compress": false, "stretch": true, "uniform": false}],
  "transform": [{"name": "follow", "order": 1, "bone": "hat", "target": "hip", "rotation": 5, "x": 1, "y": 2,
                 "scaleX": 0.1, "scaleY": 0.1, "shearY": 3, "rotateMix": 0.5, "translateMix": 0.5, "scaleMix": 0.5,
                 "shearMix": 0.5, "local": false, "relative": false}],
  "path": [{"name": "beads", "order": 0, "skin": true, "bones": ["bead1", "bead2"], "target": "string",
            "positionMode": "percent", "spacingMode": "length", "rotateMode": "chainScale",
            "rotation": "45", "position": 0.1, "spacing": 1, "rotateMix": 1, "translateMix": 1}],
  "skins": [
    {"name": "default", "attachments": {
      "body": {"torso": {"type": "mesh", "uvs": [0, 0, 1, 0, 1, 1, 0, 1], "triangles": [0, 1, 2, 2, 3, 0], "hull": 4,
                         "edges": [0, 2, 2, 4, 4, 6, 6, 0], "width": 10, "height": 10,
                         "vertices": [1, 1, 0, 0, 1, 1, 1, 10, 0, 1, 2, 1, 10, 10, 0.5, 2, 10, 10, 0.5, 1, 1, 0, 10, 1]},
               "torso2": {"type": "linkedmesh", "parent": "torso", "path": "torso-b", "deform": true}},
      "clip": {"window": {"type": "clipping", "end": "hatslot", "vertexCount": 4, "vertices": [-5, -5, 5, -5, 5, 5, -5, 5], "color": "ce3a3aff"}},
      "hatslot": {"hat": {"x": 1, "y": 2, "rotation": 3, "scaleX": 1, "scaleY": 1, "width": 8, "height": 4, "color": "ffffffff"}},
      "string": {"curve": {"type": "path", "closed": false, "constantSpeed": true, "vertexCount": 6, "lengths": [30],
                           "vertices": [0, -10, 0, 0, 0, 10, 0, 20, 0, 30, 0, 40], "color": "ff7f00ff"}},
      "hitbox": {"hb": {"type": "boundingbox", "vertexCount": 3, "vertices": [0, 0, 5, 0, 0, 5], "color": "60f000ff"}},
      "muzzle": {"tip": {"type": "point", "x": 4, "y": 0, "rotation": 90, "color": "f1f100ff"}}}},
    {"name": "caped", "bones": ["cape"], "path": ["beads"], "attachments": {
      "body": {"torso": {"type": "linkedmesh", "parent": "torso", "skin": "default", "deform": false}}}}
  ],
  "events": {"step": {"int": 1, "float": 0.5, "string": "s", "audio": "step.ogg", "volume": 0.7, "balance": -0.2}},
  "animations": {
    "walk": {
      "bones": {"hip": {"rotate": [{"time": 0, "angle": 0, "curve": [0.25, 0, 0.75, 1]}, {"time": 1, "angle": 10}],
                        "translate": [{"time": 0, "x": 0, "y": 0, "curve": "stepped"}, {"time": 1, "x": 1}],
                        "scale": [{"time": 0}, {"time": 1, "x": 1.1, "y": 0.9}],
                        "shear": [{"time": 0}, {"time": 1, "x": 3, "y": -3}]}},
      "slots": {"body": {"attachment": [{"time": 0.5, "name": "torso2"}, {"time": 0.9, "name": null}],
                         "color": [{"time": 0, "color": "ffffffff", "curve": 0.25, "c2": 0, "c3": 0.75, "c4": 1}, {"time": 1, "color": "ff0000ff"}],
                         "twoColor": [{"time": 0, "light": "ffffffff", "dark": "000000"}, {"time": 1, "light": "ff00ffff", "dark": "202020ff"}]}},
      "ik": {"leg": [{"time": 0, "mix": 1, "softness": 1, "bendPositive": true}, {"time": 1, "mix": 0.5, "compress": true, "stretch": true}]},
      "transform": {"follow": [{"time": 0}, {"time": 1, "rotateMix": 0, "translateMix": 0, "scaleMix": 0, "shearMix": 0}]},
      "path": {"beads": {"position": [{"time": 0}, {"time": 1, "position": 0.5}],
                         "spacing": [{"time": 0, "spacing": 2}], "mix": [{"time": 0, "rotateMix": 0.5, "translateMix": 1}]}},
      "deform": {"default": {"body": {"torso": [{"time": 0}, {"time": 1, "offset": 2, "vertices": [1, 1, 1, 1], "curve": [0.25, 0, 0.75, 1]}]}}},
      "events": [{"time": 0.5, "name": "step", "int": 2, "volume": 0.5}],
      "drawOrder": [{"time": 0, "offsets": [{"slot": "hatslot", "offset": -2}]}, {"time": 1}]
    }
  }
})");
    ASSERT_TRUE(data);
    EXPECT_EQ(data->version, "3.8.99");
    EXPECT_EQ(data->bones.size(), 9u);
    EXPECT_EQ(data->bones[3].mode, TransformMode::NoScale);
    EXPECT_TRUE(data->bones[5].skinRequired);
    EXPECT_TRUE(data->slots[0].hasDark);
    EXPECT_EQ(data->slots[5].blend, BlendMode::Multiply);
    ASSERT_EQ(data->ik.size(), 1u);
    EXPECT_FALSE(data->ik[0].bendPositive);
    EXPECT_FLOAT_EQ(data->ik[0].softness, 2);
    ASSERT_EQ(data->transforms.size(), 1u);
    EXPECT_EQ(data->transforms[0].bones, std::vector<int>{6}) << "the singular 'bone' key";
    ASSERT_EQ(data->paths.size(), 1u);
    EXPECT_EQ(data->paths[0].rotateMode, RotateMode::ChainScale);
    EXPECT_FLOAT_EQ(data->paths[0].offsetRotation, 45) << "a quoted number";
    ASSERT_EQ(data->skins.size(), 2u);
    EXPECT_EQ(data->skins[1]->bones, std::vector<int>{5});
    EXPECT_EQ(data->skins[1]->path, std::vector<int>{0});
    const Attachment* torso = data->defaultSkin->find(0, "torso");
    ASSERT_TRUE(torso);
    EXPECT_TRUE(torso->weighted);
    EXPECT_EQ(torso->hullLength, 4);
    EXPECT_EQ(torso->deformLength, 10);
    const Attachment* linked = data->skins[1]->find(0, "torso");
    ASSERT_TRUE(linked);
    EXPECT_EQ(&linked->geometry(), torso);
    EXPECT_EQ(linked->deformKey(), linked) << "deform false: its own keys only";
    EXPECT_EQ(data->defaultSkin->find(0, "torso2")->deformKey(), torso);
    EXPECT_EQ(data->defaultSkin->find(1, "window")->endSlot, 2);
    EXPECT_EQ(data->defaultSkin->find(3, "curve")->kind, Attachment::Kind::Path);
    EXPECT_EQ(data->defaultSkin->find(4, "hb")->kind, Attachment::Kind::BoundingBox);
    EXPECT_EQ(data->defaultSkin->find(5, "tip")->kind, Attachment::Kind::Point);
    EXPECT_EQ(data->events[0].audioPath, "step.ogg");
    const Animation& walk = *data->findAnimation("walk");
    EXPECT_EQ(walk.bones.size(), 4u);
    EXPECT_EQ(walk.attachments.size(), 1u);
    EXPECT_EQ(walk.colors.size(), 2u);
    EXPECT_EQ(walk.ik.size(), 1u);
    EXPECT_EQ(walk.transforms.size(), 1u);
    EXPECT_EQ(walk.paths.size(), 3u);
    EXPECT_EQ(walk.deforms.size(), 1u);
    EXPECT_EQ(walk.drawOrders.size(), 1u);
    ASSERT_EQ(walk.events.size(), 1u);
    EXPECT_FLOAT_EQ(walk.events[0].volume, 0.5f);
    EXPECT_FLOAT_EQ(walk.events[0].balance, -0.2f) << "the event's own value";
    EXPECT_FLOAT_EQ(walk.duration, 1);

    // It poses and animates under both skins.
    Skeleton sk(*data);
    AnimationState state(*data);
    state.setAnimation(0, "walk", true);
    for (int i = 0; i < 30; ++i) state.update(1 / 15.0f, sk);
    ASSERT_TRUE(sk.setSkin("caped"));
    for (int i = 0; i < 30; ++i) state.update(1 / 15.0f, sk);
    for (const Bone& b : sk.bones()) EXPECT_TRUE(std::isfinite(b.worldX) && std::isfinite(b.a)) << b.data->name;
}

TEST(SpineData, BadConstraintsAndAttachmentsRefuseTheFile) {
    const std::string bones = R"("bones": [{"name": "r"}, {"name": "a", "parent": "r"}, {"name": "b", "parent": "a"}, {"name": "c", "parent": "r"}])";
    struct Case {
        std::string json, error;
    } cases[] = {
        {"{" + bones + R"(, "ik": [{"name": "k", "bones": ["a", "c"], "target": "r"}]})", "not a child"},
        {"{" + bones + R"(, "ik": [{"name": "k", "bones": ["a"], "target": "b"}]})", "descends"},
        {"{" + bones + R"(, "ik": [{"name": "k", "bones": ["a"], "target": "nobody"}]})", "unknown target"},
        {"{" + bones + R"(, "transform": [{"name": "t", "bones": ["a"], "target": "a"}]})", "its own target"},
        {"{" + bones + R"(, "path": [{"name": "p", "bones": ["a"], "target": "noslot"}]})", "unknown target slot"},
        {R"({"bones": [{"name": "x", "transform": "sideways"}]})", "unknown transform mode"},
        {"{" + bones + R"(, "slots": [{"name": "s", "bone": "r"}], "skins": [{"name": "default", "attachments": {"s": {
            "l": {"type": "linkedmesh", "parent": "missing"}}}}]})", "not found"},
        {"{" + bones + R"(, "slots": [{"name": "s", "bone": "r"}], "skins": [{"name": "default", "attachments": {"s": {
            "l1": {"type": "linkedmesh", "parent": "l2"}, "l2": {"type": "linkedmesh", "parent": "l1"}}}}]})", "circle"},
        {"{" + bones + R"(, "slots": [{"name": "s", "bone": "r"}], "skins": [{"name": "default", "attachments": {"s": {
            "p": {"type": "path", "vertexCount": 6, "lengths": [], "vertices": [0,0,0,0,0,0,0,0,0,0,0,0]}}}}]})", "one length per curve"},
        {"{" + bones + R"(, "slots": [{"name": "s", "bone": "r"}], "skins": [{"name": "default", "attachments": {"s": {
            "m": {"type": "mesh", "uvs": [0,0,1,0,0,1], "triangles": [0,1,2], "vertices": [0,0,1,0,0,1]}}}}],
            "animations": {"d": {"deform": {"default": {"s": {"m": [{"offset": 5, "vertices": [1, 2]}]}}}}}})", "outside"},
        {"{" + bones + R"(, "slots": [{"name": "s", "bone": "r"}], "skins": [{"name": "default", "attachments": {"s": {
            "c": {"type": "clipping", "end": "nope", "vertexCount": 3, "vertices": [0,0,1,0,0,1]}}}}]})", "unknown slot"},
    };
    for (const Case& c : cases) EXPECT_NE(readError(c.json).find(c.error), std::string::npos) << c.json;
    // Each constraint re-poses bones every frame: 1,025 are refused.
    std::string many = "{" + bones + R"(, "ik": [)";
    for (int i = 0; i < 1025; ++i) many += (i ? "," : "") + std::string(R"({"name": "k)") + std::to_string(i) + R"(", "bones": ["a"], "target": "c"})";
    EXPECT_NE(readError(many + "]}").find("more than 1024 constraints"), std::string::npos);
}

TEST(SpineData, MemoryFollowsTheFileNotBonesTimesAnimations) {
    // 20,000 bones and 20,000 animations each keying one bone: what is kept per animation
    // is what it keys, not a mark for every bone.
    const int bones = 20000, animations = 20000;
    std::string json = R"({"bones": [{"name": "b0"})";
    for (int i = 1; i < bones; ++i) json += R"(,{"name":"b)" + std::to_string(i) + R"(","parent":"b0"})";
    json += R"(], "animations": {)";
    for (int i = 0; i < animations; ++i)
        json += (i ? "," : "") + std::string(R"("a)") + std::to_string(i) + R"(":{"bones":{"b)" + std::to_string(i % bones) +
                R"(":{"rotate":[{"angle":1}]}}})";
    json += "}}";
    auto data = read(json);
    ASSERT_TRUE(data);
    size_t marks = 0;
    for (const auto& a : data->animations) marks += a->keyedBones.size();
    EXPECT_EQ(marks, static_cast<size_t>(animations));
    // Mixing between two of them touches only what they key.
    Skeleton sk(*data);
    AnimationState state(*data);
    state.setDefaultMix(1);
    state.setAnimation(0, "a1", false);
    state.update(0, sk);
    state.setAnimation(0, "a2", false);
    state.update(0.5f, sk);
    EXPECT_NEAR(sk.findBone("b1")->rotation, 0.5f, 1e-3) << "mixed out toward the setup pose";
}

TEST(SpineData, AtlasLookupsAreHashed) {
    // 65,535 regions (the last repeats a name), looked up by name for 150,000
    // attachments: every lookup finds its own region, the first of a repeated name.
    const int regions = 65534;
    std::string atlas = "\npage.png\nsize: 4096, 4096\n";
    for (int i = 0; i < regions; ++i) atlas += "r" + std::to_string(i) + "\n  bounds: " + std::to_string(i % 4000) + ", 0, 1, 1\n";
    atlas += "r7\n  bounds: 9, 9, 1, 1\n";
    std::string error;
    auto parsed = Atlas::read(atlas, &error);
    ASSERT_TRUE(parsed) << error;
    EXPECT_EQ(parsed->regions().size(), 65535u);
    EXPECT_EQ(parsed->findRegion("r7")->y, 0) << "the first of a name";
    EXPECT_FALSE(parsed->findRegion("r65534"));
    std::string json = R"({"bones": [{"name": "root"}], "slots": [{"name": "s", "bone": "root"}],
        "skins": {"default": {"s": {)";
    for (int i = 0; i < 150000; ++i)
        json += (i ? "," : "") + std::string("\"a") + std::to_string(i) + R"(":{"path":"r)" + std::to_string(i % regions) + "\"}";
    json += "}}}}";
    auto data = SkeletonData::readJson(json, parsed.get(), 1, &error);
    ASSERT_TRUE(data) << error;
    const Attachment* a = data->defaultSkin->find(0, "a149999");
    ASSERT_TRUE(a && a->region);
    EXPECT_EQ(a->region->name, "r" + std::to_string(149999 % regions));
}
