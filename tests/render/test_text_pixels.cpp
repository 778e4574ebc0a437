// Labels drawn on the offscreen context: the inked box of a TrueType label against
// FreeType's own glyph bitmaps, an outline around it, a character-map label's cells, and a
// bitmap-font label whose kept quads must follow its colour, opacity, parent and pages.
#include "offscreen_frame.h"
#include "engine/text/Label.h"
#include "engine/text/LabelAtlas.h"
#include <fstream>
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
    // Text of the same length, other characters: the next frame shows them, not the kept quads.
    atlas->setString("010");
    const Frame next = capture();
    EXPECT_PIXEL(next, 70, 40, 0, 255, 0);
    EXPECT_PIXEL(next, 90, 40, 0, 0, 255);
    EXPECT_PIXEL(next, 110, 40, 0, 255, 0);
}

// A 20 x 10 map of two 10 x 10 cells, the first `left` and the second `right`, opaque.
cc::Texture2D* twoCellMap(const cc::Color3B& left, const cc::Color3B& right) {
    std::vector<unsigned char> pixels(20 * 10 * 4, 255);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 20; ++x) {
            const cc::Color3B& c = x < 10 ? left : right;
            unsigned char* p = &pixels[(y * 20 + x) * 4];
            p[0] = c.r, p[1] = c.g, p[2] = c.b;
        }
    auto* texture = cc::Texture2D::create();
    EXPECT_TRUE(texture->initWithData(pixels.data(), static_cast<ssize_t>(pixels.size()),
                                      cc::Texture2D::PixelFormat::RGBA8888, 20, 10, cc::Size(20, 10)));
    return texture;
}

TEST_F(TextPixels, ACharacterMapLabelFollowsItsTextureColourAndOpacity) {
    // "011" at (50, 20): three 10 x 10 cells; each step changes one thing and draws a frame.
    cc::Texture2D* greenBlue = twoCellMap(cc::Color3B(0, 255, 0), cc::Color3B(0, 0, 255));
    cc::Texture2D* redWhite = twoCellMap(cc::Color3B(255, 0, 0), cc::Color3B(255, 255, 255));
    greenBlue->retain(); // each is the node's only for some of the steps
    redWhite->retain();
    auto* atlas = cc::LabelAtlas::create();
    ASSERT_TRUE(atlas->initWithString("011", greenBlue, 10, 10, '0'));
    atlas->setAnchorPoint(Vec2(0, 0));
    atlas->setPosition(Vec2(50, 20));
    scene->addChild(atlas);
    struct Step {
        const char* what;
        cc::Texture2D* texture;
        cc::Color3B color;
        uint8_t opacity;
        int first[3], second[3]; // the '0' cell and the first '1' cell: texel times colour times opacity
    };
    const Step steps[] = {
        {"as made", greenBlue, cc::Color3B(255, 255, 255), 255, {0, 255, 0}, {0, 0, 255}},
        {"another texture", redWhite, cc::Color3B(255, 255, 255), 255, {255, 0, 0}, {255, 255, 255}},
        // 255 x 102 / 255 = 102.
        {"tinted", redWhite, cc::Color3B(102, 255, 51), 255, {102, 0, 0}, {102, 255, 51}},
        // Half opacity over black: 128 / 255 of the tint.
        {"tinted at half", redWhite, cc::Color3B(102, 255, 51), 128, {51, 0, 0}, {51, 128, 26}},
        {"the first texture again", greenBlue, cc::Color3B(102, 255, 51), 128, {0, 128, 0}, {0, 0, 26}},
        {"as made again", greenBlue, cc::Color3B(255, 255, 255), 255, {0, 255, 0}, {0, 0, 255}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        if (atlas->getTexture() != step.texture) atlas->setTexture(step.texture);
        if (!(atlas->getColor() == step.color)) atlas->setColor(step.color);
        if (atlas->getOpacity() != step.opacity) atlas->setOpacity(step.opacity);
        const Frame frame = capture();
        EXPECT_PIXEL(frame, 55, 25, step.first[0], step.first[1], step.first[2]);
        EXPECT_PIXEL(frame, 65, 25, step.second[0], step.second[1], step.second[2]);
        EXPECT_PIXEL(frame, 75, 25, step.second[0], step.second[1], step.second[2]);
        EXPECT_PIXEL(frame, 85, 25, 0, 0, 0);
        EXPECT_PIXEL(frame, 55, 35, 0, 0, 0);
    }
    greenBlue->release();
    redWhite->release();
}

// A bitmap font of two 16 x 16 page images, the first white and the second blue: 'A' is an
// 8 x 10 letter of the first page, 'B' one of the second; lines 10 high with the baseline at
// their bottom, so that a letter fills its 8 x 10 cell of the label exactly.
std::string twoPageFont(const std::string& folder) {
    for (int page = 0; page < 2; ++page) {
        std::vector<unsigned char> pixels(16 * 16 * 4, 255);
        for (size_t i = 0; i < pixels.size(); i += 4) pixels[i] = pixels[i + 1] = page == 0 ? 255 : 0;
        cc::Image image;
        EXPECT_TRUE(image.initWithRawData(pixels.data(), static_cast<ssize_t>(pixels.size()), 16, 16, 8));
        EXPECT_TRUE(image.saveToFile(folder + (page == 0 ? "/white.png" : "/blue.png"), false));
    }
    const std::string path = folder + "/two.fnt";
    std::ofstream(path) << "page id=0 file=\"white.png\"\npage id=1 file=\"blue.png\"\n"
                           "common lineHeight=10 base=10\n"
                           "char id=65 x=0 y=0 width=8 height=10 xoffset=0 yoffset=0 xadvance=8 page=0\n"
                           "char id=66 x=0 y=0 width=8 height=10 xoffset=0 yoffset=0 xadvance=8 page=1\n";
    return path;
}

TEST_F(TextPixels, ALabelsLettersFromTwoPagesFollowAMovedOrFadedParentWithTheTextUnchanged) {
    // "ABA" in a parent at (40, 30): cells of 8 x 10 from x = 40, white, blue, white; the
    // letters alternate between the pages, so the label draws three runs of one texture.
    cc::Node* parent = cc::Node::create();
    parent->setPosition(Vec2(40, 30));
    scene->addChild(parent);
    cc::Label* label = cc::Label::createWithBMFont(twoPageFont(folder()), "ABA");
    ASSERT_NE(label, nullptr);
    ASSERT_EQ(label->getContentSize(), cc::Size(24, 10));
    label->setAnchorPoint(Vec2(0, 0));
    parent->addChild(label);
    Frame frame = capture();
    EXPECT_PIXEL(frame, 44, 35, 255, 255, 255);
    EXPECT_PIXEL(frame, 52, 35, 0, 0, 255);
    EXPECT_PIXEL(frame, 60, 35, 255, 255, 255);
    EXPECT_PIXEL(frame, 66, 35, 0, 0, 0);
    EXPECT_PIXEL(frame, 44, 42, 0, 0, 0);

    // Only the parent moves, by (60, 50): the same cells from x = 100, y = 80; none left behind.
    parent->setPosition(Vec2(100, 80));
    frame = capture();
    EXPECT_PIXEL(frame, 104, 85, 255, 255, 255);
    EXPECT_PIXEL(frame, 112, 85, 0, 0, 255);
    EXPECT_PIXEL(frame, 120, 85, 255, 255, 255);
    EXPECT_PIXEL(frame, 44, 35, 0, 0, 0);
    EXPECT_PIXEL(frame, 52, 35, 0, 0, 0);

    // The parent's colour, cascaded, tints the label without any call on it: white cells
    // take the colour, the blue one keeps its blue part.
    parent->setCascadeColorEnabled(true);
    parent->setColor(cc::Color3B(255, 102, 51));
    frame = capture();
    EXPECT_PIXEL(frame, 104, 85, 255, 102, 51);
    EXPECT_PIXEL(frame, 112, 85, 0, 0, 51);
    EXPECT_PIXEL(frame, 120, 85, 255, 102, 51);

    // And its opacity fades it: 51 / 255 of each colour over the black frame.
    parent->setColor(cc::Color3B(255, 255, 255));
    parent->setCascadeOpacityEnabled(true);
    parent->setOpacity(51);
    frame = capture();
    EXPECT_PIXEL(frame, 104, 85, 51, 51, 51);
    EXPECT_PIXEL(frame, 112, 85, 0, 0, 51);
    EXPECT_PIXEL(frame, 120, 85, 51, 51, 51);
}

TEST_F(TextPixels, ColourOpacityAndTextColourChangesShowWithTheTextUnchanged) {
    // "AB" at (40, 30): white and blue cells; each change below touches no text.
    cc::Label* label = cc::Label::createWithBMFont(twoPageFont(folder()), "AB");
    ASSERT_NE(label, nullptr);
    label->setAnchorPoint(Vec2(0, 0));
    label->setPosition(Vec2(40, 30));
    scene->addChild(label);
    struct Step {
        const char* what;
        cc::Color3B color;
        uint8_t opacity;
        Color4B text;
        int white[3], blue[3]; // the two cells: texel times text colour times node colour
    };
    const Step steps[] = {
        {"as made", cc::Color3B(255, 255, 255), 255, Color4B(255, 255, 255, 255), {255, 255, 255}, {0, 0, 255}},
        {"cyan node", cc::Color3B(0, 255, 255), 255, Color4B(255, 255, 255, 255), {0, 255, 255}, {0, 0, 255}},
        // Half opacity over black: 128 / 255 of the colour.
        {"cyan at half", cc::Color3B(0, 255, 255), 128, Color4B(255, 255, 255, 255), {0, 128, 128}, {0, 0, 128}},
        {"text colour", cc::Color3B(255, 255, 255), 255, Color4B(128, 255, 0, 255), {128, 255, 0}, {0, 0, 0}},
        // Text colour 255 x node 102 / 255 = 102, and so on.
        {"both", cc::Color3B(102, 255, 255), 255, Color4B(255, 51, 255, 255), {102, 51, 255}, {0, 0, 255}},
        {"as made again", cc::Color3B(255, 255, 255), 255, Color4B(255, 255, 255, 255), {255, 255, 255}, {0, 0, 255}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        // Only what changes is set, so that each change alone has to reach the drawing.
        if (!(label->getColor() == step.color)) label->setColor(step.color);
        if (label->getOpacity() != step.opacity) label->setOpacity(step.opacity);
        if (!(label->getTextColor() == step.text)) label->setTextColor(step.text);
        const Frame frame = capture();
        EXPECT_PIXEL(frame, 44, 35, step.white[0], step.white[1], step.white[2]);
        EXPECT_PIXEL(frame, 52, 35, step.blue[0], step.blue[1], step.blue[2]);
        EXPECT_PIXEL(frame, 58, 35, 0, 0, 0);
    }
}

} // namespace
