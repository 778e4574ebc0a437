// TGA images of 24 or 32 bits, uncompressed or run-length, decoded to RGB cells (the tile
// map atlas reads its map from one).
#pragma once
#include "engine/base/Types.h"
#include <cstddef>
#include <string>
#include <vector>

namespace cc {

// An uncompressed (type 2) or run-length (type 10) TGA image of 24 or 32 bits, as RGB with
// the bottom row first (alpha is dropped).
struct TGAImage {
    // An image of more cells than this is refused (it would be 48 MiB of colours).
    static constexpr size_t MAX_CELLS = 4096u * 4096u;

    int width = 0, height = 0;
    std::vector<Color3B> pixels;
    // False (and the image untouched) for data that is no such image. The header's size is
    // checked against MAX_CELLS and against what the bytes left can hold before anything
    // is allocated.
    bool read(const unsigned char* data, size_t size);
    bool read(const std::string& bytes) {
        return read(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    }
};

} // namespace cc
