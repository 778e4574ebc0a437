// TGA images: the 18-byte header, then the pixels as they are or in runs of up to 128.
#include "engine/files/ImageTGA.h"
#include <algorithm>

namespace cc {

bool TGAImage::read(const unsigned char* b, size_t size) {
    if (!b || size < 18) return false;
    const int idLength = b[0], colorMapType = b[1], type = b[2];
    const int w = b[12] | (b[13] << 8), h = b[14] | (b[15] << 8), bits = b[16];
    const bool topFirst = (b[17] & 0x20) != 0;
    if (colorMapType != 0 || (type != 2 && type != 10) || (bits != 24 && bits != 32) || w <= 0 || h <= 0) return false;
    const size_t pixelBytes = static_cast<size_t>(bits / 8);
    const size_t count = static_cast<size_t>(w) * static_cast<size_t>(h);
    size_t at = 18 + static_cast<size_t>(idLength);
    if (at > size) return false;
    // Before anything is reserved: the cells must fit a sane map, and the bytes left must be
    // able to hold them (a run of up to 128 cells takes a header and one pixel).
    const size_t left = size - at;
    const size_t most = type == 2 ? left / pixelBytes : left / (1 + pixelBytes) * 128 + 128;
    if (count > MAX_CELLS || count > most) return false;
    std::vector<Color3B> read;
    read.reserve(count);
    auto take = [&](size_t offset) { return Color3B(b[offset + 2], b[offset + 1], b[offset]); };
    if (type == 2) {
        if (size < at + count * pixelBytes) return false;
        for (size_t i = 0; i < count; ++i) read.push_back(take(at + i * pixelBytes));
    } else {
        while (read.size() < count) {
            if (at >= size) return false;
            const int header = b[at++];
            const size_t run = static_cast<size_t>((header & 0x7F) + 1);
            if (read.size() + run > count) return false;
            if (header & 0x80) {
                if (at + pixelBytes > size) return false;
                read.insert(read.end(), run, take(at));
                at += pixelBytes;
            } else {
                if (at + run * pixelBytes > size) return false;
                for (size_t i = 0; i < run; ++i) read.push_back(take(at + i * pixelBytes));
                at += run * pixelBytes;
            }
        }
    }
    if (topFirst) {
        for (int row = 0; row < h / 2; ++row)
            std::swap_ranges(read.begin() + row * w, read.begin() + (row + 1) * w, read.begin() + (h - 1 - row) * w);
    }
    width = w;
    height = h;
    pixels.swap(read);
    return true;
}

} // namespace cc
