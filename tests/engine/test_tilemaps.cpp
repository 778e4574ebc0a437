// Tile maps and transitions in the engine: TMX data in every encoding (compressed by zlib
// itself), maps that must not load, run-length TGA maps, and transitions cut short.
#include "engine/base/Base64.h"
#include "engine/base/Log.h"
#include "engine/tilemaps/TileMaps.h"
#include "engine/transitions/Transitions.h"
#include "running_scene.h"
#include <gtest/gtest.h>
#include <zlib.h>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::string tileBytes(const std::vector<uint32_t>& gids) {
    std::string out;
    for (uint32_t g : gids)
        for (int i = 0; i < 4; ++i) out += static_cast<char>((g >> (8 * i)) & 0xFF);
    return out;
}

// zlib's own deflate; `windowBits` 15 writes a zlib stream, 31 a gzip one.
std::string deflated(const std::string& in, int windowBits) {
    z_stream s;
    std::memset(&s, 0, sizeof s);
    EXPECT_EQ(deflateInit2(&s, 9, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY), Z_OK);
    std::string out(deflateBound(&s, in.size()) + 32, '\0');
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    s.avail_in = static_cast<uInt>(in.size());
    s.next_out = reinterpret_cast<Bytef*>(&out[0]);
    s.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&s, Z_FINISH), Z_STREAM_END);
    out.resize(s.total_out);
    deflateEnd(&s);
    return out;
}

std::string b64(const std::string& bytes) {
    return cc::base64::encode(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

std::string mapWith(const std::string& data, int width = 2, int height = 2) {
    return "<map orientation=\"orthogonal\" width=\"" + std::to_string(width) + "\" height=\"" + std::to_string(height) +
           "\" tilewidth=\"8\" tileheight=\"8\"><tileset firstgid=\"1\" tilewidth=\"8\" tileheight=\"8\">"
           "<image source=\"none.png\" width=\"16\" height=\"16\"/></tileset><layer name=\"l\" width=\"" +
           std::to_string(width) + "\" height=\"" + std::to_string(height) + "\">" + data + "</layer></map>";
}

const std::vector<uint32_t> kTiles = {1, 2, 0x80000003u, 4};

} // namespace

// The director's frames drain the autorelease pool that the made records go to.
using TileMaps = RunningScene;

TEST_F(TileMaps, EveryEncodingReadsTheSameTiles) {
    const std::string raw = tileBytes(kTiles);
    struct Case {
        const char* name;
        std::string data;
        int attribs;
    } cases[] = {
        {"xml", "<data><tile gid=\"1\"/><tile gid=\"2\"/><tile gid=\"2147483651\"/><tile gid=\"4\"/></data>",
         cc::TMXLayerAttribNone},
        {"csv", "<data encoding=\"csv\">1, 2,\n2147483651,4</data>", cc::TMXLayerAttribCSV},
        {"base64", "<data encoding=\"base64\">\n  " + b64(raw) + "\n</data>", cc::TMXLayerAttribBase64},
        {"zlib", "<data encoding=\"base64\" compression=\"zlib\">" + b64(deflated(raw, 15)) + "</data>",
         cc::TMXLayerAttribBase64 | cc::TMXLayerAttribZlib},
        {"gzip", "<data encoding=\"base64\" compression=\"gzip\">" + b64(deflated(raw, 31)) + "</data>",
         cc::TMXLayerAttribBase64 | cc::TMXLayerAttribGzip},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cc::TMXMapInfo* info = cc::TMXMapInfo::createWithXML(mapWith(c.data), "");
        ASSERT_NE(info, nullptr);
        ASSERT_EQ(info->getLayers().size(), 1);
        EXPECT_EQ(info->getLayers().at(0)->_tiles, kTiles);
        EXPECT_EQ(info->getLayerAttribs(), c.attribs);
        cc::TMXLayer* layer = cc::TMXLayer::create(info->getTilesets().at(0), info->getLayers().at(0), info);
        ASSERT_NE(layer, nullptr);
        cc::TMXTileFlags flags;
        EXPECT_EQ(layer->getTileGIDAt(cc::Vec2(0, 1), &flags), 3u);
        EXPECT_EQ(flags, cc::kTMXTileHorizontalFlag);
    }
}

TEST_F(TileMaps, MapsThatDoNotReadBuildNothing) {
    const std::string raw = tileBytes(kTiles);
    std::string truncated = deflated(raw, 15);
    truncated.resize(truncated.size() / 2);
    const std::string cases[] = {
        "<data encoding=\"csv\">1,2,3</data>",                                           // too few tiles
        "<data encoding=\"csv\">1,2,3,4,5</data>",                                       // too many
        "<data encoding=\"csv\">1,x,3,4</data>",                                         // no number
        "<data encoding=\"base64\">" + b64(raw.substr(0, 12)) + "</data>",             // too short
        "<data encoding=\"base64\">" + b64(raw + "ab") + "</data>",                    // half a tile
        "<data encoding=\"base64\">!!!!</data>",                                         // no base64
        "<data encoding=\"base64\" compression=\"zlib\">" + b64(truncated) + "</data>", // cut off
        "<data encoding=\"base64\" compression=\"zlib\">" + b64(raw) + "</data>",      // not compressed
        "<data encoding=\"base64\" compression=\"zstd\">" + b64(raw) + "</data>",      // unknown compression
        "<data encoding=\"hex\">00</data>",                                              // unknown encoding
        "",                                                                              // no data
    };
    for (const std::string& data : cases) {
        SCOPED_TRACE(data);
        EXPECT_EQ(cc::TMXMapInfo::createWithXML(mapWith(data), ""), nullptr);
        EXPECT_EQ(cc::TMXTiledMap::createWithXML(mapWith(data), ""), nullptr);
    }
    // A record that read once keeps what it read when a later read fails.
    cc::TMXMapInfo* info = cc::TMXMapInfo::createWithXML(mapWith("<data encoding=\"csv\">1,2,3,4</data>"), "");
    ASSERT_NE(info, nullptr);
    EXPECT_FALSE(info->parseXMLString(mapWith("<data encoding=\"csv\">9</data>", 3, 3)));
    EXPECT_FALSE(info->parseXMLString("<map"));
    EXPECT_EQ(info->getMapSize().width, 2);
    ASSERT_EQ(info->getLayers().size(), 1);
    EXPECT_EQ(info->getLayers().at(0)->_tiles.size(), 4u);
}

// The lines logged while `f` runs.
template <class F>
std::vector<std::string> loggedBy(F&& f) {
    std::vector<std::string> lines;
    const int id = cc::addLogObserver([&](const std::string& line) { lines.push_back(line); });
    f();
    cc::removeLogObserver(id);
    return lines;
}

TEST_F(TileMaps, TheWholeMapAndEveryLayersDataAreBoundedBeforeDecoding) {
    // Layers of 2^26 cells are allowed one by one, not twelve together; nor two of 2^25 and a third.
    auto layers = [](int count, int width, int height, const std::string& data) {
        std::string map = "<map orientation=\"orthogonal\" width=\"2\" height=\"2\" tilewidth=\"8\" tileheight=\"8\">";
        for (int i = 0; i < count; ++i)
            map += "<layer name=\"l" + std::to_string(i) + "\" width=\"" + std::to_string(width) + "\" height=\"" +
                   std::to_string(height) + "\">" + data + "</layer>";
        return map + "</map>";
    };
    const std::string tiny = "<data encoding=\"base64\" compression=\"zlib\">" + b64(deflated(std::string(16, '\0'), 15)) + "</data>";
    // 2 x 2 cells whose data inflates to 64 MiB.
    const std::string bomb = "<data encoding=\"base64\" compression=\"zlib\">" +
                             b64(deflated(std::string(64u << 20, '\0'), 15)) + "</data>";
    std::string longCsv = "<data encoding=\"csv\">1";
    for (int i = 0; i < 100000; ++i) longCsv += ",1";
    longCsv += "</data>";
    const struct {
        const char* what;
        std::string map;
        const char* reason;
    } cases[] = {
        {"twelve layers of 2^26 cells", layers(12, 8192, 8192, tiny), "cells together"},
        {"three layers of 2^25 cells", layers(3, 8192, 4096, tiny), "cells together"},
        {"one layer over 2^26 cells", layers(1, 8193, 8192, tiny), "cells together"},
        {"data inflating past its cells", layers(1, 2, 2, bomb), "more than 16 bytes"},
        {"more CSV cells than the layer", layers(1, 2, 2, longCsv), "more tiles than its 4 cells"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        cc::TMXMapInfo* info = nullptr;
        const auto lines = loggedBy([&] { info = cc::TMXMapInfo::createWithXML(c.map, ""); });
        EXPECT_EQ(info, nullptr);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find(c.reason), std::string::npos) << lines[0];
    }
    // Four layers of 2 x 2 cells in all, within every bound.
    EXPECT_NE(cc::TMXMapInfo::createWithXML(layers(4, 2, 2, tiny), ""), nullptr);
}

TEST_F(TileMaps, TilesOutsideTheLayerAreNeitherReadNorWritten) {
    cc::TMXTiledMap* map = cc::TMXTiledMap::createWithXML(mapWith("<data encoding=\"csv\">1,2,3,4</data>"), "");
    ASSERT_NE(map, nullptr);
    cc::TMXLayer* layer = map->getLayer("l");
    ASSERT_NE(layer, nullptr);
    for (const cc::Vec2& outside : {cc::Vec2(2, 0), cc::Vec2(0, 2), cc::Vec2(-1, 0), cc::Vec2(0.5f, 0), cc::Vec2(1e9f, 1e9f)}) {
        EXPECT_EQ(layer->getTileGIDAt(outside), 0u);
        EXPECT_EQ(layer->getTileAt(outside), nullptr);
        layer->setTileGID(2, outside);
        layer->removeTileAt(outside);
    }
    EXPECT_EQ(layer->getTiles(), (std::vector<uint32_t>{1, 2, 3, 4}));
    layer->setTileGID(5, cc::Vec2(0, 0));  // the 16 x 16 image holds four 8 x 8 tiles
    EXPECT_EQ(layer->getTileGIDAt(cc::Vec2(0, 0)), 1u);
    layer->setTileGID(0, cc::Vec2(0, 0));
    EXPECT_EQ(layer->getTileGIDAt(cc::Vec2(0, 0)), 0u);
}

TEST_F(TileMaps, RunLengthTGA) {
    // 2 x 2, top row first: a run of two red pixels, then two raw pixels.
    std::string tga = {0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 2, 0, 24, 0x20};
    tga += std::string{char(0x81), 0, 0, 9};
    tga += std::string{char(0x01), 3, 2, 1, 6, 5, 4};
    cc::TGAMap map;
    ASSERT_TRUE(map.read(tga));
    ASSERT_EQ(map.pixels.size(), 4u);
    EXPECT_EQ(map.pixels[0], cc::Color3B(1, 2, 3));  // the bottom row comes first
    EXPECT_EQ(map.pixels[1], cc::Color3B(4, 5, 6));
    EXPECT_EQ(map.pixels[2], cc::Color3B(9, 0, 0));
    cc::TGAMap untouched;
    EXPECT_FALSE(untouched.read(tga.substr(0, tga.size() - 1)));
    EXPECT_FALSE(untouched.read(std::string(18, '\0')));
    EXPECT_TRUE(untouched.pixels.empty());
}

using Transitions = RunningScene;

TEST_F(Transitions, ReplacedBeforeItsEndTakesItsIncomingSceneOut) {
    cc::Scene* in = cc::Scene::create();
    in->retain();  // read after the transition has let it go
    scene->retain();
    auto* transition = cc::TransitionMoveInL::create(1, in);
    director->replaceScene(transition);
    director->mainLoop(0.1f);
    EXPECT_TRUE(in->isRunning());
    cc::Scene* other = cc::Scene::create();
    director->replaceScene(other);
    director->mainLoop(0.1f);
    EXPECT_EQ(director->getRunningScene(), other);
    EXPECT_TRUE(other->isRunning());
    EXPECT_FALSE(in->isRunning());  // it entered with the transition and left with it
    EXPECT_FALSE(scene->isRunning());
    for (int i = 0; i < 20; ++i) director->mainLoop(0.1f);
    EXPECT_EQ(director->getRunningScene(), other);
    in->release();
    scene->release();
}

TEST_F(Transitions, PushedTransitionKeepsTheSceneBelow) {
    cc::Scene* in = cc::Scene::create();
    director->pushScene(cc::TransitionFade::create(0.2f, in));
    for (int i = 0; i < 10; ++i) director->mainLoop(0.05f);
    EXPECT_EQ(director->getRunningScene(), in);
    EXPECT_FALSE(scene->isRunning());
    director->popScene();
    director->mainLoop(0.05f);
    EXPECT_EQ(director->getRunningScene(), scene);
    EXPECT_TRUE(scene->isRunning());
}
