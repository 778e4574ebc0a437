// Tile maps and transitions in the engine: TMX data in every encoding (compressed by zlib
// itself), maps that must not load, and transitions cut short.
#include "engine/base/Base64.h"
#include "engine/base/Log.h"
#include "engine/files/FileUtils.h"
#include "engine/studio/Studio.h"
#include "engine/tilemaps/TileMaps.h"
#include "engine/transitions/Transitions.h"
#include "running_scene.h"
#include "tests/support/TempDir.h"
#include <gtest/gtest.h>
#include <zlib.h>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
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

// A map of `count` layers of width x height cells, every cell showing tile 1, each layer's data
// compressed by zlib (the data of a 1024 x 1024 layer is 4 KB); its tileset has no image.
std::string layersOfOnes(int count, int width, int height) {
    std::string cells;
    cells.reserve(static_cast<size_t>(width) * height * 4);
    for (long i = 0; i < static_cast<long>(width) * height; ++i) cells += std::string("\1\0\0\0", 4);
    const std::string data = "<data encoding=\"base64\" compression=\"zlib\">" + b64(deflated(cells, 15)) + "</data>";
    std::string map = "<map orientation=\"orthogonal\" width=\"" + std::to_string(width) + "\" height=\"" +
                      std::to_string(height) +
                      "\" tilewidth=\"8\" tileheight=\"8\"><tileset firstgid=\"1\" tilewidth=\"8\" tileheight=\"8\"/>";
    for (int i = 0; i < count; ++i)
        map += "<layer name=\"l" + std::to_string(i) + "\" width=\"" + std::to_string(width) + "\" height=\"" +
               std::to_string(height) + "\">" + data + "</layer>";
    return map + "</map>";
}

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
    // A map's layers have at most 2^22 cells together (a 2048 x 2048 map, four layers of 1024 x 1024):
    // sixteen layers of 1024 x 1024 (89 KB of file, 1.37 GB and 8 s to the first frame when they
    // were allowed) are refused, as is a fifth layer. A map of 8192 x 8192 cells (348 KB of file,
    // 6.8 GB once drawn) is refused whole. So is a map of more than 4,096 records (layers, tilesets,
    // object groups) or 65,536 objects. Nothing is decoded, nothing is held.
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
    // Records and objects of nine bytes of file each, counted before any is made.
    auto repeated = [](const std::string& inside, int count) {
        std::string map = "<map orientation=\"orthogonal\" width=\"2\" height=\"2\" tilewidth=\"8\" tileheight=\"8\">";
        for (int i = 0; i < count; ++i) map += inside;
        return map + "</map>";
    };
    std::string objects(40000 * 9, ' '), moreObjects(25537 * 9, ' ');
    for (size_t i = 0; i < objects.size(); i += 9) objects.replace(i, 9, "<object/>");
    for (size_t i = 0; i < moreObjects.size(); i += 9) moreObjects.replace(i, 9, "<object/>");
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
        {"one layer of 8192 x 8192 cells", layers(1, 8192, 8192, tiny), "cells together"},
        {"three layers of 2^23 cells", layers(3, 4096, 2048, tiny), "cells together"},
        {"sixteen layers of 1024 x 1024", layers(16, 1024, 1024, tiny), "more than 4194304 cells together"},
        {"five layers of 1024 x 1024", layers(5, 1024, 1024, tiny), "more than 4194304 cells together"},
        {"one layer of 4096 x 4096", layers(1, 4096, 4096, tiny), "more than 4194304 cells together"},
        {"4,097 object groups", repeated("<objectgroup/>", 4097), "more than 4096 layers, tilesets and object groups"},
        {"4,097 layers", repeated("<layer/>", 4097), "more than 4096 layers, tilesets and object groups"},
        {"65,537 objects in two groups",
         repeated("<objectgroup>" + objects + "</objectgroup><objectgroup>" + moreObjects + "</objectgroup>", 1),
         "more than 65536 objects"},
        {"data inflating past its cells", layers(1, 2, 2, bomb), "more than 16 bytes"},
        {"more CSV cells than the layer", layers(1, 2, 2, longCsv), "more tiles than its 4 cells"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        cc::TMXMapInfo* info = nullptr;
        const long long held = cc::TileCells::held();
        const auto lines = loggedBy([&] { info = cc::TMXMapInfo::createWithXML(c.map, ""); });
        EXPECT_EQ(info, nullptr);
        EXPECT_EQ(cc::TileCells::held(), held);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find(c.reason), std::string::npos) << lines[0];
    }
    // Four layers of 2 x 2 cells in all, within every bound.
    EXPECT_NE(cc::TMXMapInfo::createWithXML(layers(4, 2, 2, tiny), ""), nullptr);
}

TEST_F(TileMaps, ALayerHoldsItsCellsOnceAndGivesThemBack) {
    // Four layers of 1024 x 1024, the most a map may have: its layers take the tiles of the record
    // the reader made (no second copy), 4 bytes a cell, no sprite made.
    const long long before = cc::TileCells::held();
    cc::TMXTiledMap* map = cc::TMXTiledMap::createWithXML(layersOfOnes(4, 1024, 1024), "");
    ASSERT_NE(map, nullptr);
    map->retain();
    EXPECT_EQ(map->getChildrenCount(), 4u);
    EXPECT_EQ(cc::TileCells::held() - before, 4LL << 20);
    cc::TMXLayer* layer = map->getLayer("l3");
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(layer->getTileGIDAt(cc::Vec2(1023, 1023)), 1u);
    EXPECT_EQ(layer->getTileSpriteCount(), 0u);
    // A size a script gives is charged as read ones are; one past a map's cells is refused.
    for (const cc::Size& refused : {cc::Size(1e6f, 1e6f), cc::Size(INFINITY, 1), cc::Size(4097, 1024)}) {
        const auto lines = loggedBy([&] { layer->setLayerSize(refused); });
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find("more than 4194304 cells"), std::string::npos) << lines[0];
    }
    EXPECT_EQ(layer->getLayerSize(), cc::Size(1024, 1024));
    layer->setLayerSize(cc::Size(512, 1024));
    EXPECT_EQ(layer->getTiles().size(), 512u * 1024);
    EXPECT_EQ(cc::TileCells::held() - before, (3LL << 20) + (1LL << 19));
    // A layer copied from a record the script keeps holds its own cells.
    cc::TMXMapInfo* info = cc::TMXMapInfo::createWithXML(layersOfOnes(1, 1024, 1024), "");
    ASSERT_NE(info, nullptr);
    cc::TMXLayer* copy = cc::TMXLayer::create(info->getTilesets().at(0), info->getLayers().at(0), info);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(cc::TileCells::held() - before, (3LL << 20) + (1LL << 19) + (2LL << 20));
    map->release();
    director->mainLoop(0);  // the pool lets the map, the record and the copy go
    EXPECT_EQ(cc::TileCells::held(), before);
}

TEST_F(TileMaps, TheProcessHoldsABoundedNumberOfCells) {
    // Maps of 2^22 cells: four fill the process's 2^24; a fifth (or its record alone, or a layer
    // copied from a record) is refused with one line, before any layer is decoded. A map let go
    // gives its room back.
    const long long start = cc::TileCells::held();
    ASSERT_EQ(start, 0);
    const std::string xml = layersOfOnes(4, 1024, 1024);
    std::vector<cc::TMXTiledMap*> maps;
    for (int i = 0; i < 4; ++i) {
        cc::TMXTiledMap* map = cc::TMXTiledMap::createWithXML(xml, "");
        ASSERT_NE(map, nullptr);
        map->retain();
        maps.push_back(map);
    }
    EXPECT_EQ(cc::TileCells::held(), cc::TileCells::kMaxHeldCells);
    EXPECT_NE(maps[3]->getLayer("l3"), nullptr);
    std::vector<std::string> lines = loggedBy([&] { EXPECT_EQ(cc::TMXTiledMap::createWithXML(xml, ""), nullptr); });
    const auto tiny = loggedBy([&] { EXPECT_EQ(cc::TMXMapInfo::createWithXML(layersOfOnes(1, 1, 1), ""), nullptr); });
    lines.insert(lines.end(), tiny.begin(), tiny.end());
    ASSERT_EQ(lines.size(), 2u);
    for (const std::string& line : lines)
        EXPECT_NE(line.find("the tile maps of the process would hold more than 16777216 cells"), std::string::npos) << line;
    EXPECT_EQ(cc::TileCells::held(), cc::TileCells::kMaxHeldCells);

    maps[0]->release();
    director->mainLoop(0);
    EXPECT_EQ(cc::TileCells::held(), cc::TileCells::kMaxHeldCells - (4LL << 20));
    cc::TMXMapInfo* info = cc::TMXMapInfo::createWithXML(xml, "");
    ASSERT_NE(info, nullptr);  // the room is the record's now
    const auto copied = loggedBy([&] {
        EXPECT_EQ(cc::TMXLayer::create(info->getTilesets().at(0), info->getLayers().at(0), info), nullptr);
    });
    ASSERT_EQ(copied.size(), 1u);
    EXPECT_NE(copied[0].find("the layer l0 is not made"), std::string::npos) << copied[0];
    for (size_t i = 1; i < maps.size(); ++i) maps[i]->release();
    director->mainLoop(0);
    EXPECT_EQ(cc::TileCells::held(), start);
}

// Loads a map of `xml` of map class Map, uses it as a game does (drawn in the scene, its tile
// sprites made, changed, removed and taken out by hand) and lets it go; true when it was made.
template <class Map>
bool loadUseAndDrop(cc::Director* director, cc::Scene* scene, const std::string& xml) {
    Map* map = Map::createWithXML(xml, "");
    if (!map) return false;
    scene->addChild(map);
    director->mainLoop(0);
    for (auto* layer : {map->getLayer("l0"), map->getLayer("l1")}) {
        if (!layer) return false;
        for (int x = 0; x < 8; ++x) EXPECT_NE(layer->getTileAt(cc::Vec2(static_cast<float>(x), 3)), nullptr);
        layer->setTileGID(2, cc::Vec2(1, 3));
        layer->removeTileAt(cc::Vec2(2, 3));
        layer->getTileAt(cc::Vec2(3, 3))->removeFromParent();
    }
    director->mainLoop(0);
    map->getLayer("l1")->removeFromParent();
    map->removeFromParent();
    return true;
}

TEST_F(TileMaps, MapsLoadedAndLetGoGiveTheirCellsBack) {
    // A game loading map after map, each let go before the next: every map gives back its room
    // as it goes, so the ninth map of 2^21 cells (past the process's 2^24 in all) loads as the
    // first did, for both map classes.
    const long long start = cc::TileCells::held();
    const std::string xml = layersOfOnes(2, 1024, 1024);
    const int loads = static_cast<int>(cc::TileCells::kMaxHeldCells / (2LL << 20)) + 1;
    for (int i = 0; i < loads; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(loadUseAndDrop<cc::TMXTiledMap>(director, scene, xml));
        ASSERT_TRUE(loadUseAndDrop<cc::experimental::TMXTiledMap>(director, scene, xml));
        director->mainLoop(0);
        ASSERT_EQ(cc::TileCells::held(), start);
    }
}

TEST_F(TileMaps, MapsAStudioFileNamesAreChargedToItsLoad) {
    // A 5 KB map of two layers of 1024 x 1024, named three times by one node file: the load takes
    // the first two (2^22 cells, all one load may name); the third is a map without layers, said in
    // one line. Each load has its own room: a second load of the file builds the same.
    testsupport::TempDir tmp;
    tmp.write("big.tmx", layersOfOnes(2, 1024, 1024));
    tmp.write("world.json", R"({"format": "studio-nodes", "version": 1, "root": {"name": "world", "children": [
        {"type": "cc.TMXTiledMap", "name": "a", "file": "big.tmx"},
        {"type": "cc.TMXTiledMap", "name": "b", "file": "big.tmx"},
        {"type": "cc.TMXTiledMap", "name": "c", "file": "big.tmx", "position": [5, 6]}]}})");
    cc::FileUtils* files = cc::FileUtils::getInstance();
    const std::vector<std::string> paths = files->getSearchPaths();
    files->setSearchPaths({tmp.path()});
    const long long before = cc::TileCells::held();
    for (int load = 0; load < 2; ++load) {
        SCOPED_TRACE(load);
        cc::Node* world = nullptr;
        const auto lines = loggedBy([&] { world = cc::CSLoader::createNode("world.json"); });
        ASSERT_NE(world, nullptr);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find("the maps one load names would have more than 4194304 cells together"),
                  std::string::npos)
            << lines[0];
        for (const char* name : {"a", "b", "c"}) {
            auto* map = dynamic_cast<cc::TMXTiledMap*>(world->getChildByName(name));
            ASSERT_NE(map, nullptr) << name;
            EXPECT_EQ(map->getChildrenCount(), std::string(name) == "c" ? 0u : 2u) << name;
        }
        EXPECT_EQ(world->getChildByName("c")->getPosition(), cc::Vec2(5, 6));
        EXPECT_EQ(cc::TileCells::held() - before, 4LL << 20);
        director->mainLoop(0);
    }
    files->setSearchPaths(paths);
}

TEST_F(TileMaps, PolygonPointsAreCountedBeforeAnyIsMade) {
    // 65,535 points a polygon or polyline, 131,072 a map: an object past either keeps its other
    // values without its points, one line each (the map's total said once).
    auto points = [](int count) {
        std::string text;
        for (int i = 0; i < count; ++i) text += (i ? " " : "") + std::to_string(i % 97) + "," + std::to_string(i % 89);
        return text;
    };
    auto object = [&](const char* name, const char* kind, int count) {
        return std::string("<object name=\"") + name + "\" x=\"1\" y=\"2\"><" + kind + " points=\"" + points(count) +
               "\"/></object>";
    };
    const std::string xml = "<map orientation=\"orthogonal\" width=\"2\" height=\"2\" tilewidth=\"8\" tileheight=\"8\">"
                            "<objectgroup name=\"shapes\">" +
                            object("a", "polygon", 65535) + object("b", "polygon", 65536) +
                            object("c", "polyline", 65535) + object("d", "polyline", 3) + "</objectgroup></map>";
    cc::TMXMapInfo* info = nullptr;
    const auto lines = loggedBy([&] { info = cc::TMXMapInfo::createWithXML(xml, ""); });
    ASSERT_NE(info, nullptr);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("the polygon of object 'b' in (text) has 65536 points, more than 65535"), std::string::npos)
        << lines[0];
    EXPECT_NE(lines[1].find("have more than 131072 points"), std::string::npos) << lines[1];
    cc::TMXObjectGroup* group = info->getObjectGroups().at(0);
    const struct {
        const char* name;
        const char* key;
        size_t points;
    } expected[] = {{"a", "polygonPoints", 65535}, {"b", "polygonPoints", 0}, {"c", "polylinePoints", 65535},
                    {"d", "polylinePoints", 0}};
    for (const auto& e : expected) {
        SCOPED_TRACE(e.name);
        const cc::ValueMap o = group->getObject(e.name);
        ASSERT_EQ(o.count("x"), 1u);
        EXPECT_FLOAT_EQ(o.at("x").asFloat(), 1);
        const auto it = o.find(e.key);
        EXPECT_EQ(it == o.end() ? 0u : it->second.asValueVector().size(), e.points);
    }
    const cc::ValueMap last = group->getObject("a").at("polygonPoints").asValueVector().back().asValueMap();
    EXPECT_FLOAT_EQ(last.at("x").asFloat(), 65534 % 97);
    EXPECT_FLOAT_EQ(last.at("y").asFloat(), 65534 % 89);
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

TEST_F(TileMaps, HugeOrNonFiniteSizesAreNeitherOverflowedNorTaken) {
    // A tileset image 1e18 wide: columns times rows has no integer type.
    auto* tileset = new cc::TMXTilesetInfo();
    tileset->_firstGid = 1;
    tileset->_tileSize = cc::Size(8, 8);
    tileset->_imageSize = cc::Size(1e18f, 1e18f);
    EXPECT_TRUE(tileset->holdsGID(5));
    EXPECT_TRUE(tileset->holdsGID(0x1FFFFFFFu));
    const cc::Rect r = tileset->getRectForGID(5);
    EXPECT_FLOAT_EQ(r.origin.x, 32);
    EXPECT_FLOAT_EQ(r.origin.y, 0);
    tileset->_imageSize = cc::Size(16, 16);
    EXPECT_TRUE(tileset->holdsGID(4));
    EXPECT_FALSE(tileset->holdsGID(5));
    tileset->release();
    // Sizes that are not finite numbers refuse the map.
    const std::string good = mapWith("<data encoding=\"csv\">1,2,3,4</data>");
    ASSERT_NE(cc::TMXMapInfo::createWithXML(good, ""), nullptr);
    const std::pair<std::string, std::string> swaps[] = {
        {"<map orientation=\"orthogonal\" width=\"2\" height=\"2\" tilewidth=\"8\"", "<map orientation=\"orthogonal\" width=\"2\" height=\"2\" tilewidth=\"nan\""},
        {"<tileset firstgid=\"1\" tilewidth=\"8\"", "<tileset firstgid=\"1\" tilewidth=\"nan\""},
        {"<tileset firstgid=\"1\" tilewidth=\"8\" tileheight=\"8\"", "<tileset firstgid=\"1\" tilewidth=\"8\" tileheight=\"inf\""},
        {"width=\"16\" height=\"16\"", "width=\"nan\" height=\"16\""},
    };
    for (const auto& swap : swaps) {
        std::string text = good;
        const size_t at = text.find(swap.first);
        ASSERT_NE(at, std::string::npos) << swap.first;
        text.replace(at, swap.first.size(), swap.second);
        EXPECT_EQ(cc::TMXMapInfo::createWithXML(text, ""), nullptr) << swap.second;
    }
}

TEST_F(TileMaps, ExternalTilesetsOutsideTheResourceFoldersAreNotRead) {
    const std::string tileset =
        "<tileset tilewidth=\"8\" tileheight=\"8\"><image source=\"t.png\" width=\"16\" height=\"16\"/></tileset>";
    char folder[] = "/tmp/tsxtest-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string root = folder;
    mkdir((root + "/maps").c_str(), 0755);
    mkdir((root + "/elsewhere").c_str(), 0755);
    for (const char* name : {"/maps/inside.tsx", "/elsewhere/outside.tsx"}) {
        FILE* f = std::fopen((root + name).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs(tileset.c_str(), f);
        std::fclose(f);
    }
    auto mapNaming = [](const std::string& source) {
        return "<map orientation=\"orthogonal\" width=\"2\" height=\"2\" tilewidth=\"8\" tileheight=\"8\">"
               "<tileset firstgid=\"1\" source=\"" + source + "\"/><layer name=\"l\" width=\"2\" height=\"2\">"
               "<data encoding=\"csv\">1,2,3,4</data></layer></map>";
    };
    EXPECT_NE(cc::TMXMapInfo::createWithXML(mapNaming("inside.tsx"), root + "/maps/"), nullptr);
    for (const std::string& source : {std::string("../elsewhere/outside.tsx"), root + "/elsewhere/outside.tsx"})
        EXPECT_EQ(cc::TMXMapInfo::createWithXML(mapNaming(source), root + "/maps/"), nullptr) << source;
    // The image of a tileset in the map itself is held to the same folders.
    auto mapWithImage = [](const std::string& image) {
        return "<map orientation=\"orthogonal\" width=\"2\" height=\"2\" tilewidth=\"8\" tileheight=\"8\">"
               "<tileset firstgid=\"1\" tilewidth=\"8\" tileheight=\"8\"><image source=\"" + image +
               "\" width=\"16\" height=\"16\"/></tileset><layer name=\"l\" width=\"2\" height=\"2\">"
               "<data encoding=\"csv\">1,2,3,4</data></layer></map>";
    };
    EXPECT_NE(cc::TMXMapInfo::createWithXML(mapWithImage("t.png"), root + "/maps/"), nullptr);
    for (const std::string& image :
         {std::string("../elsewhere/t.png"), std::string("../../../../../../../etc/passwd")}) {
        const auto lines = loggedBy([&] {
            EXPECT_EQ(cc::TMXMapInfo::createWithXML(mapWithImage(image), root + "/maps/"), nullptr) << image;
        });
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find("outside the resource folders"), std::string::npos) << lines[0];
    }
    std::remove((root + "/maps/inside.tsx").c_str());
    std::remove((root + "/elsewhere/outside.tsx").c_str());
    rmdir((root + "/maps").c_str());
    rmdir((root + "/elsewhere").c_str());
    rmdir(root.c_str());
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

namespace {

// A map of one layer of width x height cells, every one showing tile 1, its data compressed.
std::string filledMap(int width, int height) {
    std::string cells;
    cells.reserve(static_cast<size_t>(width) * height * 4);
    for (long i = 0; i < static_cast<long>(width) * height; ++i) cells += std::string("\1\0\0\0", 4);
    return mapWith("<data encoding=\"base64\" compression=\"zlib\">" + b64(deflated(cells, 15)) + "</data>", width,
                   height);
}

} // namespace

TEST_F(TileMaps, LargeLayersBuildQuadsForTheVisibleRegionOnly) {
    // 1100 x 1000 cells: more than a layer queues in one frame.
    cc::TMXTiledMap* map = cc::TMXTiledMap::createWithXML(filledMap(1100, 1000), "");
    ASSERT_NE(map, nullptr);
    cc::TMXLayer* layer = map->getLayer("l");
    ASSERT_NE(layer, nullptr);
    // Tiles of 8 x 8: the region 100..164 x 100..164 touches columns 12..20 and the nine rows whose
    // bottom edges lie at 96..160.
    const cc::Rect region(100, 100, 64, 64);
    const auto& quads = layer->buildTileQuads(&region);
    EXPECT_LT(quads.size(), 1000u);
    int inside = 0;
    for (const auto& q : quads)
        if (q.tr.vertices.x > region.getMinX() && q.bl.vertices.x < region.getMaxX() &&
            q.tr.vertices.y > region.getMinY() && q.bl.vertices.y < region.getMaxY())
            ++inside;
    EXPECT_EQ(inside, 9 * 9);
    // Without a region every cell is built, up to the cap of quads a layer queues in a frame.
    const auto lines = loggedBy([&] { EXPECT_EQ(layer->buildTileQuads().size(), cc::TMXLayer::kMaxDrawnTiles); });
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("left out"), std::string::npos) << lines[0];
}
