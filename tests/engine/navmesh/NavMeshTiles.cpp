/*
 * Turns a triangle list into a Detour tile-cache file. writeTileCacheFile derives one Recast
 * configuration and the file header from the bounds and options, then calls buildTile for each
 * grid place, row by row; buildTile appends that place's compressed layers to a shared list. The
 * file is opened only after every tile has been built, so a failed build leaves an existing file
 * untouched. The floor helpers fill the vertex and index lists it takes.
 */
#include "NavMeshTiles.h"

#include "engine/navmesh/NavMesh.h"
#include "engine/navmesh/internal/NavMeshFileFormat.h"

#include <recastnavigation/DetourCommon.h>
#include <recastnavigation/DetourNavMesh.h>
#include <recastnavigation/DetourTileCache.h>
#include <recastnavigation/DetourTileCacheBuilder.h>
#include <recastnavigation/Recast.h>

#include <cmath>
#include <cstdio>
#include <memory>

namespace navtest {

namespace {
// Caps the layers kept per tile and also sizes the cache's tile count in the file header, so that
// count covers whatever is written.
constexpr int kLayersPerTile = 4;

// The compressed layers of the tile at (tx, ty).
bool buildTile(rcContext& ctx, const rcConfig& base, const float* gridMin, int tx, int ty, const std::vector<float>& verts,
               const std::vector<int>& tris, std::vector<std::vector<unsigned char>>& out) {
    rcConfig cfg = base;
    const float tileWidth = float(cfg.tileSize) * cfg.cs;
    // The box is widened by the border on all four sides, so erosion near a tile's edge sees the
    // neighbouring ground. With the defaults, the first tile of a floor starting at x = -10 spans
    // -11.5 to 1.1: 32 cells plus twice 5, at 0.3 each.
    cfg.bmin[0] = gridMin[0] + float(tx) * tileWidth - float(cfg.borderSize) * cfg.cs;
    cfg.bmin[2] = gridMin[2] + float(ty) * tileWidth - float(cfg.borderSize) * cfg.cs;
    cfg.bmax[0] = gridMin[0] + float(tx + 1) * tileWidth + float(cfg.borderSize) * cfg.cs;
    cfg.bmax[2] = gridMin[2] + float(ty + 1) * tileWidth + float(cfg.borderSize) * cfg.cs;

    const int nverts = int(verts.size() / 3), ntris = int(tris.size() / 3);
    std::unique_ptr<rcHeightfield, void (*)(rcHeightfield*)> solid(rcAllocHeightfield(), rcFreeHeightField);
    if (!rcCreateHeightfield(&ctx, *solid, cfg.width, cfg.height, cfg.bmin, cfg.bmax, cfg.cs, cfg.ch)) return false;
    // Zero is Recast's unwalkable area; marking changes only upward-facing triangles within the
    // slope limit.
    std::vector<unsigned char> areas(size_t(ntris), 0);
    rcMarkWalkableTriangles(&ctx, cfg.walkableSlopeAngle, verts.data(), nverts, tris.data(), ntris, areas.data());
    if (!rcRasterizeTriangles(&ctx, verts.data(), nverts, tris.data(), areas.data(), ntris, *solid, cfg.walkableClimb))
        return false;
    // This filter can make spans walkable again, so it runs before the two that only take
    // walkability away.
    rcFilterLowHangingWalkableObstacles(&ctx, cfg.walkableClimb, *solid);
    rcFilterLedgeSpans(&ctx, cfg.walkableHeight, cfg.walkableClimb, *solid);
    rcFilterWalkableLowHeightSpans(&ctx, cfg.walkableHeight, *solid);

    std::unique_ptr<rcCompactHeightfield, void (*)(rcCompactHeightfield*)> chf(rcAllocCompactHeightfield(),
                                                                               rcFreeCompactHeightfield);
    if (!rcBuildCompactHeightfield(&ctx, cfg.walkableHeight, cfg.walkableClimb, *solid, *chf)) return false;
    if (!rcErodeWalkableArea(&ctx, cfg.walkableRadius, *chf)) return false;
    std::unique_ptr<rcHeightfieldLayerSet, void (*)(rcHeightfieldLayerSet*)> layers(rcAllocHeightfieldLayerSet(),
                                                                                    rcFreeHeightfieldLayerSet);
    if (!rcBuildHeightfieldLayers(&ctx, *chf, cfg.borderSize, cfg.walkableHeight, *layers)) return false;

    // Layers past the fourth are left out, and a tile without layers adds nothing yet still
    // succeeds.
    for (int i = 0; i < std::min(layers->nlayers, kLayersPerTile); ++i) {
        const rcHeightfieldLayer& layer = layers->layers[i];
        dtTileCacheLayerHeader header{};
        header.magic = DT_TILECACHE_MAGIC;
        header.version = DT_TILECACHE_VERSION;
        header.tx = tx;
        header.ty = ty;
        header.tlayer = i;
        dtVcopy(header.bmin, layer.bmin);
        dtVcopy(header.bmax, layer.bmax);
        header.width = static_cast<unsigned char>(layer.width);
        header.height = static_cast<unsigned char>(layer.height);
        header.minx = static_cast<unsigned char>(layer.minx);
        header.maxx = static_cast<unsigned char>(layer.maxx);
        header.miny = static_cast<unsigned char>(layer.miny);
        header.maxy = static_cast<unsigned char>(layer.maxy);
        header.hmin = static_cast<unsigned short>(layer.hmin);
        header.hmax = static_cast<unsigned short>(layer.hmax);
        unsigned char* data = nullptr;
        int size = 0;
        if (dtStatusFailed(dtBuildTileCacheLayer(cc::navmesh_files::tileCompressor(), &header, layer.heights,
                                                 layer.areas, layer.cons, &data, &size)))
            return false;
        // The bytes are copied because Detour allocated them, and dtFree must release them.
        out.emplace_back(data, data + size);
        dtFree(data);
    }
    return true;
}
} // namespace

int writeTileCacheFile(const std::string& path, const std::vector<float>& verts, const std::vector<int>& tris,
                       const TileSetOptions& o) {
    if (verts.size() < 9 || tris.size() < 3) return 0;
    float bmin[3], bmax[3];
    rcCalcBounds(verts.data(), int(verts.size() / 3), bmin, bmax);
    int gw = 0, gh = 0;
    rcCalcGridSize(bmin, bmax, o.cellSize, &gw, &gh);
    // Rounds up so that a partly covered tile still counts. The floor with its platform, 30 by 20,
    // is 100 x 67 cells at 0.3, which gives 4 x 3 tiles of 32.
    const int tw = (gw + o.tileSize - 1) / o.tileSize, th = (gh + o.tileSize - 1) / o.tileSize;

    rcConfig cfg{};
    cfg.cs = o.cellSize;
    cfg.ch = o.cellHeight;
    cfg.walkableSlopeAngle = 45.0f;
    // Height and radius round up and climb rounds down, so the agent is never taken to be smaller
    // or a better climber than asked: the defaults give 10, 2 and 4 cells.
    cfg.walkableHeight = int(std::ceil(o.agentHeight / cfg.ch));
    cfg.walkableClimb = int(std::floor(o.agentMaxClimb / cfg.ch));
    cfg.walkableRadius = int(std::ceil(o.agentRadius / cfg.cs));
    cfg.maxEdgeLen = int(12.0f / cfg.cs);
    cfg.maxSimplificationError = 1.3f;
    cfg.minRegionArea = 8 * 8;
    cfg.mergeRegionArea = 20 * 20;
    cfg.maxVertsPerPoly = 6;
    cfg.tileSize = o.tileSize;
    cfg.borderSize = cfg.walkableRadius + 3;
    cfg.width = cfg.tileSize + cfg.borderSize * 2;
    cfg.height = cfg.tileSize + cfg.borderSize * 2;
    cfg.detailSampleDist = 6.0f * cfg.cs;
    cfg.detailSampleMaxError = cfg.ch;
    dtVcopy(cfg.bmin, bmin);
    dtVcopy(cfg.bmax, bmax);

    cc::navmesh_files::TileSetHeader header{};
    header.magic = cc::navmesh_files::kTileSetMagic;
    header.version = cc::navmesh_files::kTileSetVersion;
    dtVcopy(header.cacheParams.orig, bmin);
    header.cacheParams.cs = cfg.cs;
    header.cacheParams.ch = cfg.ch;
    header.cacheParams.width = o.tileSize;
    header.cacheParams.height = o.tileSize;
    // These three are in world units, unlike the cell counts in cfg.
    header.cacheParams.walkableHeight = o.agentHeight;
    header.cacheParams.walkableRadius = o.agentRadius;
    header.cacheParams.walkableClimb = o.agentMaxClimb;
    header.cacheParams.maxSimplificationError = cfg.maxSimplificationError;
    header.cacheParams.maxTiles = tw * th * kLayersPerTile;
    header.cacheParams.maxObstacles = o.maxObstacles;
    dtVcopy(header.meshParams.orig, bmin);
    header.meshParams.tileWidth = float(o.tileSize) * cfg.cs;
    header.meshParams.tileHeight = float(o.tileSize) * cfg.cs;
    // Tile and polygon numbers share 22 bits of a 32-bit Detour reference, the rest being left for
    // the salt. For 4 x 3 tiles, 48 layers round up to 64: 6 bits, hence 65536 polygons per tile.
    const int tileBits = std::min(int(dtIlog2(dtNextPow2(unsigned(tw * th * kLayersPerTile)))), 14);
    header.meshParams.maxTiles = 1 << tileBits;
    header.meshParams.maxPolys = 1 << (22 - tileBits);

    rcContext ctx(false);
    std::vector<std::vector<unsigned char>> tiles;
    for (int ty = 0; ty < th; ++ty)
        for (int tx = 0; tx < tw; ++tx)
            if (!buildTile(ctx, cfg, bmin, tx, ty, verts, tris, tiles)) return 0;
    header.numTiles = int(tiles.size());

    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    bool ok = std::fwrite(&header, sizeof header, 1, f) == 1;
    for (size_t i = 0; ok && i < tiles.size(); ++i) {
        // References start at 1 because Detour uses 0 for no tile.
        const cc::navmesh_files::TileHeader tile{dtCompressedTileRef(i + 1), int(tiles[i].size())};
        ok = std::fwrite(&tile, sizeof tile, 1, f) == 1 && std::fwrite(tiles[i].data(), tiles[i].size(), 1, f) == 1;
    }
    // fclose comes first so that the file is closed even after a failed write, and an error while
    // flushing counts as failure.
    ok = std::fclose(f) == 0 && ok;
    return ok ? int(tiles.size()) : 0;
}

void squareFloor(float half, std::vector<float>& verts, std::vector<int>& tris) {
    verts = {-half, 0, -half, -half, 0, half, half, 0, half, half, 0, -half};
    tris = {0, 1, 2, 0, 2, 3};
}

void floorWithPlatform(std::vector<float>& verts, std::vector<int>& tris) {
    // Must come first, since squareFloor replaces both lists. Its four vertices are 0 to 3, so the
    // platform's indices start at 4.
    squareFloor(10, verts, tris);
    const float platform[] = {14, 0, -3, 14, 0, 3, 20, 0, 3, 20, 0, -3};
    verts.insert(verts.end(), platform, platform + 12);
    const int more[] = {4, 5, 6, 4, 6, 7};
    tris.insert(tris.end(), more, more + 6);
}

} // namespace navtest
