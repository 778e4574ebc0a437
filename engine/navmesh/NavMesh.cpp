#include "engine/navmesh/NavMesh.h"

#include "engine/files/FileUtils.h"
#include "engine/base/Log.h"
#include "engine/base/internal/Making.h"
#include "engine/navmesh/internal/NavMeshFileFormat.h"
#include "engine/scene/internal/SceneSpace.h"
#include "engine/render/DebugGeometry.h"

#include <recastnavigation/DetourCommon.h>
#include <recastnavigation/DetourCrowd.h>
#include <recastnavigation/DetourNavMesh.h>
#include <recastnavigation/DetourNavMeshBuilder.h>
#include <recastnavigation/DetourNavMeshQuery.h>
#include <recastnavigation/DetourTileCache.h>
#include <recastnavigation/DetourTileCacheBuilder.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>

namespace cc {

// ---------------------------------------------------------------------------------------
// Tile compression

namespace navmesh_files {

namespace {
constexpr size_t kLiteralRun = 32;      // the longest literal run of a stream
constexpr size_t kFarDistance = 8191;   // level 2: distances past this take two more bytes

struct FastLzTiles : dtTileCacheCompressor {
    int maxCompressedSize(const int size) override { return size + size / int(kLiteralRun) + 16; }
    dtStatus compress(const unsigned char* buffer, const int size, unsigned char* compressed,
                      const int capacity, int* compressedSize) override {
        std::vector<unsigned char> out;
        compressTile(buffer, size_t(size), out);
        if (out.size() > size_t(capacity)) return DT_FAILURE | DT_BUFFER_TOO_SMALL;
        std::memcpy(compressed, out.data(), out.size());
        *compressedSize = int(out.size());
        return DT_SUCCESS;
    }
    dtStatus decompress(const unsigned char* compressed, const int size, unsigned char* buffer,
                        const int capacity, int* bufferSize) override {
        if (size < 0 || capacity < 0) return DT_FAILURE | DT_INVALID_PARAM;
        const int n = decompressTile(compressed, size_t(size), buffer, size_t(capacity));
        if (n < 0) return DT_FAILURE | DT_INVALID_PARAM;
        *bufferSize = n;
        return DT_SUCCESS;
    }
};
} // namespace

dtTileCacheCompressor* tileCompressor() {
    static FastLzTiles compressor;
    return &compressor;
}

void compressTile(const unsigned char* data, size_t size, std::vector<unsigned char>& out) {
    for (size_t at = 0; at < size; at += kLiteralRun) {
        const size_t run = std::min(kLiteralRun, size - at);
        out.push_back(static_cast<unsigned char>(run - 1));
        out.insert(out.end(), data + at, data + at + run);
    }
}

int decompressTile(const unsigned char* in, size_t size, unsigned char* out, size_t capacity) {
    if (size == 0) return 0;
    const int level = (in[0] >> 5) + 1;
    if (level != 1 && level != 2) return -1;
    size_t ip = 0, op = 0;
    unsigned ctrl = in[ip++] & 31u;
    for (;;) {
        if (ctrl >= 32) {
            // A match: (length - 2) in the top three bits, the distance's high bits below.
            size_t length = (ctrl >> 5) - 1;
            const size_t high = size_t(ctrl & 31u) << 8;
            if (length == 6) {
                unsigned code = 255;
                do {
                    if (ip >= size) return -1;
                    code = in[ip++];
                    length += code;
                } while (level == 2 && code == 255);
            }
            if (ip >= size) return -1;
            const unsigned low = in[ip++];
            size_t distance = high + low;
            if (level == 2 && low == 255 && high == (31u << 8)) {
                if (ip + 2 > size) return -1;
                distance = (size_t(in[ip]) << 8 | in[ip + 1]) + kFarDistance;
                ip += 2;
            }
            length += 3;
            if (distance + 1 > op || length > capacity - op) return -1;
            for (size_t ref = op - distance - 1, end = op + length; op < end;) out[op++] = out[ref++];
        } else {
            const size_t run = ctrl + 1;
            if (run > size - ip || run > capacity - op) return -1;
            std::memcpy(out + op, in + ip, run);
            ip += run;
            op += run;
        }
        if (ip >= size) break;
        ctrl = in[ip++];
    }
    return static_cast<int>(op);
}

} // namespace navmesh_files

// ---------------------------------------------------------------------------------------
// Helpers

namespace {

Vec3 toVec3(const float* v) { return Vec3(v[0], v[1], v[2]); }

// Keeps a list of engine objects alive while callbacks may drop them.
template <class T>
struct Held {
    std::vector<T*> items;
    explicit Held(const std::vector<T*>& from) : items(from) {
        for (T* item : items) item->retain();
    }
    ~Held() {
        for (T* item : items) item->release();
    }
};

constexpr int kMaxAgents = 128;
// What a tile-cache file may ask Detour for: far more than any level needs, and little
// enough memory (tens of MiB) that a forged header cannot make the host ask for gigabytes.
constexpr int kMaxFileTiles = 1 << 16;
constexpr int kMaxFileObstacles = 1 << 16;
constexpr int kMaxTileCells = 1 << 16;
// Detour keeps tile, polygon and salt numbers in one 32-bit reference; the salt needs 10 bits.
constexpr int kReferenceBits = 22;
constexpr size_t kLayerHeaderSize = (sizeof(dtTileCacheLayerHeader) + 3) & ~size_t(3);

bool finite(const float* v, int n) {
    for (int i = 0; i < n; ++i)
        if (!std::isfinite(v[i])) return false;
    return true;
}

int bitsFor(int count) {
    int bits = 0;
    while ((1LL << bits) < count) ++bits;
    return bits;
}

// Why the file's mesh and cache settings cannot be handed to Detour, or null when they can.
const char* refusedSettings(const navmesh_files::TileSetHeader& h) {
    const dtNavMeshParams& m = h.meshParams;
    const dtTileCacheParams& c = h.cacheParams;
    // The tiles themselves are read only as far as the file holds them.
    if (h.numTiles < 0) return "a negative tile count";
    if (!finite(m.orig, 3) || !std::isfinite(m.tileWidth) || !std::isfinite(m.tileHeight) || m.tileWidth <= 0 ||
        m.tileHeight <= 0)
        return "a mesh origin or tile size that is not a positive finite number";
    if (m.maxTiles < 1 || m.maxTiles > kMaxFileTiles || m.maxPolys < 0 ||
        bitsFor(m.maxTiles) + bitsFor(m.maxPolys) > kReferenceBits)
        return "mesh tile or polygon counts out of range";
    if (!finite(c.orig, 3) || !std::isfinite(c.cs) || !std::isfinite(c.ch) || c.cs <= 0 || c.ch <= 0 ||
        !std::isfinite(c.walkableHeight) || !std::isfinite(c.walkableRadius) || !std::isfinite(c.walkableClimb) ||
        !std::isfinite(c.maxSimplificationError) || c.walkableHeight < 0 || c.walkableRadius < 0 ||
        c.walkableClimb < 0 || c.maxSimplificationError < 0)
        return "cache cell or agent sizes that are not finite and positive";
    // Cell heights are bytes: a climb of more cells says nothing more, and past an int it is undefined.
    if (c.walkableClimb / c.ch > 255) return "an agent climb of more than 255 cells";
    if (c.width < 1 || c.height < 1 || c.width > kMaxTileCells || c.height > kMaxTileCells ||
        !std::isfinite(float(c.width) * c.cs) || !std::isfinite(float(c.height) * c.cs))
        return "a cache tile size out of range";
    if (c.maxTiles < 1 || c.maxTiles > kMaxFileTiles || c.maxObstacles < 0 || c.maxObstacles > kMaxFileObstacles)
        return "cache tile or obstacle counts out of range";
    return nullptr;
}

// The agent's climb in cells, as Detour works it out when it builds a tile.
int climbCells(const dtTileCacheParams& c) { return static_cast<int>(c.walkableClimb / c.ch); }

// Why Detour's walk around the outline of a region of `regions` would stop before it closed,
// or null when every walk closes. The walk goes as Detour's does: from the region's first
// cell (row by row) and its first side (-z, -x, +z, +x) facing elsewhere, turning clockwise at
// each side facing elsewhere and otherwise stepping across and turning back, until it is at
// its start again or has taken as many steps as the layer has cells. A side without a link
// faces "nothing" (0xff), or the border on that side (0xf8 + side).
const char* refusedOutlines(const unsigned char* links, const unsigned char* regions, int width, int height) {
    static const int dx[4] = {-1, 0, 1, 0}, dz[4] = {0, 1, 0, -1};
    const int cells = width * height;
    auto facing = [&](int x, int z, int side) -> int {
        const unsigned char l = links[x + z * width];
        if (!(l & (1 << side))) return (l & (16 << side)) ? 0xf8 + side : 0xff;
        return regions[(x + dx[side]) + (z + dz[side]) * width];
    };
    bool walked[256] = {};
    for (int z = 0; z < height; ++z)
        for (int x = 0; x < width; ++x) {
            const int region = regions[x + z * width];
            if (region == 0xff || walked[region]) continue;
            if (region >= 0xf8) return "a tile of more regions than Detour tells from its borders";
            int start = -1;
            for (int i = 0; i < 4 && start < 0; ++i)
                if (facing(x, z, (i + 3) & 3) != region) start = (i + 3) & 3;
            if (start < 0) continue;  // Detour starts from a later cell of the region
            walked[region] = true;
            int cx = x, cz = z, side = start;
            for (int step = 0;; ++step) {
                if (step >= cells) return "a tile whose region outlines Detour would cut short";
                if (step > 0 && cx == x && cz == z && side == start) break;
                if (facing(cx, cz, side) != region) {
                    side = (side + 1) & 3;
                } else {
                    cx += dx[side];
                    cz += dz[side];
                    side = (side + 3) & 3;
                }
            }
        }
    return nullptr;
}

// Why a tile's layers cannot be handed to Detour, or null when they can.
const char* refusedLayer(const unsigned char* data, size_t size, const dtTileCacheParams& params) {
    if (size < kLayerHeaderSize) return "a tile shorter than its layer header";
    dtTileCacheLayerHeader layer;
    std::memcpy(&layer, data, sizeof layer);
    if (layer.magic != DT_TILECACHE_MAGIC || layer.version != DT_TILECACHE_VERSION) return "a tile of another format";
    if (!finite(layer.bmin, 3) || !finite(layer.bmax, 3)) return "a tile whose bounds are not finite";
    // Detour reads the cells' heights, areas and links from the stream without checking how
    // much it gave: a shorter one would leave links unset, so the cells must fill it exactly.
    const int width = layer.width, height = layer.height, cells = width * height;
    std::vector<unsigned char> grids(size_t(cells) * 3);
    if (navmesh_files::decompressTile(data + kLayerHeaderSize, size - kLayerHeaderSize, grids.data(), grids.size()) !=
        cells * 3)
        return "a tile whose cells do not fill its layer";
    // The low four bits of a cell's links say which neighbours (-x, +z, +x, -z) it walks to,
    // the high four on which sides another layer or tile begins. Detour's contour tracing
    // follows them as they are: a link leaving the layer reads past it, a link its neighbour
    // does not return makes the trace circle one cell, and a side both linked and a border
    // marks a corner for removal that the polygon builder then reads past its arrays for.
    // Recast writes none of these. Nor does it link cells more than twice the climb apart (a
    // link needs the spans within the climb, and a cell beside another layer is raised by at
    // most the climb); Detour's polygon builder reads past its arrays for some such links too.
    const unsigned char* heights = grids.data();
    const int climb = climbCells(params);
    const unsigned char* links = grids.data() + size_t(cells) * 2;
    static const int dx[4] = {-1, 0, 1, 0}, dz[4] = {0, 1, 0, -1};
    for (int z = 0; z < height; ++z)
        for (int x = 0; x < width; ++x)
            for (int dir = 0; dir < 4; ++dir) {
                if (!(links[x + z * width] & (1 << dir))) continue;
                if (links[x + z * width] & (16 << dir)) return "a tile whose cells both link and border on a side";
                const int nx = x + dx[dir], nz = z + dz[dir];
                if (nx < 0 || nz < 0 || nx >= width || nz >= height) return "a tile whose cells link out of the layer";
                if (!(links[nx + nz * width] & (1 << ((dir + 2) & 3)))) return "a tile whose cells link one way";
                if (std::abs(heights[x + z * width] - heights[nx + nz * width]) > 2 * climb)
                    return "a tile whose linked cells are more than twice the climb apart";
            }
    // Detour walks each region's outline for at most as many steps as the layer has cells, and
    // builds polygons from what it walked: from an outline cut short it builds polygons it then
    // reads past its arrays for (for a single cell, it divides by the outline's zero corners).
    // The regions are Detour's own, from the cells' heights and areas and the climb.
    std::vector<unsigned char> regions(size_t(cells), 0xff);
    dtTileCacheLayer grid{};
    grid.header = &layer;
    grid.heights = grids.data();
    grid.areas = grids.data() + cells;
    grid.cons = grids.data() + size_t(cells) * 2;
    grid.regs = regions.data();
    dtTileCacheAlloc alloc;
    if (dtStatusFailed(dtBuildTileCacheRegions(&alloc, grid, climbCells(params))))
        return "a tile whose regions Detour cannot build";
    return refusedOutlines(links, regions.data(), width, height);
}
constexpr int kMaxQueryNodes = 2048;
constexpr int kMaxCacheUpdates = 256;  // a frame's tile rebuilds after obstacles changed

} // namespace

// ---------------------------------------------------------------------------------------
// The mesh

namespace {
// Walkable polygons get area 0 and the walk flag; the geometry's off-mesh connections are
// added to every tile that holds one of their ends.
struct TileMeshProcess : dtTileCacheMeshProcess {
    std::vector<float> verts;
    std::vector<float> radii;
    std::vector<unsigned char> dirs;
    std::vector<unsigned char> areas;
    std::vector<unsigned short> flags;
    std::vector<unsigned int> ids;

    void process(dtNavMeshCreateParams* params, unsigned char* polyAreas, unsigned short* polyFlags) override {
        for (int i = 0; i < params->polyCount; ++i) {
            if (polyAreas[i] == DT_TILECACHE_WALKABLE_AREA) polyAreas[i] = 0;
            polyFlags[i] = 1;
        }
        if (radii.empty()) return;
        params->offMeshConVerts = verts.data();
        params->offMeshConRad = radii.data();
        params->offMeshConDir = dirs.data();
        params->offMeshConAreas = areas.data();
        params->offMeshConFlags = flags.data();
        params->offMeshConUserID = ids.data();
        params->offMeshConCount = static_cast<int>(radii.size());
    }

    // "c x y z  x y z  radius bidirectional area flags" lines; other lines are build settings.
    void readGeometry(const std::string& text) {
        std::istringstream lines(text);
        std::string line;
        while (std::getline(lines, line)) {
            float v[7];
            int bidir = 0, area = 0, flag = 0;
            if (line.size() < 2 || line[0] != 'c' || line[1] != ' ') continue;
            if (std::sscanf(line.c_str() + 2, "%f %f %f %f %f %f %f %d %d %d", &v[0], &v[1], &v[2], &v[3], &v[4],
                            &v[5], &v[6], &bidir, &area, &flag) != 10)
                continue;
            // Detour's queries fail on connections whose ends are nowhere.
            if (!finite(v, 7) || v[6] < 0) {
                log("NavMesh: an off-mesh connection with ends or radius that are not finite numbers is left out");
                continue;
            }
            verts.insert(verts.end(), v, v + 6);
            radii.push_back(v[6]);
            dirs.push_back(bidir ? DT_OFFMESH_CON_BIDIR : 0);
            areas.push_back(static_cast<unsigned char>(area));
            flags.push_back(static_cast<unsigned short>(flag));
            ids.push_back(1000u + static_cast<unsigned int>(ids.size()));
        }
    }
};
} // namespace

struct NavMesh::Detour {
    dtNavMesh* mesh = nullptr;
    dtNavMeshQuery* query = nullptr;
    dtCrowd* crowd = nullptr;
    dtTileCache* cache = nullptr;
    dtTileCacheAlloc alloc;
    TileMeshProcess process;
    // The box every cell of every tile lies in, and whether there is a tile at all.
    double lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
    bool anyTile = false;

    // Detour looks at every place of its tile grid that an obstacle's or a search's extent
    // covers, tile or not, so extents must be bounded by the tiles there are.
    void measureTiles() {
        const dtTileCacheParams& p = *cache->getParams();
        for (int i = 0; i < cache->getTileCount(); ++i) {
            const dtCompressedTile* tile = cache->getTile(i);
            if (!tile->header) continue;
            const dtTileCacheLayerHeader& h = *tile->header;
            float tight[6];
            cache->calcTightTileBounds(&h, tight, tight + 3);
            // A layer's cells start at its minimum corner; their heights are bytes.
            const double cellsTo[3] = {h.bmin[0] + h.width * double(p.cs), h.bmin[1] + 256.0 * p.ch,
                                       h.bmin[2] + h.height * double(p.cs)};
            for (int k = 0; k < 3; ++k) {
                const double low = std::min<double>(h.bmin[k], tight[k]);
                const double high = std::max({double(h.bmax[k]), double(tight[3 + k]), cellsTo[k]});
                lo[k] = anyTile ? std::min(lo[k], low) : low;
                hi[k] = anyTile ? std::max(hi[k], high) : high;
            }
            anyTile = true;
        }
    }

    float reach() const { return anyTile ? float(std::hypot(hi[0] - lo[0], hi[2] - lo[2])) : 0.f; }

    ~Detour() {
        dtFreeCrowd(crowd);
        dtFreeNavMeshQuery(query);
        dtFreeTileCache(cache);
        dtFreeNavMesh(mesh);
    }
};

NavMesh* NavMesh::create(const std::string& navFilePath, const std::string& geomFilePath) {
    auto* mesh = new NavMesh();
    return making::autoreleasedIf(mesh, mesh->initWithFiles(navFilePath, geomFilePath));
}

NavMesh::NavMesh() = default;

NavMesh::~NavMesh() {
    for (NavMeshAgent* agent : _agents) {
        agent->detach();
        agent->release();
    }
    for (NavMeshObstacle* obstacle : _obstacles) {
        obstacle->detach();
        obstacle->release();
    }
}

bool NavMesh::initWithFiles(const std::string& navFilePath, const std::string& geomFilePath) {
    auto* files = FileUtils::getInstance();
    const Data data = files->getDataFromFile(files->fullPathForFilename(navFilePath));
    const unsigned char* bytes = data.getBytes();
    const size_t size = data.isNull() ? 0 : size_t(data.getSize());
    navmesh_files::TileSetHeader header{};
    if (size < sizeof header) {
        log("NavMesh: \"%s\" is not a navigation mesh file", navFilePath.c_str());
        return false;
    }
    std::memcpy(&header, bytes, sizeof header);
    if (header.magic != navmesh_files::kTileSetMagic || header.version != navmesh_files::kTileSetVersion) {
        log("NavMesh: \"%s\" is not a navigation mesh file", navFilePath.c_str());
        return false;
    }
    if (const char* why = refusedSettings(header)) {
        log("NavMesh: \"%s\" has %s", navFilePath.c_str(), why);
        return false;
    }

    auto detour = std::make_unique<Detour>();
    if (!geomFilePath.empty()) {
        const std::string geometry = files->getStringFromFile(files->fullPathForFilename(geomFilePath));
        if (geometry.empty()) log("NavMesh: no geometry settings in \"%s\"; no off-mesh connections", geomFilePath.c_str());
        detour->process.readGeometry(geometry);
    }
    detour->mesh = dtAllocNavMesh();
    detour->cache = dtAllocTileCache();
    if (!detour->mesh || dtStatusFailed(detour->mesh->init(&header.meshParams)) || !detour->cache ||
        dtStatusFailed(detour->cache->init(&header.cacheParams, &detour->alloc, navmesh_files::tileCompressor(),
                                           &detour->process))) {
        log("NavMesh: \"%s\" has parameters Detour refuses", navFilePath.c_str());
        return false;
    }
    size_t at = sizeof header;
    for (int i = 0; i < header.numTiles; ++i) {
        navmesh_files::TileHeader tile{};
        if (size - at < sizeof tile) break;
        std::memcpy(&tile, bytes + at, sizeof tile);
        at += sizeof tile;
        if (!tile.tileRef || tile.dataSize <= 0) break;
        if (size_t(tile.dataSize) > size - at) {
            log("NavMesh: \"%s\" ends inside a tile", navFilePath.c_str());
            return false;
        }
        if (const char* why = refusedLayer(bytes + at, size_t(tile.dataSize), header.cacheParams)) {
            log("NavMesh: \"%s\" holds %s", navFilePath.c_str(), why);
            return false;
        }
        auto* tileData = static_cast<unsigned char*>(dtAlloc(tile.dataSize, DT_ALLOC_PERM));
        std::memcpy(tileData, bytes + at, size_t(tile.dataSize));
        at += size_t(tile.dataSize);
        dtCompressedTileRef ref = 0;
        if (dtStatusFailed(detour->cache->addTile(tileData, tile.dataSize, DT_COMPRESSEDTILE_FREE_DATA, &ref))) {
            dtFree(tileData);
            log("NavMesh: \"%s\" holds a tile Detour refuses", navFilePath.c_str());
            return false;
        }
        if (dtStatusFailed(detour->cache->buildNavMeshTile(ref, detour->mesh))) {
            log("NavMesh: a tile of \"%s\" does not build", navFilePath.c_str());
            return false;
        }
    }

    detour->measureTiles();
    detour->query = dtAllocNavMeshQuery();
    detour->crowd = dtAllocCrowd();
    // The crowd's search box is twice this wide: no wider than the mesh is needed.
    const float maxAgentRadius = std::max(std::min(header.cacheParams.walkableRadius, detour->reach()), 2.0f);
    if (!detour->query || dtStatusFailed(detour->query->init(detour->mesh, kMaxQueryNodes)) || !detour->crowd ||
        !detour->crowd->init(kMaxAgents, maxAgentRadius, detour->mesh)) {
        log("NavMesh: the crowd of \"%s\" cannot be set up", navFilePath.c_str());
        return false;
    }
    // Avoidance qualities 0..3: more directions, rings and depth cost more and steer better.
    const unsigned char quality[4][3] = {{5, 2, 1}, {5, 2, 2}, {7, 2, 3}, {7, 3, 3}};
    for (int i = 0; i < 4; ++i) {
        dtObstacleAvoidanceParams params = *detour->crowd->getObstacleAvoidanceParams(0);
        params.velBias = 0.5f;
        params.adaptiveDivs = quality[i][0];
        params.adaptiveRings = quality[i][1];
        params.adaptiveDepth = quality[i][2];
        detour->crowd->setObstacleAvoidanceParams(i, &params);
    }
    _detour = std::move(detour);
    return true;
}

dtNavMesh* NavMesh::getDetourMesh() const { return _detour ? _detour->mesh : nullptr; }
dtNavMeshQuery* NavMesh::getQuery() const { return _detour ? _detour->query : nullptr; }
dtCrowd* NavMesh::getCrowd() const { return _detour ? _detour->crowd : nullptr; }
dtTileCache* NavMesh::getTileCache() const { return _detour ? _detour->cache : nullptr; }

int NavMesh::getTileCount() const {
    if (!_detour) return 0;
    int count = 0;
    const dtNavMesh* mesh = _detour->mesh;
    for (int i = 0; i < mesh->getMaxTiles(); ++i) {
        const dtMeshTile* tile = mesh->getTile(i);
        if (tile && tile->header) ++count;
    }
    return count;
}

bool NavMesh::findNearestPoint(const Vec3& point, Vec3* out) const {
    if (!_detour) return false;
    const float p[3] = {point.x, point.y, point.z};
    float nearest[3];
    dtPolyRef ref = 0;
    if (dtStatusFailed(_detour->query->findNearestPoly(p, _detour->crowd->getQueryHalfExtents(),
                                                       _detour->crowd->getFilter(0), &ref, nearest)) ||
        !ref)
        return false;
    if (out) *out = toVec3(nearest);
    return true;
}

float NavMesh::reach() const { return _detour ? _detour->reach() : 0.f; }

namespace {
// An obstacle whose centre is further than this many half-diagonals from the mesh's centre
// is carved as the circle that meets it where it crosses the line between the centres.
constexpr double kFarObstacle = 8;
} // namespace

const char* NavMesh::fitObstacle(const Vec3& at, float radius, float height, float pos[3], float* fitRadius,
                                 float* fitHeight) const {
    if (!_detour || !_detour->anyTile) return "the mesh has no tiles";
    if (!std::isfinite(at.x) || !std::isfinite(at.y) || !std::isfinite(at.z) || !std::isfinite(radius) ||
        !std::isfinite(height) || !(radius > 0) || !(height > 0))
        return "its place or size is not a finite number";
    const Detour& d = *_detour;
    const dtTileCacheParams& p = *d.cache->getParams();
    // Detour carves the cells whose centres are within the radius and half a cell, and whose
    // heights lie between the cylinder's bottom and top; one cell more on each side is kept.
    const double cs = p.cs, ch = p.ch, r = radius;
    const double bottom = std::max<double>(at.y, d.lo[1] - ch);
    const double top = std::min<double>(double(at.y) + height, d.hi[1] + ch);
    if (bottom > top) return "it lies above or below every tile";
    const double nearX = std::clamp<double>(at.x, d.lo[0], d.hi[0]), nearZ = std::clamp<double>(at.z, d.lo[2], d.hi[2]);
    if (std::hypot(at.x - nearX, at.z - nearZ) > r + cs) return "it lies beside every tile";

    const double cx = (d.lo[0] + d.hi[0]) / 2, cz = (d.lo[2] + d.hi[2]) / 2;
    const double half = std::hypot(d.hi[0] - d.lo[0], d.hi[2] - d.lo[2]) / 2;
    const double farX = std::max(std::fabs(at.x - d.lo[0]), std::fabs(at.x - d.hi[0]));
    const double farZ = std::max(std::fabs(at.z - d.lo[2]), std::fabs(at.z - d.hi[2]));
    double x = at.x, z = at.z, fit = r;
    const double away = std::hypot(at.x - cx, at.z - cz);
    if (std::hypot(farX, farZ) <= r) {
        // It covers every cell: so does the circle around the mesh.
        x = cx;
        z = cz;
        fit = half + cs;
    } else if (away > kFarObstacle * half) {
        // Its edge crosses the mesh, nearly straight: the circle of bounded size meeting it on
        // the line between the centres carves the same cells there, and within a 1/(2 x 7)
        // of the mesh's half-diagonal of the same ones at the mesh's sides.
        const double keep = kFarObstacle * half;
        const double edge = std::clamp(away - r, -half - cs, half + cs);  // from the mesh's centre, towards it
        x = cx + (at.x - cx) / away * keep;
        z = cz + (at.z - cz) / away * keep;
        fit = keep - edge;
    }
    pos[0] = float(x);
    pos[1] = float(bottom);
    pos[2] = float(z);
    *fitRadius = float(fit);
    *fitHeight = float(top - bottom);
    return nullptr;
}

bool NavMesh::rebuildCarvedTiles() {
    bool upToDate = false;
    for (int i = 0; i < kMaxCacheUpdates && !upToDate; ++i)
        if (dtStatusFailed(_detour->cache->update(0, _detour->mesh, &upToDate))) return false;
    return upToDate;
}

void NavMesh::update(float dt) {
    if (!_detour) return;
    Held<NavMeshAgent> agents(_agents);
    Held<NavMeshObstacle> obstacles(_obstacles);
    for (NavMeshObstacle* obstacle : obstacles.items)
        if (obstacle->_mesh == this && (obstacle->_syncFlag & NavMeshObstacle::NODE_TO_OBSTACLE))
            obstacle->syncToObstacle();
    rebuildCarvedTiles();
    for (NavMeshAgent* agent : agents.items)
        if (agent->_mesh == this) agent->beforeCrowdStep();
    if (dt > 0) _detour->crowd->update(dt, nullptr);
    for (NavMeshAgent* agent : agents.items)
        if (agent->_mesh == this) agent->afterCrowdStep(dt);
    for (NavMeshObstacle* obstacle : obstacles.items)
        if (obstacle->_mesh == this && (obstacle->_syncFlag & NavMeshObstacle::OBSTACLE_TO_NODE)) obstacle->syncToNode();
}

template <class T>
void NavMesh::join(std::vector<T*> NavMesh::*members, T* member) {
    if (!member || member->_mesh == this) return;
    if (member->_mesh) member->_mesh->leave(members, member);
    member->retain();
    (this->*members).push_back(member);
    member->attach(this);
}

template <class T>
void NavMesh::leave(std::vector<T*> NavMesh::*members, T* member) {
    auto& list = this->*members;
    auto it = std::find(list.begin(), list.end(), member);
    if (it == list.end()) return;
    list.erase(it);
    member->detach();
    member->release();
}

void NavMesh::addNavMeshAgent(NavMeshAgent* agent) { join(&NavMesh::_agents, agent); }
void NavMesh::removeNavMeshAgent(NavMeshAgent* agent) { leave(&NavMesh::_agents, agent); }
void NavMesh::addNavMeshObstacle(NavMeshObstacle* obstacle) { join(&NavMesh::_obstacles, obstacle); }
void NavMesh::removeNavMeshObstacle(NavMeshObstacle* obstacle) { leave(&NavMesh::_obstacles, obstacle); }

void NavMesh::debugDraw(Renderer* renderer) {
    if (!_debugDraw) return;
    ++_debugDrawCount;
    if (!renderer || !_detour) return;
    if (!_debugGeometry) _debugGeometry = std::make_unique<DebugGeometry>();
    DebugGeometry& g = *_debugGeometry;
    g.clear();
    const Color4F fill(0, 0.75f, 1, 0.25f), edge(0, 0.2f, 0.3f, 1), link(1, 0.8f, 0, 1);
    const dtNavMesh* mesh = _detour->mesh;
    for (int i = 0; i < mesh->getMaxTiles(); ++i) {
        const dtMeshTile* tile = mesh->getTile(i);
        if (!tile || !tile->header) continue;
        const int vertCount = tile->header->vertCount;
        auto vert = [&](unsigned short v) { return toVec3(&tile->verts[v * 3]); };
        for (int p = 0; p < tile->header->polyCount; ++p) {
            const dtPoly& poly = tile->polys[p];
            const int n = std::min<int>(poly.vertCount, DT_VERTS_PER_POLYGON);
            bool valid = n >= 2;
            for (int k = 0; k < n; ++k) valid = valid && poly.verts[k] < vertCount;
            if (!valid) continue;
            if (poly.getType() == DT_POLYTYPE_OFFMESH_CONNECTION) {
                g.addLine3D(vert(poly.verts[0]), vert(poly.verts[1]), 0.1f, link);
                continue;
            }
            // Polygons are convex: a fan from the first corner fills them.
            for (int k = 2; k < n; ++k) g.addTriangle(vert(poly.verts[0]), vert(poly.verts[k - 1]), vert(poly.verts[k]), fill);
            for (int k = 0; k < n; ++k) g.addLine3D(vert(poly.verts[k]), vert(poly.verts[(k + 1) % n]), 0.1f, edge);
        }
    }
    g.queue(renderer, 0, this);
}

// ---------------------------------------------------------------------------------------
// Agents

NavMeshAgent* NavMeshAgent::create(const NavMeshAgentParam& param) {
    auto* agent = new NavMeshAgent();
    agent->_param = param;
    return making::autoreleased(agent);
}

const std::string& NavMeshAgent::getNavMeshAgentComponentName() {
    static const std::string name = "navmesh.agent";
    return name;
}

NavMeshAgent::NavMeshAgent() { setName(getNavMeshAgentComponentName()); }

NavMeshAgent::~NavMeshAgent() = default;

void NavMeshAgent::detach() {
    removeFromCrowd();
    _mesh = nullptr;
    _heldAtLink = false;
    _onLink = false;
}

void NavMeshAgent::removeFromCrowd() {
    if (_mesh && _agentId >= 0) _mesh->getCrowd()->removeAgent(_agentId);
    _agentId = -1;
}

namespace {
// A parameter that is no finite number (a script's NaN or infinity) counts as 0: the crowd's
// grids would take it as a cell index.
float finiteOrZero(float v) { return std::isfinite(v) ? v : 0.f; }

// The crowd looks at every place of its neighbour grid within an agent's radius and within
// its neighbour range, each frame: neither is given more than the mesh's `reach`, past which
// every agent on the mesh is within them already.
dtCrowdAgentParams crowdParams(const NavMeshAgentParam& p, void* agent, float reach) {
    dtCrowdAgentParams params{};
    params.radius = std::min(finiteOrZero(p.radius), reach);
    params.height = finiteOrZero(p.height);
    params.maxAcceleration = finiteOrZero(p.maxAcceleration);
    params.maxSpeed = finiteOrZero(p.maxSpeed);
    params.collisionQueryRange = std::min(finiteOrZero(p.collisionQueryRange), reach);
    params.pathOptimizationRange = finiteOrZero(p.pathOptimizationRange);
    params.separationWeight = finiteOrZero(p.separationWeight);
    params.updateFlags = p.updateFlags;
    params.obstacleAvoidanceType = static_cast<unsigned char>(std::min<int>(p.obstacleAvoidanceType, 3));
    params.queryFilterType = static_cast<unsigned char>(std::min<int>(p.queryFilterType, DT_CROWD_MAX_QUERY_FILTER_TYPE - 1));
    params.userData = agent;
    return params;
}
} // namespace

void NavMeshAgent::pushParams() {
    if (!_mesh || _agentId < 0) return;
    const dtCrowdAgentParams params = crowdParams(_param, this, _mesh->reach());
    _mesh->getCrowd()->updateAgentParameters(_agentId, &params);
}

void NavMeshAgent::setRadius(float radius) {
    _param.radius = radius;
    pushParams();
}
void NavMeshAgent::setHeight(float height) {
    _param.height = height;
    pushParams();
}
void NavMeshAgent::setMaxAcceleration(float maxAcceleration) {
    _param.maxAcceleration = maxAcceleration;
    pushParams();
}
void NavMeshAgent::setMaxSpeed(float maxSpeed) {
    _param.maxSpeed = maxSpeed;
    pushParams();
}
void NavMeshAgent::setSeparationWeight(float weight) {
    _param.separationWeight = weight;
    pushParams();
}
void NavMeshAgent::setObstacleAvoidanceType(unsigned char type) {
    _param.obstacleAvoidanceType = type;
    pushParams();
}

bool NavMeshAgent::placeInCrowd() {
    Node* owner = getOwner();
    if (!_mesh || !owner) return false;
    const Vec3 at = scene_space::positionOf(owner);
    const float pos[3] = {at.x, at.y, at.z};
    const dtCrowdAgentParams params = crowdParams(_param, this, _mesh->reach());
    _agentId = _mesh->getCrowd()->addAgent(pos, &params);
    if (_agentId < 0) return false;
    _lastNodePosition = at;
    _nodePositionKnown = true;
    if (_moving && !_paused) requestTarget();
    return true;
}

void NavMeshAgent::requestTarget() {
    if (!_mesh || _agentId < 0) return;
    dtCrowd* crowd = _mesh->getCrowd();
    const float dest[3] = {_destination.x, _destination.y, _destination.z};
    float nearest[3];
    dtPolyRef ref = 0;
    const dtQueryFilter* filter = crowd->getFilter(crowd->getAgent(_agentId)->params.queryFilterType);
    if (dtStatusFailed(_mesh->getQuery()->findNearestPoly(dest, crowd->getQueryHalfExtents(), filter, &ref, nearest)) ||
        !ref) {
        log("NavMeshAgent: the destination (%g, %g, %g) is off the mesh", _destination.x, _destination.y, _destination.z);
        return;
    }
    crowd->requestMoveTarget(_agentId, ref, nearest);
}

bool NavMeshAgent::getAgentPosition(Vec3* out) const {
    if (!_mesh || _agentId < 0) return false;
    const dtCrowdAgent* agent = _mesh->getCrowd()->getAgent(_agentId);
    if (!agent || !agent->active) return false;
    if (out) *out = toVec3(agent->npos);
    return true;
}

Vec3 NavMeshAgent::getCurrentVelocity() const {
    if (!_mesh || _agentId < 0) return Vec3();
    return toVec3(_mesh->getCrowd()->getAgent(_agentId)->vel);
}

Vec3 NavMeshAgent::getVelocity() const {
    if (!_mesh || _agentId < 0) return Vec3();
    return toVec3(_mesh->getCrowd()->getAgent(_agentId)->dvel);
}

void NavMeshAgent::move(const Vec3& destination, const MoveCallback& callback) {
    _destination = destination;
    _moveCallback = callback;
    _timeAfterMove = 0;
    _moving = true;
    _paused = false;
    _arrived = false;
    requestTarget();
}

void NavMeshAgent::pause() {
    if (!_moving || _paused) return;
    _paused = true;
    if (_mesh && _agentId >= 0) _mesh->getCrowd()->resetMoveTarget(_agentId);
}

void NavMeshAgent::resume() {
    if (!_moving || !_paused) return;
    _paused = false;
    requestTarget();
}

void NavMeshAgent::stop() {
    _moving = false;
    _paused = false;
    if (_mesh && _agentId >= 0) _mesh->getCrowd()->resetMoveTarget(_agentId);
}

bool NavMeshAgent::isOnOffMeshLink() const { return _onLink; }

OffMeshLinkData NavMeshAgent::getCurrentOffMeshLinkData() const { return _onLink ? _link : OffMeshLinkData(); }

void NavMeshAgent::completeOffMeshLink() {
    if (!_heldAtLink) return;
    _heldAtLink = false;
    _onLink = false;
    if (Node* owner = getOwner()) scene_space::place(owner, _link.endPosition);
    placeInCrowd();
}

void NavMeshAgent::syncToAgent() {
    Node* owner = getOwner();
    if (!_mesh || !owner || _heldAtLink) return;
    // Detour's crowd cannot move an agent: it is put back in at the node's place.
    removeFromCrowd();
    placeInCrowd();
}

void NavMeshAgent::syncToNode() {
    Node* owner = getOwner();
    Vec3 at;
    if (!owner || !getAgentPosition(&at)) return;
    scene_space::place(owner, at);
    _lastNodePosition = scene_space::positionOf(owner);
    _nodePositionKnown = true;
    if (!_autoOrientation) return;
    const Vec3 v = getCurrentVelocity();
    if (v.x * v.x + v.z * v.z < 1e-6f) return;
    const float angle = std::atan2(v.x, v.z) - std::atan2(_refAxes.x, _refAxes.z);
    owner->setRotationQuat(Quaternion(0, std::sin(angle / 2), 0, std::cos(angle / 2)));
}

void NavMeshAgent::beforeCrowdStep() {
    Node* owner = getOwner();
    if (!owner) {  // a node that is gone is not walked
        removeFromCrowd();
        return;
    }
    if (_heldAtLink) return;
    if (_agentId < 0) {
        placeInCrowd();
        return;
    }
    if (_syncFlag & NODE_TO_AGENT) {
        const Vec3 at = scene_space::positionOf(owner);
        if (!_nodePositionKnown || !(at == _lastNodePosition)) syncToAgent();
    }
}

void NavMeshAgent::afterCrowdStep(float dt) {
    Node* owner = getOwner();
    if (!owner || _agentId < 0) return;
    dtCrowd* crowd = _mesh->getCrowd();
    const dtCrowdAgent* agent = crowd->getAgent(_agentId);
    if (!agent->active) return;

    if (agent->state == DT_CROWDAGENT_STATE_OFFMESH) {
        if (!_onLink) {
            _onLink = true;
            _link = OffMeshLinkData();
            if (const dtOffMeshConnection* con = _mesh->getDetourMesh()->getOffMeshConnectionByRef(_nextLinkRef)) {
                Vec3 a = toVec3(con->pos), b = toVec3(con->pos + 3);
                const Vec3 at = toVec3(agent->npos);
                const Vec3 da = at - a, db = at - b;
                if (db.x * db.x + db.z * db.z < da.x * da.x + da.z * da.z) std::swap(a, b);
                _link.startPosition = a;
                _link.endPosition = b;
            }
            if (!_autoTraverseOffMeshLink) {
                // Held at the connection's start until the script completes the link.
                removeFromCrowd();
                _heldAtLink = true;
                scene_space::place(owner, _link.startPosition);
                _lastNodePosition = scene_space::positionOf(owner);
                return;
            }
        }
    } else {
        _onLink = false;
        if (agent->ncorners > 0 && (agent->cornerFlags[agent->ncorners - 1] & DT_STRAIGHTPATH_OFFMESH_CONNECTION))
            _nextLinkRef = agent->cornerPolys[agent->ncorners - 1];
    }

    if (_syncFlag & AGENT_TO_NODE) syncToNode();
    if (!_moving || _paused) return;
    _timeAfterMove += dt;
    if (agent->targetState == DT_CROWDAGENT_TARGET_VALID && agent->state == DT_CROWDAGENT_STATE_WALKING) {
        const float dx = agent->npos[0] - agent->targetPos[0], dz = agent->npos[2] - agent->targetPos[2];
        const float arrival = std::max(0.05f, _param.radius * 0.1f);
        if (dx * dx + dz * dz <= arrival * arrival && std::fabs(agent->npos[1] - agent->targetPos[1]) < _param.height) {
            crowd->resetMoveTarget(_agentId);
            _moving = false;
            _arrived = true;
        }
    }
    if (_moveCallback) {
        const MoveCallback callback = _moveCallback;  // the callback may move the agent again
        callback(this, _timeAfterMove);
    }
}

void NavMeshAgent::onEnter() {
    Node* owner = getOwner();
    Scene* scene = owner ? owner->getScene() : nullptr;
    if (!_mesh && scene && scene->getNavMesh()) scene->getNavMesh()->addNavMeshAgent(this);
}

void NavMeshAgent::onExit() {
    if (_mesh) _mesh->removeNavMeshAgent(this);
}

void NavMeshAgent::onRemove() {
    if (_mesh) _mesh->removeNavMeshAgent(this);
}

// ---------------------------------------------------------------------------------------
// Obstacles

NavMeshObstacle* NavMeshObstacle::create(float radius, float height) {
    auto* obstacle = new NavMeshObstacle();
    return making::autoreleasedIf(obstacle, obstacle->initWith(radius, height));
}

const std::string& NavMeshObstacle::getNavMeshObstacleComponentName() {
    static const std::string name = "navmesh.obstacle";
    return name;
}

NavMeshObstacle::NavMeshObstacle() { setName(getNavMeshObstacleComponentName()); }

NavMeshObstacle::~NavMeshObstacle() = default;

bool NavMeshObstacle::initWith(float radius, float height) {
    if (!(radius > 0) || !(height > 0)) return false;
    if (!std::isfinite(radius) || !std::isfinite(height)) {
        log("NavMeshObstacle: a radius or height that is not a finite number is refused");
        return false;
    }
    _radius = radius;
    _height = height;
    if (_obstacleRef || _refused) {
        removeFromTileCache();
        _refused = false;
        syncToObstacle();
    }
    return true;
}

void NavMeshObstacle::removeFromTileCache() {
    if (_mesh && _obstacleRef) _mesh->getTileCache()->removeObstacle(_obstacleRef);
    _obstacleRef = 0;
}

void NavMeshObstacle::detach() {
    removeFromTileCache();
    _mesh = nullptr;
    _refused = false;
}

void NavMeshObstacle::syncToObstacle() {
    Node* owner = getOwner();
    if (!_mesh || !owner || !(_radius > 0)) return;
    const Vec3 at = scene_space::positionOf(owner);
    // Bit for bit, so that a place that is no number is not tried again every frame either.
    if ((_obstacleRef || _refused) && std::memcmp(&at, &_position, sizeof at) == 0) return;
    removeFromTileCache();
    _position = at;
    float pos[3], radius = 0, height = 0;
    if (const char* why = _mesh->fitObstacle(at, _radius, _height, pos, &radius, &height)) {
        // Said once, until it carves again.
        if (!_refused)
            log("NavMeshObstacle: the obstacle at (%g, %g, %g) carves nothing: %s", at.x, at.y, at.z, why);
        _refused = true;
        return;
    }
    _refused = false;
    dtObstacleRef ref = 0;
    if (dtStatusFailed(_mesh->getTileCache()->addObstacle(pos, radius, height, &ref))) {
        log("NavMeshObstacle: the mesh takes no more obstacles");
        return;
    }
    _obstacleRef = ref;
}

void NavMeshObstacle::syncToNode() {
    if (Node* owner = getOwner(); owner && _obstacleRef) scene_space::place(owner, _position);
}

void NavMeshObstacle::onEnter() {
    Node* owner = getOwner();
    Scene* scene = owner ? owner->getScene() : nullptr;
    if (!_mesh && scene && scene->getNavMesh()) scene->getNavMesh()->addNavMeshObstacle(this);
}

void NavMeshObstacle::onExit() {
    if (_mesh) _mesh->removeNavMeshObstacle(this);
}

void NavMeshObstacle::onRemove() {
    if (_mesh) _mesh->removeNavMeshObstacle(this);
}

} // namespace cc
