// Writes the glTF model the Lua fixture tests/lua/three_d reads: the skinned quad of
// tests/support/GltfWriter.h as quad.gltf beside quad.bin in the folder given.
#include "tests/support/GltfWriter.h"

#include <cstdio>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    const testsupport::GltfWriter w = testsupport::skinnedQuad();
    const std::string folder = argv[1];
    std::ofstream(folder + "/quad.bin", std::ios::binary) << w.binary();
    std::ofstream(folder + "/quad.gltf", std::ios::binary) << w.json("quad.bin");
    return std::ifstream(folder + "/quad.gltf") ? 0 : 1;
}
