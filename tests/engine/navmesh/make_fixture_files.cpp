// Writes the navigation-mesh fixture's files into the folder given: "floor.tiles" (a 20 x 20
// floor and, past a gap of 4, a 6 x 6 platform) and "floor.gset" (the off-mesh connection
// across the gap).
#include "NavMeshTiles.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    std::vector<float> verts;
    std::vector<int> tris;
    navtest::floorWithPlatform(verts, tris);
    if (navtest::writeTileCacheFile(folder + "/floor.tiles", verts, tris) == 0) {
        std::fprintf(stderr, "cannot write %s/floor.tiles\n", folder.c_str());
        return 1;
    }
    FILE* f = std::fopen((folder + "/floor.gset").c_str(), "w");
    if (!f) return 1;
    std::fputs(navtest::kGapConnection, f);
    return std::fclose(f) == 0 ? 0 : 1;
}
