// The size a TIFF file declares in its first directory, read without libtiff, so that the
// pixel budgets can be checked before anything is decoded.
#pragma once
#include <cstddef>
#include <cstdint>

namespace cc {
namespace tiff {

// Whether the bytes begin as a TIFF file does (classic or big, either byte order).
bool hasSignature(const unsigned char* data, size_t size);

enum class Header {
    FOUND,      // width and height were read
    SHORT,      // the first directory lies past `size`: `*needed` leading bytes would hold it
    NOT_TIFF,   // no TIFF, or a directory without width or height
};

// The width and height of the first directory of a TIFF file whose first `size` bytes are
// `data`.
Header declaredSize(const unsigned char* data, size_t size, uint64_t* width, uint64_t* height, size_t* needed);

} // namespace tiff
} // namespace cc
