// TIFF images through libtiff: the first image of the file as 8-bit RGB or premultiplied RGBA,
// its declared size checked against the pixel limit before libtiff decodes anything.
#include "engine/files/Image.h"
#include "engine/files/internal/TiffHeader.h"
#include "engine/base/Log.h"
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <tiffio.h>

namespace cc {

namespace tiff {

namespace {

uint64_t readNumber(const unsigned char* at, int bytes, bool bigEndian) {
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v |= static_cast<uint64_t>(at[bigEndian ? bytes - 1 - i : i]) << (8 * i);
    return v;
}

} // namespace

bool hasSignature(const unsigned char* data, size_t size) {
    if (!data || size < 4) return false;
    const bool little = data[0] == 'I' && data[1] == 'I', big = data[0] == 'M' && data[1] == 'M';
    if (!little && !big) return false;
    const uint64_t version = readNumber(data + 2, 2, big);
    return version == 42 || version == 43;
}

Header declaredSize(const unsigned char* data, size_t size, uint64_t* width, uint64_t* height, size_t* needed) {
    *needed = 0;
    if (!hasSignature(data, size)) return Header::NOT_TIFF;
    const bool big = data[0] == 'M';
    const bool large = readNumber(data + 2, 2, big) == 43;  // offsets of 8 bytes
    const size_t headerBytes = large ? 16 : 8, countBytes = large ? 8 : 2, entryBytes = large ? 20 : 12;
    const int valueBytes = large ? 8 : 4;
    if (size < headerBytes) {
        *needed = headerBytes;
        return Header::SHORT;
    }
    if (large && (readNumber(data + 4, 2, big) != 8 || readNumber(data + 6, 2, big) != 0)) return Header::NOT_TIFF;
    const uint64_t directory = readNumber(data + (large ? 8 : 4), valueBytes, big);
    if (directory < headerBytes || directory > SIZE_MAX / 2) return Header::NOT_TIFF;
    const size_t at = static_cast<size_t>(directory);
    if (size < at + countBytes) {
        *needed = at + countBytes;
        return Header::SHORT;
    }
    const uint64_t entries = readNumber(data + at, static_cast<int>(countBytes), big);
    if (entries == 0 || entries > 65535) return Header::NOT_TIFF;
    bool haveWidth = false, haveHeight = false;
    for (uint64_t i = 0; i < entries && !(haveWidth && haveHeight); ++i) {
        const size_t entry = at + countBytes + static_cast<size_t>(i) * entryBytes;
        if (size < entry + entryBytes) {
            *needed = at + countBytes + static_cast<size_t>(entries) * entryBytes;
            return Header::SHORT;
        }
        const uint64_t tag = readNumber(data + entry, 2, big), type = readNumber(data + entry + 2, 2, big);
        const uint64_t count = readNumber(data + entry + 4, valueBytes, big);
        if ((tag != TIFFTAG_IMAGEWIDTH && tag != TIFFTAG_IMAGELENGTH) || count != 1) continue;
        // A SHORT sits in the first bytes of the value field, a LONG (or LONG8) fills them.
        const unsigned char* value = data + entry + 4 + valueBytes;
        uint64_t v;
        if (type == TIFF_SHORT) v = readNumber(value, 2, big);
        else if (type == TIFF_LONG) v = readNumber(value, 4, big);
        else if (type == TIFF_LONG8 && large) v = readNumber(value, 8, big);
        else return Header::NOT_TIFF;
        (tag == TIFFTAG_IMAGEWIDTH ? *width : *height) = v;
        (tag == TIFFTAG_IMAGEWIDTH ? haveWidth : haveHeight) = true;
    }
    return haveWidth && haveHeight ? Header::FOUND : Header::NOT_TIFF;
}

} // namespace tiff

namespace {

// The file's bytes as libtiff reads them: from memory, never written.
struct TiffSource {
    const unsigned char* data;
    size_t size;
    uint64_t at = 0;
    std::string error;  // libtiff's first complaint, for the log line
};

tmsize_t tiffRead(thandle_t handle, void* buffer, tmsize_t wanted) {
    auto* s = static_cast<TiffSource*>(handle);
    if (wanted <= 0 || s->at >= s->size) return 0;
    const size_t n = std::min(static_cast<size_t>(wanted), static_cast<size_t>(s->size - s->at));
    std::memcpy(buffer, s->data + s->at, n);
    s->at += n;
    return static_cast<tmsize_t>(n);
}

tmsize_t tiffWrite(thandle_t, void*, tmsize_t) { return -1; }

toff_t tiffSeek(thandle_t handle, toff_t offset, int whence) {
    auto* s = static_cast<TiffSource*>(handle);
    const uint64_t base = whence == SEEK_CUR ? s->at : whence == SEEK_END ? s->size : 0;
    if (offset > UINT64_MAX - base) return static_cast<toff_t>(-1);
    s->at = base + offset;  // past the end reads nothing
    return s->at;
}

int tiffClose(thandle_t) { return 0; }

toff_t tiffSize(thandle_t handle) { return static_cast<TiffSource*>(handle)->size; }

// Read in place: libtiff takes strips straight from the bytes instead of copying them.
int tiffMap(thandle_t handle, void** base, toff_t* size) {
    auto* s = static_cast<TiffSource*>(handle);
    *base = const_cast<unsigned char*>(s->data);
    *size = s->size;
    return 1;
}

void tiffUnmap(thandle_t, void*, toff_t) {}

int tiffError(TIFF*, void* user, const char* module, const char* format, va_list args) {
    auto* s = static_cast<TiffSource*>(user);
    if (s->error.empty()) {
        char message[256];
        std::vsnprintf(message, sizeof message, format, args);
        s->error = std::string(module ? module : "libtiff") + ": " + message;
    }
    return 1;  // handled: nothing goes to standard error
}

int tiffWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// The compressions read: plain, and the lossless ones image editors write. The others
// (JPEG and old-style JPEG, the fax and the rarer codecs) are refused before decoding.
bool compressionRead(uint16_t compression) {
    switch (compression) {
    case COMPRESSION_NONE:
    case COMPRESSION_LZW:
    case COMPRESSION_PACKBITS:
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE: return true;
    default: return false;
    }
}

// How many bytes of samples one stored byte can decode to, at most, in each compression read.
uint64_t largestExpansion(uint16_t compression) {
    switch (compression) {
    case COMPRESSION_NONE: return 1;
    case COMPRESSION_PACKBITS: return 64;  // two bytes repeat one byte up to 128 times
    case COMPRESSION_LZW: return 3641;     // a code of at least 9 bits stands for at most 4096 bytes
    default: return 1032;                  // deflate's largest ratio
    }
}

// Whether the strips (or tiles) the directory names hold the pixels it declares: each within
// the data, together no more than the data, and no more samples than their compression can make
// of them. So a forged header cannot make the decoder take memory for pixels the file does not
// carry; empty when they do, the reason otherwise.
std::string pixelDataRefusal(TIFF* tif, uint16_t compression, size_t size) {
    const bool tiled = TIFFIsTiled(tif) != 0;
    const uint32_t count = tiled ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
    uint64_t stored = 0;
    for (uint32_t i = 0; i < count; ++i) {
        int failed = 0;
        const uint64_t offset = TIFFGetStrileOffsetWithErr(tif, i, &failed);
        const uint64_t bytes = TIFFGetStrileByteCountWithErr(tif, i, &failed);
        if (failed || offset > size || bytes > size - offset) return "its pixels lie past the end of the data";
        stored += bytes;
        if (stored > size) return "its strips name more bytes than the data holds";
    }
    const uint64_t piece = tiled ? TIFFTileSize64(tif) : TIFFStripSize64(tif);
    // A little room for the smallest files, whose headers cost the compression its ratio.
    if (piece == 0 || piece > (stored * largestExpansion(compression) + 65536) / std::max<uint32_t>(count, 1))
        return "its pixels need more than its data can hold";
    return "";
}

} // namespace

bool Image::decodeTiff(const unsigned char* data, size_t size) {
    TiffSource source{data, size, 0, {}};
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (!options) return false;
    // No single allocation of libtiff's beyond what the largest image's pixels take.
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, static_cast<tmsize_t>(MAX_PIXELS * 4));
    TIFFOpenOptionsSetErrorHandlerExtR(options, tiffError, &source);
    TIFFOpenOptionsSetWarningHandlerExtR(options, tiffWarning, &source);
    TIFF* tif = TIFFClientOpenExt("image", "r", &source, tiffRead, tiffWrite, tiffSeek, tiffClose, tiffSize, tiffMap,
                                  tiffUnmap, options);
    TIFFOpenOptionsFree(options);
    if (!tif) {
        cc::log("Image: damaged TIFF data: %s", source.error.empty() ? "no image directory" : source.error.c_str());
        return false;
    }
    uint32_t width = 0, height = 0;
    uint16_t compression = COMPRESSION_NONE, extraCount = 0;
    uint16_t* extraTypes = nullptr;
    char why[1024] = "";  // TIFFRGBAImageOK's reason
    const bool sized = TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width) && TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    TIFFGetFieldDefaulted(tif, TIFFTAG_EXTRASAMPLES, &extraCount, &extraTypes);
    std::string refusal;
    if (!sized || width == 0 || height == 0 || static_cast<long long>(width) * height > MAX_PIXELS)
        refusal = "a TIFF of " + std::to_string(width) + " x " + std::to_string(height) + " is larger than an image may be";
    else if (!compressionRead(compression))
        refusal = "TIFF compression " + std::to_string(compression) + " is not read";
    else if (!TIFFRGBAImageOK(tif, why))
        refusal = std::string("unsupported TIFF layout: ") + why;
    else if (std::string fault = pixelDataRefusal(tif, compression, size); !fault.empty())
        refusal = "damaged TIFF data: " + fault;
    if (!refusal.empty()) {
        TIFFClose(tif);
        cc::log("Image: %s", refusal.c_str());
        return false;
    }
    // libtiff gives every layout as packed RGBA words, its alpha (if any) multiplied into the
    // colours; they are written into the image's own buffer and unpacked there, in place.
    _data.resize(static_cast<size_t>(width) * height * 4);
    const bool read = TIFFReadRGBAImageOriented(tif, width, height, reinterpret_cast<uint32_t*>(_data.data()),
                                                ORIENTATION_TOPLEFT, 1) == 1;
    TIFFClose(tif);
    if (!read) {
        cc::log("Image: damaged TIFF data: %s", source.error.empty() ? "the pixels do not decode" : source.error.c_str());
        return false;
    }
    const bool alpha = extraCount > 0;
    const size_t channels = alpha ? 4 : 3, pixels = static_cast<size_t>(width) * height;
    unsigned char* out = _data.data();
    for (size_t i = 0; i < pixels; ++i) {  // writes never pass the word still to be read
        uint32_t pixel;
        std::memcpy(&pixel, _data.data() + 4 * i, 4);
        *out++ = static_cast<unsigned char>(TIFFGetR(pixel));
        *out++ = static_cast<unsigned char>(TIFFGetG(pixel));
        *out++ = static_cast<unsigned char>(TIFFGetB(pixel));
        if (alpha) *out++ = static_cast<unsigned char>(TIFFGetA(pixel));
    }
    _data.resize(pixels * channels);
    _width = static_cast<int>(width);
    _height = static_cast<int>(height);
    _fileType = Format::TIFF;
    _renderFormat = alpha ? PixelFormat::RGBA8888 : PixelFormat::RGB888;
    _hasPremultipliedAlpha = alpha;
    return true;
}

} // namespace cc
