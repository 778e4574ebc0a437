// Draw nodes, progress timers, tile layers and particles drawn on the offscreen context,
// with the pixels each should cover worked out from their geometry.
#include "offscreen_frame.h"
#include "engine/files/Image.h"
#include "engine/nodes/DrawNode.h"
#include "engine/nodes/Sprites.h"
#include "engine/particles/Particles.h"
#include "engine/tilemaps/TileMaps.h"
#include "engine/nodes/ProgressTimer.h"
#include <cmath>
#include <cstdio>
#include <vector>

using cc::Color4B;
using cc::Color4F;
using cc::Vec2;

namespace {

class ShapePixels : public OffscreenFrame {
protected:
    // A PNG of `columns` solid tiles of 32 x 32 side by side.
    std::string tilesetFile(const std::vector<Color4B>& columns) {
        const int w = 32 * static_cast<int>(columns.size()), h = 32;
        std::vector<unsigned char> pixels(static_cast<size_t>(w) * h * 4);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const Color4B& c = columns[static_cast<size_t>(x / 32)];
                unsigned char* p = &pixels[(static_cast<size_t>(y) * w + x) * 4];
                p[0] = c.r, p[1] = c.g, p[2] = c.b, p[3] = c.a;
            }
        cc::Image image;
        EXPECT_TRUE(image.initWithRawData(pixels.data(), static_cast<ssize_t>(pixels.size()), w, h, 8));
        const std::string name = "tiles" + std::to_string(columns.size()) + ".png";
        EXPECT_TRUE(image.saveToFile(folder() + "/" + name, false));
        return name;  // beside the map: named relative to its folder
    }
};

TEST_F(ShapePixels, DrawNodeFillsItsRectangleAndStrokesItsLineWidth) {
    auto* node = cc::DrawNode::create(4);
    node->drawSolidRect(Vec2(20, 20), Vec2(60, 40), Color4F(1, 0, 0, 1));
    // A horizontal line 4 wide centred on y = 100, from x 100 to 200.
    node->drawLine(Vec2(100, 100), Vec2(200, 100), Color4F(0, 1, 0, 1));
    // Half-transparent blue over the red rectangle's right half: (0.5 red, 0, 0.5 blue).
    node->drawSolidRect(Vec2(40, 20), Vec2(60, 40), Color4F(0, 0, 1, 0.5f));
    scene->addChild(node);
    const Frame frame = capture();
    int box[4] = {0, 0, 0, 0};
    ASSERT_TRUE(frame.inkedBox([](const Pixel& p) { return p.r > 64; }, box));
    EXPECT_EQ(box[0], 20);
    EXPECT_EQ(box[1], 20);
    EXPECT_EQ(box[2], 59);
    EXPECT_EQ(box[3], 39);
    EXPECT_PIXEL(frame, 30, 30, 255, 0, 0);
    EXPECT_PIXEL(frame, 50, 30, 128, 0, 128);
    ASSERT_TRUE(frame.inkedBox([](const Pixel& p) { return p.g > 128; }, box));
    EXPECT_EQ(box[0], 100);
    EXPECT_EQ(box[2], 199);
    EXPECT_EQ(box[1], 98);
    EXPECT_EQ(box[3], 101);
}

TEST_F(ShapePixels, SolidCirclesCoverTheirRadiusAndTurnByTheirAngle) {
    auto* node = cc::DrawNode::create();
    // 64 segments: points at 0, 90, 180 and 270 degrees, so the extent is the radius exactly.
    node->drawSolidCircle(Vec2(80, 80), 30, 0, 64, Color4F(1, 0, 0, 1));
    // 4 segments turned by 45 degrees, radius 20 * sqrt(2): the square of 40 around (200, 80).
    node->drawSolidCircle(Vec2(200, 80), 20 * std::sqrt(2.0f), static_cast<float>(M_PI) / 4, 4,
                          Color4F(0, 1, 0, 1));
    scene->addChild(node);
    const Frame frame = capture();
    int box[4] = {0, 0, 0, 0};
    ASSERT_TRUE(frame.inkedBox([](const Pixel& p) { return p.r > 128; }, box));
    EXPECT_EQ(box[0], 50);
    EXPECT_EQ(box[1], 50);
    EXPECT_EQ(box[2], 109);
    EXPECT_EQ(box[3], 109);
    // The edge: 28.3 from the centre is inside, 31.1 (past the radius) outside.
    EXPECT_PIXEL(frame, 100, 100, 255, 0, 0);
    EXPECT_PIXEL(frame, 60, 60, 255, 0, 0);
    EXPECT_PIXEL(frame, 102, 102, 0, 0, 0);
    EXPECT_PIXEL(frame, 58, 58, 0, 0, 0);
    ASSERT_TRUE(frame.inkedBox([](const Pixel& p) { return p.g > 128; }, box));
    EXPECT_NEAR(box[0], 180, 1);
    EXPECT_NEAR(box[1], 60, 1);
    EXPECT_NEAR(box[2], 219, 1);
    EXPECT_NEAR(box[3], 99, 1);
    // Its corners are filled: a square, not a diamond.
    EXPECT_PIXEL(frame, 182, 62, 0, 255, 0);
    EXPECT_PIXEL(frame, 217, 97, 0, 255, 0);
}

TEST_F(ShapePixels, RedrawnCirclesShowTheirRimsTurnsAndOnlyTheLatestDrawings) {
    auto* node = cc::DrawNode::create();
    scene->addChild(node);
    // 8 segments of radius 40 around (60, 80): corners every 45 degrees from 0, so the rim
    // between two corners is 40 cos 22.5 = 36.96 from the centre. Orange (1, 0.5, 0) is
    // premultiplied to (255, 128, 0).
    node->drawSolidCircle(Vec2(60, 80), 40, 0, 8, Color4F(1, 0.5f, 0, 1));
    // 3 segments of radius 30 around (180, 60) turned by 90 degrees: corners at (180, 90),
    // (154.02, 45) and (205.98, 45). Unturned, a corner would be at (210, 60).
    node->drawSolidCircle(Vec2(180, 60), 30, static_cast<float>(M_PI) / 2, 3, Color4F(0, 1, 0, 1));
    // Half-transparent white, scaled to 10 x 5: 128 over black.
    node->drawSolidCircle(Vec2(180, 130), 5, 0, 32, 2, 1, Color4F(1, 1, 1, 0.5f));
    struct Probe {
        const char* where;
        int x, y, r, g, b;
    };
    const Probe first[] = {
        // Pixel centres: (92.5, 93.5) is 35.2 along the 22.5-degree direction, inside the
        // edge; (96.5, 94.5) is 39.3 along it, inside the circle but past the edge.
        {"inside the edge between two corners", 92, 93, 255, 128, 0},
        {"past the edge, within the radius", 96, 94, 0, 0, 0},
        {"at the corner on the x axis", 99, 80, 255, 128, 0},
        {"past that corner", 100, 80, 0, 0, 0},
        {"the centre", 60, 80, 255, 128, 0},
        {"below the turned top corner", 180, 88, 0, 255, 0},
        {"above the turned base", 180, 46, 0, 255, 0},
        {"below the turned base", 180, 44, 0, 0, 0},
        {"where the unturned corner would be", 205, 60, 0, 0, 0},
        {"inside the turned base's right corner", 200, 46, 0, 255, 0},
        {"the translucent ellipse's centre", 180, 130, 128, 128, 128},
        {"within its wider radius", 188, 130, 128, 128, 128},
        {"past its narrower radius", 180, 136, 0, 0, 0},
    };
    auto check = [](const Frame& frame, const auto& probes) {
        for (const Probe& p : probes) {
            SCOPED_TRACE(p.where);
            EXPECT_PIXEL(frame, p.x, p.y, p.r, p.g, p.b);
        }
    };
    check(capture(), first);
    // Cleared and drawn again with fewer circles: only the new one shows.
    node->clear();
    node->drawSolidCircle(Vec2(120, 40), 10, 0, 16, Color4F(0, 0, 1, 1));
    const Probe second[] = {
        {"the new circle", 120, 40, 0, 0, 255},
        {"the new circle's rim", 129, 40, 0, 0, 255},
        {"past it", 131, 40, 0, 0, 0},
        {"where the first circle was", 60, 80, 0, 0, 0},
        {"where the turned one was", 180, 60, 0, 0, 0},
        {"where the ellipse was", 180, 130, 0, 0, 0},
    };
    check(capture(), second);
}

TEST_F(ShapePixels, TranslucentStrokesBlendOnce) {
    // Half-transparent white over black is 128 (premultiplied 128, blended with one minus
    // source alpha: 128 + 0); where two pieces overlapped it would be 128 + 128 x 0.5 = 192.
    auto* node = cc::DrawNode::create(10);
    // A segment of radius 10 from (60, 120) to (180, 120): caps around both ends.
    node->drawSegment(Vec2(60, 120), Vec2(180, 120), 10, Color4F(1, 1, 1, 0.5f));
    // A line 10 wide turning sharply at (200, 40) back towards (60, 70): its pieces meet on
    // the inner side where their edges cross, near x = 152.
    const Vec2 line[] = {Vec2(40, 40), Vec2(200, 40), Vec2(60, 70)};
    node->drawPoly(line, 3, false, Color4F(1, 1, 1, 0.5f));
    scene->addChild(node);
    const Frame frame = capture();
    struct Probe {
        const char* where;
        int x, y, value;
    };
    const Probe probes[] = {
        {"segment body", 120, 120, 128},    {"segment body edge", 120, 128, 128},
        {"where a cap meets the body", 64, 120, 128}, {"inside the other cap", 176, 124, 128},
        {"cap beyond the end", 53, 120, 128},  {"outside the cap", 48, 120, 0},
        {"first piece", 100, 40, 128},         {"inside the sharp turn", 185, 43, 128},
        {"inside the turn, nearer", 170, 44, 128}, {"second piece", 100, 61, 128},
    };
    for (const Probe& p : probes) {
        SCOPED_TRACE(p.where);
        EXPECT_PIXEL(frame, p.x, p.y, p.value, p.value, p.value);
    }
}

TEST_F(ShapePixels, ProgressTimerShowsItsShareOfTheSprite) {
    // A 40 x 40 white sprite centred at (120, 80): a radial timer from straight up,
    // clockwise. At 25 % the upper right quarter shows; at 50 % the right half.
    struct Case {
        float percent;
        bool upperRight, lowerRight, lowerLeft;
    };
    const Case cases[] = {{25, true, false, false}, {50, true, true, false}, {75, true, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.percent);
        SetUp();
        auto* timer = cc::ProgressTimer::create(
            cc::Sprite::createWithTexture(solidTexture(40, 40, Color4B(255, 255, 255, 255))));
        timer->setType(cc::ProgressTimer::Type::RADIAL);
        timer->setPercentage(c.percent);
        timer->setPosition(Vec2(120, 80));
        scene->addChild(timer);
        const Frame frame = capture();
        const int on = 255, off = 0;
        EXPECT_PIXEL(frame, 130, 90, c.upperRight ? on : off, c.upperRight ? on : off, c.upperRight ? on : off);
        EXPECT_PIXEL(frame, 130, 70, c.lowerRight ? on : off, c.lowerRight ? on : off, c.lowerRight ? on : off);
        EXPECT_PIXEL(frame, 110, 70, c.lowerLeft ? on : off, c.lowerLeft ? on : off, c.lowerLeft ? on : off);
        EXPECT_PIXEL(frame, 110, 90, 0, 0, 0);  // the last quarter is never shown below 100 %
        EXPECT_PIXEL(frame, 145, 80, 0, 0, 0);  // outside the sprite
    }
}

TEST_F(ShapePixels, TileLayerDrawsEachGidAtItsCell) {
    // Tile 1 red, tile 2 blue; a 3 x 2 map of 32 x 32 cells (row 0 at the top):
    //   0 2 0
    //   1 0 2
    const std::string tileset = tilesetFile({Color4B(255, 0, 0, 255), Color4B(0, 0, 255, 255)});
    struct Case {
        const char* orientation;
        int tileW, tileH;
        // A pixel inside the blue tile at (1, 0) and one inside the red tile at (0, 1).
        int blueX, blueY, redX, redY;
    };
    const Case cases[] = {
        // Orthogonal: cell (x, y) covers x*32.. and (1 - y)*32.. upwards.
        {"orthogonal", 32, 32, 48, 48, 16, 16},
        // Isometric, 32 x 16 cells: (1, 0) sits at (16*(3+1-0-1), 8*(4-1-0-2)) = (48, 8),
        // (0, 1) at (16*(3+0-1-1), 8*(4-0-1-2)) = (16, 8); each draws its 32 x 32 tile image.
        {"isometric", 32, 16, 64, 24, 32, 24},
        // Staggered rows (odd rows shifted right by half a cell), 32 x 16 cells: (1, 0) at
        // (32, (2 - 0 - 1) * 16 / 2) = (32, 8), (0, 1) at (0 + 16, 0) = (16, 0).
        {"staggered", 32, 16, 56, 36, 20, 4},
        // Hexagonal with sides of 8: rows are (16 + 8) / 2 apart, so (1, 0) sits at (32, 12).
        {"hexagonal", 32, 16, 56, 40, 20, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.orientation);
        SetUp();
        char xml[1024];
        std::snprintf(xml, sizeof xml, R"(<?xml version="1.0"?>
<map version="1.0" orientation="%s" width="3" height="2" tilewidth="%d" tileheight="%d" staggeraxis="y" staggerindex="odd" hexsidelength="8">
 <tileset firstgid="1" name="t" tilewidth="32" tileheight="32">
  <image source="%s" width="64" height="32"/>
 </tileset>
 <layer name="ground" width="3" height="2">
  <data encoding="csv">0,2,0,1,0,0</data>
 </layer>
</map>)",
                      c.orientation, c.tileW, c.tileH, tileset.c_str());
        cc::TMXTiledMap* map = cc::TMXTiledMap::createWithXML(xml, folder() + "/");
        ASSERT_NE(map, nullptr);
        scene->addChild(map);
        const Frame frame = capture();
        EXPECT_PIXEL(frame, c.blueX, c.blueY, 0, 0, 255);
        EXPECT_PIXEL(frame, c.redX, c.redY, 255, 0, 0);
    }
}

TEST_F(ShapePixels, ATileSpriteRemovedTakesItsTileAndTheCellTakesANewOne) {
    // Tile 1 red, tile 2 blue on a 3 x 2 orthogonal map of 32 x 32 cells; cell (1, 0) (blue)
    // covers x 32..63, y 32..63 from the bottom.
    const std::string tileset = tilesetFile({Color4B(255, 0, 0, 255), Color4B(0, 0, 255, 255)});
    const std::string xml = R"(<?xml version="1.0"?>
<map version="1.0" orientation="orthogonal" width="3" height="2" tilewidth="32" tileheight="32">
 <tileset firstgid="1" name="t" tilewidth="32" tileheight="32">
  <image source=")" + tileset + R"(" width="64" height="32"/>
 </tileset>
 <layer name="ground" width="3" height="2">
  <data encoding="csv">0,2,0,1,0,0</data>
 </layer>
</map>)";
    cc::TMXTiledMap* map = cc::TMXTiledMap::createWithXML(xml, folder() + "/");
    ASSERT_NE(map, nullptr);
    scene->addChild(map);
    cc::TMXLayer* layer = map->getLayer("ground");
    ASSERT_NE(layer, nullptr);
    const Vec2 cell(1, 0);
    cc::Sprite* tile = layer->getTileAt(cell);
    ASSERT_NE(tile, nullptr);
    Frame frame = capture();
    EXPECT_PIXEL(frame, 48, 48, 0, 0, 255);  // the sprite draws the tile

    tile->removeFromParent();
    EXPECT_EQ(layer->getTileGIDAt(cell), 0u) << "the tile went with its sprite";
    EXPECT_EQ(layer->getTileAt(cell), nullptr);
    EXPECT_EQ(layer->getTileSpriteCount(), 0u);
    frame = capture();
    EXPECT_PIXEL(frame, 48, 48, 0, 0, 0);
    EXPECT_PIXEL(frame, 16, 16, 255, 0, 0);  // the other tiles stay

    layer->setTileGID(1, cell);
    frame = capture();
    EXPECT_PIXEL(frame, 48, 48, 255, 0, 0);

    // Through removeAllChildren too: the tile of a sprite made again goes with it.
    ASSERT_NE(layer->getTileAt(cell), nullptr);
    layer->removeAllChildren();
    EXPECT_EQ(layer->getTileGIDAt(cell), 0u);
    EXPECT_EQ(layer->getTileGIDAt(Vec2(0, 1)), 1u) << "a tile without a sprite stays";
    frame = capture();
    EXPECT_PIXEL(frame, 48, 48, 0, 0, 0);
    EXPECT_PIXEL(frame, 16, 16, 255, 0, 0);
}

TEST_F(ShapePixels, ParticlesShowAsRoundQuadsOfTheirColour) {
    // One still particle, 40 wide, yellow, at the system's place: the built-in round texture
    // is opaque in its middle and clear at its corners.
    auto* system = cc::ParticleSystemQuad::createWithTotalParticles(1);
    ASSERT_NE(system, nullptr);
    system->setDuration(-1);
    system->setEmissionRate(100);
    system->setLife(100);
    system->setLifeVar(0);
    system->setSpeed(0);
    system->setGravity(Vec2(0, 0));
    system->setPosVar(Vec2(0, 0));
    system->setAngleVar(0);
    system->setStartSize(40);
    system->setEndSize(40);
    system->setStartColor(Color4F(1, 1, 0, 1));
    system->setEndColor(Color4F(1, 1, 0, 1));
    system->setStartColorVar(Color4F(0, 0, 0, 0));
    system->setEndColorVar(Color4F(0, 0, 0, 0));
    system->setPosition(Vec2(120, 80));
    scene->addChild(system);
    director->mainLoop(0.05f);  // emits the one particle
    const Frame frame = capture();
    EXPECT_PIXEL(frame, 120, 80, 255, 255, 0);
    EXPECT_PIXEL(frame, 101, 61, 0, 0, 0);  // a corner of the quad: outside the disc
    EXPECT_PIXEL(frame, 150, 80, 0, 0, 0);  // beyond the quad
}

TEST_F(ShapePixels, TileMapAtlasDrawsTheTileEachMapPixelPicks) {
    // Tile image: three 32 x 32 tiles (black, red, blue); a 2 x 1 TGA map of red values 1, 2.
    const std::string tiles = tilesetFile({Color4B(0, 0, 0, 255), Color4B(255, 0, 0, 255), Color4B(0, 0, 255, 255)});
    std::string tga(18, '\0');
    tga[2] = 2;                      // uncompressed true colour
    tga[12] = 2, tga[14] = 1;        // 2 x 1
    tga[16] = 24;                    // bits a pixel, bottom row first
    tga += std::string{0, 0, 1};     // blue, green, red = 1
    tga += std::string{0, 0, 2};
    const std::string mapPath = folder() + "/map.tga";
    FILE* f = std::fopen(mapPath.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(tga.data(), 1, tga.size(), f);
    std::fclose(f);
    cc::TileMapAtlas* atlas = cc::TileMapAtlas::create(folder() + "/" + tiles, mapPath, 32, 32);
    ASSERT_NE(atlas, nullptr);
    atlas->setPosition(Vec2(100, 50));
    scene->addChild(atlas);
    const Frame frame = capture();
    EXPECT_PIXEL(frame, 116, 66, 255, 0, 0);
    EXPECT_PIXEL(frame, 148, 66, 0, 0, 255);
    EXPECT_PIXEL(frame, 180, 66, 0, 0, 0);  // past the map
}

} // namespace
