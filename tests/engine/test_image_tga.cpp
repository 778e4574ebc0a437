// The TGA decoder: plain and run-length pixels, and headers refused before anything is reserved.
#include "engine/files/ImageTGA.h"
#include <gtest/gtest.h>
#include <string>

namespace {

TEST(TGAImage, RunLength) {
    // 2 x 2, top row first: a run of two red pixels, then two raw pixels.
    std::string tga = {0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 2, 0, 24, 0x20};
    tga += std::string{char(0x81), 0, 0, 9};
    tga += std::string{char(0x01), 3, 2, 1, 6, 5, 4};
    cc::TGAImage map;
    ASSERT_TRUE(map.read(tga));
    ASSERT_EQ(map.pixels.size(), 4u);
    EXPECT_EQ(map.pixels[0], cc::Color3B(1, 2, 3));  // the bottom row comes first
    EXPECT_EQ(map.pixels[1], cc::Color3B(4, 5, 6));
    EXPECT_EQ(map.pixels[2], cc::Color3B(9, 0, 0));
    cc::TGAImage untouched;
    EXPECT_FALSE(untouched.read(tga.substr(0, tga.size() - 1)));
    EXPECT_FALSE(untouched.read(std::string(18, '\0')));
    EXPECT_TRUE(untouched.pixels.empty());
}

TEST(TGAImage, HeadersAreCheckedAgainstTheirBytesBeforeAnythingIsReserved) {
    auto header = [](int type, int w, int h) {
        return std::string{0, 0, static_cast<char>(type), 0, 0, 0, 0, 0, 0, 0, 0, 0, static_cast<char>(w & 0xFF),
                           static_cast<char>(w >> 8), static_cast<char>(h & 0xFF), static_cast<char>(h >> 8), 24, 0};
    };
    struct Row { const char* what; std::string bytes; };
    const Row rows[] = {
        // 22 bytes declaring 65535 x 65535 cells: one run of 128 cannot fill them.
        {"run-length, largest size", header(10, 0xFFFF, 0xFFFF) + std::string{char(0xFF), 1, 2, 3}},
        {"run-length, more cells than the bytes hold", header(10, 200, 200) + std::string(40, char(0xFF))},
        {"plain, more cells than the bytes hold", header(2, 100, 100) + std::string(300, '\1')},
        {"an id longer than the file", std::string{char(200)} + header(2, 1, 1).substr(1) + std::string(3, '\1')},
    };
    for (const Row& row : rows) {
        cc::TGAImage map;
        EXPECT_FALSE(map.read(row.bytes)) << row.what;
        EXPECT_TRUE(map.pixels.empty()) << row.what;
    }
}

} // namespace
