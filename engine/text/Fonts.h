// Fonts that labels lay text out with: TrueType faces measured with FreeType, bitmap fonts
// read from .fnt text files and character maps cut from an image.
#pragma once
#include "engine/base/Ref.h"
#include "engine/base/Types.h"
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>

namespace cc {

class Texture2D;

// What a font knows of one character, in points at the font's own size.
struct FontLetter {
    bool valid = false; // the font has the character
    float advance = 0;  // how far the pen moves after it
    Rect box;           // its glyph: x from the pen, y of the bottom edge above the baseline
    Rect textureRect;   // its pixels in the font's texture (bitmap fonts and character maps)
};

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
    const FontLetter& letter(char32_t c);
    float kerning(char32_t left, char32_t right) const;
    Texture2D* getTexture() const { return _texture; }
    // The font's file (its full path for TrueType fonts).
    const std::string& getFontFile() const { return _fontFile; }

private:
    struct Face;
    FontAtlas() = default;
    bool loadBMFont(const std::string& text, const std::string& fntPath, const Vec2& imageOffset);

    Kind _kind = Kind::TRUETYPE;
    std::string _fontFile;
    float _fontSize = 0, _lineHeight = 0, _ascender = 0;
    Texture2D* _texture = nullptr;
    std::unique_ptr<Face> _face;                      // TrueType only
    std::unordered_map<char32_t, FontLetter> _letters; // measured or read so far
    std::map<std::pair<char32_t, char32_t>, float> _kernings; // bitmap fonts
    int _itemWidth = 0, _itemHeight = 0, _startChar = 0, _columns = 0, _rows = 0; // character maps
};

// Decodes UTF-8 up to its first invalid sequence (overlong forms, surrogates and values
// above U+10FFFF included). Answers false when it stopped early; `out` holds the valid part.
bool utf8ToUtf32(const std::string& text, std::u32string& out);
// Encodes code points as UTF-8; values above U+10FFFF are left out.
std::string utf32ToUtf8(const std::u32string& text);

// The TrueType font system-font labels are measured with.
const std::string& systemFallbackFontFile();

} // namespace cc
