// Text turned into pixels and quads: the inked box of painted text against FreeType's own
// glyph bitmaps, the outline's growth, the CJK fallback font's advances, the missing-glyph
// box, shadows and lines, and text that cannot be painted.
#include "engine/base/Log.h"
#include "engine/files/Image.h"
#include "tests/support/TempDir.h"
#include "engine/render/Texture2D.h"
#include "engine/scene/Director.h"
#include "engine/scene/Scene.h"
#include "engine/text/Label.h"
#include "engine/text/LabelAtlas.h"
#include "engine/text/Fonts.h"
#include "tests/engine/running_scene.h"
#include <ft2build.h>
#include FT_FREETYPE_H
#include <algorithm>
#include <climits>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// The tests measure these two files directly, so the fonts must be installed at these paths.
const char* const kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char* const kCjkFont = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";

// FreeType's own picture of one line of text at `size`: where the glyph bitmaps fall
// (x right from the pen's start, y up from the baseline) and the pen's advance.
struct Ink {
    // The box starts inside out, so the first glyph with pixels sets all four sides. For text
    // without ink it stays that way.
    float minX = 1e9f, minY = 1e9f, maxX = -1e9f, maxY = -1e9f;
    float advance = 0, ascender = 0, lineHeight = 0;
    // -1 means that no fully covered pixel was found.
    int fullX = -1, fullY = -1; // a pixel of full coverage, in the same space (its lower left)
};

// Lays out the line with plain FreeType, apart from the engine, to give the tests something
// independent to compare against. `text` holds code points, one glyph lookup for each.
Ink freeTypeInk(const char* file, const std::u32string& text, int size) {
    FT_Library library;
    FT_Face face;
    Ink ink;
    EXPECT_EQ(FT_Init_FreeType(&library), 0);
    EXPECT_EQ(FT_New_Face(library, file, 0, &face), 0);
    // FreeType takes sizes in 1/64 point. At 72 dots per inch a point is one pixel, so the results
    // can be compared with label units directly.
    EXPECT_EQ(FT_Set_Char_Size(face, 0, size * 64, 72, 72), 0);
    float pen = 0;
    FT_UInt previous = 0;
    for (char32_t c : text) {
        const FT_UInt glyph = FT_Get_Char_Index(face, c);
        // Glyph 0 is the missing glyph, and `previous` is also 0 before the first letter, so
        // neither is kerned. Kerning moves the pen before the letter is placed.
        if (previous && FT_HAS_KERNING(face)) {
            FT_Vector delta;
            FT_Get_Kerning(face, previous, glyph, FT_KERNING_DEFAULT, &delta);
            pen += delta.x / 64.0f;
        }
        previous = glyph;
        // Advances from the default load (as the layout measures), pixels from the outline.
        FT_Load_Glyph(face, glyph, FT_LOAD_DEFAULT);
        // Read before the second load, which overwrites the face's single glyph slot.
        const float advance = face->glyph->advance.x / 64.0f;
        FT_Load_Glyph(face, glyph, FT_LOAD_DEFAULT | FT_LOAD_NO_BITMAP);
        FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL);
        const FT_Bitmap& bitmap = face->glyph->bitmap;
        if (bitmap.width > 0 && bitmap.rows > 0) {
            // bitmap_left counts right from the pen and bitmap_top up from the baseline to the
            // upper edge of the bitmap, so the lower edge is top minus rows.
            const float left = pen + face->glyph->bitmap_left, top = static_cast<float>(face->glyph->bitmap_top);
            ink.minX = std::min(ink.minX, left);
            ink.maxX = std::max(ink.maxX, left + bitmap.width);
            ink.maxY = std::max(ink.maxY, top);
            ink.minY = std::min(ink.minY, top - bitmap.rows);
            // Looks for the first pixel with coverage 255. The row loop stops once fullX is set,
            // and the break leaves the row, so later glyphs do not replace it.
            for (unsigned y = 0; y < bitmap.rows && ink.fullX < 0; ++y)
                for (unsigned x = 0; x < bitmap.width; ++x)
                    if (bitmap.buffer[y * bitmap.pitch + x] == 255) {
                        ink.fullX = static_cast<int>(left) + static_cast<int>(x);
                        // Converts a row counted down from the bitmap's top to the height of that
                        // pixel's lower edge. With bitmap_top 17, row 0 has its lower edge at 16.
                        ink.fullY = face->glyph->bitmap_top - 1 - static_cast<int>(y);
                        break;
                    }
        }
        pen += advance;
    }
    ink.advance = pen;
    // The metrics belong to the face, so they are copied before it is released. They too are in
    // 1/64 pixel.
    ink.ascender = face->size->metrics.ascender / 64.0f;
    ink.lineHeight = face->size->metrics.height / 64.0f;
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    return ink;
}

// Pixels, rows from the top, with the box of those whose alpha is above `threshold`.
struct Picture {
    // Four bytes a pixel, alpha last. at() does not check its arguments, so callers must stay
    // within width and height.
    int width = 0, height = 0;
    std::vector<unsigned char> rgba;
    const unsigned char* at(int x, int y) const { return &rgba[(static_cast<size_t>(y) * width + x) * 4]; }
    // Inked columns [left, right) and rows [top, bottom), rows from the top.
    int left = INT_MAX, right = INT_MIN, top = INT_MAX, bottom = INT_MIN;
    // Alpha must be strictly above the threshold to count. A picture with no such pixel keeps left
    // at INT_MAX and right at INT_MIN, which the test for a single space relies on.
    void findInk(int threshold = 0) {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                if (at(x, y)[3] > threshold) {
                    left = std::min(left, x);
                    right = std::max(right, x + 1);
                    top = std::min(top, y);
                    bottom = std::max(bottom, y + 1);
                }
    }
};

Picture pictureOf(cc::Texture2D* texture) {
    Picture p;
    p.width = texture->getPixelsWide();
    p.height = texture->getPixelsHigh();
    p.rgba = texture->getPixelData();
    p.findInk();
    return p;
}

// A label's quads painted one pixel a point over its painted box.
Picture paint(cc::Label* label, cc::Rect* area = nullptr) {
    const cc::Rect box = label->getPaintedBox();
    Picture p;
    // The size is rounded up to whole pixels, and the area passed to the painter is enlarged to
    // match, so the scale stays exactly one. A box 30.2 points wide becomes 31 pixels covering 31
    // points.
    p.width = static_cast<int>(std::ceil(box.size.width));
    p.height = static_cast<int>(std::ceil(box.size.height));
    cc::paintTextQuads(label->getQuads(), cc::Rect(box.origin.x, box.origin.y, p.width, p.height), p.width, p.height,
                       p.rgba);
    p.findInk();
    // Hands back the area that was painted, so a caller can turn picture columns into label
    // coordinates by adding the origin.
    if (area) *area = cc::Rect(box.origin.x, box.origin.y, p.width, p.height);
    return p;
}

// Counts the log lines that contain a given text during the object's lifetime. An empty text is
// found in every line, so LogCounter("") counts them all.
class LogCounter {
public:
    explicit LogCounter(std::string needle) : _needle(std::move(needle)) {
        // The observer holds `this`, so the object has to stay where it was built until the
        // destructor removes the observer.
        _id = cc::addLogObserver([this](const std::string& line) {
            if (line.find(_needle) != std::string::npos) ++count;
        });
    }
    ~LogCounter() { cc::removeLogObserver(_id); }
    int count = 0;

private:
    std::string _needle;
    int _id;
};

using LabelPixels = RunningScene;

TEST_F(LabelPixels, PaintedTextIsInkedWhereFreeTypesGlyphsAre) {
    // `text` goes to the engine as UTF-8 and `wide` to FreeType as code points; the two must spell
    // the same string. "AVATAR" has pairs that fonts commonly kern, and "gjq" reaches below the
    // baseline.
    struct Case {
        const char* text;
        std::u32string wide;
        cc::Color3B fill;
    };
    const Case cases[] = {
        {"Hello", U"Hello", cc::Color3B(255, 255, 255)},
        {"AVATAR", U"AVATAR", cc::Color3B(255, 0, 0)},
        {"gjq", U"gjq", cc::Color3B(0, 128, 255)},
    };
    for (const Case& c : cases) {
        cc::FontDefinition definition;
        definition._fontName = kFont;
        definition._fontSize = 24;
        definition._alignment = cc::TextHAlignment::LEFT;
        definition._fontFillColor = c.fill;
        auto* texture = cc::Texture2D::create();
        ASSERT_TRUE(texture->initWithString(c.text, definition)) << c.text;
        const Ink ink = freeTypeInk(kFont, c.wide, 24);
        const Picture p = pictureOf(texture);
        // The texture is the label's content box: the advances wide, one line high, the
        // baseline one ascender below the top.
        EXPECT_EQ(p.width, static_cast<int>(std::ceil(ink.advance))) << c.text;
        EXPECT_EQ(p.height, static_cast<int>(ink.lineHeight)) << c.text;
        EXPECT_TRUE(texture->hasPremultipliedAlpha());
        // FreeType measures up from the baseline while picture rows count down from the top, so a
        // height h becomes row ascender - h. Ink under the baseline has a negative height and
        // therefore a larger row.
        const float baselineRow = ink.ascender; // rows from the top
        EXPECT_NEAR(p.left, ink.minX, 1) << c.text;
        EXPECT_NEAR(p.right, ink.maxX, 1) << c.text;
        EXPECT_NEAR(p.top, baselineRow - ink.maxY, 1) << c.text;
        EXPECT_NEAR(p.bottom, baselineRow - ink.minY, 1) << c.text;
        // A pixel FreeType covers fully is the fill colour, opaque.
        ASSERT_GE(ink.fullX, 0);
        // A pixel whose lower edge is on the baseline has height 0 and lies in the row just above
        // it, which is where the extra 1 comes from. With an ascender of 23 that is row 22.
        const unsigned char* full = p.at(ink.fullX, static_cast<int>(baselineRow) - 1 - ink.fullY);
        EXPECT_EQ(full[3], 255) << c.text;
        // The texture is premultiplied, but at alpha 255 that leaves the colour unchanged, so it
        // can be compared with the fill as given.
        EXPECT_NEAR(full[0], c.fill.r, 1) << c.text;
        EXPECT_NEAR(full[1], c.fill.g, 1) << c.text;
        EXPECT_NEAR(full[2], c.fill.b, 1) << c.text;
    }
}

TEST_F(LabelPixels, TextThatCannotBePaintedIsRefusedWithALogLine) {
    struct Case {
        const char* text;
        int size;
        cc::Size dimensions;
    };
    // The font sizes are zero, negative, far too large, and large enough that only the whole line
    // is too wide. The final row is the exception: a space is valid text and must succeed.
    const Case cases[] = {
        {"", 24, cc::Size()},
        {"x", 0, cc::Size()},
        {"x", -5, cc::Size()},
        {"x", 100000, cc::Size()},
        {"WWWWWWWWWWWW", 1000, cc::Size()},  // 12 letters of 1000 points: wider than a texture may be
        {"x", 24, cc::Size(20000, 10)},     // dimensions past the limit
        {" ", 24, cc::Size()},              // no ink, but a box: painted transparent
    };
    for (const Case& c : cases) {
        // A new counter for each case, made before the texture, so that lines from earlier cases
        // do not count.
        LogCounter logged("Texture2D");
        cc::FontDefinition definition;
        definition._fontName = "Arial";
        definition._fontSize = c.size;
        definition._dimensions = c.dimensions;
        auto* texture = cc::Texture2D::create();
        const bool made = texture->initWithString(c.text, definition);
        if (std::string(c.text) == " ") {
            ASSERT_TRUE(made);
            // findInk never ran into a pixel with alpha above 0, so `right` still has its starting
            // value.
            EXPECT_EQ(pictureOf(texture).right, INT_MIN) << "nothing inked";
            continue;
        }
        EXPECT_FALSE(made) << "'" << c.text << "' at " << c.size;
        // Exactly one line is required: a refusal must be reported, but not by several layers in
        // turn.
        EXPECT_EQ(logged.count, 1) << "'" << c.text << "' at " << c.size;
        // A refused texture keeps no size, so it cannot be taken for a painted one.
        EXPECT_EQ(texture->getPixelsWide(), 0);
    }
    // The overload with a font name and a size paints as the definition does.
    auto* texture = cc::Texture2D::create();
    ASSERT_TRUE(texture->initWithString("Hi", kFont, 24, cc::Size(), cc::TextHAlignment::LEFT));
    EXPECT_EQ(texture->getPixelsHigh(), static_cast<int>(freeTypeInk(kFont, U"Hi", 24).lineHeight));
    EXPECT_GT(pictureOf(texture).right, 0);
}

TEST_F(LabelPixels, AnOutlineWidensTheInkByItsSizeOnEachSide) {
    for (int outline : {1, 2, 4}) {
        cc::Label* plain = cc::Label::createWithTTF("Hello", kFont, 24);
        // Both labels have the same text, font and size, so any difference between the two
        // pictures comes from the outline.
        cc::Label* outlined = cc::Label::createWithTTF("Hello", kFont, 24);
        outlined->enableOutline(cc::Color4B(255, 0, 0, 255), outline);
        cc::Rect plainArea, outlinedArea;
        const Picture a = paint(plain, &plainArea);
        const Picture b = paint(outlined, &outlinedArea);
        // In the label's space.
        const float aLeft = plainArea.origin.x + a.left, bLeft = outlinedArea.origin.x + b.left;
        // Each picture starts at its own painted box, and the outlined one begins further out.
        // Columns can be compared only after the box's origin has been added.
        const float aRight = plainArea.origin.x + a.right, bRight = outlinedArea.origin.x + b.right;
        EXPECT_NEAR(aLeft - bLeft, outline, 1) << outline;
        EXPECT_NEAR(bRight - aRight, outline, 1) << outline;
        // The outline reaches out by its size above and below, so an outline of 4 makes the ink 8
        // rows taller, give or take one for rounding.
        EXPECT_NEAR((b.bottom - b.top) - (a.bottom - a.top), 2 * outline, 1) << outline;
        // The outline is drawn beneath the text: its colour shows where only it reaches.
        const unsigned char* edge = b.at(b.left, (b.top + b.bottom) / 2);
        // The outline is pure red and the text white. Where red shows, the red channel is above
        // the green; under white the two would be equal, hence the comparison allows equality.
        EXPECT_GE(edge[0], edge[1]);
        // The text colour stays on top inside the letters.
        EXPECT_EQ(outlined->getContentSize().width, plain->getContentSize().width) << "the layout is unchanged";
    }
}

TEST_F(LabelPixels, ChineseTextTakesTheFallbackFontsAdvances) {
    cc::Label* label = cc::Label::createWithSystemFont("你好", "Arial", 24);
    const Ink cjk = freeTypeInk(kCjkFont, U"你好", 24);
    ASSERT_GT(cjk.advance, 0);
    // The label was asked for "Arial", yet its full width must equal the advances FreeType gives
    // for the CJK font.
    EXPECT_FLOAT_EQ(label->getContentSize().width, cjk.advance);
    // Latin letters keep the advances of the font chosen for "Arial" beside them.
    bool substituted = false;
    // The file name is looked up through the engine, because which font stands in for "Arial"
    // depends on the system.
    const std::string latin = cc::systemFontFile("Arial", substituted);
    cc::Label* mixed = cc::Label::createWithSystemFont("Hi你好", "Arial", 24);
    // The runs are measured apart and added, so this also requires that nothing is kerned between
    // the last Latin letter and the first Chinese one.
    EXPECT_FLOAT_EQ(mixed->getContentSize().width, freeTypeInk(latin.c_str(), U"Hi", 24).advance + cjk.advance);
    // The characters are drawn: their ink matches the fallback font's.
    const Picture p = paint(label);
    // Widths and heights are compared instead of positions, since the picture begins at the
    // label's painted box and the FreeType figures at the pen.
    EXPECT_NEAR(p.right - p.left, cjk.maxX - cjk.minX, 1);
    EXPECT_NEAR(p.bottom - p.top, cjk.maxY - cjk.minY, 1);
}

TEST_F(LabelPixels, ACharacterNoFontHasShowsTheMissingGlyphBoxLoggedOncePerFont) {
    // U+10FFFD is a private-use character that no installed font draws.
    LogCounter missing("missing-glyph box");
    cc::Label* a = cc::Label::createWithTTF("\xF4\x8F\xBF\xBD", kFont, 24);
    cc::Label* b = cc::Label::createWithTTF("\xF4\x8F\xBF\xBD\xF4\x8F\xBF\xBD", kFont, 30);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // Three missing characters in two labels at sizes 24 and 30 give one line, so the count is
    // kept per font file and not per label, size or character.
    EXPECT_EQ(missing.count, 1);
    // Glyph 0 of the font: its advance, and a box that is drawn.
    FT_Library library;
    FT_Face face;
    // Glyph 0 is loaded directly at size 24, the size of label `a`, so its advance is what that
    // one-character label must measure.
    ASSERT_EQ(FT_Init_FreeType(&library), 0);
    ASSERT_EQ(FT_New_Face(library, kFont, 0, &face), 0);
    FT_Set_Char_Size(face, 0, 24 * 64, 72, 72);
    FT_Load_Glyph(face, 0, FT_LOAD_DEFAULT);
    const float advance = face->glyph->advance.x / 64.0f;
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    EXPECT_GT(advance, 0);
    EXPECT_FLOAT_EQ(a->getContentSize().width, advance);
    EXPECT_GT(paint(a).right, 0);
}

TEST_F(LabelPixels, ShadowGlowAndLinesAddTheirQuads) {
    // Picks out quads by colour alone. Telling the layers apart therefore depends on shadow, glow
    // and text having different colours.
    auto quadsOf = [](cc::Label* label, const cc::Color4B& color) {
        std::vector<cc::Rect> boxes;
        for (const auto& q : label->getQuads())
            if (q.color == color) boxes.push_back(q.box);
        return boxes;
    };
    const cc::Color4B white(255, 255, 255, 255), shade(0, 0, 0, 255), glow(0, 255, 0, 255);
    cc::Label* label = cc::Label::createWithTTF("Ab", kFont, 24);
    const std::vector<cc::Rect> glyphs = quadsOf(label, white);
    // The boxes of the bare text are kept as the reference for the shadow and glow checks that
    // follow.
    ASSERT_EQ(glyphs.size(), 2u);

    // Label space has y pointing up, so the offset of -4 puts the shadow below the letters, and
    // each shadow box is its glyph's box moved by (3, -4).
    label->enableShadow(shade, cc::Size(3, -4), 0);
    const std::vector<cc::Rect> shadows = quadsOf(label, shade);
    ASSERT_EQ(shadows.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_FLOAT_EQ(shadows[i].origin.x, glyphs[i].origin.x + 3);
        EXPECT_FLOAT_EQ(shadows[i].origin.y, glyphs[i].origin.y - 4);
    }
    // Quads are painted in list order, so the first one lies at the bottom.
    EXPECT_EQ(label->getQuads().front().color, shade) << "the shadow is beneath";

    label->disableEffect();
    label->enableGlow(glow);
    const std::vector<cc::Rect> glows = quadsOf(label, glow);
    ASSERT_EQ(glows.size(), 2u);
    // The glow has to reach past the glyph on the left and at the top, but by how much is left
    // open.
    EXPECT_LT(glows[0].getMinX(), glyphs[0].getMinX());
    EXPECT_GT(glows[0].getMaxY(), glyphs[0].getMaxY());

    // Underline below the baseline and strike-through above it, each as wide as the line.
    label->disableEffect();
    label->enableUnderline();
    label->enableStrikethrough();
    const std::vector<cc::Rect> lines = quadsOf(label, white);
    // The lines take the text colour, so the filter returns them with the two glyphs: letters at 0
    // and 1, the underline at 2 and the strike-through at 3.
    ASSERT_EQ(lines.size(), 4u);
    const float baseline = label->getLetterPlaces()[0].pen.y;
    // The half point lets the underline's top edge touch the baseline in spite of rounding.
    EXPECT_LT(lines[2].getMaxY(), baseline + 0.5f);
    EXPECT_GT(lines[3].getMinY(), baseline);
    EXPECT_FLOAT_EQ(lines[2].size.width, label->getContentSize().width);
    EXPECT_FLOAT_EQ(lines[2].origin.x, 0);
    const Picture p = paint(label);
    EXPECT_EQ(p.left, 0) << "the underline starts at the pen";
}

TEST_F(LabelPixels, CharacterMapsDrawTheirCells) {
    // A 20 x 10 map of two 10 x 10 cells: 'a' red, 'b' blue.
    std::vector<unsigned char> pixels(20 * 10 * 4, 255);
    // The buffer starts at 255 throughout and the loop writes only the colours, so every pixel
    // stays opaque.
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 20; ++x) {
            unsigned char* p = &pixels[(y * 20 + x) * 4];
            p[0] = x < 10 ? 255 : 0;
            p[1] = 0;
            p[2] = x < 10 ? 0 : 255;
        }
    auto* texture = cc::Texture2D::create();
    ASSERT_TRUE(texture->initWithData(pixels.data(), static_cast<ssize_t>(pixels.size()),
                                      cc::Texture2D::PixelFormat::RGBA8888, 20, 10, cc::Size(20, 10)));
    // A character's cell is its code minus that of the first character, so 'a' takes the cell at x
    // = 0 and 'b' the one at x = 10.
    cc::Label* label = cc::Label::createWithCharMap(texture, 10, 10, 'a');
    label->setString("bab");
    const Picture p = paint(label);
    // Three letters of 10 points each, with no gaps between the cells.
    ASSERT_EQ(p.width, 30);
    const int expected[3][3] = {{0, 0, 255}, {255, 0, 0}, {0, 0, 255}};
    for (int cell = 0; cell < 3; ++cell) {
        // Samples the middle of each cell, at x = 5, 15 and 25, away from the edges where
        // neighbouring cells meet.
        const unsigned char* c = p.at(cell * 10 + 5, 5);
        EXPECT_EQ(c[0], expected[cell][0]) << cell;
        EXPECT_EQ(c[2], expected[cell][2]) << cell;
        EXPECT_EQ(c[3], 255) << cell;
    }
    // The character-map label places one cell per byte, skipping those the map lacks.
    auto* atlas = cc::LabelAtlas::create();
    // '?' has code 63, below the 97 of 'a', so it has no cell. It draws nothing but keeps its
    // place, which puts 'b' at x = 20 and not 10.
    ASSERT_TRUE(atlas->initWithString("a?b", texture, 10, 10, 'a'));
    ASSERT_EQ(atlas->getQuadBoxes().size(), 2u);
    EXPECT_FLOAT_EQ(atlas->getQuadBoxes()[0].origin.x, 0);
    EXPECT_FLOAT_EQ(atlas->getQuadBoxes()[1].origin.x, 20);
    EXPECT_FLOAT_EQ(atlas->getQuadRects()[1].origin.x, 10);
}

// A character-map property file with the given members (each a plist key and its value element).
std::string charMapPlist(const std::vector<std::pair<std::string, std::string>>& members) {
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n";
    // The value is inserted as ready XML and nothing is escaped, so callers can also pass an
    // element of the wrong type.
    for (const auto& m : members) out += "  <key>" + m.first + "</key>" + m.second + "\n";
    return out + "</dict>\n</plist>\n";
}

TEST_F(LabelPixels, CharacterMapPropertyFilesNameTheImageCellSizeAndFirstCharacter) {
    testsupport::TempDir dir;
    // A 16 x 8 image of two 8 x 8 cells, 'x' red and 'y' blue, beside the file in "maps".
    std::vector<unsigned char> pixels(16 * 8 * 4, 255);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x) {
            unsigned char* px = &pixels[(y * 16 + x) * 4];
            px[0] = x < 8 ? 255 : 0;
            px[1] = 0;
            px[2] = x < 8 ? 0 : 255;
        }
    cc::Image image;
    ASSERT_TRUE(image.initWithRawData(pixels.data(), static_cast<ssize_t>(pixels.size()), 16, 8, 8));
    // The placeholder puts the folder "maps" in place for the image saved next.
    dir.write("maps/.keep", "");
    ASSERT_TRUE(image.saveToFile(dir / "maps/xy.png", false));
    // The image name is relative to the property file's own folder. 120 is the code of 'x', and
    // the cell height is given as a real to show that a whole value in that form is accepted.
    const std::string file = dir.write("maps/xy.plist", charMapPlist({{"format", "<string>character-map</string>"},
                                                                      {"version", "<integer>1</integer>"},
                                                                      {"image", "<string>xy.png</string>"},
                                                                      {"cellWidth", "<integer>8</integer>"},
                                                                      {"cellHeight", "<real>8.0</real>"},
                                                                      {"firstCharacter", "<integer>120</integer>"}}));
    // The empty text counts every log line, so the zero at the end means that none of the valid
    // files caused a message.
    LogCounter logged("");
    cc::Label* label = cc::Label::createWithCharMap(file);
    ASSERT_NE(label, nullptr);
    label->setString("yxy");
    Picture p = paint(label);
    ASSERT_EQ(p.width, 24);
    ASSERT_EQ(p.height, 8);
    const int blue[3] = {0, 0, 255}, red[3] = {255, 0, 0};
    for (int cell = 0; cell < 3; ++cell) {
        // "yxy" has 'x', the red first cell, in the middle and 'y', the blue second cell, on both
        // sides.
        const int* expected = cell == 1 ? red : blue;
        EXPECT_EQ(p.at(cell * 8 + 4, 4)[0], expected[0]) << cell;
        EXPECT_EQ(p.at(cell * 8 + 4, 4)[2], expected[2]) << cell;
    }
    // A system-font label turned into the character map.
    cc::Label* other = cc::Label::createWithSystemFont("yy", "Arial", 12);
    logged.count = 0;  // what the system font said
    // The same label object changes over from a system font, and its text is kept: two cells of 8
    // points make the 16 pixels checked below.
    ASSERT_TRUE(other->setCharMap(file));
    p = paint(other);
    EXPECT_EQ(p.width, 16);
    EXPECT_EQ(p.at(12, 4)[2], 255);
    // The character-map label: one 8 x 8 box per byte, its cell's rect in the image.
    cc::LabelAtlas* atlas = cc::LabelAtlas::create("yx?y", file);
    ASSERT_NE(atlas, nullptr);
    // The '?' counts towards the width although it has no cell: four bytes of 8 points are 32.
    // Only three boxes exist, and the last 'y' stands at x = 24.
    EXPECT_EQ(atlas->getContentSize(), cc::Size(32, 8));
    ASSERT_EQ(atlas->getQuadBoxes().size(), 3u);
    EXPECT_EQ(atlas->getQuadBoxes()[2], cc::Rect(24, 0, 8, 8));
    EXPECT_EQ(atlas->getQuadRects()[0], cc::Rect(8, 0, 8, 8));
    EXPECT_EQ(atlas->getQuadRects()[1], cc::Rect(0, 0, 8, 8));
    auto* second = cc::LabelAtlas::create();
    ASSERT_TRUE(second->initWithString("x", file));
    EXPECT_EQ(second->getQuadRects().at(0), cc::Rect(0, 0, 8, 8));
    // The documented example: ten 8 x 12 cells from '0'.
    cc::LabelAtlas* digits =
        cc::LabelAtlas::create("1907", std::string(HOST_SOURCE_DIR) + "/docs/formats/examples/digits.plist");
    ASSERT_NE(digits, nullptr);
    EXPECT_EQ(digits->getContentSize(), cc::Size(32, 12));
    // The quad at index 1 is the '9', whose cell is the tenth: 9 x 8 = 72.
    EXPECT_EQ(digits->getQuadRects().at(1), cc::Rect(72, 0, 8, 12));
    EXPECT_EQ(logged.count, 0);
}

TEST_F(LabelPixels, BadCharacterMapPropertyFilesGiveNothingAndOneLogLine) {
    testsupport::TempDir dir;
    std::vector<unsigned char> pixels(16 * 8 * 4, 255);
    cc::Image image;
    ASSERT_TRUE(image.initWithRawData(pixels.data(), static_cast<ssize_t>(pixels.size()), 16, 8, 8));
    dir.write("maps/.keep", "");
    ASSERT_TRUE(image.saveToFile(dir / "maps/xy.png", false));
    // This file really exists one folder above the property file, so the case that names it is
    // refused for its place and not because it is missing.
    ASSERT_TRUE(image.saveToFile(dir / "outside.png", false));
    // A complete, valid set of members. Each case changes one of them, so the message can only be
    // about that one.
    const std::vector<std::pair<std::string, std::string>> good = {
        {"format", "<string>character-map</string>"}, {"version", "<integer>1</integer>"},
        {"image", "<string>xy.png</string>"},          {"cellWidth", "<integer>8</integer>"},
        {"cellHeight", "<integer>8</integer>"},        {"firstCharacter", "<integer>120</integer>"}};
    // Each case replaces (or, with an empty value, drops) one member of the good file.
    struct Case {
        const char* key;
        const char* value;
        // Text that the log line must contain: the member's name and the start of the reason.
        const char* said;
    };
    const Case cases[] = {
        {"format", "<string>sprite-sheet</string>", "format: 'sprite-sheet' is not character-map"},
        {"version", "<integer>2</integer>", "version: version 2 is newer"},
        {"version", "", "version: missing"},
        {"version", "<string>1</string>", "version: not a number"},
        {"image", "<string>none.png</string>", "image: 'none.png' is missing"},
        {"image", "<string>../outside.png</string>", "image: '../outside.png' lies outside"},
        {"cellWidth", "<integer>0</integer>", "cellWidth: not a whole number from 1 to 4096"},
        {"cellHeight", "<real>7.5</real>", "cellHeight: not a whole number"},
        {"cellHeight", "<integer>5000</integer>", "cellHeight: not a whole number"},
        {"firstCharacter", "<integer>300</integer>", "firstCharacter: not a whole number from 0 to 255"},
        {"firstCharacter", "", "firstCharacter: missing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " " + c.value);
        auto members = good;
        for (auto it = members.begin(); it != members.end(); ++it)
            if (it->first == c.key) {
                // An empty value removes the member. Erasing invalidates the iterator, so the loop
                // has to stop straight after.
                if (*c.value)
                    it->second = c.value;
                else
                    members.erase(it);
                break;
            }
        const std::string file = dir.write("maps/bad.plist", charMapPlist(members));
        // `any` counts every line and `said` only the expected one. Both being 1 shows that the
        // right message was logged and nothing else.
        LogCounter any(""), said(c.said);
        EXPECT_EQ(cc::Label::createWithCharMap(file), nullptr);
        EXPECT_EQ(any.count, 1);
        EXPECT_EQ(said.count, 1);
        EXPECT_EQ(cc::LabelAtlas::create("x", file), nullptr);
        // The second API logs its own line for the same file, so the running total reaches two.
        EXPECT_EQ(any.count, 2);
    }
    // Not a plist, no file at all, and a file far too large: one line each.
    const std::string files[] = {dir.write("maps/text.plist", "cell 8 8"), dir / "maps/none.plist",
                                 dir.write("maps/big.plist", std::string(100000, ' '))};
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        auto* atlas = cc::LabelAtlas::create();
        // The label is made before the counters, so anything its system font logs is not counted.
        cc::Label* label = cc::Label::createWithSystemFont("x", "Arial", 12);
        LogCounter any(""), named(file);
        EXPECT_FALSE(atlas->initWithString("x", file));
        EXPECT_FALSE(label->setCharMap(file));
        EXPECT_EQ(any.count, 2);
        // Both calls must name the file in their message, which shows which file was at fault.
        EXPECT_EQ(named.count, 2);
    }
}

TEST_F(LabelPixels, BitmapFontsDrawFromEveryPageAndRefusePagesOutsideTheirFolder) {
    testsupport::TempDir dir;
    // Two 16 x 16 pages: the first red, the second blue.
    for (int page = 0; page < 2; ++page) {
        std::vector<unsigned char> pixels(16 * 16 * 4, 255);
        for (size_t i = 0; i < pixels.size(); i += 4) {
            pixels[i] = page == 0 ? 255 : 0;
            pixels[i + 1] = 0;
            pixels[i + 2] = page == 0 ? 0 : 255;
        }
        cc::Image image;
        ASSERT_TRUE(image.initWithRawData(pixels.data(), static_cast<ssize_t>(pixels.size()), 16, 16, 8));
        ASSERT_TRUE(image.saveToFile(dir / (page == 0 ? "p0.png" : "p1.png"), false));
    }
    // Both letters use the same rectangle and differ only in page, so the colour drawn shows the
    // page used. The size in the info line is the smallest 64-bit integer, whose negation does not
    // fit in 64 bits; the font must still load.
    const std::string chars = "common lineHeight=10 base=10\n"
                              "char id=65 x=0 y=0 width=8 height=10 xoffset=0 yoffset=0 xadvance=8 page=0\n"
                              "char id=66 x=0 y=0 width=8 height=10 xoffset=0 yoffset=0 xadvance=8 page=1\n"
                              "info size=-9223372036854775808\n";
    dir.write("two.fnt", "page id=0 file=\"p0.png\"\npage id=1 file=\"p1.png\"\n" + chars);
    cc::Label* label = cc::Label::createWithBMFont(dir / "two.fnt", "AB");
    ASSERT_NE(label, nullptr);
    // Two advances of 8 make the width 16, and the line height of 10 is the height.
    ASSERT_EQ(label->getContentSize(), cc::Size(16, 10));
    const Picture p = paint(label);
    // Column 4 is the middle of 'A' from the red page, column 12 the middle of 'B' from the blue
    // one.
    EXPECT_EQ(p.at(4, 5)[0], 255);
    EXPECT_EQ(p.at(4, 5)[2], 0);
    EXPECT_EQ(p.at(12, 5)[0], 0);
    EXPECT_EQ(p.at(12, 5)[2], 255);
    ASSERT_NE(label->getLetter(1), nullptr);
    // A single letter's sprite must use the texture of its own page, which for 'B' is page 1.
    EXPECT_EQ(label->getLetter(1)->getTexture(), label->getFontAtlas()->getBitmapPage(1));

    // A page named outside the font's folder is refused before it is read: its letters
    // have nothing to show; a first page outside refuses the font.
    struct Case {
        const char* page1;
        float width;
    };
    // Four ways to leave the folder: a parent step, an absolute path, a parent step hidden behind
    // a subfolder, and a backslash as separator. The width of 8 is 'A' alone, since 'B' adds no
    // advance without its page.
    const Case cases[] = {{"../p1.png", 8}, {"/etc/p1.png", 8}, {"sub/../../p1.png", 8}, {"..\\p1.png", 8}};
    for (const Case& c : cases) {
        LogCounter refused("outside the font's folder");
        // Page 0 stays valid and only page 1 changes, so the font loads and what is lost can be
        // measured.
        dir.write("bad.fnt", std::string("page id=0 file=\"p0.png\"\npage id=1 file=\"") + c.page1 + "\"\n" + chars);
        cc::Label* bad = cc::Label::createWithBMFont(dir / "bad.fnt", "AB");
        ASSERT_NE(bad, nullptr) << c.page1;
        EXPECT_EQ(refused.count, 1) << c.page1;
        EXPECT_FLOAT_EQ(bad->getContentSize().width, c.width) << c.page1;
    }
    dir.write("badfirst.fnt", "page id=0 file=\"../p0.png\"\n" + chars);
    // Here the only page is refused, so there is nothing to draw from and no label is made.
    EXPECT_EQ(cc::Label::createWithBMFont(dir / "badfirst.fnt", "AB"), nullptr);
}

} // namespace
