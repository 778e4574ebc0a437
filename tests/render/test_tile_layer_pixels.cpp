// Tile layers drawn from their GL buffers: a scrolled 256 x 256 map shows the right tiles up
// to the frame's edges and draws only the cells in view, uploads nothing while it only
// scrolls, shows a changed tile at the next frame, and draws whole into a render texture
// larger than the window.
#include "offscreen_frame.h"
#include "engine/nodes/RenderTexture.h"
#include "engine/grids/GridActions.h"
#include "engine/render/GLState.h"
#include "engine/scene/Camera.h"
#include "engine/tilemaps/TileMaps.h"

#include <cstdio>

using cc::Color4B;
using cc::Vec2;

namespace {

constexpr int kKinds = 16;

// Tile k of the tileset (GID k + 1) is one colour: red 16 k, green 255 - 16 k, blue 255 for odd k.
Color4B kindColor(int k) {
    return Color4B(static_cast<uint8_t>(16 * k), static_cast<uint8_t>(255 - 16 * k), static_cast<uint8_t>(k % 2 ? 255 : 0),
                   255);
}

// The tile kind at cell (x, y) (row 0 at the top) of the generated maps.
int kindAt(int x, int y) { return (x + 3 * y) % kKinds; }

class TileLayerPixels : public OffscreenFrame {
protected:
    // A tileset of kKinds square tiles of `tile` pixels side by side.
    std::string tilesetFile(int tile) {
        const int w = tile * kKinds, h = tile;
        std::vector<unsigned char> pixels(static_cast<size_t>(w) * h * 4);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const Color4B c = kindColor(x / tile);
                unsigned char* p = &pixels[(static_cast<size_t>(y) * w + x) * 4];
                p[0] = c.r, p[1] = c.g, p[2] = c.b, p[3] = c.a;
            }
        cc::Image image;
        EXPECT_TRUE(image.initWithRawData(pixels.data(), static_cast<ssize_t>(pixels.size()), w, h, 8));
        const std::string name = "kinds" + std::to_string(tile) + ".png";
        EXPECT_TRUE(image.saveToFile(folder() + "/" + name, false));
        return name;
    }

    // An orthogonal map of size x size (or size x rows) cells of `tile` pixels, every cell
    // holding kindAt's tile.
    cc::TMXTiledMap* makeMap(int size, int tile, int rows = 0) {
        const int columns = size;
        if (!rows) rows = size;
        const std::string tileset = tilesetFile(tile);
        std::string data;
        data.reserve(static_cast<size_t>(columns) * rows * 3);
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < columns; ++x) {
                if (!data.empty()) data += ',';
                data += std::to_string(kindAt(x, y) + 1);
            }
        char head[512];
        std::snprintf(head, sizeof head, R"(<?xml version="1.0"?>
<map version="1.0" orientation="orthogonal" width="%d" height="%d" tilewidth="%d" tileheight="%d">
 <tileset firstgid="1" name="kinds" tilewidth="%d" tileheight="%d">
  <image source="%s" width="%d" height="%d"/>
 </tileset>
 <layer name="ground" width="%d" height="%d">
  <data encoding="csv">)",
                      columns, rows, tile, tile, tile, tile, tileset.c_str(), tile * kKinds, tile, columns, rows);
        const std::string xml = std::string(head) + data + "</data>\n </layer>\n</map>";
        return cc::TMXTiledMap::createWithXML(xml, folder() + "/");
    }

    // The colour of the frame pixel (px, py) for a map of `size` cells of `tile` pixels whose
    // origin sits at (ox, oy) of the frame: the pixel's centre, in map points, picks the cell.
    static Color4B expectedAt(int px, int py, int ox, int oy, int size, int tile) {
        const int column = (px - ox) / tile, fromBottom = (py - oy) / tile;
        return kindColor(kindAt(column, size - 1 - fromBottom));
    }

    // The layer of a map makeMap made, in the scene and drawn once.
    cc::TMXLayer* shownLayer(int size, int tile) {
        cc::TMXTiledMap* map = makeMap(size, tile);
        if (!map) return nullptr;
        scene->addChild(map);
        capture();
        return map->getLayer("ground");
    }

    // The frame's corners, its middle and the pixels either side of a tile corner show the
    // tiles of a map of `rows` rows of 16-point cells whose origin sits at (ox, oy).
    static void expectView(const Frame& frame, int ox, int oy, int rows) {
        for (const auto& p : {std::make_pair(0, 0), std::make_pair(kWidth - 1, 0), std::make_pair(0, kHeight - 1),
                              std::make_pair(kWidth - 1, kHeight - 1), std::make_pair(7, 11), std::make_pair(8, 12),
                              std::make_pair(kWidth / 2, kHeight / 2)}) {
            SCOPED_TRACE(::testing::Message() << "pixel " << p.first << ", " << p.second);
            const Color4B c = expectedAt(p.first, p.second, ox, oy, rows, 16);
            EXPECT_PIXEL(frame, p.first, p.second, c.r, c.g, c.b);
        }
    }
};

#define EXPECT_COLOR(frame, x, y, c) EXPECT_PIXEL(frame, x, y, (c).r, (c).g, (c).b)

TEST_F(TileLayerPixels, ScrolledMapShowsTheRightTilesAndDrawsOnlyTheCellsInView) {
    // 256 x 256 cells of 16 points, scrolled so that map point (1000, 2004) is the frame's
    // bottom-left corner: columns 62 (992..1008) to 77 (1232..1248) and rows 125.25 to 135.25
    // from the bottom (cells y = 120..130) show: 16 x 11 = 176 tiles.
    cc::TMXTiledMap* map = makeMap(256, 16);
    ASSERT_NE(map, nullptr);
    cc::TMXLayer* layer = map->getLayer("ground");
    ASSERT_NE(layer, nullptr);
    const int ox = -1000, oy = -2004;
    map->setPosition(Vec2(ox, oy));
    scene->addChild(map);
    const Frame frame = capture();
    expectView(frame, ox, oy, 256);
    EXPECT_EQ(layer->getLastTileDraw().quads, 176u);
    EXPECT_TRUE(layer->getLastTileDraw().resident);
    EXPECT_EQ(director->getDrawnVertices(), 176u * 4);
    EXPECT_EQ(layer->getLastTileDraw().drawCalls, 1u);

    // Scrolling further sends nothing to GL: the quads stay where they were uploaded. Half a
    // tile more in x and y: 16 or 17 columns and 11 rows show (1008..1248: columns 63..77;
    // 2012..2172: rows 125.75..135.75, cells 120..130).
    const size_t before = cc::GL::uploadedBytes();
    map->setPosition(Vec2(ox - 8, oy - 8));
    director->mainLoop(0);
    map->setPosition(Vec2(ox - 8, oy - 8 - 1));
    director->mainLoop(0);
    EXPECT_EQ(cc::GL::uploadedBytes(), before);
    EXPECT_EQ(layer->getLastTileDraw().bytesUploaded, 0u);
    EXPECT_EQ(layer->getLastTileDraw().drawCalls, 1u);
    // 2013..2173: rows 125.8 to 135.8 (cells 120..130), columns 63..77.
    EXPECT_EQ(layer->getLastTileDraw().quads, 15u * 11);
    EXPECT_EQ(director->getDrawnVertices(), 15u * 11 * 4);
    const Frame moved = capture();
    expectView(moved, ox - 8, oy - 9, 256);

    // A whole tile further in x: as many cells in the same rows, one column on (64..78).
    map->setPosition(Vec2(ox - 8 - 16, oy - 9));
    const Frame across = capture();
    EXPECT_EQ(layer->getLastTileDraw().quads, 15u * 11);
    EXPECT_EQ(layer->getLastTileDraw().bytesUploaded, 0u);
    expectView(across, ox - 8 - 16, oy - 9, 256);
}

TEST_F(TileLayerPixels, LayerTooLargeForBuffersStreamsTheCellsInView) {
    // 1100 x 1000 cells, past the 1,048,576 kept in buffers: the cells in view are built and
    // sent at each draw. Scrolled as in the first case (from the bottom: rows 125.25..135.25,
    // cells y = 864..874): 16 x 11 tiles.
    cc::TMXTiledMap* map = makeMap(1100, 16, 1000);
    ASSERT_NE(map, nullptr);
    cc::TMXLayer* layer = map->getLayer("ground");
    map->setPosition(Vec2(-1000, -2004));
    scene->addChild(map);
    const Frame frame = capture();
    expectView(frame, -1000, -2004, 1000);
    EXPECT_FALSE(layer->getLastTileDraw().resident);
    EXPECT_EQ(layer->getLastTileDraw().quads, 176u);
    EXPECT_EQ(director->getDrawnVertices(), 176u * 4);
    director->mainLoop(0);
    EXPECT_EQ(layer->getLastTileDraw().bytesUploaded, 176u * 64);  // the quads only: the index pattern stays
}

TEST_F(TileLayerPixels, MapSeenThroughAMovedCameraShowsTheCellsThatCameraSees) {
    // The map stays at the origin; a camera of USER1 (the only one the map shows to) maps
    // window points one to one from its position (1000, 2004): the same view and cells as
    // the scrolled map above, though the window's projection alone would see cells 0..14.
    cc::TMXTiledMap* map = makeMap(256, 16);
    ASSERT_NE(map, nullptr);
    cc::TMXLayer* layer = map->getLayer("ground");
    map->setCameraMask(static_cast<unsigned short>(cc::CameraFlag::USER1));
    scene->addChild(map);
    cc::Camera* camera = cc::Camera::createOrthographic(kWidth, kHeight, -1024, 1024);
    camera->setCameraFlag(cc::CameraFlag::USER1);
    camera->setPosition(1000, 2004);
    scene->addChild(camera);
    const Frame frame = capture();
    expectView(frame, -1000, -2004, 256);
    EXPECT_EQ(layer->getLastTileDraw().quads, 176u);
}

TEST_F(TileLayerPixels, ScrolledMapThroughAGridShowsTheSameTiles) {
    // The scrolled map of the first case inside a node grid whose waves have no amplitude:
    // the grid's picture is the plain drawing, culled with the grid's own projection.
    cc::TMXTiledMap* map = makeMap(256, 16);
    ASSERT_NE(map, nullptr);
    cc::TMXLayer* layer = map->getLayer("ground");
    map->setPosition(Vec2(-1000, -2004));
    auto* stage = cc::NodeGrid::create();
    stage->addChild(map);
    scene->addChild(stage);
    auto* waves = cc::Waves::create(1, cc::Size(2, 2), 1, 0, true, true);
    waves->retain();
    waves->startWithTarget(stage);
    waves->update(0.25f);
    const Frame frame = capture();
    expectView(frame, -1000, -2004, 256);
    EXPECT_EQ(layer->getLastTileDraw().quads, 176u);
    waves->release();
}

TEST_F(TileLayerPixels, ChangedTilesShowAtTheNextFrame) {
    // 64 x 64 cells of 16 points at the origin: the frame shows columns 0..14 and, from the
    // bottom, rows 0..9 (cells y = 63..54). Cell (2, 62) covers 32..47 x 16..31.
    cc::TMXLayer* layer = shownLayer(64, 16);
    ASSERT_NE(layer, nullptr);
    const int x = 40, y = 24;
    const Vec2 cell(2, 62);
    ASSERT_EQ(layer->getTileGIDAt(cell), static_cast<uint32_t>(kindAt(2, 62) + 1));

    struct Step {
        const char* what;
        std::function<void()> change;
        Color4B shown, neighbour;  // at the cell, and at its right-hand neighbour (3, 62)
        // Bytes: a 64-byte quad, plus the row's packed indices when a tile stops or starts
        // drawing.
        size_t uploaded;
    };
    const Vec2 right(3, 62);
    const Color4B black(0, 0, 0, 255), neighbour = kindColor(kindAt(3, 62));
    cc::Sprite* sprite = nullptr;
    const Step steps[] = {
        {"another GID", [&] { layer->setTileGID(5, cell); }, kindColor(4), neighbour, 64},
        {"removed", [&] { layer->removeTileAt(cell); }, black, neighbour, 64 + 63 * 24},
        // In one frame the gap moves one cell right: the row draws as many tiles as before,
        // but not the same ones.
        {"the gap moved",
         [&] {
             layer->setTileGID(7, cell);
             layer->removeTileAt(right);
         },
         kindColor(6), black, 128 + 63 * 24},
        {"set again", [&] { layer->setTileGID(kindAt(3, 62) + 1, right); }, kindColor(6), neighbour,
         64 + 64 * 24},
        // The tile as a sprite: the sprite draws it; hidden, nothing does.
        {"a hidden sprite",
         [&] {
             sprite = layer->getTileAt(cell);
             ASSERT_NE(sprite, nullptr);
             sprite->setVisible(false);
         },
         black, neighbour, 64 + 63 * 24},
        {"a shown sprite", [&] { sprite->setVisible(true); }, kindColor(6), neighbour, 0},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        const size_t before = cc::GL::uploadedBytes();
        const Frame frame = capture();
        EXPECT_EQ(layer->getLastTileDraw().bytesUploaded, step.uploaded);
        EXPECT_GE(cc::GL::uploadedBytes() - before, step.uploaded);
        EXPECT_COLOR(frame, x, y, step.shown);
        EXPECT_COLOR(frame, x + 16, y, step.neighbour);
    }
}

TEST_F(TileLayerPixels, LayerColourAndOpacityTintEveryTileWithoutUploads) {
    cc::TMXLayer* layer = shownLayer(64, 16);
    ASSERT_NE(layer, nullptr);
    const Color4B c = kindColor(kindAt(0, 63));  // the bottom-left cell
    struct Case {
        cc::Color3B color;
        uint8_t opacity;
    };
    for (const Case& k : {Case{cc::Color3B(255, 255, 255), 128}, Case{cc::Color3B(255, 0, 128), 255},
                          Case{cc::Color3B(128, 255, 255), 64}}) {
        SCOPED_TRACE(::testing::Message() << "opacity " << int(k.opacity));
        layer->setColor(k.color);
        layer->setOpacity(k.opacity);
        const Frame frame = capture();
        EXPECT_EQ(layer->getLastTileDraw().bytesUploaded, 0u);
        // Straight alpha over the black clear: texel x tint x alpha.
        auto channel = [&](int texel, int tint) { return texel * tint / 255 * k.opacity / 255; };
        EXPECT_PIXEL(frame, 8, 8, channel(c.r, k.color.r), channel(c.g, k.color.g), channel(c.b, k.color.b));
    }
}

TEST_F(TileLayerPixels, LayerDrawnIntoALargerRenderTextureIsComplete) {
    // 128 x 128 cells of 4 pixels fill a 512 x 512 render texture, more than the 240 x 160
    // window: every corner and the middle hold their tiles.
    cc::TMXTiledMap* map = makeMap(128, 4);
    ASSERT_NE(map, nullptr);
    cc::TMXLayer* layer = map->getLayer("ground");
    auto* target = cc::RenderTexture::create(512, 512);
    ASSERT_NE(target, nullptr);
    target->retain();
    target->beginWithClear(0, 0, 0, 1);
    map->visit();
    target->end();
    cc::Image* image = target->newImage(true);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(layer->getLastTileDraw().quads, 128u * 128u);
    // Image rows from the top: image (x, y) is layer point (x, 511 - y).
    for (const auto& p : {std::make_pair(1, 1), std::make_pair(510, 1), std::make_pair(1, 510), std::make_pair(510, 510),
                          std::make_pair(300, 200)}) {
        SCOPED_TRACE(::testing::Message() << "image pixel " << p.first << ", " << p.second);
        const unsigned char* px = image->getData() + (static_cast<size_t>(p.second) * 512 + p.first) * 4;
        const Color4B want = expectedAt(p.first, 511 - p.second, 0, 0, 128, 4);
        EXPECT_TRUE(near(Pixel{px[0], px[1], px[2], px[3]}, want.r, want.g, want.b))
            << "got " << Pixel{px[0], px[1], px[2], px[3]};
    }
    image->release();
    target->release();
}

} // namespace
