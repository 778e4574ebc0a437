// Label layout (lines, wrapping, alignment, overflow, letters) and drawing.
#include "engine/text/Label.h"
#include "engine/text/internal/TextQuads.h"
#include "engine/text/CharMapFile.h"
#include "engine/scene/Director.h"
#include "engine/files/FileUtils.h"
#include "engine/base/Log.h"
#include "engine/render/Texture2D.h"
#include "engine/base/internal/Making.h"
#include "engine/nodes/NodeDrawing.h"
#include "engine/render/GLProgramCache.h"
#include "engine/render/TextureCache.h"
#include <algorithm>
#include <cmath>
#include <limits>

namespace cc {

using textquads::blendFor;

namespace {

// Only the blank and the tab count. A line feed is handled by layout before this is asked, and a
// no-break space (U+00A0) answers false here and in breaksAnywhere, so it gives the line no place
// to break.
bool isSpace(char32_t c) { return c == ' ' || c == '\t'; }

// Characters a line may break before or after without a space: CJK ideographs, kana,
// hangul and full-width forms.
bool breaksAnywhere(char32_t c) {
    // The ranges take in the punctuation that sits among these blocks as well, so a mark such as
    // U+3002 may open a line just as an ideograph may. Hangul is covered as whole syllables (from
    // U+AC00).
    return (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0xF900 && c <= 0xFAFF) ||
           (c >= 0xFF00 && c <= 0xFFEF) || (c >= 0x20000 && c <= 0x2FA1F);
}

// Only `s` is brought to lower case, so `suffix` has to be passed in lower case: "Title.TTF"
// matches ".ttf", but nothing would match ".TTF".
bool hasSuffix(const std::string& s, const char* suffix) {
    std::string lower(s);
    // The lambda takes an unsigned char because std::tolower is undefined for negative values,
    // which the bytes of a non-ASCII name would be where char is signed.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    const std::string tail(suffix);
    // The length test comes first: for a name shorter than the suffix the subtraction would wrap
    // around to a huge position and compare would throw.
    return lower.size() >= tail.size() && lower.compare(lower.size() - tail.size(), tail.size(), tail) == 0;
}

Color4F toColor4F(const Color4B& c) { return Color4F(c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f); }

} // namespace

// The value is a function-local static handed out by reference, so callers read and set one value
// shared by all labels, and it exists from the first call on, whatever the order in which other
// statics are set up.
float& Label::scaleFactor() {
    static float factor = 1;
    return factor;
}

bool& Label::scaleFactorEnabled() {
    static bool enabled = false;
    return enabled;
}

Label::Label() {
    _anchorPoint = Vec2(0.5f, 0.5f);
}

// Both members are dropped because each holds its own reference, even when they point at the same
// atlas, as they do while the text is not shrunk. _layoutAtlas is only borrowed during a layout
// and is not released.
Label::~Label() {
    making::dropRef(_fontAtlas);
    making::dropRef(_renderAtlas);
}

Label* Label::create() {
    auto* label = new Label();
    label->setSystemFontName(label->_systemFontName);
    return making::autoreleased(label);
}

Label* Label::createWithSystemFont(const std::string& text, const std::string& font, float fontSize,
                                   const Size& dimensions, TextHAlignment hAlignment, TextVAlignment vAlignment) {
    auto* label = new Label();
    // The size is set before the name because setSystemFontName opens the atlas at once, at
    // whatever _systemFontSize holds at that moment.
    label->_systemFontSize = fontSize;
    label->setSystemFontName(font);
    label->_dimensions = dimensions;
    label->_maxLineWidth = dimensions.width;
    label->_hAlignment = hAlignment;
    label->_vAlignment = vAlignment;
    label->setString(text);
    return making::autoreleased(label);
}

Label* Label::createWithTTF(const std::string& text, const std::string& fontFile, float fontSize,
                            const Size& dimensions, TextHAlignment hAlignment, TextVAlignment vAlignment) {
    auto* label = new Label();
    return making::autoreleasedIf(label, label->initWithTTF(text, fontFile, fontSize, dimensions, hAlignment, vAlignment));
}

Label* Label::createWithTTF(const TTFConfig& config, const std::string& text, TextHAlignment hAlignment,
                            int maxLineWidth) {
    auto* label = new Label();
    return making::autoreleasedIf(label, label->initWithTTF(config, text, hAlignment, maxLineWidth));
}

Label* Label::createWithBMFont(const std::string& fntFile, const std::string& text, TextHAlignment hAlignment,
                               int maxLineWidth, const Vec2& imageOffset) {
    auto* label = new Label();
    if (!label->setBMFontFilePath(fntFile, imageOffset)) return making::autoreleasedIf(label, false);
    label->_hAlignment = hAlignment;
    label->_maxLineWidth = static_cast<float>(maxLineWidth);
    label->setString(text);
    return making::autoreleased(label);
}

Label* Label::createWithCharMap(Texture2D* texture, int itemWidth, int itemHeight, int startChar) {
    auto* label = new Label();
    return making::autoreleasedIf(label, label->setCharMap(texture, itemWidth, itemHeight, startChar));
}

Label* Label::createWithCharMap(const std::string& charMapFile, int itemWidth, int itemHeight, int startChar) {
    auto* label = new Label();
    return making::autoreleasedIf(label, label->setCharMap(charMapFile, itemWidth, itemHeight, startChar));
}

Label* Label::createWithCharMap(const std::string& plistFile) {
    auto* label = new Label();
    return making::autoreleasedIf(label, label->setCharMap(plistFile));
}

// Every way of giving the label a font that was found ends here. A null atlas changes nothing: the
// label keeps the font, kind and layout it had. Otherwise the label takes its own reference to the
// atlas, which the create functions do not leave it with.
bool Label::useFont(FontAtlas* atlas, Kind kind) {
    if (!atlas) return false;
    replaceRetained(_fontAtlas, atlas);
    // Set before updateContent, which reads the kind to choose the font size, the line height and
    // the way to shrink.
    _kind = kind;
    updateContent();
    return true;
}

// The configuration is stored only once its atlas has opened. A file that cannot be read thus
// leaves the old one in place, and atlasAtSize can go on opening the old font at other sizes.
bool Label::setTTFConfig(const TTFConfig& config) {
    FontAtlas* atlas = FontAtlas::createWithTTF(config.fontFilePath, config.fontSize);
    if (!atlas) return false;
    _ttfConfig = config;
    // A size of 0 keeps the outline size set earlier. The size alone draws nothing: emitQuads adds
    // an outline only while the current effect is OUTLINE, which enableOutline sets.
    if (config.outlineSize > 0) _outlineSize = static_cast<float>(config.outlineSize);
    return useFont(atlas, Kind::TTF);
}

bool Label::initWithTTF(const TTFConfig& config, const std::string& text, TextHAlignment hAlignment, int maxLineWidth) {
    if (!setTTFConfig(config)) return false;
    _hAlignment = hAlignment;
    _maxLineWidth = static_cast<float>(maxLineWidth);
    setString(text);
    return true;
}

bool Label::initWithTTF(const std::string& text, const std::string& fontFile, float fontSize, const Size& dimensions,
                        TextHAlignment hAlignment, TextVAlignment vAlignment) {
    TTFConfig config;
    config.fontFilePath = fontFile;
    config.fontSize = fontSize;
    if (!setTTFConfig(config)) return false;
    _dimensions = dimensions;
    _maxLineWidth = dimensions.width;
    _hAlignment = hAlignment;
    _vAlignment = vAlignment;
    setString(text);
    return true;
}

bool Label::setBMFontFilePath(const std::string& fntFile, const Vec2& imageOffset, float fontSize) {
    FontAtlas* atlas = FontAtlas::createWithBMFont(fntFile, imageOffset);
    if (!atlas) return false;
    _bmFontPath = fntFile;
    // A size of 0 or less means the font's own size, and it must be known before useFont lays the
    // text out. A font made for size 32 and shown at 48 is laid out with its metrics times 1.5.
    _bmFontSize = fontSize > 0 ? fontSize : atlas->getFontSize();
    return useFont(atlas, Kind::BMFONT);
}

void Label::setBMFontSize(float fontSize) {
    // Written as a negated test so that NaN is turned away along with zero and negative sizes; all
    // three would spoil the scale updateContent derives from this value.
    if (!(fontSize > 0)) return;
    _bmFontSize = fontSize;
    updateContent();
}

bool Label::setCharMap(Texture2D* texture, int itemWidth, int itemHeight, int startChar) {
    return useFont(FontAtlas::createWithCharMap(texture, itemWidth, itemHeight, startChar), Kind::CHARMAP);
}

bool Label::setCharMap(const std::string& charMapFile, int itemWidth, int itemHeight, int startChar) {
    Texture2D* texture = Director::getInstance()->getTextureCache()->addImage(charMapFile);
    return texture && setCharMap(texture, itemWidth, itemHeight, startChar);
}

bool Label::setCharMap(const std::string& plistFile) {
    CharMapProperties map;
    Texture2D* texture = nullptr;
    if (!CharMapFile::load("Label", plistFile, map, texture)) return false;
    return setCharMap(texture, map.cellWidth, map.cellHeight, map.firstCharacter);
}

// Tries, in order, the name as a font file, the file fontconfig gives for the name, and the
// fallback font; it answers null when none of them opens. The result is not retained here, so
// callers hand it to useFont or to a layout straight away.
FontAtlas* Label::systemFontAtlas(float fontSize) const {
    // A font file named as the system font is used as it is.
    if ((hasSuffix(_systemFontName, ".ttf") || hasSuffix(_systemFontName, ".otf") || hasSuffix(_systemFontName, ".ttc")) &&
        FileUtils::getInstance()->isFileExist(_systemFontName)) {
        // A file that exists but is no readable font is no failure yet: its name goes on to the
        // lookup by family below.
        if (FontAtlas* atlas = FontAtlas::createWithTTF(_systemFontName, fontSize)) return atlas;
    }
    // The system's font of that family (fontconfig), else its stand-in, said once.
    bool substituted = false;
    const std::string file = systemFontFile(_systemFontName, substituted);
    // One flag for the whole process, so only the first substituted name is logged, whichever
    // label asked for it.
    static bool told = false;
    if (substituted && !told) {
        told = true;
        log("Label: system fonts that are not installed (here '%s') are drawn with the TrueType font %s",
            _systemFontName.c_str(), file.c_str());
    }
    if (FontAtlas* atlas = FontAtlas::createWithTTF(file, fontSize)) return atlas;
    // When the file that just failed is the fallback font itself, null is answered at once instead
    // of opening the same file a second time.
    return file == systemFallbackFontFile() ? nullptr : FontAtlas::createWithTTF(systemFallbackFontFile(), fontSize);
}

void Label::setSystemFontName(const std::string& fontName) {
    _systemFontName = fontName;
    requestSystemFontRefresh();
}

void Label::setSystemFontSize(float fontSize) {
    _systemFontSize = fontSize;
    requestSystemFontRefresh();
}

// Opens the font anew for the current name and size and lays the text out with it. It also turns
// the label into a system-font label: changing the system font's name or size on a label that
// showed a TrueType file or a bitmap font replaces that font.
void Label::requestSystemFontRefresh() {
    if (FontAtlas* atlas = systemFontAtlas(_systemFontSize)) {
        useFont(atlas, Kind::SYSTEM);
    } else {
        // Without the fallback font the text cannot be measured: the label shows nothing.
        making::dropRef(_fontAtlas);
        _kind = Kind::SYSTEM;
        updateContent();
    }
}

// For bitmap fonts and character maps, which exist in one size only, the label's own atlas comes
// back whatever size was asked for. updateContent compares the pointer to learn that it has to
// scale the metrics itself. The TrueType kinds may answer null.
FontAtlas* Label::atlasAtSize(float fontSize) {
    switch (_kind) {
    case Kind::TTF: return FontAtlas::createWithTTF(_ttfConfig.fontFilePath, fontSize);
    case Kind::SYSTEM: return systemFontAtlas(fontSize);
    default: return _fontAtlas;
    }
}

void Label::setString(const std::string& text) {
    // Every other setting lays the text out again when it changes, so the same text again
    // leaves the layout as it is.
    const bool same = text == _text;
    // _textValid keeps the outcome of the last decoding, so setting the same broken text again
    // logs the message again without decoding or laying out anything.
    if (!same) {
        _text = text;
        _textValid = utf8ToUtf32(text, _utf32);
    }
    if (!_textValid)
        log("Label: the text is not valid UTF-8; only its first %zu characters are shown", _utf32.size());
    if (!same) updateContent();
}

void Label::setDimensions(float width, float height) {
    _dimensions = Size(width, height);
    // The width becomes the maximum line width too. Layout prefers the box's width and looks at
    // _maxLineWidth only when that is 0, so a later setMaxLineWidth changes the wrapping only on a
    // label without a box width.
    _maxLineWidth = width;
    updateContent();
}

void Label::setMaxLineWidth(float maxLineWidth) {
    _maxLineWidth = maxLineWidth;
    updateContent();
}

void Label::enableWrap(bool enable) {
    _wrapEnabled = enable;
    updateContent();
}

void Label::setLineBreakWithoutSpace(bool breakWithoutSpace) {
    _breakWithoutSpace = breakWithoutSpace;
    updateContent();
}

void Label::setAlignment(TextHAlignment hAlignment, TextVAlignment vAlignment) {
    _hAlignment = hAlignment;
    _vAlignment = vAlignment;
    updateContent();
}

void Label::setOverflow(Overflow overflow) {
    _overflow = overflow;
    updateContent();
}

void Label::setLineHeight(float height) {
    // System-font labels take their line height from the font; layout makes the same exception, so
    // a height set while the label had another kind of font does not apply to them either.
    if (_kind == Kind::SYSTEM) return;
    _lineHeight = height;
    updateContent();
}

// This is the height the last layout used, not the one that was set: the font's own where none was
// set, and the reduced one after the text was shrunk.
float Label::getLineHeight() const { return _layoutLineHeight; }

void Label::setLineSpacing(float spacing) {
    _lineSpacing = spacing;
    updateContent();
}

void Label::setClipMarginEnabled(bool enabled) {
    if (_clipMarginEnabled == enabled) return;
    _clipMarginEnabled = enabled;
    updateContent();
}

void Label::setAdditionalKerning(float space) {
    _additionalKerning = space;
    updateContent();
}

// Lays the whole text out again and is what the setters that affect the layout call. It lays out
// once at the label's size, searches for a smaller size if the text must shrink, then keeps the
// atlas of the last layout for drawing and moves the letter sprites to their new places. The quads
// are only marked as out of date here; they are made when asked for or drawn.
void Label::updateContent() {
    _quadsDirty = true;
    _layoutAtlas = nullptr;
    if (!_fontAtlas) {
        making::dropRef(_renderAtlas);
        _lineOrigins.clear();
        _lines.clear();
        _lineWidths.clear();
        // Even without a font there is one place for each character, so that an index into the
        // text stays valid for _places; none of these places is laid out, which is why getLetter
        // answers null for them.
        _places.assign(_utf32.size(), LetterPlace());
        _layoutLineHeight = _lineHeight;
        _renderingFontSize = 0;
        setContentSize(_dimensions);
        placeLetterSprites();
        return;
    }
    float fontSize = _fontAtlas->getFontSize();
    if (_kind == Kind::BMFONT) fontSize = _bmFontSize;
    // 1 for every kind but BMFONT, since fontSize is then the atlas's own size.
    const float bitmapScale = fontSize / _fontAtlas->getFontSize(); // bitmap fonts at another size
    _renderingFontSize = fontSize;
    layout(_fontAtlas, bitmapScale, 1);
    // A box with neither a width nor a height gives nothing to shrink to, so SHRINK has no effect
    // on it.
    const bool bounded = _dimensions.width > 0 || _dimensions.height > 0;
    if (_overflow == Overflow::SHRINK && bounded && !fits()) {
        // The largest whole font size below the label's at which the text fits, else 1.
        auto layoutAt = [&](float size) {
            // The share of the label's size that is tried: 18 for a label of size 24 gives 0.75.
            // It goes to layout apart from the scale because a line height set by hand has to
            // shrink even where the glyph metrics already come at the right size.
            const float shrink = size / fontSize;
            FontAtlas* atlas = atlasAtSize(size);
            // A size whose atlas cannot be opened counts as one that does not fit, so the search
            // goes on below it.
            if (!atlas) return false;
            // With the label's own atlas the metrics are multiplied: a font of size 32 shown at 48
            // and tried at 24 gets 1.5 x 0.5 = 0.75. An atlas opened at the tried size has the
            // right metrics already and is used with scale 1.
            const bool scaled = atlas == _fontAtlas; // bitmap fonts and character maps are scaled
            layout(atlas, scaled ? bitmapScale * shrink : 1, shrink);
            _renderingFontSize = size;
            return fits();
        };
        // The upper end is the largest whole number below the label's size: 11 for 12, and 12 for
        // 12.5. Size 20 with 13 as the largest that fits tries 10 (fits), 15 (no), 12 (fits), 13
        // (fits) and 14 (no). The halving relies on smaller sizes fitting whenever a larger one
        // does.
        float low = 1, high = std::ceil(fontSize) - 1; // a size that fits is searched in [low, high]
        float best = 1;
        while (low <= high) {
            const float mid = std::floor((low + high) / 2);
            if (layoutAt(mid)) {
                best = mid;
                low = mid + 1;
            } else {
                high = mid - 1;
            }
        }
        // The last size tried need not be the best one. In the example above the places are those
        // of size 14 when the loop ends, so the text is laid out once more at 13.
        if (_renderingFontSize != best) layoutAt(best);
    }
    // The reference is taken only now, when the search is over, so that the atlases of sizes
    // merely tried are not kept by the label. Drawing uses this atlas, while _fontAtlas stays the
    // font at full size from which the next layout starts.
    replaceRetained(_renderAtlas, _layoutAtlas ? _layoutAtlas : _fontAtlas);
    if (!_letters.empty()) placeLetterSprites();
}

// Judges the layout made last, through _textHeight and _lineWidths, so it has to be called after
// layout. A side of 0 sets no limit. The 0.001 allows for rounding in the summed advances. A
// single word wider than the box makes the text not fit if it could not be split.
bool Label::fits() const {
    if (_dimensions.height > 0 && _textHeight > _dimensions.height + 0.001f) return false;
    if (_dimensions.width > 0)
        for (float w : _lineWidths)
            if (w > _dimensions.width + 0.001f) return false;
    return true;
}

// Breaks the text into lines of character indexes (_lines), then gives each character a pen
// position and a glyph box, measured from the content box's bottom left with y going up. `scale`
// multiplies the atlas's metrics, `shrink` only a line height set by hand; the additional kerning
// is used as it stands. The content size is set at the end. Every result is overwritten by the
// next call, which is what lets updateContent try several sizes.
void Label::layout(FontAtlas* atlas, float scale, float shrink) {
    _layoutAtlas = atlas;
    const std::u32string& text = _utf32;
    const int count = static_cast<int>(text.size());
    const float wrapWidth = _dimensions.width > 0 ? _dimensions.width : _maxLineWidth;
    const bool wrap = _wrapEnabled && wrapWidth > 0;
    // Each character's letter, advance and kerning after the one before it, looked up once
    // (as the lines are made).
    // The characters of a line are consecutive, so a letter's kerning in its line is the
    // one after the character before it, or none at the line's start.
    // They only grow: the first `count` entries are this text's.
    if (_letterOf.size() < static_cast<size_t>(count)) {
        _letterOf.resize(static_cast<size_t>(count));
        _advances.resize(static_cast<size_t>(count));
        _kernings.resize(static_cast<size_t>(count));
    }
    // (Their storage stays put until the next layout: read and written through pointers.)
    const FontLetter** const letterOf = _letterOf.data();
    float* const advances = _advances.data();
    float* const kernings = _kernings.data();
    auto kerning = [&](int left, int right) { return left < 0 ? 0.0f : kernings[right]; };
    auto advance = [&](int i) { return advances[i]; };
    auto widthOf = [&](const std::vector<int>& line) {
        float w = 0;
        for (size_t k = 0; k < line.size(); ++k) w += kerning(k ? line[k - 1] : -1, line[k]) + advance(line[k]);
        return w;
    };

    // The lines keep their storage from one layout to the next; each is made in its place.
    size_t lines = 0;
    // Adding a line may move the storage of _lines and leave older pointers dangling, so the
    // result has to replace `line` after each call.
    auto startLine = [&]() -> std::vector<int>* {
        if (_lines.size() <= lines) _lines.emplace_back();
        _lines[lines].clear();
        return &_lines[lines];
    };
    // An empty text has no lines at all. The pointer is then null, but the loop that uses it does
    // not run.
    std::vector<int>* line = count > 0 ? startLine() : nullptr;
    float width = 0;
    // Where the line may be broken: it ends before `breakEnd` and the next starts at `breakStart`.
    int breakEnd = -1, breakStart = -1;
    // A finished line's width is the one summed as it grew (the same sums in the same order
    // as widthOf), or widthOf's where spaces were dropped from its end.
    _lineWidths.clear();
    // Counting the line is what moves startLine on to the next slot, so a finished line must be
    // followed by startLine before characters are added. Called in the other order, startLine
    // would clear the line still being filled.
    auto finish = [&](float doneWidth) {
        ++lines;
        _lineWidths.push_back(doneWidth);
    };
    for (int i = 0; i < count; ++i) {
        const char32_t c = text[i];
        const FontLetter& l = atlas->letter(c);
        // The address stays good while more letters are measured, because the atlas keeps its
        // letters in a map whose elements do not move. It is read only within this layout, as the
        // atlas may be gone later.
        letterOf[i] = &l;
        // A character without a letter takes no room, not even the additional kerning.
        advances[i] = l.valid ? l.advance * scale + _additionalKerning : 0.0f;
        kernings[i] = i > 0 ? atlas->kerning(text[i - 1], c) * scale : 0.0f;
        // The line feed itself is put on no line, so it has no pen position. "a\n" gives two
        // lines, the second one empty, and the empty one counts in the text's height.
        if (c == '\n') {
            finish(width);
            line = startLine();
            width = 0;
            breakEnd = breakStart = -1;
            continue;
        }
        float step = kerning(line->empty() ? -1 : line->back(), i) + advance(i);
        // An empty line takes any character, so one wider than the whole line gets a line to
        // itself and the loop moves on. Spaces do not cause a wrap: they may run past the edge,
        // and the next visible character wraps instead.
        if (wrap && !line->empty() && !isSpace(c) && width + step > wrapWidth + 0.001f) {
            // With a break place on the line, the word begun after it moves down whole. Otherwise
            // the line ends right before this character: when breaking without spaces is on, when
            // the character is one that may open a line, or when the word alone is longer than the
            // line.
            if (!_breakWithoutSpace && !breaksAnywhere(c) && breakEnd >= 0) {
                // The tail is copied out because the line is cut next and startLine may move it.
                // With characters 10 wide and a limit of 45, "ab cd" overflows at the d: breakEnd
                // is 2 and breakStart 3, so "ab" is finished with width 20, and the c moves to the
                // new line, where the d joins it.
                std::vector<int> rest(line->begin() + breakStart, line->end());
                line->resize(breakEnd);
                while (!line->empty() && isSpace(text[line->back()])) line->pop_back();
                finish(widthOf(*line));
                line = startLine();
                line->assign(rest.begin(), rest.end());
            } else {
                finish(width);
                line = startLine();
            }
            breakEnd = breakStart = -1;
            // Summed afresh because the first character moved down no longer has a neighbour on
            // its left and loses its kerning. The step of the current character is worked out
            // again for the same reason: on an empty line it has none.
            width = widthOf(*line);
            step = kerning(line->empty() ? -1 : line->back(), i) + advance(i);
        }
        line->push_back(i);
        width += step;
        if (!wrap) continue; // the places a line may break at only matter when it wraps
        const int at = static_cast<int>(line->size()) - 1;
        if (isSpace(c)) {
            // The space at `at` belongs to neither side of the break. The latest place wins, so
            // each line is filled as far as it can be; after several spaces the cut falls at the
            // last of them and the earlier ones are stripped when the line is finished.
            breakEnd = at;
            breakStart = at + 1;
        } else if (breaksAnywhere(c)) {
            // Nothing is dropped at such a break: the line keeps the character and the next line
            // starts right after it.
            breakEnd = breakStart = at + 1;
        }
    }
    if (count > 0) finish(width);
    // Cuts off the lines left over from an earlier layout that had more of them; readers of _lines
    // rely on its size being the number of lines.
    _lines.resize(lines);

    _textWidth = 0;
    for (float w : _lineWidths) _textWidth = std::max(_textWidth, w);
    // A height set by hand is taken in points and not multiplied by the bitmap scale: 40 stays 40
    // on a bitmap font enlarged by 1.5, and becomes 20 only when the text is shrunk to half.
    const float lineHeight = (_lineHeight > 0 && _kind != Kind::SYSTEM) ? _lineHeight * shrink
                                                                         : atlas->getLineHeight() * scale;
    _layoutLineHeight = lineHeight;
    // The spacing lies between lines only: three lines of 20 with a spacing of 5 are 3 x 20 + 2 x
    // 5 = 70 high.
    _textHeight = lines > 0 ? lines * lineHeight + (lines - 1) * _lineSpacing : 0;

    // The height is written into the label's own dimensions, so from here on the box is exactly as
    // tall as the text and the vertical alignment makes no difference. Without a width the
    // dimensions are left alone.
    if (_overflow == Overflow::RESIZE_HEIGHT && _dimensions.width > 0) _dimensions.height = _textHeight;
    const float contentWidth = _dimensions.width > 0 ? _dimensions.width : _textWidth;
    const float contentHeight = _dimensions.height > 0 ? _dimensions.height : _textHeight;
    // The height of the text's top edge in the content box. For a box 100 high and text 40 high it
    // is 100 at the top, (100 + 40) / 2 = 70 in the centre and 40 at the bottom. Text taller than
    // a box it is centred in sticks out evenly above and below.
    float top = contentHeight;
    if (_vAlignment == TextVAlignment::CENTER) top = (contentHeight + _textHeight) / 2;
    if (_vAlignment == TextVAlignment::BOTTOM) top = _textHeight;

    // The places of the characters on the lines are written whole below; where some are on
    // none (line breaks, spaces dropped at a wrap), every place starts as none.
    size_t onLines = 0;
    for (size_t n = 0; n < lines; ++n) onLines += _lines[n].size();
    if (onLines == text.size())
        _places.resize(text.size());
    else
        _places.assign(text.size(), LetterPlace());
    _lineOrigins.resize(lines); // each is set below
    LetterPlace* const places = _places.data();
    const float ascender = atlas->getAscender() * scale;
    _layoutAscender = ascender;
    // Clamping hides whole letters rather than cutting them: one whose box leaves the content box
    // on any side is marked invisible, but keeps its place and its advance.
    const bool clamp = _overflow == Overflow::CLAMP && (_dimensions.width > 0 || _dimensions.height > 0);
    for (size_t n = 0; n < lines; ++n) {
        // With the top at 70, lines of 20, a spacing of 5 and an ascender of 15, the first
        // baseline is at 55 and the second at 70 - 25 - 15 = 30.
        const float baseline = top - n * (lineHeight + _lineSpacing) - ascender;
        float pen = 0;
        // A line wider than the box starts left of it: (80 - 100) / 2 = -10 when centred.
        // Left-aligned lines keep the pen at 0.
        if (_hAlignment == TextHAlignment::CENTER) pen = (contentWidth - _lineWidths[n]) / 2;
        if (_hAlignment == TextHAlignment::RIGHT) pen = contentWidth - _lineWidths[n];
        _lineOrigins[n] = Vec2(pen, baseline);
        const std::vector<int>& l = _lines[n];
        for (size_t k = 0; k < l.size(); ++k) {
            const int i = l[k];
            pen += kerning(k ? l[k - 1] : -1, i);
            const FontLetter& letter = *letterOf[i];
            LetterPlace& place = places[i];
            place.line = static_cast<int>(n);
            place.pen = Vec2(pen, baseline);
            // A space has an advance but no box. It gets a pen position, which getBoundaryPlace
            // needs, yet it is not laid out, so it yields no quad and no letter sprite.
            if (letter.valid && letter.box.size.width > 0 && letter.box.size.height > 0) {
                place.laidOut = true;
                place.box = Rect(pen + letter.box.origin.x * scale, baseline + letter.box.origin.y * scale,
                                 letter.box.size.width * scale, letter.box.size.height * scale);
                place.textureRect = letter.textureRect;
                place.page = letter.page;
                const float eps = 0.001f;
                place.visible = !clamp || (place.box.getMinX() >= -eps && place.box.getMaxX() <= contentWidth + eps &&
                                           place.box.getMinY() >= -eps && place.box.getMaxY() <= contentHeight + eps);
            } else {
                place.laidOut = place.visible = false;
                place.box = place.textureRect = Rect();
                place.page = 0;
            }
            place.advance = advance(i);
            pen += place.advance;
        }
    }
    // With the clip margin on, a label whose height comes from its text is only as tall as
    // its glyphs reach: the lowest glyph bottom moves to 0, the highest top is the height.
    float shownHeight = contentHeight;
    // A height of the box, including one RESIZE_HEIGHT has just written, turns the clip margin
    // off.
    if (_clipMarginEnabled && !(_dimensions.height > 0)) {
        float low = std::numeric_limits<float>::max(), high = std::numeric_limits<float>::lowest();
        for (const LetterPlace& place : _places)
            if (place.laidOut) {
                low = std::min(low, place.box.getMinY());
                high = std::max(high, place.box.getMaxY());
            }
        // False when no glyph was laid out, for low and high then still hold their opposite
        // extremes; the height stays that of the lines.
        if (low <= high) {
            for (LetterPlace& place : _places) {
                place.pen.y -= low;
                place.box.origin.y -= low;
            }
            // The origins move with the letters, or else the underline and the boundaries computed
            // from them would stay behind.
            for (Vec2& origin : _lineOrigins) origin.y -= low;
            shownHeight = high - low;
        }
    }
    setContentSize(Size(contentWidth, shownHeight));
}

// Finds the place between two characters, such as a text cursor needs, for the boundary before
// character `index`; larger indexes mean the end of the text. The three results are written only
// when the answer is true, and the pointers must not be null. It is false while there are no
// lines, as for an empty text.
bool Label::getBoundaryPlace(std::size_t index, float* x, float* bottom, float* top) const {
    if (_lines.empty() || _lineOrigins.size() != _lines.size()) return false;
    // The line each laid-out character is on; -1 for line breaks and spaces dropped at a wrap.
    std::vector<int> lineOf(_places.size(), -1);
    for (std::size_t n = 0; n < _lines.size(); ++n)
        for (int i : _lines[n])
            if (i >= 0 && static_cast<std::size_t>(i) < lineOf.size()) lineOf[i] = static_cast<int>(n);
    index = std::min(index, _places.size());
    int line = 0;
    float penX = _lineOrigins[0].x;
    // The character after the boundary is asked first. Where a line wrapped without dropping a
    // space, the boundary is therefore at the start of the lower line, not at the end of the upper
    // one.
    if (index < _places.size() && lineOf[index] >= 0) {
        line = lineOf[index];
        penX = _places[index].pen.x;
    } else if (index > 0 && lineOf[index - 1] >= 0) {
        line = lineOf[index - 1];
        penX = _places[index - 1].pen.x + _places[index - 1].advance;
    } else {
        // After a line break: the start of the line it opened, counted from the last
        // laid-out character before it.
        // A space dropped at a wrap leaves the boundary where its line ended.
        std::size_t from = index;
        while (from > 0 && lineOf[from - 1] < 0) --from;
        line = from > 0 ? lineOf[from - 1] : 0;
        int breaks = 0;
        for (std::size_t i = from; i < index; ++i)
            if (_utf32[i] == '\n') ++breaks;
        line = std::min(line + breaks, static_cast<int>(_lines.size()) - 1);
        penX = breaks == 0 && from > 0 ? _places[from - 1].pen.x + _places[from - 1].advance : _lineOrigins[line].x;
    }
    const float lineTop = _lineOrigins[line].y + _layoutAscender;
    *x = penX;
    *top = lineTop;
    *bottom = lineTop - _layoutLineHeight;
    return true;
}

// Makes the sprite for a letter the first time it is asked for and gives the same one afterwards.
// The sprite is a child of the label, which keeps it alive; _letters holds a plain pointer, so
// removing the child has to clear its entry too. Spaces, line breaks and indexes out of range
// answer null.
Sprite* Label::getLetter(int index) {
    if (index < 0 || index >= static_cast<int>(_places.size()) || !_places[index].laidOut) return nullptr;
    auto found = _letters.find(index);
    if (found != _letters.end()) return found->second;
    Texture2D* texture = !_fontAtlas                                        ? nullptr
                         : _fontAtlas->getKind() == FontAtlas::Kind::BITMAP ? _fontAtlas->getBitmapPage(_places[index].page)
                                                                            : _fontAtlas->getTexture();
    Rect textureRect = _places[index].textureRect;
    Rect box;
    const bool trueType = trueTypeLetter(index, &texture, &textureRect, &box);
    Sprite* sprite = texture ? Sprite::createWithTexture(texture, textureRect) : Sprite::create();
    if (!sprite) return nullptr;
    // A TrueType letter is drawn by its sprite from now on (in the text's colour to begin
    // with), so that its tint, visibility and place are the sprite's.
    if (trueType) sprite->setColor(Color3B(_textColor.r, _textColor.g, _textColor.b));
    addChild(sprite);
    _letters[index] = sprite;
    // For a TrueType font the text layer has to be made again without this letter, or it would be
    // drawn twice. Its outline, glow and shadow stay in the label's own quads.
    _quadsDirty = true;
    placeLetterSprite(index, sprite);
    return sprite;
}

// Fetches the plain glyph, bold or italic as the label is but without outline or blur, from the
// atlas the text is drawn with. That atlas already has the shrunk size, so the box needs no scale.
// It answers false for other kinds of font and for glyphs without pixels, and the results are then
// left as they were, which the callers use to keep the bitmap letter's values.
bool Label::trueTypeLetter(int index, Texture2D** texture, Rect* textureRect, Rect* box) {
    FontAtlas* atlas = _renderAtlas;
    if (!atlas || atlas->getKind() != FontAtlas::Kind::TRUETYPE || index < 0 ||
        index >= static_cast<int>(_places.size()) || index >= static_cast<int>(_utf32.size()))
        return false;
    const unsigned style = (_bold ? unsigned(GLYPH_BOLD) : 0u) | (_italics ? unsigned(GLYPH_ITALIC) : 0u);
    const GlyphImage& image = atlas->glyphImage(_utf32[static_cast<size_t>(index)], 0, 0, style);
    if (!image.valid) return false;
    *texture = atlas->getPageTexture(image.page);
    *textureRect = image.textureRect;
    const Vec2& pen = _places[static_cast<size_t>(index)].pen;
    *box = Rect(pen.x + image.box.origin.x, pen.y + image.box.origin.y, image.box.size.width, image.box.size.height);
    return *texture != nullptr;
}

// Brings a letter sprite in line with the latest layout. A sprite whose index is now past the
// text's end, or falls on a space, is hidden and not removed, so it comes back when a later text
// has a visible letter at that index.
void Label::placeLetterSprite(int index, Sprite* sprite) {
    if (index >= static_cast<int>(_places.size()) || !_places[index].laidOut) {
        sprite->setVisible(false);
        return;
    }
    const LetterPlace& place = _places[index];
    Texture2D* texture = nullptr;
    Rect textureRect = place.textureRect, box = place.box;
    if (trueTypeLetter(index, &texture, &textureRect, &box)) {
        // After a change of font, size or style the glyph can lie in another page, so the texture
        // may have to change along with the rectangle.
        if (sprite->getTexture() != texture) sprite->setTexture(texture);
        sprite->setTextureRect(textureRect);
    } else if (sprite->getTexture() && textureRect.size.width > 0 && textureRect.size.height > 0) {
        sprite->setTextureRect(textureRect);
        // Bitmap letters have a single size in their image, so the sprite is scaled to the
        // laid-out box: a letter 16 pixels wide with a box 24 wide gets 1.5.
        sprite->setScale(box.size.width / textureRect.size.width, box.size.height / textureRect.size.height);
    } else {
        sprite->setTextureRect(Rect(0, 0, box.size.width, box.size.height));
    }
    sprite->setPosition(box.origin.x + box.size.width / 2, box.origin.y + box.size.height / 2);
    sprite->setVisible(place.visible);
}

void Label::placeLetterSprites() {
    for (auto& entry : _letters) placeLetterSprite(entry.first, entry.second);
}

// The letter's entry goes before the base class removes the child, since that may release the last
// reference and leave a dangling pointer in _letters. With the entry gone the label draws the
// letter itself again. Children that are not letters are simply passed on.
void Label::removeChild(Node* child, bool cleanup) {
    for (auto it = _letters.begin(); it != _letters.end(); ++it)
        if (it->second == child) {
            _letters.erase(it);
            _quadsDirty = true;
            break;
        }
    Node::removeChild(child, cleanup);
}

void Label::removeAllChildrenWithCleanup(bool cleanup) {
    _letters.clear();
    _quadsDirty = true;
    Node::removeAllChildrenWithCleanup(cleanup);
}

void Label::enableShadow(const Color4B& color, const Size& offset, int blurRadius) {
    _shadowEnabled = true;
    _shadowColor = toColor4F(color);
    _shadowOffset = offset;
    // A negative radius counts as 0, a sharp shadow. Shadow, outline and glow change only the
    // picture, so the quads are marked and the layout is left alone.
    _shadowBlurRadius = static_cast<float>(std::max(0, blurRadius));
    _quadsDirty = true;
}

// Outline and glow share one current effect and one colour, so enabling either replaces the other,
// while the shadow has its own flag and goes with both. A size of 0 or less keeps the size set
// before.
void Label::enableOutline(const Color4B& color, int outlineSize) {
    _currentEffect = LabelEffect::OUTLINE;
    _effectColor = toColor4F(color);
    if (outlineSize > 0) _outlineSize = static_cast<float>(outlineSize);
    _quadsDirty = true;
}

void Label::enableGlow(const Color4B& color) {
    _currentEffect = LabelEffect::GLOW;
    _effectColor = toColor4F(color);
    _quadsDirty = true;
}

void Label::disableEffect() { disableEffect(LabelEffect::ALL); }

// Outline and glow are switched off only when they are the current effect: disabling the glow of
// an outlined label leaves the outline. Switching the outline off also forgets its size, so
// enabling it again needs a size above 0 to show.
void Label::disableEffect(LabelEffect effect) {
    const bool all = effect == LabelEffect::ALL;
    if ((all || effect == LabelEffect::OUTLINE) && _currentEffect == LabelEffect::OUTLINE) {
        _currentEffect = LabelEffect::NORMAL;
        _outlineSize = 0;
    }
    if ((all || effect == LabelEffect::GLOW) && _currentEffect == LabelEffect::GLOW) _currentEffect = LabelEffect::NORMAL;
    if (all || effect == LabelEffect::SHADOW) _shadowEnabled = false;
    if (all || effect == LabelEffect::ITALICS) _italics = false;
    if (all || effect == LabelEffect::BOLD) _bold = false;
    if (all || effect == LabelEffect::UNDERLINE) _underline = false;
    if (all || effect == LabelEffect::STRIKETHROUGH) _strikethrough = false;
    _quadsDirty = true;
}

namespace {

Color4B toColor4B(const Color4F& c) {
    // Clamped before rounding, because a value past 1 would wrap around in the byte. 0.5 becomes
    // 128, as lround rounds 127.5 away from zero.
    auto byte = [](float v) { return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255)); };
    return Color4B(byte(c.r), byte(c.g), byte(c.b), byte(c.a));
}

// A small white texture for the lines under and through the text.
Texture2D* whiteTexture() {
    // Made on the first use and shared by all labels. The reference from `new` is not given up, so
    // the texture lives as long as the process.
    static Texture2D* texture = [] {
        std::vector<unsigned char> pixels(4 * 4 * 4, 255);
        auto* white = new Texture2D();
        white->initWithData(pixels.data(), static_cast<ssize_t>(pixels.size()), Texture2D::PixelFormat::RGBA8888, 4, 4,
                            Size(4, 4));
        return white;
    }();
    return texture;
}

} // namespace

// Walks the laid-out characters and hands each rectangle to `emit` from back to front: shadow,
// outline, glow, text, then the lines. Both quad lists are made through it, so getQuads and the
// drawn picture agree. The colours given are the label's own; `node` only decides whether the
// picture counts as translucent, and applying it is left to the receiver.
template <class Emit>
void Label::emitQuads(const Color4B& node, Emit&& emit) {
    FontAtlas* atlas = _renderAtlas;
    if (!atlas || _places.empty()) return;
    const bool trueType = atlas->getKind() == FontAtlas::Kind::TRUETYPE;
    const unsigned style = (_bold ? unsigned(GLYPH_BOLD) : 0u) | (_italics ? unsigned(GLYPH_ITALIC) : 0u);
    const Vec2 shadowOffset(_shadowOffset.width, _shadowOffset.height);

    // One layer of glyphs: TrueType glyphs drawn with an effect, or the font image's letters.
    // The text layer (`letters` set) leaves out the TrueType letters whose sprites draw them.
    // Drawn translucent, the outline is only its ring outside the letters (they would show it
    // through them); opaque, it is whole, so that no background shows at the letters' edges.
    _quadsFaded = node.a < 255 || _textColor.a < 255;
    const unsigned ring = _quadsFaded ? unsigned(GLYPH_OUTLINE_RING) : 0u;
    // The page texture of the glyph before (consecutive glyphs mostly share a page).
    int lastPage = -1;
    Texture2D* pageTexture = nullptr;
    auto addLayer = [&](int outline, int blur, const Color4B& color, const Vec2& offset, bool letters = false,
                        unsigned extraStyle = 0) {
        // Only the text layer skips letters that have sprites; the layers below it still show the
        // effects of those letters.
        const bool sprites = letters && trueType && !_letters.empty();
        // ASCII glyphs of this drawing come from the font's table once drawn.
        const GlyphImage* const* ascii = trueType ? atlas->asciiGlyphImages(outline, blur, style | extraStyle) : nullptr;
        for (size_t i = 0; i < _places.size(); ++i) {
            const LetterPlace& place = _places[i];
            if (!place.laidOut || !place.visible) continue;
            if (sprites && _letters.count(static_cast<int>(i))) continue;
            if (trueType) {
                const char32_t c = _utf32[i];
                // The table has 128 entries, hence the test of `c`. A character met for the first
                // time goes through glyphImage, which enters it in the table, so its next
                // occurrence in the same layer already takes the short way.
                const GlyphImage* known = ascii && c < 128 ? ascii[c] : nullptr;
                const GlyphImage& image = known ? *known : atlas->glyphImage(c, outline, blur, style | extraStyle);
                if (!image.valid || image.textureRect.size.width <= 0 || image.textureRect.size.height <= 0) continue;
                // Pages a glyph was drawn into since are brought up to date after the quads are made.
                if (image.page != lastPage) {
                    lastPage = image.page;
                    pageTexture = atlas->getPageTexture(image.page);
                }
                Texture2D* texture = pageTexture;
                if (!texture) continue;
                emit(texture,
                     Rect(place.pen.x + image.box.origin.x + offset.x, place.pen.y + image.box.origin.y + offset.y,
                          image.box.size.width, image.box.size.height),
                     image.textureRect, color);
            } else {
                Texture2D* texture = atlas->getKind() == FontAtlas::Kind::BITMAP ? atlas->getBitmapPage(place.page)
                                                                                  : atlas->getTexture();
                if (!texture || place.textureRect.size.width <= 0 || place.textureRect.size.height <= 0) continue;
                emit(texture,
                     Rect(place.box.origin.x + offset.x, place.box.origin.y + offset.y, place.box.size.width,
                          place.box.size.height),
                     place.textureRect, color);
            }
        }
    };
    const float size = _renderingFontSize > 0 ? _renderingFontSize : atlas->getFontSize();
    // Outline and glow are drawn only for TrueType fonts, whose glyphs can be made anew; for the
    // others both sizes stay 0 and their layers are skipped.
    const int outline = trueType && _currentEffect == LabelEffect::OUTLINE ? static_cast<int>(std::lround(_outlineSize)) : 0;
    // An eighth of the font size, but at least 2 so that small text still glows: size 40 gives 5,
    // size 10 gives 2.
    const int glow = trueType && _currentEffect == LabelEffect::GLOW ? std::max(2, static_cast<int>(std::lround(size / 8))) : 0;
    if (_shadowEnabled) {
        // The shadow has the shape of what is drawn above it, outline included.
        addLayer(outline, trueType ? static_cast<int>(std::lround(_shadowBlurRadius)) : 0, toColor4B(_shadowColor),
                 shadowOffset);
    }
    if (outline > 0) addLayer(outline, 0, toColor4B(_effectColor), Vec2(), false, ring);
    // The glyph is grown by the same amount as it is blurred, so the soft edge lies outside the
    // letters and is not hidden beneath them.
    if (glow > 0) addLayer(glow, glow, toColor4B(_effectColor), Vec2());
    addLayer(0, 0, _textColor, Vec2(), true);

    if (_underline || _strikethrough) {
        // Lines span each line's advances, at the font's underline (or a tenth of the size
        // below the baseline) and a third of the ascender above it.
        const float scale = size / atlas->getFontSize();
        // Fonts without underline metrics get a sixteenth of the size, but no less than 1: size 32
        // gives 2, size 8 gives 1.
        const float thickness = trueType ? atlas->getUnderlineThickness() : std::max(1.0f, size / 16);
        const float below = trueType ? atlas->getUnderlinePosition() : size / 10;
        // A TrueType atlas was opened at the drawn size, so its ascender fits as it is; a bitmap
        // font's has to be brought to that size first.
        const float ascender = atlas->getAscender() * (trueType ? 1 : scale);
        for (size_t n = 0; n < _lineOrigins.size() && n < _lineWidths.size(); ++n) {
            if (_lineWidths[n] <= 0) continue;
            const Vec2& origin = _lineOrigins[n];
            auto addLine = [&](float centre) {
                // The inner 2 x 2 pixels of the 4 x 4 texture are used, which keeps linear
                // filtering away from its edge.
                emit(whiteTexture(), Rect(origin.x, centre - thickness / 2, _lineWidths[n], thickness), Rect(1, 1, 2, 2),
                     _textColor);
            };
            if (_underline) addLine(origin.y - below);
            if (_strikethrough) addLine(origin.y + ascender / 3);
        }
    }
}

// Turns "something changed" into one flag for each of the two quad lists. They are built at
// different times, so a single flag cleared by one builder would leave the other list out of date.
void Label::notePictureChanges(const Color4B& node) {
    // Passing between opaque and translucent changes which outline glyphs are used, whole or ring,
    // so the quads must be made again even if nothing else changed. Other changes of the node's
    // colour matter only to the drawn quads, and queueQuads looks for those itself.
    if (_quadsFaded != (node.a < 255 || _textColor.a < 255)) _quadsDirty = true;
    if (!_quadsDirty) return;
    _quadsDirty = false;
    _textQuadsStale = _drawQuadsStale = true;
}

// Brings the list up to date first if needed. The reference is to the label's own list, whose
// contents are replaced the next time the quads are rebuilt.
const std::vector<Label::TextQuad>& Label::getQuads() {
    notePictureChanges(displayedColorOf(this));
    if (_textQuadsStale) buildQuads();
    return _quads;
}

void Label::buildQuads() {
    _textQuadsStale = false;
    _quads.clear();
    emitQuads(displayedColorOf(this), [this](Texture2D* texture, const Rect& box, const Rect& textureRect, const Color4B& color) {
        TextQuad quad;
        quad.texture = texture;
        quad.box = box;
        quad.textureRect = textureRect;
        quad.color = color;
        _quads.push_back(quad);
    });
    if (_renderAtlas) _renderAtlas->refreshPages(); // the textures hold every glyph the quads show
}

// Makes the quads as the renderer takes them, with the node's colour and gradient worked in, and
// notes the colour, gradient and box they were made for. queueQuads compares those with the
// current ones to decide whether the quads can be used again.
void Label::buildDrawQuads(const Color4B& node) {
    _drawQuadsStale = false;
    _drawnColor = node;
    _drawnGradient = _drawsGradient ? getGradient() : NodeGradient();
    _drawnGradientBox = _contentSize;
    _drawQuadCount = 0;
    _runs.clear();
    // Quads come in runs of one texture and layers of one colour: both are worked out once a run.
    float w = 1, h = 1;
    bool premultiply = false;
    Color4B layer, drawn;
    emitQuads(node, [&](Texture2D* texture, const Rect& box, const Rect& textureRect, const Color4B& color) {
        const bool newRun = _runs.empty() || _runs.back().texture != texture;
        if (newRun) {
            // A run stores the index of its first quad, not an address, because _drawQuads may
            // move while it grows. Five letters on one page followed by an underline give two
            // runs: first 0 with count 5, and first 5 with count 1.
            _runs.push_back({texture, _drawQuadCount, 0});
            w = static_cast<float>(std::max(1, texture->getPixelsWide()));
            h = static_cast<float>(std::max(1, texture->getPixelsHigh()));
            premultiply = texture->hasPremultipliedAlpha();
        }
        // A new run needs the colour again even when the layer's colour is unchanged, since the
        // new texture may differ in premultiplied alpha. The first quad always opens a run, so
        // `layer` is set before it is compared.
        if (newRun || !(color == layer)) {
            layer = color;
            drawn = textquads::drawnColor(color, node, premultiply);
        }
        ++_runs.back().count;
        // The quads' storage is kept from one picture to the next: each is written whole.
        if (_drawQuadCount == _drawQuads.size()) _drawQuads.emplace_back();
        textquads::writeQuad(_drawQuads[_drawQuadCount++], box, textureRect, w, h, drawn);
    });
    // Each glyph's corners take the gradient by their place in the content box, a run at a time
    // (its texture says whether its colours are premultiplied).
    if (_drawsGradient)
        for (const QuadRun& run : _runs)
            shadeQuads(this, &_drawQuads[run.first], run.count, run.texture->hasPremultipliedAlpha());
}

// Starts from the content box, so the result is no smaller than that and grows only where a quad
// reaches past it. A box of 100 x 20 with a shadow reaching down to y = -3 becomes 23 high,
// starting at -3.
Rect Label::getPaintedBox() {
    Rect box(0, 0, _contentSize.width, _contentSize.height);
    for (const TextQuad& quad : getQuads()) {
        const float minX = std::min(box.getMinX(), quad.box.getMinX()), minY = std::min(box.getMinY(), quad.box.getMinY());
        const float maxX = std::max(box.getMaxX(), quad.box.getMaxX()), maxY = std::max(box.getMaxY(), quad.box.getMaxY());
        box = Rect(minX, minY, maxX - minX, maxY - minY);
    }
    return box;
}

void Label::draw(Renderer* renderer, const Mat4& transform) {
    // Only a label with something to show is drawn.
    if (!_fontAtlas || _places.empty()) return;
    ++_drawRequests;
    if (renderer) queueQuads(renderer, transform);
}

// The order matters: changes are noted first, then the quads are rebuilt if needed, which may draw
// new glyphs, then the pages are refreshed so that the textures hold those glyphs, and only then
// are the runs handed to the renderer.
void Label::queueQuads(Renderer* renderer, const Mat4& transform) {
    const Color4B node = displayedColorOf(this);
    notePictureChanges(node);
    // A gradient drawn or to be drawn: the quads follow its changes and the box's.
    if ((_drawsGradient || _drawnGradient.colorType == NodeGradient::kLinear) &&
        ((_drawsGradient ? getGradient() : NodeGradient()) != _drawnGradient ||
         !(_contentSize.width == _drawnGradientBox.width && _contentSize.height == _drawnGradientBox.height)))
        _drawQuadsStale = true;
    // The colour is compared here because a fade or tint of the node changes the finished vertex
    // colours without marking the label's quads as dirty.
    if (_drawQuadsStale || !(node == _drawnColor)) buildDrawQuads(node);
    // Glyphs drawn since the pages were last sent (by this label or others of the font) reach them.
    if (_renderAtlas) _renderAtlas->refreshPages();
    if (_runs.empty()) return;
    GLProgramState* state = drawStateOf(this, GLProgramCache::POSITION_TEXTURE_COLOR);
    const float z = getGlobalZOrder();
    // Grown before any command is queued: the renderer holds them by address.
    if (_commands.size() < _runs.size()) _commands.resize(_runs.size());
    for (size_t r = 0; r < _runs.size(); ++r) {
        const QuadRun& run = _runs[r];
        const BlendFunc blend = blendFor(_blendFunc, run.texture);
        // When the renderer takes the run directly there is nothing left to queue for it;
        // otherwise the run goes into the command of the same index.
        if (renderer->placeQuads(z, run.texture, state, blend, &_drawQuads[run.first], run.count, transform)) continue;
        QuadCommand& command = _commands[r];
        command.setOwner(this);
        command.init(z, run.texture, state, blend, &_drawQuads[run.first], run.count, transform);
        renderer->addCommand(&command);
    }
}


namespace {

// A texture's pixel as straight RGBA (false for formats text is never drawn from).
bool texel(const Texture2D* texture, int x, int y, float out[4]) {
    // Reads the copy of the pixels the texture keeps in memory. Each format below checks the
    // length of that data before reading, so a texture whose data is empty or too short answers
    // false instead of being read past its end.
    const std::vector<unsigned char>& data = texture->getPixelData();
    const int w = texture->getPixelsWide(), h = texture->getPixelsHigh();
    if (x < 0 || y < 0 || x >= w || y >= h) return false;
    const size_t at = static_cast<size_t>(y) * w + x;
    const unsigned char* p = nullptr;
    using PF = Texture2D::PixelFormat;
    switch (texture->getPixelFormat()) {
    case PF::RGBA8888:
        if (data.size() < (at + 1) * 4) return false;
        p = &data[at * 4];
        out[0] = p[0], out[1] = p[1], out[2] = p[2], out[3] = p[3];
        break;
    case PF::BGRA8888:
        if (data.size() < (at + 1) * 4) return false;
        p = &data[at * 4];
        out[0] = p[2], out[1] = p[1], out[2] = p[0], out[3] = p[3];
        break;
    case PF::RGB888:
        if (data.size() < (at + 1) * 3) return false;
        p = &data[at * 3];
        out[0] = p[0], out[1] = p[1], out[2] = p[2], out[3] = 255;
        break;
    case PF::A8:
        if (data.size() < at + 1) return false;
        // Alpha alone is read as white with that coverage, so the text colour multiplied in later
        // comes out unchanged.
        out[0] = out[1] = out[2] = 255, out[3] = data[at];
        break;
    case PF::I8:
        if (data.size() < at + 1) return false;
        out[0] = out[1] = out[2] = data[at], out[3] = 255;
        break;
    case PF::AI88:
        if (data.size() < (at + 1) * 2) return false;
        out[0] = out[1] = out[2] = data[at * 2], out[3] = data[at * 2 + 1];
        break;
    default: return false;
    }
    for (int k = 0; k < 4; ++k) out[k] /= 255.0f;
    // Divides the alpha back out: a stored red of 64 with an alpha of 128 gives 0.25 / 0.5 = 0.5.
    // The limit of 1 catches rounding in the stored bytes, and fully transparent pixels are left
    // alone to avoid dividing by zero.
    if (texture->hasPremultipliedAlpha() && out[3] > 0)
        for (int k = 0; k < 3; ++k) out[k] = std::min(1.0f, out[k] / out[3]);
    return true;
}

// Texture2D::initWithString: the text laid out as a system-font label (or a TrueType one
// when the name is a font file) and painted.
constexpr int kMaxStringPixels = 8192; // sides of a text texture

// Lays the text out in a temporary label and paints its quads in software, without a renderer.
// `rgba`, `width` and `height` are written only when there is something to paint; every failure is
// logged and answers false.
bool paintString(const std::string& text, const FontDefinition& definition, std::vector<unsigned char>& rgba,
                 int& width, int& height) {
    if (text.empty()) {
        log("Texture2D: an empty text makes no texture");
        return false;
    }
    if (definition._fontSize <= 0 || definition._fontSize > 4096) {
        log("Texture2D: cannot draw text at font size %d", definition._fontSize);
        return false;
    }
    const float size = static_cast<float>(definition._fontSize);
    Label* label = nullptr;
    // Both branches yield a temporary string here, the second one a copy of the name, and binding
    // it to the const reference keeps it alive until the function ends.
    const std::string& font = definition._fontName.empty() ? std::string("Arial") : definition._fontName;
    if ((hasSuffix(font, ".ttf") || hasSuffix(font, ".otf")) && FileUtils::getInstance()->isFileExist(font))
        label = Label::createWithTTF(text, font, size, definition._dimensions, definition._alignment,
                                     definition._vertAlignment);
    if (!label)
        label = Label::createWithSystemFont(text, font, size, definition._dimensions, definition._alignment,
                                            definition._vertAlignment);
    if (!label || !label->getFontAtlas()) {
        log("Texture2D: no font to draw \"%s\" with", text.c_str());
        return false;
    }
    // The create functions return an autoreleased label, so it is held for as long as it is used
    // here. Every return below this line has to release it.
    label->retain();
    label->enableWrap(definition._enableWrap);
    // The number is checked before the cast, and a value outside the range leaves the label's
    // default overflow in force.
    if (definition._overflow >= 0 && definition._overflow <= static_cast<int>(Label::Overflow::RESIZE_HEIGHT))
        label->setOverflow(static_cast<Label::Overflow>(definition._overflow));
    const Color3B& fill = definition._fontFillColor;
    label->setTextColor(Color4B(fill.r, fill.g, fill.b, 255));
    if (definition._stroke._strokeEnabled && definition._stroke._strokeSize > 0) {
        const Color3B& stroke = definition._stroke._strokeColor;
        label->enableOutline(Color4B(stroke.r, stroke.g, stroke.b, 255),
                             static_cast<int>(std::lround(definition._stroke._strokeSize)));
    }
    if (definition._shadow._shadowEnabled) {
        const float opacity = std::clamp(definition._shadow._shadowOpacity, 0.0f, 1.0f);
        label->enableShadow(Color4B(0, 0, 0, static_cast<uint8_t>(std::lround(opacity * 255))),
                            definition._shadow._shadowOffset, static_cast<int>(std::lround(definition._shadow._shadowBlur)));
    }
    // A first check on the layout alone, before any quads are made or glyphs drawn for a text that
    // is far too large. The painted area is checked again below, because effects can make it
    // larger.
    const Size content = label->getContentSize();
    if (content.width > kMaxStringPixels || content.height > kMaxStringPixels) {
        log("Texture2D: \"%.32s\" would take %g x %g pixels (at most %d a side)", text.c_str(), content.width,
            content.height, kMaxStringPixels);
        label->release();
        return false;
    }
    // The content box, grown to hold an outline or shadow that reaches past it.
    const Rect box = label->getPaintedBox();
    // Rounded outwards to whole points so that nothing at the edge is cut: a box from -1.5 to 10.2
    // becomes -2 to 11, which is 13 wide. The width in pixels then equals that of the area, one
    // pixel to a point.
    const Rect area(std::floor(box.getMinX()), std::floor(box.getMinY()),
                    std::ceil(box.getMaxX()) - std::floor(box.getMinX()), std::ceil(box.getMaxY()) - std::floor(box.getMinY()));
    bool painted = false;
    if (area.size.width < 1 || area.size.height < 1) {
        log("Texture2D: \"%s\" has nothing to draw", text.c_str());
    } else if (area.size.width > kMaxStringPixels || area.size.height > kMaxStringPixels) {
        log("Texture2D: \"%.32s\" would take %g x %g pixels (at most %d a side)", text.c_str(), area.size.width,
            area.size.height, kMaxStringPixels);
    } else {
        width = static_cast<int>(area.size.width);
        height = static_cast<int>(area.size.height);
        paintTextQuads(label->getQuads(), area, width, height, rgba);
        painted = true;
    }
    label->release();
    return painted;
}

// Registers the painter while statics are initialised. The comma expression makes the call and
// then yields true, merely to have a value for the constant.
const bool s_stringPainterSet = (Texture2D::setStringPainter(&paintString), true);

} // namespace

// Paints the quads in list order, so later ones cover earlier ones, into four bytes per pixel with
// the top row first. The colours written are premultiplied by alpha. A width or height of 0 or
// less leaves `rgba` empty.
void paintTextQuads(const std::vector<Label::TextQuad>& quads, const Rect& area, int width, int height,
                    std::vector<unsigned char>& rgba) {
    if (width <= 0 || height <= 0) {
        rgba.clear();
        return;
    }
    // Kept in floats, starting fully transparent, so that the layers are blended without rounding
    // in between; bytes are made once, at the end.
    std::vector<float> canvas(static_cast<size_t>(width) * height * 4, 0.0f);
    const float sx = area.size.width / width, sy = area.size.height / height;
    for (const Label::TextQuad& quad : quads) {
        if (!quad.texture || quad.box.size.width <= 0 || quad.box.size.height <= 0) continue;
        const float colour[4] = {quad.color.r / 255.0f, quad.color.g / 255.0f, quad.color.b / 255.0f, quad.color.a / 255.0f};
        // The pixels whose centres the quad covers.
        const int x0 = std::max(0, static_cast<int>(std::ceil((quad.box.getMinX() - area.getMinX()) / sx - 0.5f)));
        // With one point per pixel, a quad from 2.3 to 5.6 covers columns 2 to 5, whose centres
        // are 2.5 to 5.5. The end is exclusive, so two quads that share an edge do not paint the
        // same column twice.
        const int x1 = std::min(width, static_cast<int>(std::ceil((quad.box.getMaxX() - area.getMinX()) / sx - 0.5f)));
        // Rows count downwards while y goes up, so the first row comes from the quad's upper edge
        // and the last from its lower one.
        const int r0 = std::max(0, static_cast<int>(std::ceil((area.getMaxY() - quad.box.getMaxY()) / sy - 0.5f)));
        const int r1 = std::min(height, static_cast<int>(std::ceil((area.getMaxY() - quad.box.getMinY()) / sy - 0.5f)));
        for (int row = r0; row < r1; ++row) {
            const float y = area.getMaxY() - (row + 0.5f) * sy; // rows from the top
            const float v = (quad.box.getMaxY() - y) / quad.box.size.height;
            // The nearest texture pixel is taken, without filtering. `v` runs from 0 at the quad's
            // top, matching texture rectangles whose rows count from the top.
            const int ty = static_cast<int>(std::floor(quad.textureRect.getMinY() + v * quad.textureRect.size.height));
            for (int col = x0; col < x1; ++col) {
                const float x = area.getMinX() + (col + 0.5f) * sx;
                const float u = (x - quad.box.getMinX()) / quad.box.size.width;
                const int tx = static_cast<int>(std::floor(quad.textureRect.getMinX() + u * quad.textureRect.size.width));
                float t[4];
                if (!texel(quad.texture, tx, ty, t)) continue;
                const float a = t[3] * colour[3];
                float* d = &canvas[(static_cast<size_t>(row) * width + col) * 4];
                // Blends the new colour over what is there. The canvas is already premultiplied,
                // so only the new colour is multiplied by its alpha: white at alpha 0.5 over
                // opaque black gives 0.5, with the alpha staying 0.5 + 1 x 0.5 = 1.
                for (int k = 0; k < 3; ++k) d[k] = t[k] * colour[k] * a + d[k] * (1 - a);
                d[3] = a + d[3] * (1 - a);
            }
        }
    }
    rgba.resize(canvas.size());
    for (size_t i = 0; i < canvas.size(); ++i)
        rgba[i] = static_cast<unsigned char>(std::lround(std::clamp(canvas[i], 0.0f, 1.0f) * 255));
}

} // namespace cc
