// Labels drawn on the offscreen context: the inked box of a TrueType label against
// FreeType's own glyph bitmaps, an outline around it, and a character-map label's cells.
#include "offscreen_frame.h"
#include "engine/text/Label.h"
#include "engine/text/LabelAtlas.h"
#include <ft2build.h>
#include FT_FREETYPE_H

using cc::Color4B;
using cc::Vec2;

namespace {

const char* const kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Where FreeType puts the glyph bitmaps of one line (x from the pen's start, y up from the
// baseline, [min, max)), with the line's ascender and height.
struct Ink {
    int minX = 1 << 20, minY = 1 << 20, maxX = -(1 << 20), maxY = -(1 << 20);
    float ascender = 0, lineHeight = 0;
};

Ink freeTypeInk(const std::u32string& text, int size) {
    FT_Library library;
    FT_Face face;
    Ink ink;
    EXPECT_EQ(FT_Init_FreeType(&library), 0);
    EXPECT_EQ(FT_New_Face(library, kFont, 0, &face), 0);
    EXPECT_EQ(FT_Set_Char_Size(face, 0, size * 64, 72, 72), 0);
    float pen = 0;
    FT_UInt previous = 0;
    for (char32_t c : text) {
        const FT_UInt glyph = FT_Get_Char_Index(face, c);
        if (previous) {
            FT_Vector delta;
            FT_Get_Kerning(face, previous, glyph, FT_KERNING_DEFAULT, &delta);
            pen += delta.x / 64.0f;
        }
        previous = glyph;
        FT_Load_Glyph(face, glyph, FT_LOAD_DEFAULT);
        const float advance = face->glyph->advance.x / 64.0f;
        FT_Load_Glyph(face, glyph, FT_LOAD_DEFAULT | FT_LOAD_NO_BITMAP);
        FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL);
        const int left = static_cast<int>(pen) + face->glyph->bitmap_left, top = face->glyph->bitmap_top;
        ink.minX = std::min(ink.minX, left);
        ink.maxX = std::max(ink.maxX, left + static_cast<int>(face->glyph->bitmap.width));
        ink.maxY = std::max(ink.maxY, top);
        ink.minY = std::min(ink.minY, top - static_cast<int>(face->glyph->bitmap.rows));
        pen += advance;
    }
    ink.ascender = face->size->metrics.ascender / 64.0f;
    ink.lineHeight = face->size->metrics.height / 64.0f;
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    return ink;
}

class TextPixels : public OffscreenFrame {};

TEST_F(TextPixels, ATrueTypeLabelIsInkedWhereFreeTypesGlyphsAre) {
    // "Hello" at 24 points, its content box's lower-left corner at (30, 50): the baseline is
    // one ascender below the box's top, 50 + lineHeight - ascender.
    cc::Label* label = cc::Label::createWithTTF("Hello", kFont, 24);
    ASSERT_NE(label, nullptr);
    label->setAnchorPoint(Vec2(0, 0));
    label->setPosition(Vec2(30, 50));
    label->setTextColor(Color4B(255, 255, 0, 255));
    scene->addChild(label);
    const Frame frame = capture();
    const Ink ink = freeTypeInk(U"Hello", 24);
    const float baseline = 50 + ink.lineHeight - ink.ascender;
    int box[4] = {0, 0, 0, 0};
    ASSERT_TRUE(frame.inkedBox([](const Pixel& p) { return p.r > 32; }, box));
    EXPECT_NEAR(box[0], 30 + ink.minX, 1);
    EXPECT_NEAR(box[2], 30 + ink.maxX - 1, 1);
    EXPECT_NEAR(box[1], baseline + ink.minY, 1);
    EXPECT_NEAR(box[3], baseline + ink.maxY - 1, 1);
    // The stem of the H is solid text colour; the counter of the o is background.
    int stem = -1;
    for (int x = box[0]; x <= box[0] + 4 && stem < 0; ++x)
        if (near(frame.at(x, static_cast<int>(baseline) + 8), 255, 255, 0, 8)) stem = x;
    EXPECT_GE(stem, 0) << "no solid yellow in the H's stem";
}

TEST_F(TextPixels, AnOutlineSurroundsTheTextInItsColour) {
    cc::Label* label = cc::Label::createWithTTF("I", kFont, 40);
    ASSERT_NE(label, nullptr);
    label->setAnchorPoint(Vec2(0, 0));
    label->setPosition(Vec2(100, 40));
    label->enableOutline(Color4B(255, 0, 0, 255), 3);
    scene->addChild(label);
    const Frame frame = capture();
    int white[4] = {0, 0, 0, 0}, red[4] = {0, 0, 0, 0};
    ASSERT_TRUE(frame.inkedBox([](const Pixel& p) { return p.g > 200 && p.b > 200; }, white));
    ASSERT_TRUE(frame.inkedBox([](const Pixel& p) { return p.r > 128 && p.g < 64; }, red));
    // The outline reaches 3 points past the letter on each side (within a pixel).
    EXPECT_NEAR(white[0] - red[0], 3, 1);
    EXPECT_NEAR(red[2] - white[2], 3, 1);
    EXPECT_NEAR(white[1] - red[1], 3, 1);
    EXPECT_NEAR(red[3] - white[3], 3, 1);
    // The letter is white on top of it.
    EXPECT_PIXEL(frame, (white[0] + white[2]) / 2, (white[1] + white[3]) / 2, 255, 255, 255);
}

TEST_F(TextPixels, ACharacterMapLabelShowsItsCells) {
    // A 20 x 10 map of two cells, '0' green and '1' blue; "101" at (60, 30) scaled 2.
    std::vector<unsigned char> pixels(20 * 10 * 4, 255);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 20; ++x) {
            unsigned char* p = &pixels[(y * 20 + x) * 4];
            p[0] = 0;
            p[1] = x < 10 ? 255 : 0;
            p[2] = x < 10 ? 0 : 255;
        }
    auto* texture = cc::Texture2D::create();
    ASSERT_TRUE(texture->initWithData(pixels.data(), static_cast<ssize_t>(pixels.size()),
                                      cc::Texture2D::PixelFormat::RGBA8888, 20, 10, cc::Size(20, 10)));
    auto* atlas = cc::LabelAtlas::create();
    ASSERT_TRUE(atlas->initWithString("101", texture, 10, 10, '0'));
    atlas->setAnchorPoint(Vec2(0, 0));
    atlas->setPosition(Vec2(60, 30));
    atlas->setScale(2);
    scene->addChild(atlas);
    const Frame frame = capture();
    // Cells 20 points wide from x = 60: blue, green, blue; 20 high from y = 30.
    EXPECT_PIXEL(frame, 70, 40, 0, 0, 255);
    EXPECT_PIXEL(frame, 90, 40, 0, 255, 0);
    EXPECT_PIXEL(frame, 110, 40, 0, 0, 255);
    EXPECT_PIXEL(frame, 121, 40, 0, 0, 0);
    EXPECT_PIXEL(frame, 70, 51, 0, 0, 0);
}

} // namespace
