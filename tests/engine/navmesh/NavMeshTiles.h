// Writes tile-cache files for the navigation-mesh tests: Recast builds the tile layers of a
// triangle soup, which are stored as the engine reads them.
#pragma once
#include <string>
#include <vector>

namespace navtest {

struct TileSetOptions {
    float cellSize = 0.3f;
    float cellHeight = 0.2f;
    float agentHeight = 2.0f;
    float agentRadius = 0.6f;
    float agentMaxClimb = 0.9f;
    int tileSize = 32;      // cells per tile side
    int maxObstacles = 64;
};

// `verts` holds x, y, z per vertex, `tris` three vertex indices per (upward-facing) triangle.
// Returns the number of tiles written; 0 when nothing could be built or written.
int writeTileCacheFile(const std::string& path, const std::vector<float>& verts, const std::vector<int>& tris,
                       const TileSetOptions& options = {});

// A flat square floor at height 0 from (-half, -half) to (half, half) in x and z.
void squareFloor(float half, std::vector<float>& verts, std::vector<int>& tris);

// The square floor of half-size 10 and, past a gap of 4 along +x, a 6 x 6 platform
// (x 14..20, z -3..3), both at height 0.
void floorWithPlatform(std::vector<float>& verts, std::vector<int>& tris);
// The geometry settings line of a two-way connection from (9, 0, 0) to (15, 0, 0).
constexpr const char* kGapConnection = "c 9 0 0  15 0 0  0.6 1 0 1\n";

} // namespace navtest
