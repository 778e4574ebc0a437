// Images through the real codecs: pixels decoded from PNG, JPEG and WebP made here, saving, damaged data.
#include "engine/files/FileUtils.h"
#include "engine/files/Image.h"
#include "tests/support/LogLines.h"
#include "tests/support/TempDir.h"
#include "engine/base/Log.h"
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <jpeglib.h>
#include <png.h>
#include <string>
#include <vector>
#include <webp/encode.h>
#include <sys/resource.h>
#include <zlib.h>

namespace {

using cc::Image;
using testsupport::TempDir;

// The libpng simplified writer runs twice: the first call has no buffer and only works out the
// size, the second fills a buffer of that size. A row stride of 0 means the rows are tightly
// packed, so `pixels` must hold width x height x channels bytes for the given format.
std::vector<unsigned char> encodePng(int width, int height, png_uint_32 format, const std::vector<unsigned char>& pixels) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = width;
    image.height = height;
    image.format = format;
    png_alloc_size_t size = 0;
    EXPECT_TRUE(png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr));
    std::vector<unsigned char> out(size);
    EXPECT_TRUE(png_image_write_to_memory(&image, out.data(), &size, 0, pixels.data(), 0, nullptr));
    // The second call sets `size` to the bytes really written, so the vector is cut to it and no
    // padding follows the end chunk.
    out.resize(size);
    return out;
}

// Four straight-alpha pixels, a 2 x 2 picture of 16 bytes: opaque red, green at alpha 128, a
// coloured pixel at alpha 0, and a mixed colour at alpha 64. Between them they cover full, partial
// and zero alpha, so premultiplying changes some bytes and leaves others.
const std::vector<unsigned char> kRgba = {255, 0, 0, 255, 0, 255, 0, 128, 10, 20, 30, 0, 200, 100, 50, 64};

// A 16 x 16 grey JPEG, progressive or baseline, with a comment segment before its frame header.
std::vector<unsigned char> encodeJpeg(bool progressive) {
    jpeg_compress_struct info;
    jpeg_error_mgr err;
    info.err = jpeg_std_error(&err);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // The library allocates the buffer and may replace it as the data grows, so `buffer` and
    // `size` are final only after jpeg_finish_compress. The caller owns the memory and releases it
    // with free.
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = 16;
    info.image_height = 16;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    // The defaults depend on in_color_space, so that is set first. They also overwrite the scan
    // settings, which is why the progressive script is chosen after them.
    jpeg_set_defaults(&info);
    if (progressive) jpeg_simple_progression(&info);
    jpeg_start_compress(&info, TRUE);
    const char note[] = "made by the test";
    // libjpeg accepts an extra marker only between jpeg_start_compress and the first scanline. The
    // frame header goes out with the first scanline, so the comment lands ahead of it. sizeof
    // counts the closing zero, which makes a body of 17 bytes.
    jpeg_write_marker(&info, JPEG_COM, reinterpret_cast<const JOCTET*>(note), sizeof note);
    std::vector<unsigned char> row(16 * 3, 128);
    while (info.next_scanline < 16) {
        // jpeg_write_scanlines advances next_scanline, which ends the loop; the same grey row is
        // handed over 16 times.
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&info, &r, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    // The bytes are copied out before the library's buffer is freed below.
    std::vector<unsigned char> out(buffer, buffer + size);
    std::free(buffer);
    return out;
}

// The same JPEG whose frame header declares `width` x `height`.
std::vector<unsigned char> withJpegSize(std::vector<unsigned char> jpeg, unsigned width, unsigned height) {
    // The search starts behind the two-byte start marker, and the bound keeps every byte written
    // below inside the vector. `jpeg` is a copy, so the caller's file stays as it was.
    for (size_t i = 2; i + 9 < jpeg.size(); ++i) {
        // 0xC0 marks a baseline frame header and 0xC2 a progressive one, the two kinds encodeJpeg
        // makes.
        if (jpeg[i] == 0xFF && (jpeg[i + 1] == 0xC0 || jpeg[i + 1] == 0xC2)) {
            // After the two marker bytes come a two-byte length and one byte of sample precision,
            // so the height sits at offset 5 and the width at 7, both high byte first. A width of
            // 300 is 0x012C and is stored as 1, 44.
            jpeg[i + 5] = static_cast<unsigned char>(height >> 8), jpeg[i + 6] = static_cast<unsigned char>(height);
            jpeg[i + 7] = static_cast<unsigned char>(width >> 8), jpeg[i + 8] = static_cast<unsigned char>(width);
            return jpeg;
        }
    }
    ADD_FAILURE() << "no frame header";
    return jpeg;
}

// Shared setup for the image tests: a temporary folder for each test, and a teardown that undoes
// changes to process-wide state.
class ImageTest : public ::testing::Test {
protected:
    void TearDown() override {
        // The flag is static, and some tests switch it off. Without this reset the setting would
        // leak into whichever test runs next in the process.
        Image::PNG_PREMULTIPLIED_ALPHA_ENABLED = true;
        cc::FileUtils::destroyInstance();
    }
    TempDir tmp;
};

// Decodes one PNG twice, with the static flag off and then on. Each time the flag is set before
// the decode, since it decides what the decoder does to the pixels.
TEST_F(ImageTest, PngPixelsStraightAndPremultiplied) {
    const auto png = encodePng(2, 2, PNG_FORMAT_RGBA, kRgba);
    Image::PNG_PREMULTIPLIED_ALPHA_ENABLED = false;
    Image straight;
    ASSERT_TRUE(straight.initWithImageData(png.data(), static_cast<ssize_t>(png.size())));
    EXPECT_EQ(std::vector<unsigned char>(straight.getData(), straight.getData() + straight.getDataLen()), kRgba);
    EXPECT_FALSE(straight.hasPremultipliedAlpha());

    Image::PNG_PREMULTIPLIED_ALPHA_ENABLED = true;
    Image pre;
    ASSERT_TRUE(pre.initWithImageData(png.data(), static_cast<ssize_t>(png.size())));
    // Each colour is multiplied by alpha / 255 and rounded to nearest. In the last pixel 200 x 64
    // / 255 = 50.2 gives 50, 100 gives 25.1 and so 25, and 50 gives 12.55 and so 13, where
    // truncation would give 12. Alpha 0 wipes 10, 20, 30 to zeros.
    const std::vector<unsigned char> expected = {255, 0, 0, 255, 0, 128, 0, 128, 0, 0, 0, 0, 50, 25, 13, 64};
    EXPECT_EQ(std::vector<unsigned char>(pre.getData(), pre.getData() + pre.getDataLen()), expected);
    EXPECT_TRUE(pre.hasPremultipliedAlpha());
    EXPECT_EQ(pre.getFileType(), Image::Format::PNG);

    // Gray PNGs widen to RGB.
    const auto gray = encodePng(2, 1, PNG_FORMAT_GRAY, {7, 250});
    Image g;
    ASSERT_TRUE(g.initWithImageData(gray.data(), static_cast<ssize_t>(gray.size())));
    EXPECT_EQ(std::vector<unsigned char>(g.getData(), g.getData() + g.getDataLen()),
              (std::vector<unsigned char>{7, 7, 7, 250, 250, 250}));
    EXPECT_EQ(g.getBitPerPixel(), 24);
}

TEST_F(ImageTest, SavedFilesDecodeToTheirPixels) {
    // Premultiplying must be off for the round trip: with it on, the pixel at alpha 0 would come
    // back as zeros instead of 10, 20, 30.
    Image::PNG_PREMULTIPLIED_ALPHA_ENABLED = false;
    Image img;
    // No channel count is passed: 16 bytes for 4 pixels are RGBA here, while the 768 bytes for 256
    // pixels further down are RGB.
    ASSERT_TRUE(img.initWithRawData(kRgba.data(), static_cast<ssize_t>(kRgba.size()), 2, 2, 8));
    ASSERT_TRUE(img.saveToFile(tmp / "a.png", false));
    Image back;
    ASSERT_TRUE(back.initWithImageFile(tmp / "a.png"));
    EXPECT_EQ(std::vector<unsigned char>(back.getData(), back.getData() + back.getDataLen()), kRgba);

    // A solid colour survives JPEG within a small error.
    std::vector<unsigned char> solid;
    for (int i = 0; i < 16 * 16; ++i) solid.insert(solid.end(), {40, 120, 200});
    Image flat;
    ASSERT_TRUE(flat.initWithRawData(solid.data(), static_cast<ssize_t>(solid.size()), 16, 16, 8));
    ASSERT_TRUE(flat.saveToFile(tmp / "a.jpeg"));
    Image jpg;
    ASSERT_TRUE(jpg.initWithImageFile(tmp / "a.jpeg"));
    // The lengths must agree before the loop below, which reads solid.size() bytes from the
    // decoded data.
    ASSERT_EQ(jpg.getDataLen(), static_cast<ssize_t>(solid.size()));
    EXPECT_EQ(jpg.getFileType(), Image::Format::JPG);
    for (size_t i = 0; i < solid.size(); ++i) EXPECT_NEAR(jpg.getData()[i], solid[i], 3) << i;
}

TEST_F(ImageTest, WebpDecodes) {
    uint8_t* webp = nullptr;
    // The 8 is the stride: two pixels of four bytes in each row.
    size_t size = WebPEncodeLosslessRGBA(kRgba.data(), 2, 2, 8, &webp);
    ASSERT_GT(size, 0u);
    Image img;
    const bool ok = img.initWithImageData(webp, static_cast<ssize_t>(size));
    // The encoder's buffer is released before the assertions, because a failing ASSERT returns
    // from the test at once and would leak it.
    WebPFree(webp);
    ASSERT_TRUE(ok);
    EXPECT_EQ(img.getFileType(), Image::Format::WEBP);
    // The bytes compared below are straight, not premultiplied: the green at alpha 128 must come
    // back as 255, where a premultiplied PNG would give 128. Indices 8 to 10, the colour of the
    // transparent pixel, are left out.
    EXPECT_TRUE(img.hasAlpha());
    // Lossless WebP keeps the visible pixels; a fully transparent pixel's colour may change.
    for (int i : {0, 1, 2, 3, 4, 5, 6, 7, 11, 12, 13, 14, 15}) EXPECT_EQ(img.getData()[i], kRgba[i]) << i;
}

// Tries each prefix of a valid PNG, from no bytes at all up to a file short of its last byte, and
// expects each to fail with the image still empty.
TEST_F(ImageTest, EveryTruncationFailsCleanly) {
    const auto png = encodePng(2, 2, PNG_FORMAT_RGBA, kRgba);
    for (size_t n = 0; n < png.size(); ++n) {
        Image img;
        EXPECT_FALSE(img.initWithImageData(png.data(), static_cast<ssize_t>(n))) << n;
        EXPECT_EQ(img.getWidth(), 0);
        EXPECT_EQ(img.getData(), nullptr);
    }
    // A header that claims a huge image is refused before anything is allocated.
    auto huge = png;
    // 0x4E20 is 20000, stored high byte first as PNG requires. As RGBA that would be 400 million
    // pixels, or 1.6 GB.
    const unsigned char big[8] = {0, 0, 0x4E, 0x20, 0, 0, 0x4E, 0x20};  // 20000 x 20000
    std::copy(big, big + 8, huge.begin() + 16);                         // IHDR width and height
    // A PNG starts with 8 signature bytes and the 4-byte IHDR length, so the chunk type is at 12
    // and its 13-byte body at 16. The checksum covers type and body, 17 bytes, and is stored at
    // 29. It has to be recomputed, or the file would be refused for a bad checksum instead of its
    // size.
    const uLong crc = crc32(0, huge.data() + 12, 17);
    for (int i = 0; i < 4; ++i) huge[29 + i] = static_cast<unsigned char>(crc >> (24 - 8 * i));
    Image img;
    EXPECT_FALSE(img.initWithImageData(huge.data(), static_cast<ssize_t>(huge.size())));
}

TEST_F(ImageTest, JpegsDeclaringTooManyPixelsAreRefusedBeforeDecoding) {
    for (bool progressive : {true, false}) {
        SCOPED_TRACE(progressive ? "progressive" : "baseline");
        const auto jpeg = encodeJpeg(progressive);
        // The unchanged file must decode first, so that a refusal below comes down to the two
        // forged size fields.
        Image fine;
        ASSERT_TRUE(fine.initWithImageData(jpeg.data(), static_cast<ssize_t>(jpeg.size())));
        EXPECT_EQ(fine.getWidth(), 16);
        // The sizes run from nearly the largest a 16-bit field holds down to 8193 x 8192, a single
        // column more than 8192 x 8192. 65500 x 65500 is 4,290,250,000 pixels, which no longer
        // fits a signed 32-bit integer.
        const struct {
            unsigned width, height;
        } refused[] = {{65500, 65500}, {16384, 16385}, {65535, 4200}, {16384, 16384}, {8193, 8192}};
        for (const auto& c : refused) {
            const auto forged = withJpegSize(jpeg, c.width, c.height);
            Image img;
            EXPECT_FALSE(img.initWithImageData(forged.data(), static_cast<ssize_t>(forged.size())))
                << c.width << " x " << c.height;
            EXPECT_EQ(img.getData(), nullptr);
        }
    }
}

TEST_F(ImageTest, DeclaredSizesAreReadFromHeadersAlone) {
    const auto png = encodePng(2, 2, PNG_FORMAT_RGBA, kRgba);
    // Width and height differ, so a swapped pair would show. Both need their high byte, and 40000
    // is beyond a signed 16-bit value.
    const auto jpeg = withJpegSize(encodeJpeg(true), 300, 40000);
    uint8_t* webpBytes = nullptr;
    const size_t webpSize = WebPEncodeLosslessRGBA(kRgba.data(), 2, 2, 8, &webpBytes);
    const std::vector<unsigned char> webp(webpBytes, webpBytes + webpSize);
    WebPFree(webpBytes);
    // Each row gives the bytes, whether a size can be read from them, and that size. 24 bytes of
    // PNG end just after the height and are enough; 20 end after the width and are not. 30 bytes
    // of the JPEG end inside its comment segment, ahead of the frame header.
    const struct {
        const char* what;
        std::vector<unsigned char> bytes;
        bool known;
        int width, height;
    } cases[] = {
        {"PNG", png, true, 2, 2},
        {"PNG header alone", std::vector<unsigned char>(png.begin(), png.begin() + 24), true, 2, 2},
        {"JPEG", jpeg, true, 300, 40000},
        {"WebP", webp, true, 2, 2},
        {"JPEG cut before its frame", std::vector<unsigned char>(jpeg.begin(), jpeg.begin() + 30), false, 0, 0},
        {"PNG cut in its header", std::vector<unsigned char>(png.begin(), png.begin() + 20), false, 0, 0},
        {"text", std::vector<unsigned char>(64, 'x'), false, 0, 0},
    };
    for (const auto& c : cases) {
        int width = 0, height = 0;
        EXPECT_EQ(Image::readDeclaredSize(c.bytes.data(), c.bytes.size(), &width, &height), c.known) << c.what;
        // Where no size is known the outputs are not checked, so nothing is required of them after
        // a failure.
        if (!c.known) continue;
        EXPECT_EQ(width, c.width) << c.what;
        EXPECT_EQ(height, c.height) << c.what;
    }
}

} // namespace

namespace {

// The offsets of the scans (their SOS markers) of a JPEG and of its end marker.
std::vector<size_t> scanStarts(const std::vector<unsigned char>& jpeg, size_t* end) {
    // Encoded scan data follows each 0xFF byte with a zero, so the two marker pairs cannot turn up
    // inside it. `*end` is written only when an end marker is found, so callers set it to 0
    // beforehand.
    std::vector<size_t> scans;
    for (size_t i = 2; i + 1 < jpeg.size(); ++i) {
        if (jpeg[i] != 0xFF) continue;
        if (jpeg[i + 1] == 0xDA) scans.push_back(i);
        if (jpeg[i + 1] == 0xD9) *end = i;
    }
    return scans;
}

} // namespace

TEST_F(ImageTest, ProgressiveJpegsWithEndlessScansAreRefused) {
    const auto jpeg = encodeJpeg(true);
    size_t end = 0;
    const std::vector<size_t> scans = scanStarts(jpeg, &end);
    ASSERT_GE(scans.size(), 2u);
    // This order makes the slice from the last scan up to the end marker non-empty; the loop below
    // repeats that slice.
    ASSERT_GT(end, scans.back());
    // The last scan repeated: a few times decodes, past the limit is refused (the file of a
    // real attack repeats it 20,000 times and stalls the decoder for minutes).
    for (const int repeats : {10, Image::MAX_JPEG_SCANS + 1, 2000}) {
        // Everything but the end marker is copied, then the last scan is appended `repeats` times
        // and a new end marker closes the file.
        std::vector<unsigned char> forged(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(end));
        for (int i = 0; i < repeats; ++i)
            forged.insert(forged.end(), jpeg.begin() + static_cast<std::ptrdiff_t>(scans.back()),
                          jpeg.begin() + static_cast<std::ptrdiff_t>(end));
        forged.insert(forged.end(), {0xFF, 0xD9});
        // The expected result counts the original scans too, so it follows MAX_JPEG_SCANS if that
        // changes. The second repeat count exceeds the limit by itself, whatever the file began
        // with.
        const bool within = static_cast<int>(scans.size()) + repeats <= Image::MAX_JPEG_SCANS;
        Image img;
        EXPECT_EQ(img.initWithImageData(forged.data(), static_cast<ssize_t>(forged.size())), within) << repeats;
    }
}

TEST_F(ImageTest, TruncatedJpegsAreErrorsNotGreyFills) {
    for (bool progressive : {true, false}) {
        const auto jpeg = encodeJpeg(progressive);
        size_t end = 0;
        const std::vector<size_t> scans = scanStarts(jpeg, &end);
        // A baseline file has a single scan, so for it the cut at scans.back() leaves headers
        // without pixel data. The first cut falls just 2 bytes into the data, as a scan header for
        // three components takes 14 bytes. The last cut loses the end marker alone.
        ASSERT_FALSE(scans.empty());
        // Cut inside the first scan's data, before the last scan, and just before the end marker.
        for (size_t cut : {scans.front() + 16, scans.back(), end}) {
            Image img;
            EXPECT_FALSE(img.initWithImageData(jpeg.data(), static_cast<ssize_t>(cut)))
                << (progressive ? "progressive " : "baseline ") << cut << " of " << jpeg.size();
            EXPECT_EQ(img.getData(), nullptr);
        }
    }
}

TEST_F(ImageTest, PngsDeclaringMoreRowsThanTheirDataHoldAreRefusedBeforeAllocating) {
    // A 62-byte PNG declaring 8192 x 8192 (inside the pixel budget): deflate cannot make 256 MiB
    // of rows from a few bytes, so nothing is allocated for them.
    auto png = encodePng(2, 2, PNG_FORMAT_RGBA, kRgba);
    // 0x2000 is 8192, written over the width and height in IHDR. The checksum is redone below, so
    // the header itself stays valid.
    const unsigned char side[8] = {0, 0, 0x20, 0, 0, 0, 0x20, 0};
    std::copy(side, side + 8, png.begin() + 16);
    const uLong crc = crc32(0, png.data() + 12, 17);
    for (int i = 0; i < 4; ++i) png[29 + i] = static_cast<unsigned char>(crc >> (24 - 8 * i));
    testsupport::LogLines log;
    Image img;
    EXPECT_FALSE(img.initWithImageData(png.data(), static_cast<ssize_t>(png.size())));
    // The message tells this refusal apart from other errors: the header was accepted and the row
    // count was weighed against the data.
    EXPECT_TRUE(log.contain("more pixels than the data holds"));
}

namespace {

// The largest resident size this process has had, in KiB.
long peakResidentKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // Linux reports ru_maxrss in KiB. It is a high-water mark that does not fall when memory is
    // freed, so a brief large allocation still shows later.
    return usage.ru_maxrss;
}

// Writes one PNG chunk: length, type, body and checksum, with both numbers high byte first. `type`
// must have four characters.
void appendChunk(std::vector<unsigned char>& png, const char* type, const std::vector<unsigned char>& body) {
    const size_t n = body.size();
    for (int shift = 24; shift >= 0; shift -= 8) png.push_back(static_cast<unsigned char>(n >> shift));
    // Taken after the length has been written, because the checksum covers only type and body,
    // hence n + 4 bytes.
    const size_t start = png.size();
    png.insert(png.end(), type, type + 4);
    png.insert(png.end(), body.begin(), body.end());
    const uLong crc = crc32(0, png.data() + start, static_cast<uInt>(n + 4));
    for (int shift = 24; shift >= 0; shift -= 8) png.push_back(static_cast<unsigned char>(crc >> shift));
}

// A real 16384 x 16384 black PNG of one bit a pixel: its rows fit its data, so only the pixel
// budget stands between it and 768 MiB of decoded pixels.
std::vector<unsigned char> hugeOneBitPng() {
    std::vector<unsigned char> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // 0x4000 is 16384 for both sides; after them come bit depth 1 and colour type 0 (grey), then
    // zeros for compression, filter and interlace.
    appendChunk(png, "IHDR", {0, 0, 0x40, 0, 0, 0, 0x40, 0, 1, 0, 0, 0, 0});
    // Each row is a filter byte plus 16384 / 8 = 2048 bytes of pixels, so 2049 x 16384 =
    // 33,570,816 bytes, all zero for black.
    const std::vector<unsigned char> rows(size_t(16384) * (16384 / 8 + 1), 0);
    uLongf packed = compressBound(static_cast<uLong>(rows.size()));
    std::vector<unsigned char> idat(packed);
    // `packed` goes in as the buffer's capacity and comes back as the compressed length, to which
    // the vector is then cut.
    EXPECT_EQ(compress2(idat.data(), &packed, rows.data(), static_cast<uLong>(rows.size()), 9), Z_OK);
    idat.resize(packed);
    // Text beside the pixels keeps the file well above what its rows need.
    std::vector<unsigned char> note = {'p', 'a', 'd', 0};
    note.resize(note.size() + 65536, 'x');
    appendChunk(png, "tEXt", note);
    appendChunk(png, "IDAT", idat);
    appendChunk(png, "IEND", {});
    return png;
}

} // namespace

TEST_F(ImageTest, PngsAndWebpsDeclaringTooManyPixelsAreRefusedBeforeDecoding) {
    // The mark before the forged files are made; the last check bounds how far the peak has risen
    // since.
    const long before = peakResidentKiB();
    {
        const auto png = hugeOneBitPng();
        testsupport::LogLines log;
        Image img;
        EXPECT_FALSE(img.initWithImageData(png.data(), static_cast<ssize_t>(png.size())));
        EXPECT_EQ(img.getData(), nullptr);
        EXPECT_TRUE(log.contain("image too large"));
    }
    {
        // A lossless WebP whose header says 16384 x 16384 (the most the format holds).
        uint8_t* bytes = nullptr;
        const size_t size = WebPEncodeLosslessRGBA(kRgba.data(), 2, 2, 8, &bytes);
        std::vector<unsigned char> webp(bytes, bytes + size);
        WebPFree(bytes);
        // The offsets used next hold only for the simple lossless layout: 12 bytes of RIFF header,
        // the chunk type at 12, its size at 16, a signature byte at 20, then the packed dimensions
        // at 21.
        ASSERT_EQ(std::string(webp.begin() + 12, webp.begin() + 16), "VP8L");
        uint32_t bits = uint32_t(webp[21]) | uint32_t(webp[22]) << 8 | uint32_t(webp[23]) << 16 | uint32_t(webp[24]) << 24;
        // The lowest 14 bits hold width - 1 and the next 14 height - 1, so 16383 stands for 16384.
        // The mask keeps the top four bits, which are not part of the size.
        bits = (bits & 0xF0000000u) | 16383u | (16383u << 14);
        for (int i = 0; i < 4; ++i) webp[21 + i] = static_cast<unsigned char>(bits >> (8 * i));
        int width = 0, height = 0;
        // Confirms that the forged header still parses and gives the intended size, so the refusal
        // below is not caused by a broken header.
        ASSERT_TRUE(Image::readDeclaredSize(webp.data(), webp.size(), &width, &height));
        EXPECT_EQ(width, 16384);
        EXPECT_EQ(height, 16384);
        Image img;
        EXPECT_FALSE(img.initWithImageData(webp.data(), static_cast<ssize_t>(webp.size())));
        EXPECT_EQ(img.getData(), nullptr);
    }
    // Nothing near 1 GiB of pixels was ever held (the PNG's rows take 32 MiB while it is made).
    EXPECT_LT(peakResidentKiB() - before, 256 * 1024);
}
