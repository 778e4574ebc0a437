// Tile layers drawn from their GL buffers: a scrolled 256 x 256 map shows the right tiles up
// to the frame's edges and draws only the cells in view, uploads nothing while it only
// scrolls, shows a changed tile at the next frame, and draws whole into a render texture
// larger than the window.
#include "offscreen_frame.h"
#include "gl_query_counter.h"
#include "engine/nodes/RenderTexture.h"
#include "engine/grids/GridActions.h"
#include "engine/render/GLState.h"
#include "engine/render/TextureCache.h"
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
    void TearDown() override {
        gl_draws::record(false);
        cc::Renderer::setQuadDraws(cc::Renderer::QuadDraws::Driver);
    }

    // A tileset of kKinds square tiles of `tile` pixels side by side (`reversed`: tile k in
    // the colour of kind kKinds - 1 - k).
    std::string tilesetFile(int tile, bool reversed = false) {
        const int w = tile * kKinds, h = tile;
        std::vector<unsigned char> pixels(static_cast<size_t>(w) * h * 4);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const Color4B c = kindColor(reversed ? kKinds - 1 - x / tile : x / tile);
                unsigned char* p = &pixels[(static_cast<size_t>(y) * w + x) * 4];
                p[0] = c.r, p[1] = c.g, p[2] = c.b, p[3] = c.a;
            }
        cc::Image image;
        EXPECT_TRUE(image.initWithRawData(pixels.data(), static_cast<ssize_t>(pixels.size()), w, h, 8));
        const std::string name = "kinds" + std::to_string(tile) + (reversed ? "r" : "") + ".png";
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
    // On llvmpipe, rows in calls of their own, the tiles across the frame's edges apart: the
    // bottom and top rows stick out whole (a call each), the nine between them in three calls
    // (the first column across the left edge, the last across the right, the 14 between).
    gl_draws::record(true);
    director->mainLoop(0);
    EXPECT_EQ(gl_draws::recorded().size(), 29u);
    gl_draws::record(false);
    EXPECT_EQ(layer->getLastTileDraw().drawCalls, 29u);

    // Scrolling further sends nothing to GL: the quads stay where they were uploaded. Half a
    // tile more in x and y: 16 or 17 columns and 11 rows show (1008..1248: columns 63..77;
    // 2012..2172: rows 125.75..135.75, cells 120..130).
    const size_t before = cc::GL::uploadedBytes();
    map->setPosition(Vec2(ox - 8, oy - 8));
    director->mainLoop(0);
    map->setPosition(Vec2(ox - 8, oy - 8 - 1));
    gl_draws::record(true);
    director->mainLoop(0);
    const size_t calls = gl_draws::recorded().size();
    gl_draws::record(false);
    EXPECT_EQ(cc::GL::uploadedBytes(), before);
    EXPECT_EQ(layer->getLastTileDraw().bytesUploaded, 0u);
    // The columns at the frame's very edges may count as inside or not (rounding): each of
    // the nine middle rows is one call or three.
    EXPECT_EQ(layer->getLastTileDraw().drawCalls, calls);
    EXPECT_GE(calls, 2u + 9);
    EXPECT_LE(calls, 2u + 9 * 3);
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

TEST_F(TileLayerPixels, LayersPastTheProcesssResidentCellsStreamAndShowTheSame) {
    // Three maps of 1024 x 1024 cells, each small enough to keep its quads in buffers (88 bytes a
    // cell): the first two drawn take the 2,097,152 cells the process keeps; the third streams
    // its cells in view and shows the same tiles on top of them. Once a map goes, the streaming
    // one takes its room at its next draw.
    const size_t before = cc::TileBuffers::residentCells();
    ASSERT_EQ(before, 0u);
    cc::TMXLayer* layers[3];
    cc::TMXTiledMap* maps[3];
    for (int i = 0; i < 3; ++i) {
        maps[i] = makeMap(1024, 16);
        ASSERT_NE(maps[i], nullptr);
        maps[i]->setPosition(Vec2(-1000, -2004));
        scene->addChild(maps[i]);
        layers[i] = maps[i]->getLayer("ground");
    }
    const Frame frame = capture();
    expectView(frame, -1000, -2004, 1024);
    EXPECT_TRUE(layers[0]->getLastTileDraw().resident);
    EXPECT_TRUE(layers[1]->getLastTileDraw().resident);
    EXPECT_FALSE(layers[2]->getLastTileDraw().resident);
    EXPECT_EQ(layers[2]->getLastTileDraw().quads, 176u);
    EXPECT_EQ(cc::TileBuffers::residentCells(), size_t(2) << 20);
    maps[0]->removeFromParent();
    const Frame after = capture();
    expectView(after, -1000, -2004, 1024);
    EXPECT_TRUE(layers[2]->getLastTileDraw().resident);
    EXPECT_EQ(layers[2]->getLastTileDraw().quads, 176u);
    EXPECT_EQ(cc::TileBuffers::residentCells(), size_t(2) << 20);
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
    // Drawn in llvmpipe's calls of the quad pattern (which read no row indices), and as on other
    // drivers (the rows' indices).
    for (const bool rowIndices : {false, true}) {
        SCOPED_TRACE(rowIndices ? "row indices" : "calls of the quad pattern");
        cc::Renderer::setQuadDraws(rowIndices ? cc::Renderer::QuadDraws::Whole : cc::Renderer::QuadDraws::Driver);
        scene->removeAllChildren();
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
            // Bytes: a 64-byte quad, plus (with row indices) the row's packed indices when a tile
            // stops or starts drawing.
            size_t uploaded, withRows;
        };
        const Vec2 right(3, 62);
        const Color4B black(0, 0, 0, 255), neighbour = kindColor(kindAt(3, 62));
        cc::Sprite* sprite = nullptr;
        const Step steps[] = {
            {"another GID", [&] { layer->setTileGID(5, cell); }, kindColor(4), neighbour, 64, 64},
            {"removed", [&] { layer->removeTileAt(cell); }, black, neighbour, 64, 64 + 63 * 24},
            // In one frame the gap moves one cell right: the row draws as many tiles as before,
            // but not the same ones.
            {"the gap moved",
             [&] {
                 layer->setTileGID(7, cell);
                 layer->removeTileAt(right);
             },
             kindColor(6), black, 128, 128 + 63 * 24},
            {"set again", [&] { layer->setTileGID(kindAt(3, 62) + 1, right); }, kindColor(6), neighbour, 64,
             64 + 64 * 24},
            // The tile as a sprite: the sprite draws it; hidden, nothing does.
            {"a hidden sprite",
             [&] {
                 sprite = layer->getTileAt(cell);
                 ASSERT_NE(sprite, nullptr);
                 sprite->setVisible(false);
             },
             black, neighbour, 64, 64 + 63 * 24},
            {"a shown sprite", [&] { sprite->setVisible(true); }, kindColor(6), neighbour, 0, 0},
        };
        for (const Step& step : steps) {
            SCOPED_TRACE(step.what);
            step.change();
            const size_t before = cc::GL::uploadedBytes();
            const Frame frame = capture();
            const size_t uploaded = rowIndices ? step.withRows : step.uploaded;
            EXPECT_EQ(layer->getLastTileDraw().bytesUploaded, uploaded);
            EXPECT_GE(cc::GL::uploadedBytes() - before, uploaded);
            EXPECT_COLOR(frame, x, y, step.shown);
            EXPECT_COLOR(frame, x + 16, y, step.neighbour);
        }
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

// A shown map's layer hidden and shown, faded, scrolled within a cell, across a cell's edge
// and back, and given another tileset image: every frame shows what the layer is then.
TEST_F(TileLayerPixels, LayerShowsItsStateAtEveryNextFrame) {
    constexpr int kSize = 64;
    cc::TMXLayer* layer = shownLayer(kSize, 16);
    ASSERT_NE(layer, nullptr);
    cc::Node* map = layer->getParent();
    int ox = 0, oy = 0;
    bool shown = true, reversed = false;
    uint8_t opacity = 255;
    auto move = [&](int x, int y) {
        ox = x, oy = y;
        map->setPosition(Vec2(x, y));
    };
    const std::string other = folder() + "/" + tilesetFile(16, true);
    struct Step {
        const char* what;
        std::function<void()> change;
    };
    const Step steps[] = {
        {"hidden", [&] { shown = false, layer->setVisible(false); }},
        {"shown", [&] { shown = true, layer->setVisible(true); }},
        {"faded", [&] { opacity = 96, layer->setOpacity(opacity); }},
        {"opaque again", [&] { opacity = 255, layer->setOpacity(opacity); }},
        {"scrolled within a cell", [&] { move(-5, -3); }},
        {"scrolled across a cell's edge", [&] { move(-21, -19); }},
        {"scrolled back", [&] { move(0, 0); }},
        {"another tileset image",
         [&] {
             reversed = true;
             layer->setTexture(cc::Director::getInstance()->getTextureCache()->addImage(other));
         }},
        {"scrolled with it", [&] { move(-37, -40); }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        const Frame frame = capture();
        for (const auto& p : {std::make_pair(0, 0), std::make_pair(kWidth - 1, 0), std::make_pair(0, kHeight - 1),
                              std::make_pair(kWidth - 1, kHeight - 1), std::make_pair(15, 17), std::make_pair(16, 16),
                              std::make_pair(kWidth / 2, kHeight / 2)}) {
            SCOPED_TRACE(::testing::Message() << "pixel " << p.first << ", " << p.second);
            const int column = (p.first - ox) / 16, fromBottom = (p.second - oy) / 16;
            const int kind = kindAt(column, kSize - 1 - fromBottom);
            const Color4B c = shown ? kindColor(reversed ? kKinds - 1 - kind : kind) : Color4B(0, 0, 0, 255);
            EXPECT_PIXEL(frame, p.first, p.second, c.r * opacity / 255, c.g * opacity / 255, c.b * opacity / 255);
        }
    }
}

// The image tile map keeps its quads between draws and writes again only those a change
// reaches: every change shows at the next frame, and nothing else is written.
TEST_F(TileLayerPixels, ImageTileMapShowsEachChangeAtTheNextFrameAndKeepsTheRest) {
    // A 20 x 12 map (row 0 at the bottom) of 16-point cells, cell (x, y) of red value
    // 1 + (x + 3 y) % 15 picking that tile of the 16-tile image: 320 x 192 points, more than
    // the frame. `model` follows every change made below.
    constexpr int W = 20, H = 12, kTile = 16;
    std::vector<int> model(W * H);
    std::string tga(18, '\0');
    tga[2] = 2;                                    // uncompressed true colour
    tga[12] = W, tga[14] = H, tga[16] = 24;        // bottom row first
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            model[y * W + x] = 1 + (x + 3 * y) % 15;
            tga += std::string{0, 0, static_cast<char>(model[y * W + x])};  // blue, green, red
        }
    const std::string mapPath = folder() + "/cells.tga";
    FILE* f = std::fopen(mapPath.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(tga.data(), 1, tga.size(), f);
    std::fclose(f);
    cc::TileMapAtlas* atlas = cc::TileMapAtlas::create(folder() + "/" + tilesetFile(kTile), mapPath, kTile, kTile);
    ASSERT_NE(atlas, nullptr);
    scene->addChild(atlas);

    int ox = 0, oy = 0;
    uint8_t opacity = 255;
    cc::Color3B tint(255, 255, 255);
    bool shown = true;
    auto set = [&](int x, int y, int red) {
        atlas->setTile(cc::Color3B(static_cast<uint8_t>(red), 0, 0), Vec2(x, y));
        model[y * W + x] = red;
    };
    auto move = [&](int x, int y) {
        ox = x, oy = y;
        atlas->setPosition(Vec2(x, y));
    };
    const size_t all = W * H;
    constexpr size_t kAny = SIZE_MAX;
    struct Step {
        const char* what;
        std::function<void()> change;
        size_t written;  // quads the draw writes again
    };
    // Cell (2, 1) is quad 22 of 240 (cell (1, 1) quad 21); a removal moves the quads after
    // it one place.
    const Step steps[] = {
        {"first frame", [] {}, all},
        {"nothing changed", [] {}, 0},
        {"another tile", [&] { set(2, 1, 5); }, 1},
        {"removed", [&] { set(2, 1, 0); }, all - 1 - 22},
        {"set again", [&] { set(2, 1, 9); }, all - 22},
        {"the gap moved one cell right", [&] { set(2, 1, 7), set(3, 1, 0); }, all - 1 - 22},
        {"a tile past the image is no tile", [&] { set(3, 1, 16), model[1 * W + 3] = 0; }, 0},
        {"faded", [&] { opacity = 128, atlas->setOpacity(opacity); }, all - 1},
        {"tinted", [&] { tint = cc::Color3B(255, 0, 128), atlas->setColor(tint); }, all - 1},
        {"hidden", [&] { shown = false, atlas->setVisible(false); }, kAny},
        {"shown", [&] { shown = true, atlas->setVisible(true); }, 0},
        {"scrolled within a cell", [&] { move(-5, -3); }, 0},
        {"scrolled across a cell's edge", [&] { move(-21, -19); }, 0},
        {"scrolled back", [&] { move(0, 0); }, 0},
        {"changed while scrolled", [&] { move(-16, -16), set(4, 3, 2), set(1, 1, 0); }, all - 2 - 21},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        const Frame frame = capture();
        if (step.written != kAny) {
            EXPECT_EQ(atlas->getLastQuadsWritten(), step.written);
        }
        // The frame's corners, the changed cells and points either side of a cell's edge.
        for (const auto& p : {std::make_pair(1, 1), std::make_pair(kWidth - 2, 1), std::make_pair(1, kHeight - 2),
                              std::make_pair(kWidth - 2, kHeight - 2), std::make_pair(40 + ox, 24 + oy),
                              std::make_pair(56 + ox, 24 + oy), std::make_pair(72 + ox, 56 + oy),
                              std::make_pair(8 + ox, 8 + oy), std::make_pair(15, 17), std::make_pair(16, 16)}) {
            if (p.first < 0 || p.second < 0) continue;  // a cell scrolled off the frame
            SCOPED_TRACE(::testing::Message() << "pixel " << p.first << ", " << p.second);
            const int x = (p.first - ox) / kTile, y = (p.second - oy) / kTile;
            ASSERT_TRUE(p.first >= ox && p.second >= oy && x < W && y < H);
            const int red = model[y * W + x];
            Color4B c = red && shown ? kindColor(red) : Color4B(0, 0, 0, 255);
            auto channel = [&](int texel, int t) { return texel * t / 255 * opacity / 255; };
            EXPECT_PIXEL(frame, p.first, p.second, channel(c.r, tint.r), channel(c.g, tint.g), channel(c.b, tint.b));
        }
    }
}
