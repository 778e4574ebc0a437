// Skeleton nodes drawn on the offscreen context from a JSON file, an atlas and a page image
// written by the test: attachments placed by their bones, tinted by their slots and mixed
// by the slots' blend modes.
#include "offscreen_frame.h"
#include "engine/files/Image.h"
#include "engine/nodes/Layer.h"
#include "engine/spine/SkeletonNodes.h"
#include "tests/support/LogLines.h"
#include "tests/support/TempDir.h"
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

using cc::Color4B;
using cc::Vec2;

namespace {

// A 32 x 16 page: "twotone" at (0, 0) 16 x 8, its left half red and right half blue;
// "solid" at (16, 0) 16 x 8 in (200, 100, 0); the lower half of the page is white.
std::string writePage(const testsupport::TempDir& dir) {
    const int w = 32, h = 16;
    std::vector<unsigned char> px(w * h * 4, 255);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < w; ++x) {
            unsigned char* p = &px[(y * w + x) * 4];
            if (x < 8)
                p[0] = 255, p[1] = 0, p[2] = 0;
            else if (x < 16)
                p[0] = 0, p[1] = 0, p[2] = 255;
            else
                p[0] = 200, p[1] = 100, p[2] = 0;
        }
    cc::Image image;
    EXPECT_TRUE(image.initWithRawData(px.data(), static_cast<ssize_t>(px.size()), w, h, 8));
    const std::string path = dir / "page.png";
    EXPECT_TRUE(image.saveToFile(path, false));
    return path;
}

const char* kAtlas =
    "\npage.png\nsize: 32, 16\nformat: RGBA8888\nfilter: Linear, Linear\nrepeat: none\n"
    "twotone\n  rotate: false\n  xy: 0, 0\n  size: 16, 8\n  orig: 16, 8\n  offset: 0, 0\n  index: -1\n"
    "solid\n  bounds: 16, 0, 16, 8\n";

// One bone "arm" 40 along the root, turned `rotation` degrees; one slot on it showing
// `attachment` (16 x 8, 20 along the bone) with `slotExtra` added to the slot.
std::string skeletonJson(float rotation, const std::string& attachment, const std::string& slotExtra) {
    return R"({"bones": [{"name": "root"}, {"name": "arm", "parent": "root", "x": 40, "rotation": )" +
           std::to_string(rotation) + R"(}],
      "slots": [{"name": "s", "bone": "arm", "attachment": ")" + attachment + "\"" + slotExtra + R"(}],
      "skins": {"default": {"s": {")" + attachment + R"(": {"x": 20, "width": 16, "height": 8}}}}})";
}

class SkeletonPixels : public OffscreenFrame {
protected:
    spine::SkeletonAnimation* show(const std::string& json) {
        writePage(dir);
        const std::string atlas = dir.write("hero.atlas", kAtlas);
        const std::string file = dir.write("hero" + std::to_string(++_files) + ".json", json);
        auto* node = spine::SkeletonAnimation::createWithJsonFile(file, atlas);
        EXPECT_TRUE(node->getSkeleton());
        node->setPosition(Vec2(100, 50));
        scene->addChild(node);
        return node;
    }
    testsupport::TempDir dir;
    int _files = 0;
};

TEST_F(SkeletonPixels, RegionSitsOnItsTurnedBone) {
    // The arm turned 90 degrees: its x axis points up. The attachment's centre, 20 along it,
    // is at (40, 20) in the skeleton; its 16-long side runs up, its 8-long side across:
    // x 36..44, y 12..28, which the node at (100, 50) moves to x 136..144, y 62..78.
    // The image's left (red) half is nearer the bone's start: below; the blue half above.
    show(skeletonJson(90, "twotone", ""));
    const Frame frame = capture();
    int box[4] = {0, 0, 0, 0};
    ASSERT_TRUE(frame.inkedBox([](const Pixel& p) { return p.r > 128 || p.b > 128; }, box));
    EXPECT_EQ(box[0], 136);
    EXPECT_EQ(box[1], 62);
    EXPECT_EQ(box[2], 143);
    EXPECT_EQ(box[3], 77);
    EXPECT_PIXEL(frame, 140, 65, 255, 0, 0);
    EXPECT_PIXEL(frame, 140, 75, 0, 0, 255);
    EXPECT_PIXEL(frame, 146, 70, 0, 0, 0);
}

TEST_F(SkeletonPixels, SlotAndNodeColoursTint) {
    // Unturned: x 100+40+20-8 = 152 .. 168, y 46 .. 54. The slot's colour (0.5, 1, 1, 0.5)
    // over a blue backdrop: red = 255 * 0.5 * 0.5 = 64 (premultiplied), blue = 255 * (1 - 0.5).
    auto* backdrop = cc::LayerColor::create(Color4B(0, 0, 255, 255), 240, 160);
    scene->addChild(backdrop, -1);
    show(skeletonJson(0, "solid", R"(, "color": "80ffff80")"));
    const Frame frame = capture();
    // solid (200, 100, 0) * (0.502, 1, 1) * alpha 0.502, plus blue * (1 - 0.502).
    EXPECT_PIXEL(frame, 160, 50, 50, 50, 127);
    EXPECT_PIXEL(frame, 150, 50, 0, 0, 255);
    EXPECT_PIXEL(frame, 170, 50, 0, 0, 255);

    // The node's own colour multiplies too: green 0 leaves no green.
    scene->removeAllChildren();
    auto* node = show(skeletonJson(0, "solid", ""));
    node->setColor(cc::Color3B(255, 0, 255));
    const Frame tinted = capture();
    EXPECT_PIXEL(tinted, 160, 50, 200, 0, 0);
}

TEST_F(SkeletonPixels, BlendModesMixWithTheBackdrop) {
    // (200, 100, 0) drawn over (0, 100, 200), by the formula of each mode.
    struct Case {
        const char* mode;
        int r, g, b;
    };
    const Case cases[] = {
        {"normal", 200, 100, 0},
        {"additive", 200, 200, 200},                   // src + dst
        {"multiply", 0, 39, 0},                        // src * dst
        {"screen", 200, 100 + 100 * 155 / 255, 200},   // src + dst * (1 - src)
    };
    for (const Case& c : cases) {
        scene->removeAllChildren();
        scene->addChild(cc::LayerColor::create(Color4B(0, 100, 200, 255), 240, 160), -1);
        show(skeletonJson(0, "solid", std::string(R"(, "blend": ")") + c.mode + "\""));
        const Frame frame = capture();
        EXPECT_TRUE(near(frame.at(160, 50), c.r, c.g, c.b)) << c.mode << ": " << frame.at(160, 50);
        EXPECT_PIXEL(frame, 150, 50, 0, 100, 200);
    }
}

TEST_F(SkeletonPixels, MeshTrianglesTakeTheirRegionsColours) {
    // A plain mesh of one triangle on the unturned arm: (0, 0), (20, 0), (0, 20) in the
    // bone's space, i.e. x 140..160, y 50..70 on screen; its uvs all inside "twotone"'s
    // left (red) half.
    const std::string json = R"({"bones": [{"name": "root"}, {"name": "arm", "parent": "root", "x": 40}],
      "slots": [{"name": "s", "bone": "arm", "attachment": "tri"}],
      "skins": {"default": {"s": {"tri": {"type": "mesh", "path": "twotone",
        "uvs": [0.1, 0.2, 0.3, 0.2, 0.1, 0.8], "triangles": [0, 1, 2],
        "vertices": [0, 0, 20, 0, 0, 20]}}}}})";
    show(json);
    const Frame frame = capture();
    int box[4] = {0, 0, 0, 0};
    ASSERT_TRUE(frame.inkedBox([](const Pixel& p) { return p.r > 128; }, box));
    EXPECT_EQ(box[0], 140);
    EXPECT_EQ(box[1], 50);
    EXPECT_NEAR(box[2], 159, 1);
    EXPECT_NEAR(box[3], 69, 1);
    EXPECT_PIXEL(frame, 145, 55, 255, 0, 0);
    EXPECT_PIXEL(frame, 158, 68, 0, 0, 0);  // beyond the hypotenuse
}

TEST_F(SkeletonPixels, DataMadeApartDrawsFromItsOwnAtlas) {
    // Data read by the caller against an atlas it keeps: the node draws from that atlas.
    writePage(dir);
    auto atlas = spine::Atlas::readFile(dir.write("kept.atlas", kAtlas));
    ASSERT_TRUE(atlas);
    ASSERT_TRUE(atlas->pages()[0].texture);
    std::string error;
    auto data = spine::SkeletonData::readJson(skeletonJson(0, "solid", ""), atlas.get(), 1, &error);
    ASSERT_TRUE(data) << error;
    auto* node = spine::SkeletonRenderer::create();
    node->initWithData(data.release(), true);
    node->setPosition(Vec2(100, 50));
    scene->addChild(node);
    const Frame frame = capture();
    EXPECT_PIXEL(frame, 160, 50, 200, 100, 0);
    node->removeFromParent();
    capture();  // the node's commands have run before the atlas goes
}

TEST_F(SkeletonPixels, PremultipliedPageIsMultipliedOnce) {
    // Every pixel of the page holds (200, 100, 0) at alpha 128 as stored. On a page marked
    // premultiplied the colours are already multiplied: (100, 50, 0, 128). Drawn with
    // (one, one - source alpha) over (0, 100, 200): src + dst * 127 / 255 = (100, 100, 100).
    // The same bytes on an unmarked page are straight colours, multiplied once on load:
    // (50, 25, 0) + dst * 127 / 255 = (50, 75, 100).
    const int w = 16, h = 8;
    std::vector<unsigned char> px;
    for (int i = 0; i < w * h; ++i) px.insert(px.end(), {100, 50, 0, 128});
    cc::Image image;
    ASSERT_TRUE(image.initWithRawData(px.data(), static_cast<ssize_t>(px.size()), w, h, 8));
    ASSERT_TRUE(image.saveToFile(dir / "soft.png", false));
    struct Case {
        const char* pmaLine;
        int r, g, b;
    };
    const Case cases[] = {{"pma: true\n", 100, 100, 100}, {"", 50, 75, 100}};
    for (const Case& c : cases) {
        scene->removeAllChildren();
        scene->addChild(cc::LayerColor::create(Color4B(0, 100, 200, 255), 240, 160), -1);
        const std::string atlas = dir.write("soft" + std::to_string(++_files) + ".atlas",
                                            std::string("\nsoft.png\nsize: 16, 8\n") + c.pmaLine +
                                                "solid\n  bounds: 0, 0, 16, 8\n");
        const std::string file = dir.write("soft" + std::to_string(_files) + ".json", skeletonJson(0, "solid", ""));
        auto* node = spine::SkeletonAnimation::createWithJsonFile(file, atlas);
        ASSERT_TRUE(node->getSkeleton());
        node->setPosition(Vec2(100, 50));
        scene->addChild(node);
        const Frame frame = capture();
        EXPECT_TRUE(near(frame.at(160, 50), c.r, c.g, c.b)) << c.pmaLine << frame.at(160, 50);
        EXPECT_PIXEL(frame, 150, 50, 0, 100, 200);
    }
}

TEST_F(SkeletonPixels, DrawOrderKeySwapsWhatIsOnTop) {
    // Two slots showing 16 x 8 images at the same place (x 152..168, y 46..54): "over" (the
    // two-tone image, red on its left half) is drawn last in the setup order; a draw order
    // key moves "under" (solid orange) one place up, over it.
    const std::string json = R"({"bones": [{"name": "root"}, {"name": "arm", "parent": "root", "x": 40}],
      "slots": [{"name": "under", "bone": "arm", "attachment": "solid"}, {"name": "over", "bone": "arm", "attachment": "twotone"}],
      "skins": {"default": {"under": {"solid": {"x": 20, "width": 16, "height": 8}},
                            "over": {"twotone": {"x": 20, "width": 16, "height": 8}}}},
      "animations": {"swap": {"drawOrder": [{"time": 0, "offsets": [{"slot": "under", "offset": 1}]}]}}})";
    auto* node = show(json);
    const Frame setup = capture();
    EXPECT_PIXEL(setup, 156, 50, 255, 0, 0);
    EXPECT_PIXEL(setup, 164, 50, 0, 0, 255);
    ASSERT_TRUE(node->setAnimation(0, "swap", false));
    node->update(0);
    const Frame swapped = capture();
    EXPECT_PIXEL(swapped, 156, 50, 200, 100, 0);
    EXPECT_PIXEL(swapped, 164, 50, 200, 100, 0);
}

TEST_F(SkeletonPixels, ClippingPolygonCutsTheSlotsUpToItsEnd) {
    // The region is 40 x 20 centred 20 along the arm: x 140..180, y 40..60. The clipping
    // polygon is an L in the arm's space: x 0..20, y -10..0, plus x 0..10, y 0..10, i.e.
    // x 140..160, y 40..50 and x 140..150, y 50..60 on screen. The slot after the end slot
    // (the two-tone image 60 along the arm: x 192..208) is not clipped.
    const std::string json = R"({"bones": [{"name": "root"}, {"name": "arm", "parent": "root", "x": 40}],
      "slots": [{"name": "clip", "bone": "arm", "attachment": "window"}, {"name": "body", "bone": "arm", "attachment": "solid"},
                {"name": "after", "bone": "arm", "attachment": "twotone"}],
      "skins": {"default": {
        "clip": {"window": {"type": "clipping", "end": "body", "vertexCount": 6, "vertices": [0, -10, 20, -10, 20, 0, 10, 0, 10, 10, 0, 10]}},
        "body": {"solid": {"x": 20, "width": 40, "height": 20}},
        "after": {"twotone": {"x": 60, "width": 16, "height": 8}}}}})";
    show(json);
    const Frame frame = capture();
    EXPECT_PIXEL(frame, 145, 45, 200, 100, 0);
    EXPECT_PIXEL(frame, 157, 45, 200, 100, 0);
    EXPECT_PIXEL(frame, 145, 57, 200, 100, 0);
    EXPECT_PIXEL(frame, 155, 55, 0, 0, 0);  // the L's notch
    EXPECT_PIXEL(frame, 170, 50, 0, 0, 0);  // outside the polygon
    int box[4] = {0, 0, 0, 0};
    ASSERT_TRUE(frame.inkedBox([](const Pixel& p) { return p.g > 50; }, box));
    EXPECT_NEAR(box[0], 140, 1);
    EXPECT_NEAR(box[1], 40, 1);
    EXPECT_NEAR(box[2], 159, 1);
    EXPECT_NEAR(box[3], 59, 1);
    EXPECT_PIXEL(frame, 196, 50, 255, 0, 0);
}

TEST_F(SkeletonPixels, ClippingThatEndsOnItsOwnSlotClipsEverythingAfterIt) {
    // The coin (solid, 40 x 20 centred 20 along the arm: x 140..180, y 40..60) is drawn
    // before the clipping slot; the polygon is the square x 0..20, y -10..10 of the arm
    // (x 140..160, y 40..60) and names its own slot as its end. The shine after it (the
    // two-tone image stretched to 80 x 40 around x 160: red x 120..160, blue 160..200) shows
    // only inside the square.
    const std::string json = R"({"bones": [{"name": "root"}, {"name": "arm", "parent": "root", "x": 40}],
      "slots": [{"name": "coin", "bone": "arm", "attachment": "solid"}, {"name": "clip", "bone": "arm", "attachment": "window"},
                {"name": "shine", "bone": "arm", "attachment": "twotone"}],
      "skins": {"default": {
        "coin": {"solid": {"x": 20, "width": 40, "height": 20}},
        "clip": {"window": {"type": "clipping", "end": "clip", "vertexCount": 4, "vertices": [0, -10, 20, -10, 20, 10, 0, 10]}},
        "shine": {"twotone": {"x": 20, "width": 80, "height": 40}}}}})";
    show(json);
    const Frame frame = capture();
    EXPECT_PIXEL(frame, 150, 50, 255, 0, 0);    // the shine inside the square
    EXPECT_PIXEL(frame, 130, 50, 0, 0, 0);      // the shine left of the square
    EXPECT_PIXEL(frame, 170, 50, 200, 100, 0);  // the coin, the shine's blue half cut away
    EXPECT_PIXEL(frame, 150, 65, 0, 0, 0);      // above the square
    int box[4] = {0, 0, 0, 0};
    ASSERT_TRUE(frame.inkedBox([](const Pixel& p) { return p.r > 128 && p.g < 64; }, box));
    EXPECT_NEAR(box[0], 140, 1);
    EXPECT_NEAR(box[1], 40, 1);
    EXPECT_NEAR(box[2], 159, 1);
    EXPECT_NEAR(box[3], 59, 1);
}

TEST_F(SkeletonPixels, ClippingToAFlatPolygonShowsNothingOfItsRange) {
    // A clipping polygon whose three corners lie on one line has no inside: the body in its
    // range (x 140..180, y 40..60) is not drawn at all; the slot after it still is.
    const std::string json = R"({"bones": [{"name": "root"}, {"name": "arm", "parent": "root", "x": 40}],
      "slots": [{"name": "clip", "bone": "arm", "attachment": "window"}, {"name": "body", "bone": "arm", "attachment": "solid"},
                {"name": "after", "bone": "arm", "attachment": "twotone"}],
      "skins": {"default": {
        "clip": {"window": {"type": "clipping", "end": "body", "vertexCount": 3, "vertices": [0, 0, 10, 0, 20, 0]}},
        "body": {"solid": {"x": 20, "width": 40, "height": 20}},
        "after": {"twotone": {"x": 60, "width": 16, "height": 8}}}}})";
    show(json);
    const Frame frame = capture();
    EXPECT_PIXEL(frame, 150, 50, 0, 0, 0);
    EXPECT_PIXEL(frame, 170, 45, 0, 0, 0);
    EXPECT_PIXEL(frame, 196, 50, 255, 0, 0);
}

// A mesh of `cells` x `cells` squares (two triangles each) over x, y -60..60 on the root,
// drawn from "solid", clipped by a polygon of the given corners.
std::string clippedMeshJson(int cells, const std::vector<float>& corners) {
    std::string uvs, vertices, triangles, polygon;
    auto add = [](std::string& list, float v) { list += (list.empty() ? "" : ",") + std::to_string(v); };
    for (int y = 0; y <= cells; ++y)
        for (int x = 0; x <= cells; ++x) {
            add(uvs, static_cast<float>(x) / cells), add(uvs, static_cast<float>(y) / cells);
            add(vertices, -60 + 120.0f * x / cells), add(vertices, -60 + 120.0f * y / cells);
        }
    for (int y = 0; y < cells; ++y)
        for (int x = 0; x < cells; ++x) {
            const int a = y * (cells + 1) + x, b = a + 1, c = a + cells + 1, d = c + 1;
            for (int i : {a, b, d, d, c, a}) triangles += (triangles.empty() ? "" : ",") + std::to_string(i);
        }
    for (float v : corners) add(polygon, v);
    return R"({"bones": [{"name": "root"}],
      "slots": [{"name": "clip", "bone": "root", "attachment": "window"}, {"name": "body", "bone": "root", "attachment": "solid"}],
      "skins": {"default": {
        "clip": {"window": {"type": "clipping", "end": "body", "vertexCount": )" + std::to_string(corners.size() / 2) +
           R"(, "vertices": [)" + polygon + R"(]}},
        "body": {"solid": {"type": "mesh", "uvs": [)" + uvs + R"(], "triangles": [)" + triangles + R"(], "vertices": [)" +
           vertices + R"(]}}}}})";
}

// Corners around the origin at `radius`, every other one at `inner` when that is given.
std::vector<float> ring(int count, float radius, float inner = 0) {
    std::vector<float> out;
    for (int i = 0; i < count; ++i) {
        const float r = inner > 0 && i % 2 ? inner : radius, a = 6.2831853f * i / count;
        out.insert(out.end(), {r * std::cos(a), r * std::sin(a)});
    }
    return out;
}

TEST_F(SkeletonPixels, ClippingWorkFollowsTheTrianglesNotTheirProductWithTheClippingCorners) {
    // A mesh of 4,608 triangles over x 60..180, y 20..140 (the node at (120, 80)) clipped by a
    // 96-corner circle of radius 40, then by a 96-corner star (48 spikes, radii 40 and 20).
    // Cutting every triangle by every clipping triangle takes some five steps for each pair of
    // a triangle and a clipping corner; what lies outside the polygon's box is dropped, what a
    // convex polygon holds is kept whole, and the other triangles are cut only by what their
    // boxes meet: less than one step a pair.
    const int cells = 48, triangles = cells * cells * 2, corners = 96;
    struct Case {
        const char* what;
        std::vector<float> polygon;
        int inside;        // drawn out to here at least along the x axis
        int boxTolerance;  // of the inked box to the polygon's box (a star's tips are thin)
        Pixel notch;       // at (154, 82), between two of the star's spikes at radius 35
    } cases[] = {
        {"convex", ring(corners, 40), 38, 1, Pixel{200, 100, 0, 255}},
        {"concave", ring(corners, 40, 20), 18, 6, Pixel{0, 0, 0, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        scene->removeAllChildren();
        writePage(dir);
        const std::string atlas = dir.write("mesh.atlas", kAtlas);
        auto* node = spine::SkeletonAnimation::createWithJsonFile(
            dir.write("mesh" + std::to_string(++_files) + ".json", clippedMeshJson(cells, c.polygon)), atlas);
        ASSERT_TRUE(node->getSkeleton());
        node->setPosition(Vec2(120, 80));
        scene->addChild(node);
        testsupport::LogLines log;
        const Frame frame = capture();
        EXPECT_GT(node->getClipWork(), 0ul);
        EXPECT_LT(node->getClipWork(), static_cast<unsigned long>(triangles) * corners);
        EXPECT_TRUE(log.lines().empty()) << log.first();
        EXPECT_PIXEL(frame, 120, 80, 200, 100, 0);
        EXPECT_PIXEL(frame, 120 + c.inside, 80, 200, 100, 0);
        EXPECT_PIXEL(frame, 120 - c.inside, 80, 200, 100, 0);
        EXPECT_PIXEL(frame, 154, 82, c.notch.r, c.notch.g, c.notch.b);
        EXPECT_PIXEL(frame, 120 + 43, 80, 0, 0, 0);
        EXPECT_PIXEL(frame, 120, 80 + 43, 0, 0, 0);
        EXPECT_PIXEL(frame, 65, 25, 0, 0, 0);
        int box[4] = {0, 0, 0, 0};
        ASSERT_TRUE(frame.inkedBox([](const Pixel& p) { return p.g > 50; }, box));
        EXPECT_GE(box[0], 79);
        EXPECT_LE(box[0], 80 + c.boxTolerance);
        EXPECT_GE(box[1], 39);
        EXPECT_LE(box[1], 40 + c.boxTolerance);
        EXPECT_LE(box[2], 160);
        EXPECT_GE(box[2], 159 - c.boxTolerance);
        EXPECT_LE(box[3], 120);
        EXPECT_GE(box[3], 119 - c.boxTolerance);
    }
}

TEST_F(SkeletonPixels, ClippingPastItsWorkPerFrameLeavesTheRestOut) {
    // 28,800 triangles under a 256-corner star: the box tests of the 12,800 or so inside the
    // star's box against its 254 triangles alone come to over three million, past the limit;
    // the draw stops there, says so once, and the next frame's draw stops the same way without
    // saying it again.
    const int cells = 120;
    writePage(dir);
    auto* node = spine::SkeletonAnimation::createWithJsonFile(
        dir.write("heavy.json", clippedMeshJson(cells, ring(256, 40, 20))), dir.write("heavy.atlas", kAtlas));
    ASSERT_TRUE(node->getSkeleton());
    scene->addChild(node);
    testsupport::LogLines log;
    node->draw(nullptr, cc::Mat4());  // the clipping alone, without drawing what it made
    EXPECT_EQ(node->getClipWork(), spine::SkeletonRenderer::kMaxClipWork);
    node->draw(nullptr, cc::Mat4());
    EXPECT_EQ(node->getClipWork(), spine::SkeletonRenderer::kMaxClipWork);
    EXPECT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.count("Spine: clipping needs more than " + std::to_string(spine::SkeletonRenderer::kMaxClipWork) +
                        " steps in one frame; the rest of what it clips is not drawn"),
              1)
        << log.first();
}

// A spiral band of 256 corners around the origin: 128 along its outer edge from the middle
// out over two turns, then 128 back along its inner edge, 3 inside the outer one (the turns
// lie 31 apart).
std::vector<float> spiral() {
    std::vector<float> out;
    for (int side = 0; side < 2; ++side)
        for (int i = 0; i < 128; ++i) {
            const int k = side == 0 ? i : 127 - i;
            const float t = 12.566371f * k / 127, r = 4 + 5 * t - (side == 0 ? 0 : 3);
            out.insert(out.end(), {r * std::cos(t), r * std::sin(t)});
        }
    return out;
}

// `pairs` clipping slots on the root, each clipping the one body slot after it (the solid
// image, 40 x 20 centred 20 right of the root) by the spiral.
std::string spiralsJson(int pairs) {
    std::string polygon, slots, skins;
    for (float v : spiral()) polygon += (polygon.empty() ? "" : ",") + std::to_string(v);
    for (int i = 0; i < pairs; ++i) {
        const std::string n = std::to_string(i);
        slots += std::string(i ? "," : "") + R"({"name": "clip)" + n + R"(", "bone": "root", "attachment": "w"},)" +
                 R"({"name": "body)" + n + R"(", "bone": "root", "attachment": "solid"})";
        skins += std::string(i ? "," : "") + R"("clip)" + n + R"(": {"w": {"type": "clipping", "end": "body)" + n +
                 R"(", "vertexCount": 256, "vertices": [)" + polygon + R"(]}}, "body)" + n +
                 R"(": {"solid": {"x": 20, "width": 40, "height": 20}})";
    }
    return R"({"bones": [{"name": "root"}], "slots": [)" + slots + R"(], "skins": {"default": {)" + skins + "}}}";
}

TEST_F(SkeletonPixels, ClippingPolygonIsCutOnceWhileWhatItIsCutFromStays) {
    // The spiral is cut into triangles at the first draw, and that work is counted in the
    // draw's; turning the bone moves the triangles without cutting again. A deform key on the
    // clipping slot changes the polygon: it is cut once more, then kept again.
    writePage(dir);
    auto* node = spine::SkeletonAnimation::createWithJsonFile(dir.write("spiral.json", spiralsJson(1)),
                                                              dir.write("spiral.atlas", kAtlas));
    ASSERT_TRUE(node->getSkeleton());
    scene->addChild(node);
    testsupport::LogLines log;
    spine::Skeleton& skeleton = *node->getSkeleton();
    node->draw(nullptr, cc::Mat4());
    EXPECT_EQ(node->getClipShapings(), 1u);
    const unsigned long first = node->getClipWork();
    struct Step {
        const char* what;
        float rotation, offset;  // of the root; of every vertex of the polygon (0: no deform)
        unsigned int shapings;
    } steps[] = {
        {"the same pose", 0, 0, 0}, {"the root turned", 30, 0, 0}, {"a deform key", 30, 0.5f, 1},
        {"the same deform", 0, 0.5f, 0}, {"another deform", 0, 0.25f, 1}, {"the deform gone", 0, 0, 1},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        skeleton.bones()[0].rotation = step.rotation;
        skeleton.updateWorldTransform();
        spine::Slot& clip = *skeleton.findSlot("clip0");
        clip.deform.assign(step.offset != 0 ? 512 : 0, step.offset);
        node->draw(nullptr, cc::Mat4());
        EXPECT_EQ(node->getClipShapings(), step.shapings);
        // Cutting the 256 corners takes more than drawing the 40 x 20 body through them.
        if (step.shapings == 0) {
            EXPECT_LT(node->getClipWork() * 2, first);
        } else {
            EXPECT_GT(node->getClipWork() * 2, first);
        }
    }
    EXPECT_TRUE(log.lines().empty()) << log.first();
}

TEST_F(SkeletonPixels, WeightedClippingPolygonIsCutAgainOnlyWhenItsCornersMove) {
    // A square weighted to the arm: its world corners are what it is cut from. Drawn again in
    // the same pose it is not cut; moving the arm moves the corners and it is cut again, and
    // it still clips the body (x 140..160, y 40..60 with the arm at 40; 10 further right moved).
    const std::string json = R"({"bones": [{"name": "root"}, {"name": "arm", "parent": "root", "x": 40}],
      "slots": [{"name": "clip", "bone": "root", "attachment": "window"}, {"name": "body", "bone": "root", "attachment": "solid"}],
      "skins": {"default": {
        "clip": {"window": {"type": "clipping", "end": "body", "vertexCount": 4,
                 "vertices": [1, 1, 0, -10, 1, 1, 1, 20, -10, 1, 1, 1, 20, 10, 1, 1, 1, 0, 10, 1]}},
        "body": {"solid": {"x": 60, "width": 40, "height": 20}}}}})";
    spine::SkeletonAnimation* node = show(json);
    spine::Skeleton& skeleton = *node->getSkeleton();
    const Frame first = capture();
    EXPECT_EQ(node->getClipShapings(), 1u);
    EXPECT_PIXEL(first, 150, 50, 200, 100, 0);
    EXPECT_PIXEL(first, 165, 50, 0, 0, 0);
    node->draw(nullptr, cc::Mat4());
    EXPECT_EQ(node->getClipShapings(), 0u);
    skeleton.findBone("arm")->x = 50;
    skeleton.updateWorldTransform();
    node->draw(nullptr, cc::Mat4());
    EXPECT_EQ(node->getClipShapings(), 1u);
    node->draw(nullptr, cc::Mat4());
    EXPECT_EQ(node->getClipShapings(), 0u);
}

TEST_F(SkeletonPixels, TwoHundredSpiralClipsStayWithinTheDrawsWork) {
    // 200 bodies, each clipped by its own 256-corner spiral: cutting the spirals counts in the
    // draw's work (the first draws cut what fits, the draws after them cut the rest), and once
    // all are cut a draw costs only the clipping of the bodies (some 3,000 steps each), well
    // below the bound.
    writePage(dir);
    auto* node = spine::SkeletonAnimation::createWithJsonFile(dir.write("spirals.json", spiralsJson(200)),
                                                              dir.write("spirals.atlas", kAtlas));
    ASSERT_TRUE(node->getSkeleton());
    scene->addChild(node);
    unsigned int shaped = 0;
    int draws = 0;
    for (; draws < 20 && shaped < 200; ++draws) {
        node->draw(nullptr, cc::Mat4());
        EXPECT_LE(node->getClipWork(), spine::SkeletonRenderer::kMaxClipWork);
        EXPECT_GT(node->getClipShapings(), 0u);
        shaped += node->getClipShapings();
    }
    EXPECT_EQ(shaped, 200u);
    testsupport::LogLines log;
    for (int draw = 0; draw < 3; ++draw) {
        node->draw(nullptr, cc::Mat4());
        EXPECT_EQ(node->getClipShapings(), 0u);
        EXPECT_LT(node->getClipWork(), spine::SkeletonRenderer::kMaxClipWork / 3);
        EXPECT_EQ(node->getDrawnAttachments(), 200u);
    }
    std::printf("200 spiral clips: cut in %d draws, then %lu steps a draw\n", draws, node->getClipWork());
    EXPECT_TRUE(log.lines().empty()) << log.first();
}

TEST_F(SkeletonPixels, SquareAndMirroredClipsDrawExactlyTheirShapes) {
    // The body covers x 140..180, y 40..60 (x 100..140 with the arm mirrored). A 16 x 16
    // square at x 0..16, y -8..8 of the arm shows x 140..155, y 42..57; mirrored, x 124..139.
    // The L of x 0..20, y -10..0 and x 0..10, y 0..10 (not convex), mirrored, shows x 120..139,
    // y 40..49 and x 130..139, y 50..59.
    struct Case {
        const char* what;
        float scaleX;
        const char* vertices;
        int box[4];
        std::vector<std::pair<int, int>> inked, dark;
    } cases[] = {
        {"square", 1, "4, \"vertices\": [0, -8, 16, -8, 16, 8, 0, 8]", {140, 42, 155, 57}, {{148, 50}}, {{160, 50}}},
        {"mirrored square", -1, "4, \"vertices\": [0, -8, 16, -8, 16, 8, 0, 8]", {124, 42, 139, 57}, {{132, 50}}, {{120, 50}}},
        {"mirrored L", -1, "6, \"vertices\": [0, -10, 20, -10, 20, 0, 10, 0, 10, 10, 0, 10]", {120, 40, 139, 59},
         {{125, 45}, {135, 55}}, {{125, 55}, {110, 50}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        scene->removeAllChildren();
        show(R"({"bones": [{"name": "root"}, {"name": "arm", "parent": "root", "x": 40, "scaleX": )" +
             std::to_string(c.scaleX) + R"(}],
          "slots": [{"name": "clip", "bone": "arm", "attachment": "window"}, {"name": "body", "bone": "arm", "attachment": "solid"}],
          "skins": {"default": {
            "clip": {"window": {"type": "clipping", "end": "body", "vertexCount": )" + c.vertices + R"(}},
            "body": {"solid": {"x": 20, "width": 40, "height": 20}}}}})");
        const Frame frame = capture();
        int box[4] = {0, 0, 0, 0};
        ASSERT_TRUE(frame.inkedBox([](const Pixel& p) { return p.g > 50; }, box));
        for (int i = 0; i < 4; ++i) EXPECT_EQ(box[i], c.box[i]) << i;
        for (const auto& p : c.inked) EXPECT_PIXEL(frame, p.first, p.second, 200, 100, 0);
        for (const auto& p : c.dark) EXPECT_PIXEL(frame, p.first, p.second, 0, 0, 0);
    }
}

TEST_F(SkeletonPixels, SkinOfAMixedSkeletonPlacesEveryAttachmentOnItsBone) {
    // A body 80 above the root with a leg 30 below it and, in the skin "booted" only, a boot
    // bone 20 below the leg (30 above the root) and the boot image on it; an open path of six
    // points (18 vertices, six lengths as the editor writes them) 120 above the root from x 0
    // to 50, along which the skin's path constraint moves a bead to half the path (x 25).
    // The node at (100, 20): torso (solid 16 x 8) at x 92..108, y 96..104; boot (two-tone) at
    // x 92..108, y 46..54, red on its left half; bead (solid) at x 117..133, y 136..144.
    std::string rail;
    for (int p = 0; p < 6; ++p)
        for (float v : {10.0f * p - 10 / 3.0f, 120.0f, 10.0f * p, 120.0f, 10.0f * p + 10 / 3.0f, 120.0f})
            rail += (rail.empty() ? "" : ",") + std::to_string(v);
    const std::string json = R"({"bones": [{"name": "root"}, {"name": "body", "parent": "root", "y": 80},
        {"name": "leg", "parent": "body", "y": -30}, {"name": "boot", "parent": "leg", "y": -20, "skin": true},
        {"name": "bead", "parent": "root"}],
      "slots": [{"name": "track", "bone": "root", "attachment": "rail"}, {"name": "torso", "bone": "body", "attachment": "solid"},
                {"name": "foot", "bone": "boot", "attachment": "twotone"}, {"name": "ball", "bone": "bead", "attachment": "solid"}],
      "path": [{"name": "ride", "skin": true, "bones": ["bead"], "target": "track", "position": 0.5}],
      "skins": [{"name": "default", "attachments": {
          "track": {"rail": {"type": "path", "constantSpeed": false, "vertexCount": 18, "lengths": [10, 20, 30, 40, 50, 100],
                             "vertices": [)" + rail + R"(]}},
          "torso": {"solid": {"width": 16, "height": 8}},
          "ball": {"solid": {"width": 16, "height": 8}}}},
        {"name": "booted", "bones": ["boot"], "path": ["ride"], "attachments": {
          "foot": {"twotone": {"width": 16, "height": 8}}}}]})";
    writePage(dir);
    auto* node = spine::SkeletonRenderer::createWithFile(dir.write("mixed.json", json), dir.write("mixed.atlas", kAtlas));
    ASSERT_TRUE(node->getSkeleton());
    node->setPosition(Vec2(100, 20));
    scene->addChild(node);
    ASSERT_TRUE(node->setSkin("booted"));
    const Frame frame = capture();
    EXPECT_PIXEL(frame, 100, 100, 200, 100, 0);  // torso on the body
    EXPECT_PIXEL(frame, 96, 50, 255, 0, 0);      // boot on its bone
    EXPECT_PIXEL(frame, 104, 50, 0, 0, 255);
    EXPECT_PIXEL(frame, 125, 140, 200, 100, 0);  // bead half way along the open path
    EXPECT_PIXEL(frame, 100, 20, 0, 0, 0);       // nothing left at the root
    int box[4] = {0, 0, 0, 0};
    ASSERT_TRUE(frame.inkedBox([](const Pixel& p) { return p.r > 128 && p.g < 64; }, box));
    EXPECT_EQ(box[0], 92);
    EXPECT_EQ(box[1], 46);
    EXPECT_EQ(box[3], 53);
}

TEST_F(SkeletonPixels, TwoColourTintFillsTheDarkParts) {
    // The white lower half of the page drawn with a mesh; light (0.5, 0.5, 0.5) and dark
    // (0, 1, 0): white * light + (1 - white) * dark = (128, 128, 128). The red texel:
    // (1, 0, 0) * light + (0, 1, 1) * dark = (128, 255, 0).
    const std::string json = R"({"bones": [{"name": "root"}, {"name": "arm", "parent": "root", "x": 40}],
      "slots": [{"name": "s", "bone": "arm", "attachment": "red", "color": "808080ff", "dark": "00ff00"},
                {"name": "w", "bone": "arm", "attachment": "white", "color": "808080ff", "dark": "00ff00"}],
      "skins": {"default": {"s": {"red": {"type": "mesh", "path": "twotone", "uvs": [0.1, 0.2, 0.3, 0.2, 0.1, 0.8],
          "triangles": [0, 1, 2], "vertices": [0, 0, 20, 0, 0, 20]}},
        "w": {"white": {"type": "mesh", "path": "twotone", "uvs": [0.1, 0.2, 0.3, 0.2, 0.1, 0.8],
          "triangles": [0, 1, 2], "vertices": [40, 0, 60, 0, 40, 20]}}}}})";
    const std::string page = "\npage.png\nsize: 32, 16\ntwotone\n  bounds: 0, 8, 16, 8\n";
    writePage(dir);
    auto* node = spine::SkeletonAnimation::createWithJsonFile(dir.write("tint.json", json), dir.write("tint.atlas", kAtlas));
    ASSERT_TRUE(node->getSkeleton());
    node->setPosition(Vec2(100, 50));
    scene->addChild(node);
    auto* white = spine::SkeletonAnimation::createWithJsonFile(dir.write("tint2.json", json), dir.write("tint2.atlas", page));
    ASSERT_TRUE(white->getSkeleton());
    white->setPosition(Vec2(100, 80));
    scene->addChild(white);
    const Frame frame = capture();
    EXPECT_PIXEL(frame, 145, 55, 128, 255, 0);
    EXPECT_PIXEL(frame, 185, 85, 128, 128, 128);
}

} // namespace
