// Writes small TIFF files in memory through libtiff, for the tests and the fuzz seeds: 8-bit
// grey, RGB or RGBA pixels (rows from the top), in strips or tiles, with the compression
// asked for.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <tiffio.h>
#include <vector>

namespace testsupport {

// Turns a TiffLayout into the bytes of a TIFF file without touching the disk. writeTiff opens
// libtiff on the callbacks in tiffwriter, which share one Memory through the client handle, sets
// the tags, and hands over the pixels as tiles or rows. The tags come first because strip and tile
// sizes are computed from them. The Memory has to outlive TIFFClose, which still writes through
// the callbacks.
struct TiffLayout {
    int width = 1, height = 1;
    int channels = 3;                           // 1 grey, 3 RGB, 4 RGB with alpha
    uint16_t compression = COMPRESSION_NONE;
    uint16_t alpha = EXTRASAMPLE_UNASSALPHA;    // what the fourth channel is
    int rowsPerStrip = 0;                       // 0: libtiff's choice
    int tile = 0;                               // a tile side (a multiple of 16), 0: strips
    bool bigEndian = false;
    std::vector<unsigned char> pixels;          // width x height x channels
};

namespace tiffwriter {

// `at` may lie past the end of `bytes`: seeking there grows nothing, only a write does.
struct Memory {
    std::string bytes;
    uint64_t at = 0;
};

// Gives what is left when less than `n` remains, and 0 at or past the end: with 10 bytes and `at`
// 8, a request for 4 returns 2.
inline tmsize_t read(thandle_t h, void* out, tmsize_t n) {
    auto* m = static_cast<Memory*>(h);
    const size_t count = m->at >= m->bytes.size() ? 0 : std::min<size_t>(static_cast<size_t>(n), m->bytes.size() - m->at);
    std::memcpy(out, m->bytes.data() + m->at, count);
    m->at += count;
    return static_cast<tmsize_t>(count);
}
inline tmsize_t write(thandle_t h, void* in, tmsize_t n) {
    auto* m = static_cast<Memory*>(h);
    // Grows only when the write passes the end, so earlier bytes can be overwritten in place. A
    // gap left by a seek is filled with zeros: 8 bytes, `at` 12 and `n` 4 give 16 bytes, with 8 to
    // 11 zero.
    if (m->bytes.size() < m->at + static_cast<uint64_t>(n)) m->bytes.resize(m->at + static_cast<uint64_t>(n));
    std::memcpy(&m->bytes[m->at], in, static_cast<size_t>(n));
    m->at += static_cast<uint64_t>(n);
    return n;
}
// `off` is unsigned, so a negative step arrives wrapped and the addition wraps back to the right
// position.
inline toff_t seek(thandle_t h, toff_t off, int whence) {
    auto* m = static_cast<Memory*>(h);
    m->at = (whence == SEEK_CUR ? m->at : whence == SEEK_END ? m->bytes.size() : 0) + off;
    return m->at;
}
inline int close(thandle_t) { return 0; }
inline toff_t size(thandle_t h) { return static_cast<Memory*>(h)->bytes.size(); }
// 0 tells libtiff that nothing is mapped, so it goes through the read callback.
inline int map(thandle_t, void**, toff_t*) { return 0; }
inline void unmap(thandle_t, void*, toff_t) {}

} // namespace tiffwriter

// The file's bytes; empty when libtiff refuses the layout.
inline std::string writeTiff(const TiffLayout& layout) {
    tiffwriter::Memory memory;
    // In libtiff's mode the second letter is the byte order, "b" big-endian and "l" little-endian;
    // "b" does not mean binary here.
    TIFF* tif = TIFFClientOpen("memory", layout.bigEndian ? "wb" : "wl", &memory, tiffwriter::read, tiffwriter::write,
                               tiffwriter::seek, tiffwriter::close, tiffwriter::size, tiffwriter::map, tiffwriter::unmap);
    if (!tif) return {};
    // TIFFSetField is variadic, so each cast must match the type libtiff reads for that tag.
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(layout.width));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(layout.height));
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, static_cast<uint16_t>(layout.channels));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, static_cast<uint16_t>(8));
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, layout.channels == 1 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, layout.compression);
    if (layout.channels == 4) {
        uint16_t extra[] = {layout.alpha};
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, static_cast<uint16_t>(1), extra);
    }
    const size_t rowBytes = static_cast<size_t>(layout.width) * static_cast<size_t>(layout.channels);
    // A wrong pixel count stops both loops before they copy anything, so nothing is read past
    // `pixels`; the file is still closed and the result is empty.
    bool ok = layout.pixels.size() == rowBytes * static_cast<size_t>(layout.height);
    if (layout.tile > 0) {
        TIFFSetField(tif, TIFFTAG_TILEWIDTH, static_cast<uint32_t>(layout.tile));
        TIFFSetField(tif, TIFFTAG_TILELENGTH, static_cast<uint32_t>(layout.tile));
        std::vector<unsigned char> tile(static_cast<size_t>(TIFFTileSize(tif)));
        for (int ty = 0; ok && ty < layout.height; ty += layout.tile)
            for (int tx = 0; ok && tx < layout.width; tx += layout.tile) {
                // Tiles are written whole even at the right and bottom edges. Width 20 with tile
                // 16 leaves 12 unused columns in the second tile, which would otherwise keep the
                // previous tile's pixels.
                std::fill(tile.begin(), tile.end(), 0);
                for (int y = ty; y < std::min(ty + layout.tile, layout.height); ++y)
                    for (int x = tx; x < std::min(tx + layout.tile, layout.width); ++x)
                        std::memcpy(&tile[(static_cast<size_t>(y - ty) * layout.tile + (x - tx)) * layout.channels],
                                    &layout.pixels[static_cast<size_t>(y) * rowBytes + static_cast<size_t>(x) * layout.channels],
                                    static_cast<size_t>(layout.channels));
                ok = TIFFWriteTile(tif, tile.data(), static_cast<uint32_t>(tx), static_cast<uint32_t>(ty), 0, 0) >= 0;
            }
    } else {
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP,
                     layout.rowsPerStrip > 0 ? static_cast<uint32_t>(layout.rowsPerStrip) : TIFFDefaultStripSize(tif, 0));
        std::vector<unsigned char> row(rowBytes);
        for (int y = 0; ok && y < layout.height; ++y) {
            // Rows go through a copy because libtiff takes a non-const buffer and may change it
            // while encoding.
            std::memcpy(row.data(), &layout.pixels[static_cast<size_t>(y) * rowBytes], rowBytes);
            ok = TIFFWriteScanline(tif, row.data(), static_cast<uint32_t>(y), 0) == 1;
        }
    }
    // Closing flushes the pending data and the directory, so `bytes` is complete only after it.
    TIFFClose(tif);
    return ok ? memory.bytes : std::string();
}

} // namespace testsupport
