// Image decoding and encoding through libpng, libjpeg-turbo and libwebp (TIFF: ImageTiff.cpp).
#include "engine/files/Image.h"
#include "engine/files/internal/TiffHeader.h"
#include "engine/base/Data.h"
#include "engine/files/FileUtils.h"
#include "engine/base/Log.h"
#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <jpeglib.h>
#include <jerror.h>
#include <png.h>
#include <webp/decode.h>

namespace cc {

// Turns PNG, JPEG, WebP and TIFF bytes, or raw pixels, into 8-bit RGB or RGBA pixels held in
// _data, and writes them back as PNG or JPEG. initWithImageFile reads the file whole and passes
// its bytes to initWithImageData, which clears the object, picks a decoder by the leading bytes
// and clears again on failure, so a failed load leaves no half-filled image. The PNG, JPEG and
// WebP decoders check the declared size before they allocate _data. libpng and libjpeg report
// errors by a long jump back into the method that called them, which frees the library's state
// there. Saving first undoes premultiplied alpha in straightPixels.
std::atomic<bool> Image::PNG_PREMULTIPLIED_ALPHA_ENABLED{true};
bool Image::s_pvrPremultiplied = false;

namespace {

// Larger images are refused before their pixels are allocated: a forged header
// must not make the reader ask for gigabytes.
constexpr long long kMaxPixels = Image::MAX_PIXELS;

// Zero and negative sizes are refused as well. The parameters are long long so that the product of
// two 31-bit sizes is compared without overflowing.
bool sizeAcceptable(long long width, long long height) {
    return width > 0 && height > 0 && width * height <= kMaxPixels;
}

// A read position over bytes that the caller owns. `offset` never passes `size`, so the
// subtraction in pngRead cannot wrap.
struct PngReader {
    const unsigned char* data;
    size_t size;
    size_t offset;
};

void pngRead(png_structp png, png_bytep out, png_size_t length) {
    auto* reader = static_cast<PngReader*>(png_get_io_ptr(png));
    // Comparing with what is left avoids an overflowing sum: with size 10, offset 8 and length 4,
    // only 2 bytes remain and the read fails. png_error does not return, so the copy below is not
    // reached.
    if (reader->size - reader->offset < length) png_error(png, "truncated data");
    std::memcpy(out, reader->data + reader->offset, length);
    reader->offset += length;
}

// Empty but needed: without a handler of ours, libpng would print its warnings to stderr.
void pngWarning(png_structp, png_const_charp) {}

// Keeps libpng's reason for the log line and leaves the decoder.
void pngFail(png_structp png, png_const_charp message) {
    // This pointer is the `reason` string that decodePng gave to png_create_read_struct.
    auto* reason = static_cast<std::string*>(png_get_error_ptr(png));
    if (reason && message) *reason = message;
    // An error handler must not return to libpng; the jump lands at the setjmp in decodePng.
    png_longjmp(png, 1);
}

// `mgr` must stay the first member: libjpeg keeps only a pointer to it, and the handlers cast that
// pointer back to the whole struct. `message` keeps the text until the code after the jump logs
// it.
struct JpegError {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

// Takes the place of libjpeg's default error_exit, which would end the process. It must not
// return, so it formats the message while the codec state still exists and then jumps.
void jpegFail(j_common_ptr info) {
    auto* err = reinterpret_cast<JpegError*>(info->err);
    (*info->err->format_message)(info, err->message);
    std::longjmp(err->jump, 1);
}

// Warnings pass, except the end of the data before the image's end: libjpeg would fill the
// rest with grey and call it a success.
void jpegWarning(j_common_ptr info, int level) {
    // A negative level marks a warning about damaged data, other levels are trace messages.
    // Whatever is not the early end is dropped without being printed.
    if (level < 0 && info->err->msg_code == JWRN_JPEG_EOF) jpegFail(info);
}

// Ends the decoding of a progressive image with more scans than any encoder writes.
struct JpegProgress {
    // First member for the same reason as in JpegError: jpegCountScans casts the library's pointer
    // back to this struct.
    jpeg_progress_mgr mgr;
    j_decompress_ptr info;
};

// libjpeg calls this again and again while it decodes. Each scan of a progressive image can touch
// the whole picture, so a small file with very many scans could keep the decoder busy for long.
// Exactly MAX_JPEG_SCANS scans still pass.
void jpegCountScans(j_common_ptr common) {
    auto* progress = reinterpret_cast<JpegProgress*>(common->progress);
    if (progress->info->input_scan_number > Image::MAX_JPEG_SCANS) {
        auto* err = reinterpret_cast<JpegError*>(common->err);
        std::snprintf(err->message, sizeof err->message, "more than %d scans", Image::MAX_JPEG_SCANS);
        std::longjmp(err->jump, 1);
    }
}


} // namespace

// Finds the size from the header alone, without decoding pixels. `width` and `height` are written
// only when it returns true, and the MAX_PIXELS limit is not applied here.
bool Image::readDeclaredSize(const unsigned char* data, size_t size, int* width, int* height) {
    // Neither helper checks bounds, so each use must follow a size check. For example, the bytes
    // 00 00 01 00 give be32 = 0 << 16 | 256 = 256.
    auto be16 = [&](size_t at) { return unsigned(data[at]) << 8 | data[at + 1]; };
    auto be32 = [&](size_t at) { return static_cast<unsigned long long>(be16(at)) << 16 | be16(at + 2); };
    static const unsigned char pngSign[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    unsigned long long w = 0, h = 0;
    if (!data) return false;
    // 24 bytes cover the signature (8), the chunk length (4), "IHDR" (4), the width at 16 and the
    // height at 20.
    if (size >= 24 && std::memcmp(data, pngSign, 8) == 0 && std::memcmp(data + 12, "IHDR", 4) == 0) {
        w = be32(16);
        h = be32(20);
    } else if (size >= 12 && std::memcmp(data, "RIFF", 4) == 0 && std::memcmp(data + 8, "WEBP", 4) == 0) {
        int ww = 0, hh = 0;
        if (!WebPGetInfo(data, size, &ww, &hh)) return false;
        w = unsigned(ww);
        h = unsigned(hh);
    } else if (size >= 4 && data[0] == 0xFF && data[1] == 0xD8) {
        // Markers up to the first frame header, which holds the height and then the width.
        size_t at = 2;
        // Each round finds one marker, skipping any 0xFF fill bytes before its code, then either
        // stops at a frame header or jumps over the segment.
        for (;;) {
            while (at < size && data[at] != 0xFF) ++at;
            while (at < size && data[at] == 0xFF) ++at;
            if (at >= size) return false;
            const unsigned marker = data[at++];
            // These markers stand alone with no length field, so there is nothing to jump over.
            if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;
            // The end of the image or the start of the scan data means that no frame header came
            // first. The last test makes sure the two length bytes can be read.
            if (marker == 0xD9 || marker == 0xDA || at + 2 > size) return false;
            const size_t length = be16(at);
            // C4, C8 and CC lie within the range of the frame headers but are not frames: C4 holds
            // Huffman tables, C8 is reserved and CC holds arithmetic coding settings.
            const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
            if (frame) {
                // The 7 bytes are the length (2), the sample precision (1), the height (2) and the
                // width (2). From 00 11 08 01 E0 02 80 come h = 0x01E0 = 480 and w = 0x0280 = 640.
                if (length < 7 || at + 7 > size) return false;
                h = be16(at + 3);
                w = be16(at + 5);
                break;
            }
            // The length counts its own two bytes, so a smaller one is malformed. A length that
            // leads past the end is caught by the next round's size test.
            if (length < 2) return false;
            at += length;
        }
    } else {
        uint64_t tw = 0, th = 0;
        size_t needed = 0;
        // A TIFF whose size lies beyond the given bytes also ends here; bytesToDeclareSize tells
        // how many bytes to supply before asking again.
        if (tiff::declaredSize(data, size, &tw, &th, &needed) != tiff::Header::FOUND) return false;
        w = tw;
        h = th;
    }
    // Keeps the casts to int below from overflowing.
    if (w > 0x7fffffff || h > 0x7fffffff) return false;
    *width = static_cast<int>(w);
    *height = static_cast<int>(h);
    return true;
}

// For a caller that holds only the start of a file: how many bytes readDeclaredSize needs to get
// further. 0 means that more bytes are not asked for, because the size is already there or the
// data is not a TIFF that is merely cut short. Only TIFF is asked, as its directory may lie
// anywhere in the file.
size_t Image::bytesToDeclareSize(const unsigned char* data, size_t size) {
    uint64_t w = 0, h = 0;
    size_t needed = 0;
    return tiff::declaredSize(data, size, &w, &h, &needed) == tiff::Header::SHORT && needed > size ? needed : 0;
}

// Leaves _filePath and _storedPremultiplied alone: initWithImageFile sets the path just before
// initWithImageData calls this, and decodePng still has to see the premultiplied setting.
void Image::reset() {
    _data.clear();
    _width = _height = 0;
    _fileType = Format::UNKNOWN;
    _renderFormat = PixelFormat::RGBA8888;
    _hasPremultipliedAlpha = false;
}

bool Image::initWithImageFile(const std::string& path) {
    FileUtils* files = FileUtils::getInstance();
    const std::string full = files->fullPathForFilename(path);
    std::vector<unsigned char> bytes;
    std::string why;
    // A name that was not found gives an empty path, which fails here too, so one log line serves
    // both cases.
    if (!readRegularFile(full, MAX_FILE_BYTES, bytes, &why)) {
        reset();
        cc::log("Image: cannot read %s: %s", path.c_str(), why.c_str());
        return false;
    }
    // Set before decoding, so it stays set even when the bytes turn out not to be an image.
    _filePath = full;
    bool ok = initWithImageData(bytes.data(), static_cast<ssize_t>(bytes.size()));
    if (!ok) cc::log("Image: %s is not an image that can be decoded", path.c_str());
    return ok;
}

bool Image::initWithImageData(const unsigned char* data, ssize_t dataLen) {
    reset();
    if (!data || dataLen <= 0) return false;
    const size_t size = static_cast<size_t>(dataLen);
    static const unsigned char pngSign[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    bool ok = false;
    if (size >= 8 && std::memcmp(data, pngSign, 8) == 0)
        ok = decodePng(data, size);
    else if (size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF)
        ok = decodeJpeg(data, size);
    else if (size >= 12 && std::memcmp(data, "RIFF", 4) == 0 && std::memcmp(data + 8, "WEBP", 4) == 0)
        ok = decodeWebp(data, size);
    else if (tiff::hasSignature(data, size))
        ok = decodeTiff(data, size);
    else
        cc::log("Image: unknown image format");
    // A decoder may already have sized and partly filled _data when it failed, for example on a
    // damaged row halfway down.
    if (!ok) reset();
    return ok;
}

// The layout is worked out from the byte count: a 2 x 2 image is RGBA with 16 bytes, RGB with 12,
// and refused with any other length. The pixels are copied as they are; `preMulti` only records
// their state and is ignored for RGB.
bool Image::initWithRawData(const unsigned char* data, ssize_t dataLen, int width, int height, int bitsPerComponent,
                            bool preMulti) {
    reset();
    if (!data || bitsPerComponent != 8 || !sizeAcceptable(width, height)) return false;
    const long long pixels = static_cast<long long>(width) * height;
    int components = 0;
    if (dataLen == pixels * 4) components = 4;
    else if (dataLen == pixels * 3) components = 3;
    else return false;
    _data.assign(data, data + dataLen);
    _width = width;
    _height = height;
    _fileType = Format::RAW_DATA;
    _renderFormat = components == 4 ? PixelFormat::RGBA8888 : PixelFormat::RGB888;
    _hasPremultipliedAlpha = components == 4 && preMulti;
    return true;
}

bool Image::decodePng(const unsigned char* data, size_t size) {
    std::string reason;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &reason, pngFail, pngWarning);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return false;
    }
    PngReader reader{data, size, 0};
    // Declared before setjmp, so that an error jump does not skip its construction or destruction
    // and the failing return still releases it.
    std::vector<png_bytep> rows;
    // setjmp returns 0 at first; any later png_error in this method comes back here with 1.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        cc::log("Image: damaged PNG data: %s", reason.c_str());
        return false;
    }
    png_set_read_fn(png, &reader, pngRead);
    png_read_info(png, info);
    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    if (!sizeAcceptable(width, height)) png_error(png, "image too large");
    // Deflate cannot expand one byte into more than 1032: a header declaring more rows than
    // the file could hold is refused before the pixels are allocated.
    const unsigned long long rawBytes =
        static_cast<unsigned long long>(height) *
        ((static_cast<unsigned long long>(width) * png_get_channels(png, info) * png_get_bit_depth(png, info) + 7) / 8 + 1);
    // The estimate adds one filter byte to each row. A 1000 x 1000 RGBA image needs 1000 * (4000 +
    // 1) = 4001000 raw bytes, so a file of fewer than 3877 bytes cannot hold it.
    if (rawBytes > static_cast<unsigned long long>(size) * 1032) png_error(png, "more pixels than the data holds");
    const int colorType = png_get_color_type(png, info);
    // Everything becomes 8-bit RGB or RGBA.
    if (colorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
    if (png_get_bit_depth(png, info) == 16) png_set_strip_16(png);
    if (png_get_bit_depth(png, info) < 8) png_set_packing(png);
    // A palette, grey or RGB image with transparency data gains an alpha channel here and so ends
    // up as RGBA.
    if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
    png_set_interlace_handling(png);
    // Must follow all the conversions above and come before the queries below, which then describe
    // the converted rows and not the stored ones.
    png_read_update_info(png, info);
    const size_t channels = png_get_channels(png, info);
    const size_t rowBytes = png_get_rowbytes(png, info);
    // Makes sure that the rows are packed without padding, which the row pointers and the alpha
    // loop rely on.
    if ((channels != 3 && channels != 4) || rowBytes != channels * width) png_error(png, "unexpected pixel layout");
    _data.resize(rowBytes * height);
    rows.resize(height);
    for (png_uint_32 y = 0; y < height; ++y) rows[y] = _data.data() + y * rowBytes;
    png_read_image(png, rows.data());
    // Reads on to the closing chunk, so a file cut off after its pixels still counts as damaged.
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);

    _width = static_cast<int>(width);
    _height = static_cast<int>(height);
    _fileType = Format::PNG;
    _renderFormat = channels == 4 ? PixelFormat::RGBA8888 : PixelFormat::RGB888;
    // The pixels were multiplied before they were stored; doing it again would darken them, so
    // only the flag is set.
    if (channels == 4 && _storedPremultiplied) {
        _hasPremultipliedAlpha = true;
    } else if (channels == 4 && PNG_PREMULTIPLIED_ALPHA_ENABLED) {
        for (size_t i = 0; i < _data.size(); i += 4) {
            const unsigned alpha = _data[i + 3];
            // Adding 127 rounds to the nearest value: colour 200 with alpha 128 gives (25600 +
            // 127) / 255 = 100. Alpha 255 leaves a colour unchanged and alpha 0 makes it 0.
            for (size_t c = 0; c < 3; ++c) _data[i + c] = static_cast<unsigned char>((_data[i + c] * alpha + 127) / 255);
        }
        _hasPremultipliedAlpha = true;
    }
    return true;
}

bool Image::decodeJpeg(const unsigned char* data, size_t size) {
    jpeg_decompress_struct info;
    JpegError err;
    info.err = jpeg_std_error(&err.mgr);
    // The handlers are set after jpeg_std_error, which fills the whole manager with its defaults.
    err.mgr.error_exit = jpegFail;
    err.mgr.emit_message = jpegWarning;
    jpeg_create_decompress(&info);
    JpegProgress progress{};
    progress.mgr.progress_monitor = jpegCountScans;
    progress.info = &info;
    // Must come after jpeg_create_decompress, which clears the struct.
    info.progress = &progress.mgr;
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&info);
        cc::log("Image: damaged JPEG data: %s", err.message);
        return false;
    }
    jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
    jpeg_read_header(&info, TRUE);
    // The declared size is checked before the decoder sets up anything for it (a progressive
    // image keeps all its coefficients from the start).
    if (!sizeAcceptable(info.image_width, info.image_height)) {
        jpeg_destroy_decompress(&info);
        cc::log("Image: a JPEG of %u x %u is larger than an image may be", info.image_width, info.image_height);
        return false;
    }
    // Has to stand between reading the header, which picks a default, and starting the decoder.
    // Grey images are widened to three channels as well; a conversion that libjpeg lacks ends in
    // jpegFail.
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    if (!sizeAcceptable(info.output_width, info.output_height) || info.output_components != 3) {
        jpeg_destroy_decompress(&info);
        cc::log("Image: unsupported JPEG layout");
        return false;
    }
    const size_t rowBytes = static_cast<size_t>(info.output_width) * 3;
    _data.resize(rowBytes * info.output_height);
    while (info.output_scanline < info.output_height) {
        // The library advances output_scanline itself, so the target row is worked out afresh for
        // each call.
        JSAMPROW row = _data.data() + info.output_scanline * rowBytes;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    _width = static_cast<int>(info.output_width);
    _height = static_cast<int>(info.output_height);
    jpeg_destroy_decompress(&info);
    _fileType = Format::JPG;
    _renderFormat = PixelFormat::RGB888;
    return true;
}

// The header is read first, to check the size and to choose 3 or 4 channels before the buffer is
// allocated. Alpha is kept straight, so _hasPremultipliedAlpha stays false as reset left it.
bool Image::decodeWebp(const unsigned char* data, size_t size) {
    WebPBitstreamFeatures features;
    if (WebPGetFeatures(data, size, &features) != VP8_STATUS_OK || !sizeAcceptable(features.width, features.height)) {
        cc::log("Image: damaged WebP data");
        return false;
    }
    const int channels = features.has_alpha ? 4 : 3;
    const size_t stride = static_cast<size_t>(features.width) * channels;
    _data.resize(stride * features.height);
    const uint8_t* out = features.has_alpha
        ? WebPDecodeRGBAInto(data, size, _data.data(), _data.size(), static_cast<int>(stride))
        : WebPDecodeRGBInto(data, size, _data.data(), _data.size(), static_cast<int>(stride));
    if (!out) {
        cc::log("Image: damaged WebP data");
        return false;
    }
    _width = features.width;
    _height = features.height;
    _fileType = Format::WEBP;
    _renderFormat = channels == 4 ? PixelFormat::RGBA8888 : PixelFormat::RGB888;
    return true;
}

// The format follows the extension, which getFileExtension lower-cases, so "A.PNG" works too.
// `isToRGB` matters only for PNG, as JPEG is written without alpha in any case.
bool Image::saveToFile(const std::string& filename, bool isToRGB) {
    if (_data.empty()) {
        cc::log("Image: nothing to save to %s", filename.c_str());
        return false;
    }
    const std::string ext = FileUtils::getInstance()->getFileExtension(filename);
    if (ext == ".png") return savePng(filename, hasAlpha() && !isToRGB);
    if (ext == ".jpg" || ext == ".jpeg") return saveJpeg(filename);
    cc::log("Image: cannot save %s: only .png and .jpg files are written", filename.c_str());
    return false;
}

namespace {

// The image's pixels in straight (not premultiplied) 8-bit RGB or RGBA.
std::vector<unsigned char> straightPixels(const std::vector<unsigned char>& data, int inChannels, int outChannels,
                                          bool premultiplied) {
    const size_t pixels = data.size() / inChannels;
    std::vector<unsigned char> out(pixels * outChannels);
    for (size_t p = 0; p < pixels; ++p) {
        const unsigned char* in = &data[p * inChannels];
        const unsigned alpha = inChannels == 4 ? in[3] : 255;
        for (int c = 0; c < 3; ++c) {
            unsigned v = in[c];
            // Reverses the multiplication in decodePng as far as rounding allows: 100 with alpha
            // 128 gives (25500 + 64) / 128 = 199, where the colour was once 200. Alpha 0 is left
            // out to avoid dividing by zero, and min holds back a colour larger than its alpha:
            // 200 with alpha 100 would give 510.
            if (premultiplied && alpha != 0 && alpha != 255) v = std::min(255u, (v * 255 + alpha / 2) / alpha);
            out[p * outChannels + c] = static_cast<unsigned char>(v);
        }
        if (outChannels == 4) out[p * outChannels + 3] = static_cast<unsigned char>(alpha);
    }
    return out;
}

} // namespace

bool Image::savePng(const std::string& path, bool withAlpha) const {
    const int inChannels = hasAlpha() ? 4 : 3;
    const int outChannels = withAlpha ? 4 : 3;
    const std::vector<unsigned char> pixels = straightPixels(_data, inChannels, outChannels, _hasPremultipliedAlpha);
    png_image image;
    // libpng's simplified interface needs the fields not set below, its `opaque` pointer above
    // all, to be zero.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(_width);
    image.height = static_cast<png_uint_32>(_height);
    image.format = withAlpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
    png_alloc_size_t size = 0;
    // With no memory given, this call only works out the encoded size; the second call writes. A
    // row stride of 0 tells libpng that the rows are tightly packed, as straightPixels makes them.
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr)) {
        cc::log("Image: cannot encode %s: %s", path.c_str(), image.message);
        return false;
    }
    std::string bytes(size, '\0');
    if (!png_image_write_to_memory(&image, &bytes[0], &size, 0, pixels.data(), 0, nullptr)) {
        cc::log("Image: cannot encode %s: %s", path.c_str(), image.message);
        return false;
    }
    // The second call sets `size` to the bytes really written.
    bytes.resize(size);
    Data out;
    out.copy(reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<ssize_t>(bytes.size()));
    return FileUtils::getInstance()->writeDataToFile(out, path);
}

bool Image::saveJpeg(const std::string& path) const {
    const std::vector<unsigned char> pixels = straightPixels(_data, hasAlpha() ? 4 : 3, 3, _hasPremultipliedAlpha);
    jpeg_compress_struct info;
    JpegError err;
    info.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = jpegFail;
    // A null buffer with size 0 makes jpeg_mem_dest allocate the output itself and enlarge it as
    // needed.
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_create_compress(&info);
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&info);
        std::free(buffer);
        cc::log("Image: cannot encode %s: %s", path.c_str(), err.message);
        return false;
    }
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = static_cast<JDIMENSION>(_width);
    info.image_height = static_cast<JDIMENSION>(_height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    // The defaults depend on in_color_space, so that is set first, and the quality after them
    // would otherwise be overwritten.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 90, TRUE);
    jpeg_start_compress(&info, TRUE);
    const size_t rowBytes = static_cast<size_t>(_width) * 3;
    while (info.next_scanline < info.image_height) {
        // libjpeg's row type is not const, but the compressor only reads from it.
        JSAMPROW row = const_cast<unsigned char*>(pixels.data()) + info.next_scanline * rowBytes;
        jpeg_write_scanlines(&info, &row, 1);
    }
    // `buffer` and `size` hold their final values only after this call. Destroying the compressor
    // does not free the buffer, so it can still be handed on below.
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    Data out;
    out.fastSet(buffer, static_cast<ssize_t>(size));
    return FileUtils::getInstance()->writeDataToFile(out, path);
}

} // namespace cc
