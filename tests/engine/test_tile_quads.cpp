// The quads a tile layer draws: where each tile sits and which part of the tileset it shows.
#include "engine/tilemaps/TileMaps.h"
#include <gtest/gtest.h>

#include <cstdio>
#include <set>

namespace {

const char* kMap = R"(<?xml version="1.0"?>
<map version="1.0" orientation="%s" width="3" height="2" tilewidth="32" tileheight="32">
 <tileset firstgid="1" name="t" tilewidth="32" tileheight="32">
  <image source="no_such_tileset.png" width="64" height="32"/>
 </tileset>
 <layer name="ground" width="3" height="2">
  <data encoding="csv">0,2,0,1,0,2147483650</data>
 </layer>
</map>)";

std::string mapXml(const char* orientation) {
    char text[1024];
    snprintf(text, sizeof text, kMap, orientation);
    return text;
}

TEST(TileQuads, EachTileSitsAtItsCellAndShowsItsGidWithFlips) {
    cc::TMXTiledMap* map = cc::TMXTiledMap::createWithXML(mapXml("orthogonal"), "");
    ASSERT_NE(map, nullptr);
    cc::TMXLayer* layer = map->getLayer("ground");
    ASSERT_NE(layer, nullptr);
    const auto& quads = layer->buildTileQuads();
    ASSERT_EQ(quads.size(), 3u);
    struct Expect {
        float x, y;          // bottom-left corner
        float blU, brU;      // texture u at the bottom corners
    };
    // Row 0 is the top row: (1,0) gid 2; row 1: (0,1) gid 1 and (2,1) gid 2 mirrored.
    const Expect expected[] = {{32, 32, 0.5f, 1.0f}, {0, 0, 0.0f, 0.5f}, {64, 0, 1.0f, 0.5f}};
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_FLOAT_EQ(quads[i].bl.vertices.x, expected[i].x);
        EXPECT_FLOAT_EQ(quads[i].bl.vertices.y, expected[i].y);
        EXPECT_FLOAT_EQ(quads[i].tr.vertices.x, expected[i].x + 32);
        EXPECT_FLOAT_EQ(quads[i].tr.vertices.y, expected[i].y + 32);
        EXPECT_FLOAT_EQ(quads[i].bl.texCoords.u, expected[i].blU);
        EXPECT_FLOAT_EQ(quads[i].br.texCoords.u, expected[i].brU);
        EXPECT_FLOAT_EQ(quads[i].bl.texCoords.v, 1.0f);  // image rows run downwards
        EXPECT_FLOAT_EQ(quads[i].tl.texCoords.v, 0.0f);
    }
    // A tile that became a sprite is drawn by the sprite, not by the layer.
    ASSERT_NE(layer->getTileAt(cc::Vec2(1, 0)), nullptr);
    EXPECT_EQ(layer->buildTileQuads().size(), 2u);
}

TEST(TileQuads, IsometricTilesFollowTheDiamondLayout) {
    cc::TMXTiledMap* map = cc::TMXTiledMap::createWithXML(mapXml("isometric"), "");
    ASSERT_NE(map, nullptr);
    const auto& quads = map->getLayer("ground")->buildTileQuads();
    ASSERT_EQ(quads.size(), 3u);
    // (1,0) in a 3x2 layer of 32x32 tiles: x = 16 * (3 + 1 - 0 - 1), y = 16 * (4 - 1 - 0 - 2).
    EXPECT_FLOAT_EQ(quads[0].bl.vertices.x, 48);
    EXPECT_FLOAT_EQ(quads[0].bl.vertices.y, 16);
}

} // namespace

namespace {

// A layer of 40 x 30 cells, every one holding tile 1, of cells 32 x 16 (iso and staggered
// rows) and tiles 32 x 32 with an offset, in the given orientation.
std::string filledMap(const char* orientation, const char* axis) {
    std::string data;
    for (int i = 0; i < 40 * 30; ++i) data += i ? ",1" : "1";
    char head[768];
    snprintf(head, sizeof head, R"(<?xml version="1.0"?>
<map version="1.0" orientation="%s" width="40" height="30" tilewidth="32" tileheight="16" staggeraxis="%s" staggerindex="odd" hexsidelength="6">
 <tileset firstgid="1" name="t" tilewidth="32" tileheight="32">
  <tileoffset x="3" y="-5"/>
  <image source="no_such_tileset.png" width="64" height="32"/>
 </tileset>
 <layer name="ground" width="40" height="30">
  <data encoding="csv">)",
             orientation, axis);
    return std::string(head) + data + "</data>\n </layer>\n</map>";
}

TEST(TileQuads, TheCellsInViewHoldEveryTileReachingIntoTheRegion) {
    struct Case {
        const char* orientation;
        const char* axis;
        // How many quads past those that overlap the region a view may add, at most.
        int slack;
    };
    const Case cases[] = {{"orthogonal", "y", 0},  {"isometric", "y", 40}, {"staggered", "y", 40},
                          {"staggered", "x", 40}, {"hexagonal", "y", 40}, {"hexagonal", "x", 40}};
    const cc::Rect regions[] = {cc::Rect(100, 50, 240, 160), cc::Rect(-50, -30, 200, 100), cc::Rect(400, 200, 37, 23),
                                cc::Rect(611, 250, 400, 300), cc::Rect(5000, 5000, 10, 10)};
    for (const Case& c : cases) {
        cc::TMXTiledMap* map = cc::TMXTiledMap::createWithXML(filledMap(c.orientation, c.axis), "");
        ASSERT_NE(map, nullptr) << c.orientation;
        cc::TMXLayer* layer = map->getLayer("ground");
        const std::vector<cc::V3F_C4B_T2F_Quad> all = layer->buildTileQuads();
        ASSERT_EQ(all.size(), 40u * 30u);
        for (const cc::Rect& r : regions) {
            SCOPED_TRACE(::testing::Message() << c.orientation << " " << c.axis << " region " << r.origin.x << ", " << r.origin.y);
            std::set<std::pair<float, float>> inView;
            for (const auto& q : layer->buildTileQuads(&r)) inView.insert({q.bl.vertices.x, q.bl.vertices.y});
            size_t overlapping = 0;
            for (const auto& q : all) {
                if (!(q.tr.vertices.x > r.getMinX() && q.bl.vertices.x < r.getMaxX() && q.tr.vertices.y > r.getMinY() &&
                      q.bl.vertices.y < r.getMaxY()))
                    continue;
                ++overlapping;
                EXPECT_TRUE(inView.count({q.bl.vertices.x, q.bl.vertices.y}))
                    << "the tile at " << q.bl.vertices.x << ", " << q.bl.vertices.y << " is left out";
            }
            if (c.slack >= 0) {
                EXPECT_LE(inView.size(), overlapping + static_cast<size_t>(c.slack));
            }
        }
    }
}

} // namespace
