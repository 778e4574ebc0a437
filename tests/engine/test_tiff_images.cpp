// TIFF images made by the test through libtiff: decoded pixels for each layout, sizes read
// from the header alone, refusals, and TIFF as the other formats are used: sprites, the
// texture cache's budget and the image a particle file carries inside.
#include "engine/base/AutoreleasePool.h"
#include "engine/base/Base64.h"
#include "engine/base/Log.h"
#include "engine/files/FileUtils.h"
#include "engine/files/Image.h"
#include "engine/nodes/Sprite.h"
#include "engine/particles/Particles.h"
#include "engine/render/Texture2D.h"
#include "engine/render/TextureCache.h"
#include "engine/scene/Director.h"
#include "tests/support/Deflate.h"
#include "tests/support/LogLines.h"
#include "tests/support/TempDir.h"
#include "tests/support/TiffWriter.h"
#include <algorithm>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using cc::Image;
using testsupport::TiffLayout;
using testsupport::writeTiff;

// `width` x `height` pixels of `channels`, each byte a function of its place.
std::vector<unsigned char> pattern(int width, int height, int channels) {
    std::vector<unsigned char> p(static_cast<size_t>(width * height * channels));
    for (size_t i = 0; i < p.size(); ++i) p[i] = static_cast<unsigned char>((i * 37 + i / 7) & 0xFF);
    return p;
}

TiffLayout layout(int width, int height, int channels, uint16_t compression) {
    TiffLayout s;
    s.width = width, s.height = height, s.channels = channels, s.compression = compression;
    s.pixels = pattern(width, height, channels);
    return s;
}

bool decode(Image& image, const std::string& bytes) {
    return image.initWithImageData(reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<ssize_t>(bytes.size()));
}

} // namespace

TEST(TiffImages, EachLayoutDecodesToItsPixels) {
    struct Case {
        const char* what;
        TiffLayout tiff;
    };
    TiffLayout big = layout(5, 3, 3, COMPRESSION_LZW);
    big.bigEndian = true;
    TiffLayout strips = layout(7, 9, 3, COMPRESSION_PACKBITS);
    strips.rowsPerStrip = 2;
    TiffLayout tiles = layout(20, 18, 1, COMPRESSION_DEFLATE);
    tiles.tile = 16;
    TiffLayout straight = layout(3, 2, 4, COMPRESSION_ADOBE_DEFLATE);
    TiffLayout premultiplied = layout(3, 2, 4, COMPRESSION_NONE);
    premultiplied.alpha = EXTRASAMPLE_ASSOCALPHA;
    for (size_t i = 0; i < premultiplied.pixels.size(); i += 4)  // a premultiplied colour never exceeds its alpha
        for (int c = 0; c < 3; ++c) premultiplied.pixels[i + c] = std::min(premultiplied.pixels[i + c], premultiplied.pixels[i + 3]);
    const Case cases[] = {
        {"RGB, plain", layout(4, 3, 3, COMPRESSION_NONE)},
        {"RGB, LZW, big-endian", big},
        {"RGB, PackBits, strips of two rows", strips},
        {"grey, Deflate, 16 x 16 tiles", tiles},
        {"RGBA with straight alpha", straight},
        {"RGBA stored premultiplied", premultiplied},
    };
    for (const Case& c : cases) {
        const TiffLayout& t = c.tiff;
        const std::string bytes = writeTiff(t);
        ASSERT_FALSE(bytes.empty()) << c.what;
        Image image;
        ASSERT_TRUE(decode(image, bytes)) << c.what;
        EXPECT_EQ(image.getFileType(), Image::Format::TIFF) << c.what;
        EXPECT_EQ(image.getWidth(), t.width) << c.what;
        EXPECT_EQ(image.getHeight(), t.height) << c.what;
        const bool alpha = t.channels == 4;
        EXPECT_EQ(image.hasAlpha(), alpha) << c.what;
        EXPECT_EQ(image.hasPremultipliedAlpha(), alpha) << c.what;
        const int out = alpha ? 4 : 3;
        ASSERT_EQ(image.getDataLen(), t.width * t.height * out) << c.what;
        int wrong = 0;
        for (int p = 0; p < t.width * t.height; ++p) {
            const unsigned char* in = &t.pixels[static_cast<size_t>(p * t.channels)];
            const unsigned char* got = image.getData() + p * out;
            for (int k = 0; k < out; ++k) {
                int want = t.channels == 1 ? in[0] : in[k];
                // Straight alpha comes out multiplied into the colours, rounded.
                if (alpha && k < 3 && t.alpha == EXTRASAMPLE_UNASSALPHA) want = (in[k] * in[3] + 127) / 255;
                wrong += std::abs(got[k] - want) > 1;
            }
        }
        EXPECT_EQ(wrong, 0) << c.what;
    }
}

TEST(TiffImages, SizesAreReadFromTheHeaderWhereverItLies) {
    // libtiff writes the directory after the pixels: a file cut before it does not tell its
    // size, and says how many bytes would.
    const std::string little = writeTiff(layout(300, 200, 3, COMPRESSION_NONE));
    TiffLayout bigLayout = layout(30, 20, 4, COMPRESSION_LZW);
    bigLayout.bigEndian = true;
    const std::string big = writeTiff(bigLayout);
    for (const std::string* bytes : {&little, &big}) {
        const auto* data = reinterpret_cast<const unsigned char*>(bytes->data());
        int w = 0, h = 0;
        ASSERT_TRUE(Image::readDeclaredSize(data, bytes->size(), &w, &h));
        EXPECT_EQ(w, bytes == &little ? 300 : 30);
        EXPECT_EQ(h, bytes == &little ? 200 : 20);
        EXPECT_EQ(Image::bytesToDeclareSize(data, bytes->size()), 0u);
        // The first kilobyte: the directory's place is known, not its contents.
        EXPECT_FALSE(Image::readDeclaredSize(data, 1024, &w, &h));
        const size_t needed = Image::bytesToDeclareSize(data, 1024);
        ASSERT_GT(needed, 1024u);
        ASSERT_LE(needed, bytes->size());
        // With that many, the count of entries; then all of them.
        size_t have = needed;
        for (int step = 0; step < 2 && !Image::readDeclaredSize(data, have, &w, &h); ++step)
            have = std::max(have, Image::bytesToDeclareSize(data, have));
        EXPECT_TRUE(Image::readDeclaredSize(data, have, &w, &h));
        EXPECT_LE(have, bytes->size());
    }
    // Not a TIFF: nothing to ask for.
    const unsigned char text[] = "just some text, no image";
    EXPECT_EQ(Image::bytesToDeclareSize(text, sizeof text), 0u);
}

namespace {

// A little-endian TIFF header and one directory declaring `width` x `height`, 8-bit RGB,
// one strip of `stripBytes` at offset 8 + directory.
std::string forgedTiff(uint32_t width, uint32_t height, uint32_t stripBytes, uint16_t compression = 1) {
    std::string out = std::string("II*\0", 4);
    const auto put = [&out](uint64_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) out += static_cast<char>(v >> (8 * i) & 0xFF);
    };
    put(8, 4);
    const struct {
        uint16_t tag, type;
        uint32_t value;
    } entries[] = {{256, 4, width}, {257, 4, height}, {258, 3, 8}, {259, 3, compression}, {262, 3, 2},
                   {273, 4, 8 + 2 + 9 * 12 + 4}, {277, 3, 3}, {278, 4, height}, {279, 4, stripBytes}};
    put(9, 2);
    for (const auto& e : entries) {
        put(e.tag, 2);
        put(e.type, 2);
        put(1, 4);
        put(e.value, 4);
    }
    put(0, 4);
    out.append(std::min<uint32_t>(stripBytes, 4096), '\x40');
    return out;
}

} // namespace

TEST(TiffImages, FilesThatCannotBeDecodedAreRefusedWithAReason) {
    const std::string good = writeTiff(layout(8, 8, 4, COMPRESSION_LZW));
    const std::string jpegInside = writeTiff(layout(8, 8, 3, COMPRESSION_JPEG));
    ASSERT_FALSE(jpegInside.empty());
    struct Case {
        const char* what;
        std::string bytes;
        const char* logged;
    } cases[] = {
        {"larger than an image may be", forgedTiff(100000, 100000, 64), "a TIFF of 100000 x 100000 is larger than an image may be"},
        {"a compression not read", jpegInside, "TIFF compression 7 is not read"},
        {"pixels past the end of the file", forgedTiff(64, 64, 64 * 64 * 3), "damaged TIFF data"},
        {"a header alone", good.substr(0, 8), "damaged TIFF data"},
        // 192 MiB of samples from 64 stored bytes: refused before anything is taken for them.
        {"more pixels than the data can hold", forgedTiff(8192, 8192, 64, COMPRESSION_ADOBE_DEFLATE),
         "damaged TIFF data: its pixels need more than its data can hold"},
        {"a strip past the end of the data", forgedTiff(64, 64, 64 * 64 * 3), "its pixels lie past the end of the data"},
    };
    for (const Case& c : cases) {
        testsupport::LogLines log;
        Image image;
        EXPECT_FALSE(decode(image, c.bytes)) << c.what;
        EXPECT_EQ(image.getDataLen(), 0) << c.what;
        EXPECT_TRUE(log.contain(c.logged)) << c.what << ": " << log.first();
    }
    int w = 0, h = 0;
    const std::string huge = forgedTiff(100000, 100000, 64);
    EXPECT_TRUE(Image::readDeclaredSize(reinterpret_cast<const unsigned char*>(huge.data()), huge.size(), &w, &h));
    EXPECT_EQ(w, 100000);
    // No cut of a whole file decodes to other pixels than the whole (most fail: libtiff
    // writes the directory after the pixels).
    Image whole;
    ASSERT_TRUE(decode(whole, good));
    const std::vector<unsigned char> pixels(whole.getData(), whole.getData() + whole.getDataLen());
    int decoded = 0;
    for (size_t n = 1; n < good.size(); ++n) {
        Image image;
        if (!decode(image, good.substr(0, n))) continue;
        ++decoded;
        EXPECT_EQ(std::vector<unsigned char>(image.getData(), image.getData() + image.getDataLen()), pixels) << n;
    }
    EXPECT_LT(decoded, 16);
}

TEST(TiffImages, SpritesTexturesAndTheCachesBudgetTakeTiff) {
    testsupport::TempDir tmp;
    const std::string path = tmp.write("pic.tiff", writeTiff(layout(6, 4, 4, COMPRESSION_LZW)));
    auto* sprite = cc::Sprite::create(path);
    ASSERT_NE(sprite, nullptr);
    EXPECT_EQ(sprite->getTexture()->getPixelsWide(), 6);
    EXPECT_EQ(sprite->getTexture()->getPixelsHigh(), 4);
    EXPECT_TRUE(sprite->getTexture()->hasPremultipliedAlpha());
    // The cache's budget is checked against the size the header declares.
    cc::TextureCache* cache = cc::Director::getInstance()->getTextureCache();
    cache->removeAllTextures();
    const long long budget = cache->getPixelBudget();
    cache->setPixelBudget(100);
    testsupport::LogLines log;
    EXPECT_EQ(cache->addImage(tmp.write("wide.tif", writeTiff(layout(20, 10, 3, COMPRESSION_NONE)))), nullptr);
    EXPECT_TRUE(log.contain("its 200 pixels would pass the cache's budget of 100"));
    cache->setPixelBudget(budget);
    cc::AutoreleasePool::getInstance()->clear();
}

TEST(TiffImages, ParticleFilesCarryTheirTiffInside) {
    // The particle designer's way: the image file in base64 under textureImageData, gzipped or
    // not. A TIFF of 300 x 300 plain RGB (270,000 bytes) has its directory past the first
    // 256 KiB of the stream: it is inflated as far as the file says its directory lies.
    testsupport::TempDir tmp;
    const std::string small = writeTiff(layout(4, 2, 4, COMPRESSION_LZW));
    const std::string large = writeTiff(layout(300, 300, 3, COMPRESSION_NONE));
    ASSERT_GT(large.size(), 256u * 1024);
    struct Case {
        const char* what;
        std::string data;
        int width, height;
    } cases[] = {
        {"gzipped", testsupport::deflateWith(small, 31), 4, 2},
        {"zlib", testsupport::deflateWith(small, 15), 4, 2},
        {"as it is", small, 4, 2},
        {"gzipped, its directory far in", testsupport::deflateWith(large, 31), 300, 300},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string encoded =
            cc::base64::encode(reinterpret_cast<const unsigned char*>(c.data.data()), c.data.size());
        const std::string plist =
            "<plist><dict><key>maxParticles</key><integer>5</integer><key>particleLifespan</key><real>1</real>"
            "<key>textureFileName</key><string>inside" + std::to_string(n) + ".tiff</string>"
            "<key>textureImageData</key><string>" + encoded + "</string></dict></plist>";
        testsupport::LogLines log;
        auto* system = cc::ParticleSystemQuad::create(tmp.write("p" + std::to_string(n++) + ".plist", plist));
        ASSERT_NE(system, nullptr) << c.what;
        cc::Texture2D* texture = system->getTexture();
        ASSERT_NE(texture, nullptr) << c.what << ": " << log.first();
        EXPECT_EQ(texture->getPixelsWide(), c.width) << c.what;
        EXPECT_EQ(texture->getPixelsHigh(), c.height) << c.what;
    }
    cc::AutoreleasePool::getInstance()->clear();
}

// Files of one colour, which their compressions shrink the most, still decode: the check of the
// pixels against the data leaves room for every compression's largest ratio.
TEST(TiffImages, OneColourFilesAtEachCompressionsLargestRatioDecode) {
    for (uint16_t compression : {COMPRESSION_NONE, COMPRESSION_PACKBITS, COMPRESSION_LZW, COMPRESSION_ADOBE_DEFLATE}) {
        TiffLayout s = layout(1024, 1024, 3, compression);
        std::fill(s.pixels.begin(), s.pixels.end(), static_cast<unsigned char>(0x5A));
        const std::string bytes = writeTiff(s);
        ASSERT_FALSE(bytes.empty()) << compression;
        Image image;
        ASSERT_TRUE(decode(image, bytes)) << compression << ", " << bytes.size() << " bytes";
        ASSERT_EQ(image.getDataLen(), 1024 * 1024 * 3);
        EXPECT_EQ(image.getData()[0], 0x5A);
        EXPECT_EQ(image.getData()[1024 * 1024 * 3 - 1], 0x5A);
    }
}
