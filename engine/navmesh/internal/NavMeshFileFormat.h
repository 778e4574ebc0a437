// The tile-cache file of a navigation mesh: this header, then each tile's reference and
// size before its compressed layers.
#pragma once
#include <recastnavigation/DetourNavMesh.h>
#include <recastnavigation/DetourTileCache.h>

namespace cc {
namespace navmesh_files {

constexpr int kTileSetMagic = 'T' << 24 | 'S' << 16 | 'E' << 8 | 'T';
constexpr int kTileSetVersion = 1;

struct TileSetHeader {
    int magic;
    int version;
    int numTiles;
    dtNavMeshParams meshParams;
    dtTileCacheParams cacheParams;
};

struct TileHeader {
    dtCompressedTileRef tileRef;
    int dataSize;
};

} // namespace navmesh_files
} // namespace cc
