// Label layout against FreeType's own numbers, bitmap fonts with kerning, wrapping,
// alignment, overflow, letters, invalid UTF-8 and the character-map label.
#include "engine/scene/Director.h"
#include "engine/text/Label.h"
#include "engine/text/LabelAtlas.h"
#include "engine/text/Fonts.h"
#include "engine/base/Log.h"
#include "engine/render/Texture2D.h"
#include "tests/engine/running_scene.h"
#include "tests/support/TempDir.h"
#include "engine/scene/Scene.h"
#include <ft2build.h>
#include FT_FREETYPE_H
#include <gtest/gtest.h>
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

const char* const kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Width and line height of one line of text, from FreeType directly: the sum of the
// hinted advances and the kerning of each pair at `size` pixels.
struct Measure {
    float width = 0, lineHeight = 0, kerning = 0;
};
// A FreeType face of `file` at `size` pixels, for as long as it lives.
struct FreeTypeFace {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    FreeTypeFace(const char* file, int size) {
        EXPECT_EQ(FT_Init_FreeType(&library), 0);
        EXPECT_EQ(FT_New_Face(library, file, 0, &face), 0);
        EXPECT_EQ(FT_Set_Pixel_Sizes(face, 0, size), 0);
    }
    ~FreeTypeFace() {
        FT_Done_Face(face);
        FT_Done_FreeType(library);
    }
};

Measure freeTypeMeasure(const std::u32string& text, int size, const char* file = kFont) {
    FreeTypeFace ft(file, size);
    FT_Face face = ft.face;
    Measure m;
    FT_UInt previous = 0;
    for (char32_t c : text) {
        FT_UInt glyph = FT_Get_Char_Index(face, c);
        if (previous) {
            FT_Vector delta;
            FT_Get_Kerning(face, previous, glyph, FT_KERNING_DEFAULT, &delta);
            m.kerning += delta.x / 64.0f;
        }
        FT_Load_Glyph(face, glyph, FT_LOAD_DEFAULT);
        m.width += face->glyph->advance.x / 64.0f;
        previous = glyph;
    }
    m.width += m.kerning;
    m.lineHeight = face->size->metrics.height / 64.0f;
    return m;
}

// FreeType's bitmap of one character at `size` pixels: its left and top from the pen, its size.
struct GlyphBitmap {
    float left = 0, top = 0, width = 0, rows = 0;
};
GlyphBitmap freeTypeBitmap(char32_t c, int size, const char* file = kFont) {
    FreeTypeFace ft(file, size);
    FT_Face face = ft.face;
    GlyphBitmap b;
    EXPECT_EQ(FT_Load_Glyph(face, FT_Get_Char_Index(face, c), FT_LOAD_DEFAULT | FT_LOAD_NO_BITMAP), 0);
    EXPECT_EQ(FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL), 0);
    b.left = static_cast<float>(face->glyph->bitmap_left);
    b.top = static_cast<float>(face->glyph->bitmap_top);
    b.width = static_cast<float>(face->glyph->bitmap.width);
    b.rows = static_cast<float>(face->glyph->bitmap.rows);
    return b;
}

// Each laid-out letter's quad among `quads` from `first` on is FreeType's bitmap of that
// letter at its pen, grown by `grow` on every side (an outline, within a pixel).
void expectGlyphQuads(cc::Label* label, const std::vector<cc::Label::TextQuad>& quads, size_t first, int size,
                      const char* file, float grow) {
    std::u32string text;
    ASSERT_TRUE(cc::utf8ToUtf32(label->getString(), text));
    size_t q = first;
    for (size_t i = 0; i < text.size(); ++i) {
        const cc::Label::LetterPlace& place = label->getLetterPlaces()[i];
        if (!place.laidOut) continue;
        ASSERT_LT(q, quads.size());
        SCOPED_TRACE("letter " + std::to_string(i) + " (U+" + std::to_string(static_cast<unsigned>(text[i])) + ")");
        const GlyphBitmap b = freeTypeBitmap(text[i], size, file);
        const cc::Label::TextQuad& quad = quads[q++];
        const float tolerance = grow > 0 ? 1.0f : 0.0f;
        EXPECT_NEAR(quad.box.getMinX(), place.pen.x + b.left - grow, tolerance);
        EXPECT_NEAR(quad.box.getMaxY(), place.pen.y + b.top + grow, tolerance);
        EXPECT_NEAR(quad.box.size.width, b.width + 2 * grow, 2 * tolerance);
        EXPECT_NEAR(quad.box.size.height, b.rows + 2 * grow, 2 * tolerance);
        EXPECT_EQ(quad.textureRect.size, quad.box.size);
    }
}

// A 160 x 60 character map of 10 x 10 cells: 96 characters from ' '.
cc::Texture2D* charMapTexture(int w = 160, int h = 60) {
    std::vector<unsigned char> pixels(static_cast<size_t>(w * h * 4), 255);
    auto* texture = cc::Texture2D::create();
    texture->initWithData(pixels.data(), static_cast<ssize_t>(pixels.size()), cc::Texture2D::PixelFormat::RGBA8888, w,
                          h, cc::Size(w, h));
    return texture;
}

cc::Label* charMapLabel(const std::string& text) {
    cc::Label* label = cc::Label::createWithCharMap(charMapTexture(), 10, 10, ' ');
    label->setString(text);
    return label;
}

std::vector<std::string> lineTexts(const cc::Label* label) {
    std::vector<std::string> out;
    for (const auto& line : label->getLines()) {
        std::string text;
        for (int i : line) text += label->getString()[i];
        out.push_back(text);
    }
    return out;
}

std::string boxText(const cc::Rect& r) {
    return std::to_string(r.origin.x) + " " + std::to_string(r.origin.y) + " " + std::to_string(r.size.width) + " " +
           std::to_string(r.size.height);
}

// Counts the logged lines that contain a text.
class LogCounter {
public:
    explicit LogCounter(std::string needle) : _needle(std::move(needle)) {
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

using Labels = RunningScene;

TEST_F(Labels, SystemFontsFallBackToDejaVuAndSaySoOnce) {
    // The measures come from the font fontconfig chose; with the tests' own configuration
    // (only the build's fonts) that is DejaVu Sans for both names.
    bool substitutedA = false, substitutedB = false;
    const std::string fileA = cc::systemFontFile("Arial", substitutedA);
    const std::string fileB = cc::systemFontFile("Helvetica", substitutedB);
    if (std::getenv("FONTCONFIG_FILE")) {
        EXPECT_EQ(fileA, kFont);
        EXPECT_TRUE(substitutedA);
    }
    LogCounter told("drawn with the TrueType font");
    cc::Label* a = cc::Label::createWithSystemFont("Hello", "Arial", 24);
    // Said once a process: a case that ran before in this process may have heard it already.
    const int afterFirst = told.count;
    EXPECT_LE(afterFirst, substitutedA ? 1 : 0);
    cc::Label* b = cc::Label::createWithSystemFont("Hello", "Helvetica", 24);
    EXPECT_LE(told.count, substitutedA ? afterFirst : 1);
    EXPECT_FLOAT_EQ(a->getContentSize().width, freeTypeMeasure(U"Hello", 24, fileA.c_str()).width);
    EXPECT_FLOAT_EQ(b->getContentSize().width, freeTypeMeasure(U"Hello", 24, fileB.c_str()).width);
    EXPECT_EQ(a->getKind(), cc::Label::Kind::SYSTEM);
    EXPECT_EQ(a->getSystemFontName(), "Arial");
}

TEST_F(Labels, TrueTypeWidthIsTheSumOfAdvancesAndKerning) {
    for (const char* text : {"Hello", "AVATAR WAVE"}) {
        std::string s(text);
        const Measure m = freeTypeMeasure(std::u32string(s.begin(), s.end()), 24);
        cc::Label* label = cc::Label::createWithTTF(text, kFont, 24);
        ASSERT_NE(label, nullptr);
        EXPECT_FLOAT_EQ(label->getContentSize().width, m.width) << text;
        EXPECT_FLOAT_EQ(label->getContentSize().height, m.lineHeight) << text;
        EXPECT_FLOAT_EQ(label->getLineHeight(), m.lineHeight) << text;
        if (s == "AVATAR WAVE") {
            EXPECT_LT(m.kerning, 0) << "the pairs are kerned";
        }
    }
    // The Lua fixture (tests/lua/bindings_cc_labels) expects these numbers of the font.
    EXPECT_FLOAT_EQ(freeTypeMeasure(U"Hello", 24).width, 62);
    EXPECT_FLOAT_EQ(freeTypeMeasure(U"Hello", 24).lineHeight, 28);
    EXPECT_FLOAT_EQ(freeTypeMeasure(U"AVATAR WAVE", 24).width, 167);
    EXPECT_EQ(cc::Label::createWithTTF("x", "/no/such/font.ttf", 24), nullptr);
    EXPECT_EQ(cc::Label::createWithTTF("x", kFont, 0), nullptr);
}

TEST_F(Labels, TheClipMarginTrimsTheHeightToTheGlyphs) {
    // The glyphs' reach from FreeType's metrics: the highest bearing and the lowest bottom.
    auto glyphReach = [](const std::u32string& text, int size) {
        FT_Library library;
        FT_Face face;
        EXPECT_EQ(FT_Init_FreeType(&library), 0);
        EXPECT_EQ(FT_New_Face(library, kFont, 0, &face), 0);
        EXPECT_EQ(FT_Set_Pixel_Sizes(face, 0, size), 0);
        float top = -1e9f, bottom = 1e9f;
        for (char32_t c : text) {
            FT_Load_Glyph(face, FT_Get_Char_Index(face, c), FT_LOAD_DEFAULT);
            const FT_Glyph_Metrics& m = face->glyph->metrics;
            top = std::max(top, m.horiBearingY / 64.0f);
            bottom = std::min(bottom, (m.horiBearingY - m.height) / 64.0f);
        }
        FT_Done_Face(face);
        FT_Done_FreeType(library);
        return std::make_pair(bottom, top);
    };
    for (const char* text : {"ace", "Hyp"}) {
        SCOPED_TRACE(text);
        const std::string s(text);
        const auto reach = glyphReach(std::u32string(s.begin(), s.end()), 24);
        cc::Label* label = cc::Label::createWithTTF(text, kFont, 24);
        ASSERT_NE(label, nullptr);
        EXPECT_FALSE(label->isClipMarginEnabled());
        EXPECT_FLOAT_EQ(label->getContentSize().height, 28) << "the line's height";
        label->setClipMarginEnabled(true);
        EXPECT_FLOAT_EQ(label->getContentSize().height, reach.second - reach.first);
        EXPECT_LT(label->getContentSize().height, 28);
        // The glyphs now fill the box from its bottom to its top.
        float low = 1e9f, high = -1e9f;
        for (const auto& place : label->getLetterPlaces())
            if (place.laidOut) {
                low = std::min(low, place.box.getMinY());
                high = std::max(high, place.box.getMaxY());
            }
        EXPECT_NEAR(low, 0, 1e-4);
        EXPECT_NEAR(high, label->getContentSize().height, 1e-4);
        label->setClipMarginEnabled(false);
        EXPECT_FLOAT_EQ(label->getContentSize().height, 28);
        // A height the script set stays.
        label->setClipMarginEnabled(true);
        label->setDimensions(0, 40);
        EXPECT_FLOAT_EQ(label->getContentSize().height, 40);
    }
}

TEST_F(Labels, OneFontAtOneSizeIsSharedAndLabelsOnTheSceneAreDrawn) {
    cc::Label* a = cc::Label::createWithTTF("a", kFont, 30);
    cc::Label* b = cc::Label::createWithTTF("b", kFont, 30);
    EXPECT_EQ(a->getFontAtlas(), b->getFontAtlas());
    EXPECT_NE(a->getFontAtlas(), cc::Label::createWithTTF("c", kFont, 31)->getFontAtlas());
    scene->addChild(a);
    cc::Label* empty = cc::Label::createWithTTF("", kFont, 30);
    scene->addChild(empty);
    director->mainLoop(1 / 60.0f);
    director->mainLoop(1 / 60.0f);
    EXPECT_EQ(a->getDrawRequests(), 2u);
    EXPECT_EQ(empty->getDrawRequests(), 0u);
    // b is gone with the frame's pool; a still measures with the shared atlas.
    a->setString("ab");
    EXPECT_GT(a->getContentSize().width, 0);
}

TEST_F(Labels, LinesWrapAtSpacesOrAnywhere) {
    struct Case {
        const char* text;
        float width;
        bool wrap, anywhere;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"aaa bbb", 50, true, false, {"aaa", "bbb"}},
        {"aaa bbb", 70, true, false, {"aaa bbb"}},
        {"aaaaaaa", 50, true, false, {"aaaaa", "aa"}},
        {"aa bbbbbbb", 50, true, false, {"aa", "bbbbb", "bb"}},
        {"aaa   bbb", 50, true, false, {"aaa", "bbb"}},
        {"aaa bbb", 50, true, true, {"aaa b", "bb"}},
        {"aaa bbb", 50, false, false, {"aaa bbb"}},
        {"a\nb", 0, true, false, {"a", "b"}},
        {"a\n", 0, true, false, {"a", ""}},
        {"", 50, true, false, {}},
    };
    for (const Case& c : cases) {
        cc::Label* label = charMapLabel(c.text);
        label->setLineBreakWithoutSpace(c.anywhere);
        label->enableWrap(c.wrap);
        label->setDimensions(c.width, 0);
        EXPECT_EQ(lineTexts(label), c.lines) << c.text << " in " << c.width;
        EXPECT_EQ(label->getStringNumLines(), static_cast<int>(c.lines.size())) << c.text;
        EXPECT_FLOAT_EQ(label->getContentSize().height, 10.0f * c.lines.size()) << c.text;
    }
    // A maximum line width wraps the same way, and the label is as wide as its widest line.
    cc::Label* label = charMapLabel("aaa bbbb");
    label->setMaxLineWidth(50);
    EXPECT_EQ(lineTexts(label), (std::vector<std::string>{"aaa", "bbbb"}));
    EXPECT_FLOAT_EQ(label->getContentSize().width, 40);
}

TEST_F(Labels, BoundariesBetweenCharactersSitOnTheirLines) {
    // Cells are 10 x 10: a line's top is 10 above its bottom, lines stack down from the top.
    struct Case {
        const char* text;
        float wrapWidth;
        std::size_t index;
        float x, bottom, top;
    };
    const Case cases[] = {
        {"ab\ncd", 0, 0, 0, 10, 20},
        {"ab\ncd", 0, 2, 20, 10, 20},   // after "b", before the line break
        {"ab\ncd", 0, 3, 0, 0, 10},     // before "c"
        {"ab\ncd", 0, 5, 20, 0, 10},    // after the last character
        {"a\n", 0, 2, 0, 0, 10},         // the empty line a closing break opens
        {"ab\n\n", 0, 4, 0, 0, 10},      // two breaks: the third line
        {"ab\n\n", 0, 3, 0, 10, 20},     // between them: the second
        {"aaa bbb", 50, 4, 0, 0, 10},    // the wrapped word's start
        {"aaa bbb", 50, 3, 30, 10, 20},  // the dropped space stays on the first line
        {"ab", 0, 99, 20, 0, 10},        // past the end: the end
    };
    for (const Case& c : cases) {
        cc::Label* label = charMapLabel(c.text);
        label->setDimensions(c.wrapWidth, 0);
        float x = -1, bottom = -1, top = -1;
        ASSERT_TRUE(label->getBoundaryPlace(c.index, &x, &bottom, &top)) << c.text;
        EXPECT_FLOAT_EQ(x, c.x) << c.text << " at " << c.index;
        EXPECT_FLOAT_EQ(bottom, c.bottom) << c.text << " at " << c.index;
        EXPECT_FLOAT_EQ(top, c.top) << c.text << " at " << c.index;
    }
    float x, bottom, top;
    EXPECT_FALSE(charMapLabel("")->getBoundaryPlace(0, &x, &bottom, &top));
}

TEST_F(Labels, AlignmentPlacesLinesInTheDimensions) {
    auto box = [](float x, float y) { return boxText(cc::Rect(x, y, 10, 10)); };
    struct Case {
        cc::TextHAlignment h;
        cc::TextVAlignment v;
        std::string first;  // box of letter 0 (line 1 is "ab")
        std::string second; // box of letter 3 (line 2 is "abcd")
    };
    const Case cases[] = {
        {cc::TextHAlignment::LEFT, cc::TextVAlignment::TOP, box(0, 40), box(0, 30)},
        {cc::TextHAlignment::CENTER, cc::TextVAlignment::CENTER, box(40, 25), box(30, 15)},
        {cc::TextHAlignment::RIGHT, cc::TextVAlignment::BOTTOM, box(80, 10), box(60, 0)},
    };
    for (const Case& c : cases) {
        cc::Label* label = charMapLabel("ab\nabcd");
        label->setDimensions(100, 50);
        label->setAlignment(c.h, c.v);
        EXPECT_EQ(boxText(label->getLetterPlaces()[0].box), c.first);
        EXPECT_EQ(boxText(label->getLetterPlaces()[3].box), c.second);
        EXPECT_EQ(label->getContentSize(), cc::Size(100, 50));
    }
}

TEST_F(Labels, TextSetOverAndOverIsLaidOutAsIfNew) {
    // One TrueType label given texts of other lengths, kerned pairs, nothing and the same
    // text again: its width is always FreeType's sum of advances and kerning, one quad per
    // inked letter, one line holding every character; anchored in the middle, its box stays
    // centred on its position.
    cc::Label* label = cc::Label::createWithTTF("1", kFont, 24);
    ASSERT_NE(label, nullptr);
    label->setPosition(100, 100);
    for (const char* text : {"Hello", "AVATAR WAVE", "AV", "", "VA", "VA", "12345", "7", "AVATAR WAVE"}) {
        label->setString(text);
        const std::string s(text);
        const Measure m = freeTypeMeasure(std::u32string(s.begin(), s.end()), 24);
        EXPECT_FLOAT_EQ(label->getContentSize().width, m.width) << text;
        EXPECT_FLOAT_EQ(label->getContentSize().height, s.empty() ? 0 : m.lineHeight) << text;
        EXPECT_EQ(label->getStringLength(), static_cast<int>(s.size()));
        EXPECT_EQ(label->getQuads().size(), static_cast<size_t>(std::count_if(s.begin(), s.end(), [](char c) {
                      return c != ' ';
                  }))) << text;
        ASSERT_EQ(label->getStringNumLines(), s.empty() ? 0 : 1) << text;
        if (!s.empty()) {
            EXPECT_EQ(lineTexts(label), std::vector<std::string>{s}) << text;
        }
        const cc::Rect box = label->getBoundingBox();
        EXPECT_FLOAT_EQ(box.getMinX(), 100 - m.width / 2) << text;
        EXPECT_FLOAT_EQ(box.getMaxX(), 100 + m.width / 2) << text;
    }
    // The same text again changes nothing; the same invalid text is still said once per set.
    LogCounter told("not valid UTF-8");
    label->setString("ab\xFF" "cd");
    label->setString("ab\xFF" "cd");
    EXPECT_EQ(told.count, 2);
    EXPECT_EQ(label->getStringLength(), 2);
    EXPECT_FLOAT_EQ(label->getContentSize().width, freeTypeMeasure(U"ab", 24).width);
}

TEST_F(Labels, ALetterNewToTheFontIsMeasuredAndDrawnWhenTheTextChanges) {
    // A size no other case uses: 'Q' is not in this font's atlas until the second text.
    cc::Label* label = cc::Label::createWithTTF("1", kFont, 33);
    ASSERT_NE(label, nullptr);
    scene->addChild(label);
    director->mainLoop(1 / 60.0f);
    label->setString("1Q");
    ASSERT_EQ(label->getQuads().size(), 2u);
    // Q's pen is past 1's advance and their kerning; its quad is FreeType's bitmap of it there.
    FT_Library library;
    FT_Face face;
    ASSERT_EQ(FT_Init_FreeType(&library), 0);
    ASSERT_EQ(FT_New_Face(library, kFont, 0, &face), 0);
    ASSERT_EQ(FT_Set_Pixel_Sizes(face, 0, 33), 0);
    ASSERT_EQ(FT_Load_Glyph(face, FT_Get_Char_Index(face, 'Q'), FT_LOAD_DEFAULT), 0);
    const float advance = face->glyph->advance.x / 64.0f;
    ASSERT_EQ(FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL), 0);
    const float left = static_cast<float>(face->glyph->bitmap_left), top = static_cast<float>(face->glyph->bitmap_top);
    const float width = static_cast<float>(face->glyph->bitmap.width), rows = static_cast<float>(face->glyph->bitmap.rows);
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    const cc::Label::LetterPlace& place = label->getLetterPlaces()[1];
    EXPECT_FLOAT_EQ(place.pen.x, freeTypeMeasure(U"1Q", 33).width - advance);
    const cc::Label::TextQuad& quad = label->getQuads()[1];
    ASSERT_NE(quad.texture, nullptr);
    EXPECT_FLOAT_EQ(quad.box.getMinX(), place.pen.x + left);
    EXPECT_FLOAT_EQ(quad.box.getMaxY(), place.pen.y + top);
    EXPECT_FLOAT_EQ(quad.box.size.width, width);
    EXPECT_FLOAT_EQ(quad.box.size.height, rows);
    EXPECT_EQ(quad.textureRect.size, quad.box.size);
    const unsigned drawn = label->getDrawRequests();
    director->mainLoop(1 / 60.0f);
    EXPECT_EQ(label->getDrawRequests(), drawn + 1);
    // Emptied, the label draws nothing; given text again, it draws again.
    label->setString("");
    EXPECT_TRUE(label->getQuads().empty());
    EXPECT_EQ(label->getContentSize(), cc::Size(0, 0));
    director->mainLoop(1 / 60.0f);
    EXPECT_EQ(label->getDrawRequests(), drawn + 1);
    label->setString("Q");
    director->mainLoop(1 / 60.0f);
    EXPECT_EQ(label->getDrawRequests(), drawn + 2);
    EXPECT_EQ(label->getQuads().size(), 1u);
}

TEST_F(Labels, AsciiAndOtherLettersMixedAreEachDrawnWithTheirOwnGlyph) {
    // A size no other case uses: every letter is new to the font in the first text it is in,
    // ASCII and others alike, and each text mixes letters drawn before with new ones.
    const int size = 29;
    cc::Label* label = cc::Label::createWithTTF("1", kFont, size);
    ASSERT_NE(label, nullptr);
    scene->addChild(label);
    director->mainLoop(1 / 60.0f);
    const char* const texts[] = {"1\u00e9", "\u00e9W1", "\u0416i\u00e9W", "i\u04161\u00e9", "W\u0416", "\u00e9i"};
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        label->setString(text);
        director->mainLoop(1 / 60.0f);
        const std::vector<cc::Label::TextQuad> quads = label->getQuads();
        expectGlyphQuads(label, quads, 0, size, kFont, 0);
    }
}

TEST_F(Labels, FontsSizesAndOutlinesSharingLettersKeepTheirOwnGlyphs) {
    // Labels of the same letters in two fonts, two sizes and three outlines, drawn in one
    // frame in this order: each shows its own font's glyphs at its own size, its outline
    // layer (first) grown by the outline, its text layer (after it) the plain glyphs.
    const char* const serif = "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf";
    struct Case {
        const char* file;
        int size, outline;
    };
    const Case cases[] = {{kFont, 27, 0}, {kFont, 27, 3}, {kFont, 17, 0}, {serif, 27, 0}, {kFont, 27, 1}, {serif, 17, 2}};
    std::vector<cc::Label*> labels;
    for (const Case& c : cases) {
        cc::Label* label = cc::Label::createWithTTF("A", c.file, static_cast<float>(c.size));
        ASSERT_NE(label, nullptr);
        if (c.outline > 0) label->enableOutline(cc::Color4B(255, 0, 0, 255), c.outline);
        scene->addChild(label);
        labels.push_back(label);
    }
    for (const char* text : {"AW1g", "g1WA", "Wg"}) {
        SCOPED_TRACE(text);
        for (cc::Label* label : labels) label->setString(text);
        director->mainLoop(1 / 60.0f);
        for (size_t n = 0; n < labels.size(); ++n) {
            SCOPED_TRACE("label " + std::to_string(n));
            const Case& c = cases[n];
            const std::vector<cc::Label::TextQuad> quads = labels[n]->getQuads();
            const size_t letters = std::string(text).size();
            ASSERT_EQ(quads.size(), c.outline > 0 ? 2 * letters : letters);
            if (c.outline > 0) expectGlyphQuads(labels[n], quads, 0, c.size, c.file, static_cast<float>(c.outline));
            expectGlyphQuads(labels[n], quads, quads.size() - letters, c.size, c.file, 0);
        }
    }
}

TEST_F(Labels, AlignedLinesFollowTheirTextsWidthWhenItChanges) {
    // 10 x 10 cells in a 100 x 50 box: a line of n letters starts at (100 - 10 n) / 2 when
    // centred and at 100 - 10 n on the right; centred vertically its cells are at y = 20.
    cc::Label* centred = charMapLabel("ab");
    centred->setDimensions(100, 50);
    centred->setAlignment(cc::TextHAlignment::CENTER, cc::TextVAlignment::CENTER);
    cc::Label* right = charMapLabel("ab");
    right->setDimensions(100, 50);
    right->setAlignment(cc::TextHAlignment::RIGHT, cc::TextVAlignment::TOP);
    for (const std::string text : {"ab", "abcd", "a", "abcdefgh", "ab"}) {
        const float n = static_cast<float>(text.size());
        centred->setString(text);
        right->setString(text);
        EXPECT_EQ(boxText(centred->getLetterPlaces()[0].box), boxText(cc::Rect((100 - 10 * n) / 2, 20, 10, 10))) << text;
        EXPECT_EQ(boxText(right->getLetterPlaces().back().box), boxText(cc::Rect(90, 40, 10, 10))) << text;
        EXPECT_EQ(boxText(right->getLetterPlaces()[0].box), boxText(cc::Rect(100 - 10 * n, 40, 10, 10))) << text;
        ASSERT_EQ(centred->getQuads().size(), text.size());
        EXPECT_EQ(boxText(centred->getQuads().back().box), boxText(cc::Rect((100 + 10 * n) / 2 - 10, 20, 10, 10)));
        EXPECT_EQ(centred->getContentSize(), cc::Size(100, 50));
    }
}

TEST_F(Labels, OverflowClampsShrinksOrResizes) {
    // CLAMP hides the letters outside the dimensions.
    cc::Label* clamped = charMapLabel("abcdef");
    clamped->enableWrap(false);
    clamped->setDimensions(30, 10);
    clamped->setOverflow(cc::Label::Overflow::CLAMP);
    std::string shown;
    for (const auto& place : clamped->getLetterPlaces()) shown += place.visible ? '1' : '0';
    EXPECT_EQ(shown, "111000");

    // SHRINK scales a character map down until the line fits.
    cc::Label* shrunk = charMapLabel("abcdef");
    shrunk->enableWrap(false);
    shrunk->setDimensions(30, 10);
    shrunk->setOverflow(cc::Label::Overflow::SHRINK);
    EXPECT_FLOAT_EQ(shrunk->getRenderingFontSize(), 5);
    EXPECT_EQ(boxText(shrunk->getLetterPlaces()[5].box), boxText(cc::Rect(25, 5, 5, 5)));

    // and takes the largest TrueType size at which the text fits.
    cc::Label* ttf = cc::Label::createWithTTF("Hello world", kFont, 40);
    ttf->enableWrap(false);
    ttf->setDimensions(120, 0);
    ttf->setOverflow(cc::Label::Overflow::SHRINK);
    const float size = ttf->getRenderingFontSize();
    EXPECT_LT(size, 40);
    std::u32string hello = U"Hello world";
    EXPECT_LE(freeTypeMeasure(hello, static_cast<int>(size)).width, 120);
    EXPECT_GT(freeTypeMeasure(hello, static_cast<int>(size) + 1).width, 120);
    ttf->setOverflow(cc::Label::Overflow::NONE);
    EXPECT_FLOAT_EQ(ttf->getRenderingFontSize(), 40);

    // RESIZE_HEIGHT makes the height the text's.
    cc::Label* resized = charMapLabel("aaa bbb ccc");
    resized->setDimensions(30, 5);
    resized->setOverflow(cc::Label::Overflow::RESIZE_HEIGHT);
    EXPECT_EQ(resized->getContentSize(), cc::Size(30, 30));
    EXPECT_FLOAT_EQ(resized->getDimensions().height, 30);
}

TEST_F(Labels, BitmapFontsReadTheirFileAndKern) {
    testsupport::TempDir dir;
    std::vector<unsigned char> pixels(64 * 64 * 4, 255);
    cc::Image image;
    ASSERT_TRUE(image.initWithRawData(pixels.data(), static_cast<ssize_t>(pixels.size()), 64, 64, 8));
    ASSERT_TRUE(image.saveToFile(dir / "page.png", false));
    dir.write("font.fnt",
              "info face=\"Test\" size=20 bold=0 italic=0\n"
              "common lineHeight=24 base=18 scaleW=64 scaleH=64 pages=1\n"
              "page id=0 file=\"page.png\"\n"
              "chars count=3\n"
              "char id=65 x=0 y=0 width=10 height=12 xoffset=1 yoffset=6 xadvance=11 page=0 chnl=15\n"
              "char id=86 x=10 y=0 width=10 height=12 xoffset=0 yoffset=6 xadvance=10 page=0 chnl=15\n"
              "char id=32 x=0 y=0 width=0 height=0 xoffset=0 yoffset=0 xadvance=5 page=0 chnl=15\n"
              "kernings count=1\n"
              "kerning first=65 second=86 amount=-3\n");
    cc::Label* label = cc::Label::createWithBMFont(dir / "font.fnt", "AVA");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->getContentSize(), cc::Size(11 - 3 + 10 + 11, 24));
    EXPECT_FLOAT_EQ(label->getBMFontSize(), 20);
    // The V sits after the kerned pen: baseline 24 - 18 above the bottom.
    EXPECT_EQ(boxText(label->getLetterPlaces()[1].box), boxText(cc::Rect(8, 6, 10, 12)));
    cc::Sprite* v = label->getLetter(1);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->getParent(), label);
    EXPECT_EQ(v->getTextureRect(), cc::Rect(10, 0, 10, 12));
    EXPECT_EQ(v->getPosition(), cc::Vec2(13, 12));
    EXPECT_EQ(label->getLetter(3), nullptr);
    // Twice the size: every metric doubles; the letter follows.
    label->setBMFontSize(40);
    EXPECT_EQ(label->getContentSize(), cc::Size(58, 48));
    EXPECT_EQ(v->getPosition(), cc::Vec2(26, 24));
    // A letter beyond the new text hides.
    label->setString("A");
    EXPECT_FALSE(v->isVisible());

    dir.write("binary.fnt", std::string("BMF\3\1\0\0\0", 8));
    dir.write("nopage.fnt", "common lineHeight=24 base=18\n");
    for (const char* name : {"binary.fnt", "nopage.fnt", "missing.fnt"})
        EXPECT_EQ(cc::Label::createWithBMFont(dir / name, "A"), nullptr) << name;
}

TEST_F(Labels, BitmapFontsWithExtremeSizesOrPagesOutsideTheirFolders) {
    testsupport::TempDir dir;
    std::vector<unsigned char> pixels(16 * 16 * 4, 255);
    cc::Image image;
    ASSERT_TRUE(image.initWithRawData(pixels.data(), static_cast<ssize_t>(pixels.size()), 16, 16, 8));
    dir.write("fonts/.keep", "");
    ASSERT_TRUE(image.saveToFile(dir / "fonts/page.png", false));
    ASSERT_TRUE(image.saveToFile(dir / "elsewhere.png", false));
    auto fnt = [](const std::string& size, const std::string& page) {
        return "info face=\"T\" size=" + size + "\ncommon lineHeight=24 base=18\npage id=0 file=\"" + page +
               "\"\nchar id=65 x=0 y=0 width=4 height=4 xoffset=0 yoffset=0 xadvance=5 page=0\n";
    };
    struct Row { const char* what; std::string size, page; bool loads; float fontSize; };
    const Row rows[] = {
        // Sizes past what a float holds exactly are no number: the line height stands in.
        {"the lowest long as its size", "-9223372036854775808", "page.png", true, 24},
        {"a negative size", "-12", "page.png", true, 12},
        {"a page above its folder", "12", "../elsewhere.png", false, 0},
        {"a page by absolute name", "12", dir / "elsewhere.png", false, 0},
    };
    for (const Row& row : rows) {
        const std::string path = dir.write("fonts/f.fnt", fnt(row.size, row.page));
        cc::FontAtlas* atlas = cc::FontAtlas::createWithBMFont(path);
        EXPECT_EQ(atlas != nullptr, row.loads) << row.what;
        if (atlas && row.loads) {
            EXPECT_FLOAT_EQ(atlas->getFontSize(), row.fontSize) << row.what;
        }
    }
}

TEST_F(Labels, InvalidUtf8ShowsTheValidPartAndLogsOnce) {
    struct Case {
        std::string text;
        int letters;
        bool valid;
    };
    const Case cases[] = {
        {"ab\xFF" "cd", 2, false},
        {"ab\xE2\x82", 2, false},          // cut short at the end
        {"a\xC0\xAF", 1, false},           // overlong
        {"a\xED\xA0\x80", 1, false},       // surrogate
        {"\xF4\x90\x80\x80", 0, false},    // above U+10FFFF
        {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", 3, true},
    };
    for (const Case& c : cases) {
        LogCounter told("not valid UTF-8");
        cc::Label* label = cc::Label::createWithTTF(c.text, kFont, 12);
        label->updateContent();
        EXPECT_EQ(label->getStringLength(), c.letters) << c.text;
        EXPECT_EQ(label->getString(), c.text);
        EXPECT_EQ(told.count, c.valid ? 0 : 1) << c.text;
    }
}

TEST_F(Labels, EffectsAreKept) {
    cc::Label* label = cc::Label::createWithTTF("a", kFont, 12);
    label->enableShadow();
    EXPECT_TRUE(label->isShadowEnabled());
    EXPECT_EQ(label->getShadowColor(), cc::Color4F(0, 0, 0, 1));
    EXPECT_EQ(label->getShadowOffset(), cc::Size(2, -2));
    label->enableOutline(cc::Color4B(255, 0, 0, 255), 3);
    label->enableOutline(cc::Color4B(0, 0, 255, 255));
    EXPECT_EQ(label->getLabelEffectType(), cc::LabelEffect::OUTLINE);
    EXPECT_FLOAT_EQ(label->getOutlineSize(), 3);
    EXPECT_EQ(label->getEffectColor(), cc::Color4F(0, 0, 1, 1));
    label->disableEffect(cc::LabelEffect::SHADOW);
    EXPECT_FALSE(label->isShadowEnabled());
    EXPECT_EQ(label->getLabelEffectType(), cc::LabelEffect::OUTLINE);
    label->enableGlow(cc::Color4B(0, 255, 0, 255));
    label->enableBold();
    label->disableEffect();
    EXPECT_EQ(label->getLabelEffectType(), cc::LabelEffect::NORMAL);
    EXPECT_FALSE(label->isBold());
}

TEST_F(Labels, CharacterMapLabelShowsTheCellsItHas) {
    // Eight cells, '0' to '7': the '9' has none and leaves its place empty.
    auto* label = cc::LabelAtlas::create();
    ASSERT_TRUE(label->initWithString("0129", charMapTexture(40, 20), 10, 10, '0'));
    EXPECT_EQ(label->getContentSize(), cc::Size(40, 10));
    EXPECT_EQ(label->getQuadsToDraw(), 3);
    const std::vector<cc::Rect> cells = {cc::Rect(0, 0, 10, 10), cc::Rect(10, 0, 10, 10), cc::Rect(20, 0, 10, 10)};
    EXPECT_EQ(label->getQuadRects(), cells);
    label->setString("76543");
    EXPECT_EQ(label->getQuadRects().front(), cc::Rect(30, 10, 10, 10));
    EXPECT_GE(label->getTextureAtlas()->getCapacity(), 5);
    EXPECT_EQ(cc::LabelAtlas::create("1", "/no/such.plist"), nullptr);
}

} // namespace
