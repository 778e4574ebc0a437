// Fonts that labels lay text out with: TrueType faces measured and drawn with FreeType into
// glyph pages, bitmap fonts read from .fnt text files and character maps cut from an image.
// TrueType fonts fall back, character by character, to the system's fonts (fontconfig's
// sans-serif list, CJK fonts among them); a character no font has shows the font's
// missing-glyph box.
#pragma once
#include "engine/base/Ref.h"
#include "engine/base/Types.h"
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace cc {

class Texture2D;

// What a font knows of one character, in points at the font's own size.
struct FontLetter {
    bool valid = false; // the font has the character
    float advance = 0;  // how far the pen moves after it
    Rect box;           // its glyph: x from the pen, y of the bottom edge above the baseline
    Rect textureRect;   // its pixels in the font's texture (bitmap fonts and character maps)
    int face = 0;       // TrueType: 0 the font itself, above that the fallback that has it
    int page = 0;       // bitmap fonts: the page image holding textureRect
    unsigned glyph = 0; // TrueType: the glyph's index in that face
};

// A TrueType glyph drawn into one of the atlas's pages.
struct GlyphImage {
    bool valid = false; // has pixels (a space has none)
    int page = 0;
    Rect textureRect;   // its pixels in the page, rows from the top
    Rect box;           // from the pen on the baseline: x of the left edge, y of the bottom edge
};

// The text styles drawn into a glyph's pixels.
// GLYPH_OUTLINE_RING (with an outline) keeps only the outline's part outside the glyph, for
// labels drawn translucent, where the letters must not show the outline through them.
enum GlyphStyle : unsigned { GLYPH_PLAIN = 0, GLYPH_BOLD = 1, GLYPH_ITALIC = 2, GLYPH_OUTLINE_RING = 4 };

// One font at one size, with the metrics of the characters asked for so far.
class FontAtlas : public Ref {
public:
    enum class Kind { TRUETYPE, BITMAP, CHARMAP };

    // Null, with a log line, when the file is missing or is no font FreeType can read.
    // An atlas of that file and size that is still alive is shared (not autoreleased again).
    static FontAtlas* createWithTTF(const std::string& fontFile, float fontSize);
    // A text-format .fnt file whose first page image loads; `imageOffset` moves every
    // character's rectangle in that image. Null, with a log line, otherwise.
    static FontAtlas* createWithBMFont(const std::string& fntFile, const Vec2& imageOffset = Vec2());
    // Characters from `startChar` on, in rows of `itemWidth` x `itemHeight` cells from the
    // image's top left. Null for a null texture or a cell size below 1.
    static FontAtlas* createWithCharMap(Texture2D* texture, int itemWidth, int itemHeight, int startChar);
    ~FontAtlas() override;

    Kind getKind() const { return _kind; }
    // The size the metrics are for: the TrueType size, the bitmap font's own size, the
    // character map's cell height.
    float getFontSize() const { return _fontSize; }
    // From one baseline to the next.
    float getLineHeight() const { return _lineHeight; }
    // From the top of a line down to its baseline.
    float getAscender() const { return _ascender; }
    const FontLetter& letter(char32_t c) {
        if (c < 128 && _asciiLetters[c]) return *_asciiLetters[c];
        return findLetter(c);
    }
    float kerning(char32_t left, char32_t right) {
        if (_asciiKernings && (left | right) < 128) {
            const float known = _asciiKernings[left << 7 | right];
            if (known == known) return known; // NaN: not asked yet
        }
        return findKerning(left, right);
    }
    // The TrueType glyph of `c` in white with its coverage as alpha. `outline` > 0 gives the
    // glyph grown by that many points with FreeType's stroker, `blur` > 0 softens the edge
    // by that radius (glow, soft shadows). Invalid for other fonts, for characters without
    // ink and when the pages are full (logged once).
    const GlyphImage& glyphImage(char32_t c, int outline = 0, int blur = 0, unsigned style = GLYPH_PLAIN);
    // The images of the ASCII characters drawn so far in one drawing (outline, blur and style
    // as glyphImage takes them): 128 entries, null for a character not yet asked for, which
    // glyphImage draws and enters. Null itself past MAX_IMAGE_TABLES drawings of this font
    // (glyphImage answers them all the same).
    const GlyphImage* const* asciiGlyphImages(int outline, int blur, unsigned style) {
        if (_askedTable && outline == _askedOutline && blur == _askedBlur && style == _askedStyle)
            return _askedTable->images;
        return findAsciiGlyphImages(outline, blur, style);
    }
    int getPageCount() const { return static_cast<int>(_pages.size()); }
    // The page's texture, holding every glyph drawn into it so far.
    Texture2D* getPageTexture(int page);
    // Brings every page's texture up to date with the glyphs drawn into it since (one test
    // when none was).
    void refreshPages() {
        if (_pagesStale) refreshStalePages();
    }
    // A white block in every page (lines under or through the text).
    static Rect solidRect() { return Rect(1, 1, 2, 2); }
    // The underline's distance below the baseline and its thickness (TrueType's own).
    float getUnderlinePosition() const { return _underlinePosition; }
    float getUnderlineThickness() const { return _underlineThickness; }
    Texture2D* getTexture() const { return _texture; }
    // A bitmap font's page image (null for pages that did not load).
    Texture2D* getBitmapPage(int page) const {
        return page >= 0 && page < static_cast<int>(_bitmapPages.size()) ? _bitmapPages[page] : nullptr;
    }
    // The font's file (its full path for TrueType fonts).
    const std::string& getFontFile() const { return _fontFile; }

    static constexpr int PAGE_SIZE = 512;       // sides of a glyph page
    static constexpr int MAX_PAGES = 16;        // pages one font at one size may fill
    static constexpr int MAX_LARGE_PAGE_SIZE = 2048; // a glyph past PAGE_SIZE gets a page this large at most
    static constexpr int MAX_EFFECT_SIZE = 64;  // outline and blur radius, in points
    static constexpr int MAX_BITMAP_PAGES = 16; // page images of one bitmap font
    static constexpr int MAX_IMAGE_TABLES = 8;  // drawings (outline, blur, style) with an ASCII table

private:
    struct Face;
    struct Page;
    FontAtlas() = default;
    bool loadBMFont(const std::string& text, const std::string& fntPath, const Vec2& imageOffset);
    Face* fallbackFace(size_t index); // opened at this atlas's size when first needed
    bool place(int width, int height, int& page, int& x, int& y);
    void refreshStalePages();
    const FontLetter& findLetter(char32_t c);
    float findKerning(char32_t left, char32_t right);
    float pairKerning(char32_t left, char32_t right);
    // The drawing's key bits, its outline, blur and style already brought into range.
    static unsigned long long imageKey(char32_t c, int outline, int blur, unsigned style) {
        return static_cast<unsigned long long>(c) | static_cast<unsigned long long>(outline) << 21 |
               static_cast<unsigned long long>(blur) << 29 | static_cast<unsigned long long>(style) << 37;
    }
    static void normaliseDrawing(int& outline, int& blur, unsigned& style);
    GlyphImage drawGlyphImage(char32_t c, int outline, int blur, unsigned style);
    struct ImageTable {
        unsigned long long drawing; // imageKey of character 0
        const GlyphImage* images[128];
    };
    ImageTable* imageTable(int outline, int blur, unsigned style, bool make);
    const GlyphImage* const* findAsciiGlyphImages(int outline, int blur, unsigned style);

    Kind _kind = Kind::TRUETYPE;
    std::string _fontFile;
    float _fontSize = 0, _lineHeight = 0, _ascender = 0;
    Texture2D* _texture = nullptr;
    std::vector<Texture2D*> _bitmapPages;             // bitmap fonts, held
    std::unique_ptr<Face> _face;                      // TrueType only
    std::vector<std::unique_ptr<Face>> _fallbacks;    // by the index of the system's fallback list
    std::vector<bool> _fallbackTried;
    std::vector<std::unique_ptr<Page>> _pages;
    bool _pagesStale = false; // a page was added or drawn into since refreshPages
    std::unordered_map<unsigned long long, GlyphImage> _images; // elements stay put: tables point at them
    std::vector<std::unique_ptr<ImageTable>> _imageTables;
    ImageTable* _askedTable = nullptr; // the table asked for last, with the values it was asked with
    int _askedOutline = 0, _askedBlur = 0;
    unsigned _askedStyle = 0;
    bool _pagesFullTold = false;
    float _underlinePosition = 0, _underlineThickness = 1;
    std::unordered_map<char32_t, FontLetter> _letters; // measured or read so far
    // The ASCII letters looked up so far, straight into _letters (whose elements stay put).
    const FontLetter* _asciiLetters[128] = {};
    std::unordered_map<unsigned long long, float> _trueTypeKernings; // pairs asked for so far
    // The kerning of ASCII pairs asked for so far (NaN for the others), made on the first ask.
    std::unique_ptr<float[]> _asciiKernings;
    std::map<std::pair<char32_t, char32_t>, float> _kernings; // bitmap fonts
    int _itemWidth = 0, _itemHeight = 0, _startChar = 0, _columns = 0, _rows = 0; // character maps
};

// Decodes UTF-8 up to its first invalid sequence (overlong forms, surrogates and values
// above U+10FFFF included). Answers false when it stopped early; `out` holds the valid part.
bool utf8ToUtf32(const std::string& text, std::u32string& out);
// Encodes code points as UTF-8; values above U+10FFFF are left out.
std::string utf32ToUtf8(const std::u32string& text);

// The TrueType font system-font labels are measured with when fontconfig knows none.
const std::string& systemFallbackFontFile();
// The font file that shows the system font `name` (fontconfig's match, else the fallback
// font); `substituted` tells whether that is another family than the one asked for.
std::string systemFontFile(const std::string& name, bool& substituted);

} // namespace cc
