// Images through the real codecs: pixels decoded from PNG, JPEG and WebP made here, saving, damaged data.
#include "engine/files/FileUtils.h"
#include "engine/files/Image.h"
#include "tests/support/TempDir.h"
#include <cstdlib>
#include <gtest/gtest.h>
#include <png.h>
#include <string>
#include <vector>
#include <webp/encode.h>
#include <zlib.h>

namespace {

using cc::Image;
using testsupport::TempDir;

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
    out.resize(size);
    return out;
}

const std::vector<unsigned char> kRgba = {255, 0, 0, 255, 0, 255, 0, 128, 10, 20, 30, 0, 200, 100, 50, 64};

class ImageTest : public ::testing::Test {
protected:
    void TearDown() override {
        Image::PNG_PREMULTIPLIED_ALPHA_ENABLED = true;
        cc::FileUtils::destroyInstance();
    }
    TempDir tmp;
};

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
    Image::PNG_PREMULTIPLIED_ALPHA_ENABLED = false;
    Image img;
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
    ASSERT_EQ(jpg.getDataLen(), static_cast<ssize_t>(solid.size()));
    EXPECT_EQ(jpg.getFileType(), Image::Format::JPG);
    for (size_t i = 0; i < solid.size(); ++i) EXPECT_NEAR(jpg.getData()[i], solid[i], 3) << i;
}

TEST_F(ImageTest, WebpDecodes) {
    uint8_t* webp = nullptr;
    size_t size = WebPEncodeLosslessRGBA(kRgba.data(), 2, 2, 8, &webp);
    ASSERT_GT(size, 0u);
    Image img;
    const bool ok = img.initWithImageData(webp, static_cast<ssize_t>(size));
    WebPFree(webp);
    ASSERT_TRUE(ok);
    EXPECT_EQ(img.getFileType(), Image::Format::WEBP);
    EXPECT_TRUE(img.hasAlpha());
    // Lossless WebP keeps the visible pixels; a fully transparent pixel's colour may change.
    for (int i : {0, 1, 2, 3, 4, 5, 6, 7, 11, 12, 13, 14, 15}) EXPECT_EQ(img.getData()[i], kRgba[i]) << i;
}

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
    const unsigned char big[8] = {0, 0, 0x4E, 0x20, 0, 0, 0x4E, 0x20};  // 20000 x 20000
    std::copy(big, big + 8, huge.begin() + 16);                         // IHDR width and height
    const uLong crc = crc32(0, huge.data() + 12, 17);
    for (int i = 0; i < 4; ++i) huge[29 + i] = static_cast<unsigned char>(crc >> (24 - 8 * i));
    Image img;
    EXPECT_FALSE(img.initWithImageData(huge.data(), static_cast<ssize_t>(huge.size())));
}

} // namespace
