// Navigation meshes; the first byte picks what the rest is:
// 0 a compressed tile stream for the tile decompressor,
// 1 a tile-cache file (read with no geometry settings),
// 2 a geometry settings file read beside a sound tile-cache file (a floor built at start).
#include "FuzzSupport.h"

#include "NavMeshTiles.h"
#include "engine/navmesh/NavMesh.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {
std::string g_floor; // a sound tile-cache file
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzsupport::setUp();
    std::vector<float> verts;
    std::vector<int> tris;
    navtest::squareFloor(4, verts, tris);
    g_floor = fuzzsupport::scratch() + "/floor.tiles";
    if (navtest::writeTileCacheFile(g_floor, verts, tris) == 0) {
        std::fprintf(stderr, "cannot build the floor's tile-cache file\n");
        std::abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t* body = data + 1;
    const size_t length = size - 1;
    switch (data[0] % 3) {
    case 0: {
        std::vector<unsigned char> out(64 * 1024);
        cc::navmesh_files::decompressTile(body, length, out.data(), out.size());
        break;
    }
    case 1: {
        const std::string path = fuzzsupport::writeScratch("mesh.tiles", body, length);
        cc::NavMesh::create(path, "");
        break;
    }
    default: {
        const std::string path = fuzzsupport::writeScratch("mesh.gset", body, length);
        cc::NavMesh* mesh = cc::NavMesh::create(g_floor, path);
        if (mesh) {
            cc::Vec3 nearest;
            mesh->findNearestPoint(cc::Vec3(1, 0, 1), &nearest);
            mesh->update(1.0f / 60);
        }
        break;
    }
    }
    fuzzsupport::endInput();
    return 0;
}
