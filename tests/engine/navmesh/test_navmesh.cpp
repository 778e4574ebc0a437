// Navigation meshes read from tile-cache files that Recast writes in the test: tile
// compression, refused files, agents walking around carved obstacles and across off-mesh
// connections, and agents whose nodes or mesh go away.
#include "NavMeshTiles.h"
#include "engine/navmesh/NavMesh.h"
#include "engine/navmesh/internal/NavMeshFileFormat.h"
#include "engine/base/Log.h"
#include "tests/engine/running_scene.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>
#include <recastnavigation/DetourCrowd.h>
#include <recastnavigation/DetourTileCache.h>
#include <recastnavigation/DetourTileCacheBuilder.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <unistd.h>

using cc::NavMesh;
using cc::NavMeshAgent;
using cc::NavMeshObstacle;
using cc::Vec3;

namespace {

using Bytes = std::vector<unsigned char>;

Bytes decode(const Bytes& stream, size_t capacity) {
    Bytes out(capacity);
    const int n = cc::navmesh_files::decompressTile(stream.data(), stream.size(), out.data(), out.size());
    if (n < 0) return {'!'};
    out.resize(size_t(n));
    return out;
}

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

TEST(NavMeshTiles, DecodesBothStreamLevelsAndRefusesDamagedOnes) {
    // Level 1: "abc", then 6 bytes from 3 back; then one byte repeated 19 more times.
    EXPECT_EQ(decode({2, 'a', 'b', 'c', 4 << 5, 2}, 64), text("abcabcabc"));
    EXPECT_EQ(decode({0, 'a', 7 << 5, 10, 0}, 64), Bytes(20, 'a'));
    // Level 2 (marker in the first byte): a length continued past 255.
    Bytes expect = text("xy");
    for (int i = 0; i < 269; ++i) expect.push_back(expect[expect.size() - 2]);
    EXPECT_EQ(decode({32 | 1, 'x', 'y', 7 << 5, 255, 5, 1}, 512), expect);

    // Level 2, a far match: 8224 literal bytes, then 3 bytes from 8197 back.
    Bytes far, plain;
    for (int i = 0; i < 8224; ++i) plain.push_back(static_cast<unsigned char>(i * 7 + i / 256));
    for (size_t at = 0; at < plain.size(); at += 32) {
        far.push_back(static_cast<unsigned char>(31 | (at == 0 ? 32 : 0)));
        far.insert(far.end(), plain.begin() + long(at), plain.begin() + long(at) + 32);
    }
    far.insert(far.end(), {1 << 5 | 31, 255, 0, 5});
    Bytes farExpect = plain;
    for (int i = 0; i < 3; ++i) farExpect.push_back(farExpect[farExpect.size() - 8197]);
    EXPECT_EQ(decode(far, 9000), farExpect);

    const struct {
        const char* what;
        Bytes stream;
        size_t capacity;
    } damaged[] = {
        {"a match before any output", {0, 'a', 1 << 5, 5}, 64},
        {"a literal run past the end", {5, 'a', 'b'}, 64},
        {"a match cut short", {0, 'a', 7 << 5}, 64},
        {"more output than room", {2, 'a', 'b', 'c', 4 << 5, 2}, 5},
        {"an unknown level", {2 << 5, 'a'}, 64},
    };
    for (const auto& c : damaged) EXPECT_EQ(decode(c.stream, c.capacity), Bytes{'!'}) << c.what;

    // What the engine writes, it reads back.
    Bytes written;
    cc::navmesh_files::compressTile(plain.data(), plain.size(), written);
    EXPECT_EQ(decode(written, plain.size()), plain);
}

class NavMeshTest : public RunningScene {
protected:
    void SetUp() override {
        RunningScene::SetUp();
        std::vector<float> verts;
        std::vector<int> tris;
        navtest::floorWithPlatform(verts, tris);
        tiles = dir / "floor.tiles";
        geometry = dir.write("floor.gset", navtest::kGapConnection);
        ASSERT_GT(navtest::writeTileCacheFile(tiles, verts, tris), 0);
    }

    // A node on the mesh at `at` carrying a new agent of the given parameters.
    NavMeshAgent* agentAt(NavMesh* mesh, const Vec3& at, const cc::NavMeshAgentParam& param = {}) {
        auto* node = add();
        node->setPosition3D(at);
        auto* agent = NavMeshAgent::create(param);
        node->addComponent(agent);
        mesh->addNavMeshAgent(agent);
        return agent;
    }

    // Steps the mesh until `done` or `frames` frames; the number of frames stepped.
    template <class Done>
    int stepUntil(NavMesh* mesh, int frames, Done done) {
        for (int i = 1; i <= frames; ++i) {
            mesh->update(kFrame);
            if (done()) return i;
        }
        return frames + 1;
    }

    static constexpr float kFrame = 1.0f / 30;
    testsupport::TempDir dir;
    std::string tiles, geometry;
};

float distance2D(const Vec3& a, const Vec3& b) { return std::hypot(a.x - b.x, a.z - b.z); }

TEST_F(NavMeshTest, LoadsTheTilesAndRefusesBrokenFiles) {
    NavMesh* mesh = NavMesh::create(tiles, geometry);
    ASSERT_NE(mesh, nullptr);
    EXPECT_GT(mesh->getTileCount(), 0);
    Vec3 nearest;
    ASSERT_TRUE(mesh->findNearestPoint(Vec3(3, 0.5f, 4), &nearest));
    EXPECT_NEAR(nearest.x, 3, 0.01);
    EXPECT_NEAR(nearest.z, 4, 0.01);
    EXPECT_NEAR(nearest.y, 0, 0.3);
    EXPECT_NE(NavMesh::create(tiles, ""), nullptr) << "the geometry settings are optional";

    const std::string whole = testsupport::TempDir::read(tiles);
    std::string badMagic = whole;
    badMagic[0] ^= 0x55;
    std::string badTile = whole;
    badTile[badTile.size() - 40] ^= 0x7f;  // inside the last tile's compressed layers
    const struct {
        const char* what;
        std::string bytes;
    } broken[] = {
        {"empty", ""},
        {"a short header", whole.substr(0, 40)},
        {"another magic", badMagic},
        {"cut inside a tile", whole.substr(0, whole.size() - 10)},
    };
    for (const auto& c : broken) EXPECT_EQ(NavMesh::create(dir.write("broken.tiles", c.bytes), ""), nullptr) << c.what;
    EXPECT_EQ(NavMesh::create(dir / "missing.tiles", ""), nullptr);
    // A damaged layer either fails to build or builds what it can; it never reads out of bounds.
    NavMesh::create(dir.write("damaged.tiles", badTile), "");
}

TEST_F(NavMeshTest, RefusesSettingsAndTilesDetourCannotTakeBeforeAskingForMemory) {
    using Header = cc::navmesh_files::TileSetHeader;
    const std::string whole = testsupport::TempDir::read(tiles);
    ASSERT_GT(whole.size(), sizeof(Header));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Each case changes the settings of the file Recast wrote.
    const struct {
        const char* what;
        std::function<void(Header&)> change;
    } settings[] = {
        {"mesh tiles by the billion", [](Header& h) { h.meshParams.maxTiles = 1 << 30; }},
        {"a negative mesh tile count", [](Header& h) { h.meshParams.maxTiles = -4; }},
        {"more tile and polygon bits than a reference holds", [](Header& h) { h.meshParams.maxPolys = 1 << 20; }},
        {"cache tiles by the million", [](Header& h) { h.cacheParams.maxTiles = 40000000; }},
        {"a negative cache tile count", [](Header& h) { h.cacheParams.maxTiles = -1; }},
        {"obstacles by the ten million", [](Header& h) { h.cacheParams.maxObstacles = 30000000; }},
        {"a negative obstacle count", [](Header& h) { h.cacheParams.maxObstacles = -7; }},
        {"a NaN tile width", [=](Header& h) { h.meshParams.tileWidth = nan; }},
        {"an infinite mesh origin", [=](Header& h) { h.meshParams.orig[2] = -inf; }},
        {"a zero cell size", [](Header& h) { h.cacheParams.cs = 0; }},
        {"a NaN cell height", [=](Header& h) { h.cacheParams.ch = nan; }},
        {"a NaN climb", [=](Header& h) { h.cacheParams.walkableClimb = nan; }},
        {"a cache tile of no cells", [](Header& h) { h.cacheParams.width = 0; }},
        {"a negative tile count", [](Header& h) { h.numTiles = -3; }},
    };
    for (const auto& c : settings) {
        std::string bytes = whole;
        Header h;
        std::memcpy(&h, bytes.data(), sizeof h);
        c.change(h);
        std::memcpy(&bytes[0], &h, sizeof h);
        EXPECT_EQ(NavMesh::create(dir.write("settings.tiles", bytes), ""), nullptr) << c.what;
    }

    // A tile shorter than the layer header Detour reads first, and a tile of another format.
    Header h;
    std::memcpy(&h, whole.data(), sizeof h);
    h.numTiles = 1;
    const std::string head(reinterpret_cast<const char*>(&h), sizeof h);
    auto oneTile = [&](const std::string& data) {
        const cc::navmesh_files::TileHeader tile{1, int(data.size())};
        return head + std::string(reinterpret_cast<const char*>(&tile), sizeof tile) + data;
    };
    const size_t firstTile = sizeof h + sizeof(cc::navmesh_files::TileHeader);
    cc::navmesh_files::TileHeader first;
    std::memcpy(&first, whole.data() + sizeof h, sizeof first);
    const std::string layers = whole.substr(firstTile, size_t(first.dataSize));
    std::string otherMagic = layers;
    otherMagic[0] ^= 0x20;
    const struct {
        const char* what;
        std::string data;
    } shortTiles[] = {
        {"8 bytes", layers.substr(0, 8)},
        {"40 bytes", layers.substr(0, 40)},
        {"another magic", otherMagic},
    };
    for (const auto& c : shortTiles)
        EXPECT_EQ(NavMesh::create(dir.write("short.tiles", oneTile(c.data)), ""), nullptr) << c.what;
    EXPECT_NE(NavMesh::create(dir.write("one.tiles", oneTile(layers)), ""), nullptr) << "the first tile alone loads";
}

// A file of one tile: the settings of the file Recast wrote and a layer of `width` x `height`
// walkable cells whose links are `links` (one byte per cell) at `heights` (none: all 0),
// compressed as the engine compresses; `cut` bytes are left off the end of the cells.
std::string oneLayerFile(const std::string& recastFile, int width, int height, const Bytes& links,
                         const Bytes& heights = {}, size_t cut = 0) {
    cc::navmesh_files::TileSetHeader h;
    std::memcpy(&h, recastFile.data(), sizeof h);
    h.numTiles = 1;
    dtTileCacheLayerHeader layer{};
    layer.magic = DT_TILECACHE_MAGIC;
    layer.version = DT_TILECACHE_VERSION;
    layer.width = static_cast<unsigned char>(width);
    layer.height = static_cast<unsigned char>(height);
    layer.maxx = static_cast<unsigned char>(width - 1);
    layer.maxy = static_cast<unsigned char>(height - 1);
    layer.bmax[0] = float(width) * h.cacheParams.cs;
    layer.bmax[1] = 1;
    layer.bmax[2] = float(height) * h.cacheParams.cs;
    const size_t cells = size_t(width) * size_t(height);
    Bytes grids(cells * 3, 0);  // heights, then areas, then links
    std::copy(heights.begin(), heights.end(), grids.begin());
    std::fill(grids.begin() + long(cells), grids.begin() + long(cells * 2), DT_TILECACHE_WALKABLE_AREA);
    std::copy(links.begin(), links.end(), grids.begin() + long(cells * 2));
    grids.resize(grids.size() - cut);
    Bytes stream;
    cc::navmesh_files::compressTile(grids.data(), grids.size(), stream);
    std::string data(reinterpret_cast<const char*>(&layer), sizeof layer);
    data.resize((sizeof layer + 3) & ~size_t(3), '\0');
    data.append(stream.begin(), stream.end());
    const cc::navmesh_files::TileHeader tile{1, int(data.size())};
    return std::string(reinterpret_cast<const char*>(&h), sizeof h) +
           std::string(reinterpret_cast<const char*>(&tile), sizeof tile) + data;
}

// The links Recast writes for a fully walkable `width` x `height` layer: every neighbour
// inside it (bits -x, +z, +x, -z).
Bytes allLinked(int width, int height) {
    Bytes links;
    for (int z = 0; z < height; ++z)
        for (int x = 0; x < width; ++x)
            links.push_back(static_cast<unsigned char>((x > 0 ? 1 : 0) | (z + 1 < height ? 2 : 0) |
                                                       (x + 1 < width ? 4 : 0) | (z > 0 ? 8 : 0)));
    return links;
}

TEST_F(NavMeshTest, RefusesLayersWhoseCellsDetourWouldTraceOutOfShape) {
    // What Recast writes passes, small tiles (8 x 8 cells, where Detour's walks are shortest) too.
    std::vector<float> verts;
    std::vector<int> tris;
    navtest::squareFloor(3, verts, tris);
    navtest::TileSetOptions small;
    small.cellSize = 0.5f;
    small.tileSize = 8;
    ASSERT_GT(navtest::writeTileCacheFile(dir / "small.tiles", verts, tris, small), 0);
    EXPECT_NE(NavMesh::create(dir / "small.tiles", ""), nullptr);
    // A ramp rising 4 over 12 (cells along it up to a climb apart) with a step onto a ledge.
    verts = {-6, 0, -6, -6, 0, 6, 6, 4, 6, 6, 4, -6, 6, 4.8f, -6, 6, 4.8f, 6, 9, 4.8f, 6, 9, 4.8f, -6};
    tris = {0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7};
    ASSERT_GT(navtest::writeTileCacheFile(dir / "ramp.tiles", verts, tris, small), 0);
    EXPECT_NE(NavMesh::create(dir / "ramp.tiles", ""), nullptr);

    const std::string whole = testsupport::TempDir::read(tiles);
    const Bytes sound = allLinked(8, 8);
    NavMesh* mesh = NavMesh::create(dir.write("sound.tiles", oneLayerFile(whole, 8, 8, sound)), "");
    ASSERT_NE(mesh, nullptr) << "an 8 x 8 layer linked as Recast links it loads";
    EXPECT_EQ(mesh->getTileCount(), 1);

    Bytes oneWay = sound;
    oneWay[9] &= ~4;  // cell (1, 1) no longer walks to (2, 1), which still walks back
    Bytes outward = sound;
    outward[8] |= 1;  // cell (0, 1) walks to -x, out of the layer
    Bytes linkedBorder = sound;
    linkedBorder[1] |= 1 << 4;  // cell (1, 0) walks to -x and also borders another layer there
    Bytes cliff(8 * 8, 0);
    cliff[10] = 20;  // cell (2, 1) 20 cells above its neighbours (the climb is 4), still linked to them
    Bytes outwardPair = sound;  // the fuzzer's tile: a row whose end cells link past the edges
    outwardPair[56] |= 1 | 2;
    const struct {
        const char* what;
        std::string file;
        const char* log;
    } hostile[] = {
        {"a one-way link", oneLayerFile(whole, 8, 8, oneWay), "link one way"},
        {"a link out of the layer", oneLayerFile(whole, 8, 8, outward), "link out of the layer"},
        {"a side both linked and a border", oneLayerFile(whole, 8, 8, linkedBorder), "both link and border"},
        {"a link up a cliff", oneLayerFile(whole, 8, 8, sound, cliff), "twice the climb apart"},
        {"links out of a corner", oneLayerFile(whole, 8, 8, outwardPair), "link out of the layer"},
        {"cells short of the layer", oneLayerFile(whole, 8, 8, sound, {}, 3), "do not fill its layer"},
        // Detour stops walking a 4 x 4 region's outline after 16 steps, a triangle.
        {"an outline longer than the walk", oneLayerFile(whole, 4, 4, allLinked(4, 4)), "cut short"},
        {"a single cell", oneLayerFile(whole, 1, 1, {0}), "cut short"},
    };
    for (const auto& c : hostile) {
        std::vector<std::string> lines;
        const int observer = cc::addLogObserver([&](const std::string& line) { lines.push_back(line); });
        EXPECT_EQ(NavMesh::create(dir.write("hostile.tiles", c.file), ""), nullptr) << c.what;
        cc::removeLogObserver(observer);
        ASSERT_EQ(lines.size(), 1u) << c.what;
        EXPECT_NE(lines[0].find(c.log), std::string::npos) << c.what << ": " << lines[0];
    }
}

TEST_F(NavMeshTest, LeavesOutOffMeshConnectionsWithoutFiniteEnds) {
    const char* lines[] = {
        "c nan 0 0  15 0 0  0.6 1 0 1\n",
        "c 9 0 0  inf 0 0  0.6 1 0 1\n",
        "c 9 0 0  15 0 -nan  0.6 1 0 1\n",
        "c 9 0 0  15 0 0  nan 1 0 1\n",
        "c 9 0 0  15 0 0  -1 1 0 1\n",
    };
    for (const char* line : lines) {
        NavMesh* mesh = NavMesh::create(tiles, dir.write("nan.gset", line));
        ASSERT_NE(mesh, nullptr) << line;
        Vec3 nearest;
        EXPECT_TRUE(mesh->findNearestPoint(Vec3(9, 0, 0), &nearest)) << line;
        // The finite connection beside it still carries an agent over the gap.
    }
    NavMesh* mesh = NavMesh::create(tiles, dir.write("mixed.gset", std::string(lines[0]) + navtest::kGapConnection));
    ASSERT_NE(mesh, nullptr);
    NavMeshAgent* agent = agentAt(mesh, Vec3(5, 0, 0));
    mesh->update(kFrame);
    agent->move(Vec3(17, 0, 0));
    const int frames = stepUntil(mesh, 900, [&] { return !agent->isMoving(); });
    ASSERT_LE(frames, 900) << "the agent never crossed the gap";
    EXPECT_LT(distance2D(agent->getOwner()->getPosition3D(), Vec3(17, 0, 0)), 0.5f);
}

TEST_F(NavMeshTest, AnAgentWalksAroundACarvedObstacleAndHearsItsArrival) {
    NavMesh* mesh = NavMesh::create(tiles, geometry);
    ASSERT_NE(mesh, nullptr);
    auto* post = add();
    auto* obstacle = NavMeshObstacle::create(2, 2);
    post->addComponent(obstacle);
    mesh->addNavMeshObstacle(obstacle);
    EXPECT_EQ(NavMeshObstacle::create(0, 2), nullptr);

    NavMeshAgent* agent = agentAt(mesh, Vec3(-6, 0, 0));
    mesh->update(kFrame);
    ASSERT_TRUE(obstacle->isCarving());
    std::vector<float> heard;
    bool movingAtLastCall = true;
    agent->move(Vec3(6, 0, 0), [&](NavMeshAgent* a, float elapsed) {
        EXPECT_EQ(a, agent);
        heard.push_back(elapsed);
        movingAtLastCall = a->isMoving();
    });
    float widest = 0, closest = 100;
    const int frames = stepUntil(mesh, 900, [&] {
        const Vec3 p = agent->getOwner()->getPosition3D();
        widest = std::max(widest, std::fabs(p.z));
        closest = std::min(closest, distance2D(p, Vec3()));
        return !agent->isMoving();
    });
    ASSERT_LE(frames, 900) << "the agent never arrived";
    EXPECT_LT(distance2D(agent->getOwner()->getPosition3D(), Vec3(6, 0, 0)), 0.1f);
    EXPECT_GT(widest, 1.5f) << "the path goes around the obstacle";
    // The carved outline follows the cells within the contour simplification error.
    EXPECT_GT(closest, 1.5f) << "the agent never enters the carved cylinder";
    ASSERT_EQ(int(heard.size()), frames);
    EXPECT_NEAR(heard.back(), frames * kFrame, 1e-3);
    EXPECT_FALSE(movingAtLastCall) << "the last call is the arrival";

    // Arrived, the agent rests and hears nothing more.
    stepUntil(mesh, 10, [] { return false; });
    EXPECT_EQ(int(heard.size()), frames);
    EXPECT_LT(distance2D(agent->getOwner()->getPosition3D(), Vec3(6, 0, 0)), 0.1f);

    // Without the obstacle the straight way is free again.
    mesh->removeNavMeshObstacle(obstacle);
    EXPECT_FALSE(obstacle->isCarving());
    agent->move(Vec3(-6, 0, 0));
    widest = 0;
    ASSERT_LE(stepUntil(mesh, 900, [&] {
                  widest = std::max(widest, std::fabs(agent->getOwner()->getPosition3D().z));
                  return !agent->isMoving();
              }),
              900);
    EXPECT_LT(widest, 0.5f);
}

// Ends the program with a line, rather than leaving the run hanging, when a step whose work
// must be bounded by the mesh has not ended after a minute (it takes milliseconds).
struct HangGuard {
    HangGuard() {
        std::signal(SIGALRM, [](int) {
            static const char text[] = "a navigation step did not end: its work is not bounded by the mesh\n";
            (void)!write(2, text, sizeof text - 1);
            _exit(3);
        });
        alarm(60);
    }
    ~HangGuard() { alarm(0); }
};

// The number of tile-grid places Detour's tile cache looks at for the extent of each obstacle
// it holds (it looks at every place the extent covers, tiles or not), summed.
double gridPlacesOfObstacles(const NavMesh* mesh) {
    const dtTileCache* cache = mesh->getTileCache();
    const dtTileCacheParams& p = *cache->getParams();
    const double tileWidth = double(p.width) * p.cs, tileDepth = double(p.height) * p.cs;
    double places = 0;
    for (int i = 0; i < cache->getObstacleCount(); ++i) {
        const dtTileCacheObstacle* ob = cache->getObstacle(i);
        if (ob->state == DT_OBSTACLE_EMPTY) continue;
        float bmin[3], bmax[3];
        cache->getObstacleBounds(ob, bmin, bmax);
        places += (std::floor((double(bmax[0]) - bmin[0]) / tileWidth) + 2) *
                  (std::floor((double(bmax[2]) - bmin[2]) / tileDepth) + 2);
    }
    return places;
}

// Obstacles far larger than the mesh, or far from it, cost what the mesh's size allows (the
// floor and platform span 4 x 3 tile places); what an obstacle carves where it lies on the
// mesh is kept, and one that touches no tile is refused.
TEST_F(NavMeshTest, ObstaclesOfAnySizeOrPlaceCostNoMoreThanTheMesh) {
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        const char* what;
        Vec3 at;
        float radius, height;
        bool carving;
        Vec3 probe;        // a point whose nearest point on the mesh is checked
        bool probeOnMesh;  // whether any point lies near it
        float minZ, maxX;  // where that nearest point is
    } cases[] = {
        {"a radius of a million", Vec3(0, 0, 0), 1e6f, 2, true, Vec3(0, 0, 0), false, 0, 0},
        {"a radius of 1e30", Vec3(3, 0, 3), 1e30f, 2, true, Vec3(0, 0, 0), false, 0, 0},
        {"a height of a million from far below", Vec3(0, -5e5f, 0), 2, 1e6f, true, Vec3(-1, 0, 0), true, -20, -1.5f},
        {"a centre a million away whose edge crosses the floor", Vec3(1e6f, 0, 0), 1e6f, 2, true, Vec3(2, 0, 0), true,
         -20, 0.7f},
        {"a centre off the floor's edge, reaching onto it", Vec3(0, 0, -11), 3, 2, true, Vec3(0, 0, -9.5f), true, -8.5f,
         20},
        {"an ordinary post", Vec3(0, 0, 0), 2, 2, true, Vec3(-1, 0, 0), true, -20, -1.5f},
        {"far off the mesh", Vec3(1e6f, 0, 0), 2, 2, false, Vec3(0, 0, 0), true, -20, 20},
        {"at 1e30", Vec3(1e30f, 0, -1e30f), 1e6f, 2, false, Vec3(0, 0, 0), true, -20, 20},
        {"above the mesh", Vec3(0, 100, 0), 3, 2, false, Vec3(0, 0, 0), true, -20, 20},
        {"at an infinite place", Vec3(inf, 0, 0), 2, 2, false, Vec3(0, 0, 0), true, -20, 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        NavMesh* mesh = NavMesh::create(tiles, geometry);
        ASSERT_NE(mesh, nullptr);
        auto* node = add();
        node->setPosition3D(c.at);
        auto* obstacle = NavMeshObstacle::create(c.radius, c.height);
        ASSERT_NE(obstacle, nullptr);
        node->addComponent(obstacle);
        mesh->addNavMeshObstacle(obstacle);
        {
            HangGuard guard;
            mesh->update(kFrame);
            mesh->update(kFrame);
        }
        EXPECT_EQ(obstacle->isCarving(), c.carving);
        EXPECT_FLOAT_EQ(obstacle->getRadius(), c.radius) << "the obstacle keeps the radius it was given";
        EXPECT_LE(gridPlacesOfObstacles(mesh), 200 * 12) << "within a box of 9 half-diagonals around the mesh";
        Vec3 nearest;
        ASSERT_EQ(mesh->findNearestPoint(c.probe, &nearest), c.probeOnMesh);
        if (c.probeOnMesh) {
            EXPECT_GE(nearest.z, c.minZ);
            EXPECT_LE(nearest.x, c.maxX);
        }
        node->removeFromParent();
    }
    EXPECT_EQ(NavMeshObstacle::create(inf, 2), nullptr) << "sizes that are no finite numbers are refused";
    EXPECT_EQ(NavMeshObstacle::create(2, inf), nullptr);
}

// Agents whose radius or neighbour range is far larger than the mesh, and a file whose agent
// radius is, cost what the mesh's size allows; an agent with such a range still arrives.
TEST_F(NavMeshTest, AgentsAndFilesOfHugeReachCostNoMoreThanTheMesh) {
    NavMesh* mesh = NavMesh::create(tiles, geometry);
    ASSERT_NE(mesh, nullptr);
    cc::NavMeshAgentParam huge;
    huge.radius = 1e6f;
    cc::NavMeshAgentParam farSeeing;
    farSeeing.collisionQueryRange = 1e6f;
    farSeeing.pathOptimizationRange = 1e30f;
    NavMeshAgent* walker = agentAt(mesh, Vec3(-6, 0, 6), farSeeing);
    agentAt(mesh, Vec3(-6, 0, -6));
    NavMeshAgent* big = nullptr;
    {
        HangGuard guard;
        mesh->update(kFrame);
        walker->move(Vec3(6, 0, 6));
        EXPECT_LE(stepUntil(mesh, 900, [&] { return !walker->isMoving(); }), 900);
        // A giant among them (who pushes them aside).
        big = agentAt(mesh, Vec3(0, 0, 0), huge);
        walker->move(Vec3(-6, 0, 6));
        stepUntil(mesh, 5, [] { return false; });
        big->setRadius(1e30f);
        stepUntil(mesh, 5, [] { return false; });
    }
    EXPECT_FLOAT_EQ(big->getRadius(), 1e30f) << "the agent keeps the radius it was given";
    dtCrowd* crowd = mesh->getCrowd();
    for (int i = 0; i < crowd->getAgentCount(); ++i) {
        const dtCrowdAgent* a = crowd->getAgent(i);
        if (!a->active) continue;
        EXPECT_LE(a->params.radius, 100) << "no more than the mesh's diagonal";
        EXPECT_LE(a->params.collisionQueryRange, 100);
    }

    // A file whose agents are a million wide: the crowd's search box stays within the mesh.
    using Header = cc::navmesh_files::TileSetHeader;
    std::string bytes = testsupport::TempDir::read(tiles);
    Header h;
    std::memcpy(&h, bytes.data(), sizeof h);
    h.cacheParams.walkableRadius = 1e6f;
    std::memcpy(&bytes[0], &h, sizeof h);
    NavMesh* wide = NavMesh::create(dir.write("wide.tiles", bytes), "");
    ASSERT_NE(wide, nullptr);
    EXPECT_LE(wide->getCrowd()->getQueryHalfExtents()[0], 200);
    HangGuard guard;
    Vec3 nearest;
    EXPECT_TRUE(wide->findNearestPoint(Vec3(3, 0, 3), &nearest));
    agentAt(wide, Vec3(0, 0, 0));
    wide->update(kFrame);
}

TEST_F(NavMeshTest, AnAgentHeldAtAnOffMeshConnectionCrossesWhenTold) {
    NavMesh* mesh = NavMesh::create(tiles, geometry);
    ASSERT_NE(mesh, nullptr);
    NavMeshAgent* agent = agentAt(mesh, Vec3(5, 0, 0));
    agent->setAutoTraverseOffMeshLink(false);
    mesh->update(kFrame);
    agent->move(Vec3(17, 0, 0));
    ASSERT_LE(stepUntil(mesh, 600, [&] { return agent->isOnOffMeshLink(); }), 600);
    const cc::OffMeshLinkData link = agent->getCurrentOffMeshLinkData();
    EXPECT_LT(distance2D(link.startPosition, Vec3(9, 0, 0)), 0.7f);
    EXPECT_LT(distance2D(link.endPosition, Vec3(15, 0, 0)), 0.7f);

    const Vec3 held = agent->getOwner()->getPosition3D();
    stepUntil(mesh, 30, [] { return false; });
    EXPECT_TRUE(agent->isOnOffMeshLink());
    EXPECT_EQ(agent->getOwner()->getPosition3D(), held) << "held until the script completes the link";

    agent->completeOffMeshLink();
    EXPECT_FALSE(agent->isOnOffMeshLink());
    EXPECT_LT(distance2D(agent->getOwner()->getPosition3D(), link.endPosition), 0.01f);
    ASSERT_LE(stepUntil(mesh, 600, [&] { return !agent->isMoving(); }), 600);
    EXPECT_LT(distance2D(agent->getOwner()->getPosition3D(), Vec3(17, 0, 0)), 0.1f);

    // Crossing on its own, an agent is seen on the connection and arrives on the far side.
    NavMeshAgent* walker = agentAt(mesh, Vec3(5, 0, 2));
    mesh->update(kFrame);
    walker->move(Vec3(18.5f, 0, 2));  // clear of the first agent, resting at (17, 0, 0)
    bool crossed = false;
    ASSERT_LE(stepUntil(mesh, 900, [&] {
                  crossed = crossed || walker->isOnOffMeshLink();
                  return !walker->isMoving();
              }),
              900);
    EXPECT_TRUE(crossed);
    EXPECT_LT(distance2D(walker->getOwner()->getPosition3D(), Vec3(18.5f, 0, 2)), 0.1f);
}

TEST_F(NavMeshTest, AgentsOfGoneNodesOrMeshesAreNeverStepped) {
    NavMesh* mesh = NavMesh::create(tiles, geometry);
    ASSERT_NE(mesh, nullptr);
    mesh->retain();
    NavMeshAgent* agent = agentAt(mesh, Vec3(0, 0, 0));
    agent->retain();
    int calls = 0;
    mesh->update(kFrame);
    agent->move(Vec3(5, 0, 5), [&](NavMeshAgent*, float) { ++calls; });
    mesh->update(kFrame);
    EXPECT_EQ(calls, 1);
    ASSERT_TRUE(agent->getAgentPosition(nullptr));

    // The node goes: the agent leaves the crowd and is no longer called.
    agent->getOwner()->removeFromParent();
    stepUntil(mesh, 5, [] { return false; });
    EXPECT_EQ(agent->getNavMesh(), nullptr) << "a node leaving the scene takes its agent off the mesh";
    EXPECT_EQ(calls, 1);

    // An agent added by hand whose node is destroyed stays in the mesh but is not stepped.
    NavMeshAgent* orphan = agentAt(mesh, Vec3(1, 0, 1));
    mesh->update(kFrame);
    orphan->move(Vec3(4, 0, 4), [&](NavMeshAgent*, float) { ++calls; });
    orphan->retain();
    cc::Node* node = orphan->getOwner();
    node->retain();
    node->removeComponent(orphan);  // a removed component leaves the mesh as well
    EXPECT_EQ(orphan->getNavMesh(), nullptr);
    mesh->addNavMeshAgent(orphan);
    node->release();
    stepUntil(mesh, 5, [] { return false; });
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(orphan->getAgentPosition(nullptr));

    // The mesh goes first: its agents forget it.
    mesh->release();
    director->mainLoop(0);  // drains the pool that still holds the created mesh
    EXPECT_EQ(orphan->getNavMesh(), nullptr);
    orphan->move(Vec3(0, 0, 0));  // harmless without a mesh
    orphan->release();
    agent->release();
}

// An agent starts where its node is, depth (z) included, through the node's parents, and
// walks straight along x to a goal at the same depth.
TEST_F(NavMeshTest, AnAgentStartsAtItsNodesDepthAndWalksStraight) {
    NavMesh* mesh = NavMesh::create(tiles, geometry);
    ASSERT_NE(mesh, nullptr);
    auto* parent = add();
    parent->setPosition3D(Vec3(0, 0, 1));
    auto* node = cc::Node::create();
    node->setPosition3D(Vec3(-4, 0, 3));
    parent->addChild(node);
    auto* agent = NavMeshAgent::create({});
    node->addComponent(agent);
    mesh->addNavMeshAgent(agent);
    mesh->update(kFrame);
    Vec3 start;
    ASSERT_TRUE(agent->getAgentPosition(&start));
    EXPECT_NEAR(start.x, -4, 0.05f);
    EXPECT_NEAR(start.z, 4, 0.05f);
    EXPECT_NEAR(node->getPosition3D().z, 3, 0.05f) << "the node stays at its own depth";

    agent->move(Vec3(4, 0, 4));
    float widest = 0;
    ASSERT_LE(stepUntil(mesh, 600, [&] {
                  widest = std::max(widest, std::fabs(node->getPosition3D().z - 3));
                  return !agent->isMoving();
              }),
              600);
    EXPECT_LT(widest, 0.05f) << "no drift off the straight line";
    EXPECT_LT(distance2D(node->getPosition3D(), Vec3(4, 0, 3)), 0.1f);
}

TEST_F(NavMeshTest, NodesEnteringTheScenesMeshJoinItAndTheSceneStepsIt) {
    NavMesh* mesh = NavMesh::create(tiles, geometry);
    ASSERT_NE(mesh, nullptr);
    scene->setNavMesh(mesh);
    auto* node = cc::Node::create();
    node->setPosition3D(Vec3(-3, 0, -3));
    auto* agent = NavMeshAgent::create({});
    node->addComponent(agent);
    EXPECT_EQ(agent->getNavMesh(), nullptr);
    scene->addChild(node);
    EXPECT_EQ(agent->getNavMesh(), mesh);
    director->mainLoop(kFrame);
    agent->move(Vec3(3, 0, 3));
    int frames = 0;
    while (agent->isMoving() && frames < 900) {
        director->mainLoop(kFrame);
        ++frames;
    }
    EXPECT_LT(frames, 900);
    EXPECT_LT(distance2D(node->getPosition3D(), Vec3(3, 0, 3)), 0.1f);

    mesh->setDebugDrawEnable(true);
    director->mainLoop(kFrame);
    EXPECT_GT(mesh->getDebugDrawCount(), 0) << "debug drawing is counted";
    scene->setNavMesh(nullptr);
}

} // namespace
