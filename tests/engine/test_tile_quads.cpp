// The quads a tile layer draws: where each tile sits and which part of the tileset it shows.
#include "engine/tilemaps/TileMaps.h"
#include <gtest/gtest.h>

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
