// Rich text: elements, the line layout over real font metrics, anchors and the XML builder.
#include "engine/ui/UIRichText.h"
#include "engine/scene/Application.h"
#include "engine/files/FileUtils.h"
#include "engine/text/Fonts.h"
#include "engine/text/Label.h"
#include "engine/base/Log.h"
#include "engine/base/RefKeeper.h"
#include "engine/nodes/Sprite.h"
#include "engine/scene/Touch.h"
#include <algorithm>
#include <cstdio>
#include <limits>
#include <tinyxml2.h>

namespace cc::ui {

// ---- Elements ------------------------------------------------------------------------

bool RichElement::init(int tag, const Color3B& color, uint8_t opacity) {
    // Fills the fields that the element kinds share. It cannot fail, which is why the derived init
    // methods and RichElementNewLine::create ignore its result.
    _tag = tag;
    _color = color;
    _opacity = opacity;
    return true;
}

namespace {
// Shared two-step construction: allocate, then run the type's own init with the forwarded
// arguments. On success the caller gets an autoreleased object and has to retain it to keep it; on
// failure the object is deleted and null comes back.
template <typename T, typename... Args>
T* createElement(Args&&... args) {
    auto* element = new T();
    if (element->init(std::forward<Args>(args)...)) {
        element->autorelease();
        return element;
    }
    delete element;
    return nullptr;
}
} // namespace

RichElementText* RichElementText::create(int tag, const Color3B& color, uint8_t opacity, const std::string& text,
                                         const std::string& fontName, float fontSize, uint32_t flags,
                                         const std::string& url, const Color3B& outlineColor, int outlineSize,
                                         const Color3B& shadowColor, const Size& shadowOffset, int shadowBlurRadius,
                                         const Color3B& glowColor) {
    return createElement<RichElementText>(tag, color, opacity, text, fontName, fontSize, flags, url, outlineColor,
                                          outlineSize, shadowColor, shadowOffset, shadowBlurRadius, glowColor);
}

bool RichElementText::init(int tag, const Color3B& color, uint8_t opacity, const std::string& text,
                           const std::string& fontName, float fontSize, uint32_t flags, const std::string& url,
                           const Color3B& outlineColor, int outlineSize, const Color3B& shadowColor,
                           const Size& shadowOffset, int shadowBlurRadius, const Color3B& glowColor) {
    // Values are stored as given, with no checks. The font name may be a file or a system face;
    // that is decided later, when the element is measured and its label is built.
    RichElement::init(tag, color, opacity);
    _text = text;
    _fontName = fontName;
    _fontSize = fontSize;
    _flags = flags;
    _url = url;
    _outlineColor = outlineColor;
    _outlineSize = outlineSize;
    _shadowColor = shadowColor;
    _shadowOffset = shadowOffset;
    _shadowBlurRadius = shadowBlurRadius;
    _glowColor = glowColor;
    return true;
}

RichElementImage* RichElementImage::create(int tag, const Color3B& color, uint8_t opacity, const std::string& filePath,
                                           const std::string& url, Widget::TextureResType texType) {
    return createElement<RichElementImage>(tag, color, opacity, filePath, url, texType);
}

bool RichElementImage::init(int tag, const Color3B& color, uint8_t opacity, const std::string& filePath,
                            const std::string& url, Widget::TextureResType texType) {
    RichElement::init(tag, color, opacity);
    _filePath = filePath;
    _url = url;
    _textureType = texType;
    return true;
}

RichElementCustomNode::~RichElementCustomNode() {
    // Balances the retain taken in init.
    if (_customNode) _customNode->release();
}

RichElementCustomNode* RichElementCustomNode::create(int tag, const Color3B& color, uint8_t opacity, Node* customNode) {
    return createElement<RichElementCustomNode>(tag, color, opacity, customNode);
}

bool RichElementCustomNode::init(int tag, const Color3B& color, uint8_t opacity, Node* customNode) {
    RichElement::init(tag, color, opacity);
    // The new node is retained before the old one is released, so calling init again with the same
    // node cannot destroy it in between. This reference also keeps the node alive when formatText
    // removes the protected children and then adds the same node back.
    if (customNode) customNode->retain();
    if (_customNode) _customNode->release();
    _customNode = customNode;
    return true;
}

RichElementNewLine* RichElementNewLine::create(int tag, const Color3B& color, uint8_t opacity) {
    auto* element = new RichElementNewLine();
    // Calls the base init directly; it always returns true, so there is no failure path here as
    // there is in createElement.
    element->RichElement::init(tag, color, opacity);
    element->autorelease();
    return element;
}

// ---- Style ---------------------------------------------------------------------------

const char* const RichText::KEY_VERTICAL_SPACE = "verticalSpace";
// These strings are the keys of _defaults. The setters below write them, and a ValueMap given to
// setDefaults or initWithXML must use the same spelling, because an entry under another key is
// stored but not read by the getters.
const char* const RichText::KEY_WRAP_MODE = "wrapMode";
const char* const RichText::KEY_HORIZONTAL_ALIGNMENT = "horizontalAlignment";
const char* const RichText::KEY_FONT_COLOR = "fontColor";
const char* const RichText::KEY_FONT_SIZE = "fontSize";
const char* const RichText::KEY_FONT_FACE = "fontFace";
// The anchor keys are read while XML is being built, by XmlBuilder::anchorStyle. Changing them
// afterwards does not restyle elements that already exist.
const char* const RichText::KEY_ANCHOR_FONT_COLOR = "anchorFontColor";
const char* const RichText::KEY_ANCHOR_BOLD = "anchorBold";
const char* const RichText::KEY_ANCHOR_ITALIC = "anchorItalic";
const char* const RichText::KEY_ANCHOR_UNDERLINE = "anchorUnderline";
const char* const RichText::KEY_ANCHOR_DEL = "anchorDel";
const char* const RichText::KEY_ANCHOR_OUTLINE = "anchorOutline";
const char* const RichText::KEY_ANCHOR_OUTLINE_COLOR = "anchorOutlineColor";
const char* const RichText::KEY_ANCHOR_OUTLINE_SIZE = "anchorOutlineSize";
const char* const RichText::KEY_ANCHOR_SHADOW = "anchorShadow";
const char* const RichText::KEY_ANCHOR_SHADOW_COLOR = "anchorShadowColor";
const char* const RichText::KEY_ANCHOR_SHADOW_OFFSET_X = "anchorShadowOffsetX";
const char* const RichText::KEY_ANCHOR_SHADOW_OFFSET_Y = "anchorShadowOffsetY";
const char* const RichText::KEY_ANCHOR_SHADOW_BLUR = "anchorShadowBlurRadius";
const char* const RichText::KEY_ANCHOR_GLOW = "anchorGlow";
const char* const RichText::KEY_ANCHOR_GLOW_COLOR = "anchorGlowColor";

namespace {
// Fallbacks used when _defaults has no entry for the key. They are not written into the map, so a
// missing key stays missing.
constexpr float kDefaultFontSize = 12;
const char* const kDefaultFontFace = "Verdana";
const char* const kDefaultFontColor = "#ffffff";
const char* const kDefaultAnchorColor = "#0000ff";

// Returns the value of one hex digit in either case, or -1 for another character, which lets
// color3BWithString reject malformed input.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
} // namespace

RichText::RichText() { useVisitHooks(kPrepareHook); }
RichText::~RichText() = default;

RichText* RichText::create() {
    auto* text = new RichText();
    if (text->init()) {
        text->autorelease();
        return text;
    }
    delete text;
    return nullptr;
}

bool RichText::init() { return Widget::init(); }

// The three lookups number, flag and text share one rule: a missing key gives the fallback (false
// for flag), and a present one is converted by Value to the type asked for.
float RichText::number(const char* key, float fallback) const {
    auto it = _defaults.find(key);
    return it == _defaults.end() ? fallback : it->second.asFloat();
}

bool RichText::flag(const char* key) const {
    auto it = _defaults.find(key);
    return it != _defaults.end() && it->second.asBool();
}

std::string RichText::text(const char* key, const std::string& fallback) const {
    auto it = _defaults.find(key);
    return it == _defaults.end() ? fallback : it->second.asString();
}

void RichText::setDefaults(const ValueMap& defaults) {
    // Merges rather than replaces: keys that are not in the argument keep their value. The
    // single-value setters rely on this, since they pass a map with just their own keys.
    for (const auto& [key, value] : defaults) _defaults[key] = value;
    // Set even when the values are unchanged, so the next formatText lays everything out again.
    _formatTextDirty = true;
}

void RichText::setVerticalSpace(float space) { setDefaults({{KEY_VERTICAL_SPACE, Value(space)}}); }
void RichText::setWrapMode(WrapMode mode) { setDefaults({{KEY_WRAP_MODE, Value(static_cast<int>(mode))}}); }
// Enums are stored as integers and read back through number, so a missing key gives the enumerator
// with value 0. The stored integer is not range checked.
RichText::WrapMode RichText::getWrapMode() const { return static_cast<WrapMode>(static_cast<int>(number(KEY_WRAP_MODE, 0))); }
void RichText::setHorizontalAlignment(HorizontalAlignment a) {
    setDefaults({{KEY_HORIZONTAL_ALIGNMENT, Value(static_cast<int>(a))}});
}
RichText::HorizontalAlignment RichText::getHorizontalAlignment() const {
    return static_cast<HorizontalAlignment>(static_cast<int>(number(KEY_HORIZONTAL_ALIGNMENT, 0)));
}
// Font colour, size and face are copied into elements when XML is built, so this affects a later
// build and not the existing elements. Wrap mode, alignment and vertical space are different:
// layout reads them each time it runs.
void RichText::setFontColor(const std::string& color) { setDefaults({{KEY_FONT_COLOR, Value(color)}}); }
std::string RichText::getFontColor() const { return text(KEY_FONT_COLOR, kDefaultFontColor); }
Color3B RichText::getFontColor3B() const { return color3BWithString(getFontColor()); }
void RichText::setFontSize(float size) { setDefaults({{KEY_FONT_SIZE, Value(size)}}); }
float RichText::getFontSize() const { return number(KEY_FONT_SIZE, kDefaultFontSize); }
void RichText::setFontFace(const std::string& face) { setDefaults({{KEY_FONT_FACE, Value(face)}}); }
std::string RichText::getFontFace() const { return text(KEY_FONT_FACE, kDefaultFontFace); }
void RichText::setAnchorFontColor(const std::string& color) { setDefaults({{KEY_ANCHOR_FONT_COLOR, Value(color)}}); }
std::string RichText::getAnchorFontColor() const { return text(KEY_ANCHOR_FONT_COLOR, kDefaultAnchorColor); }
Color3B RichText::getAnchorFontColor3B() const { return color3BWithString(getAnchorFontColor()); }
void RichText::setAnchorTextBold(bool enable) { setDefaults({{KEY_ANCHOR_BOLD, Value(enable)}}); }
bool RichText::isAnchorTextBoldEnabled() const { return flag(KEY_ANCHOR_BOLD); }
void RichText::setAnchorTextItalic(bool enable) { setDefaults({{KEY_ANCHOR_ITALIC, Value(enable)}}); }
bool RichText::isAnchorTextItalicEnabled() const { return flag(KEY_ANCHOR_ITALIC); }
void RichText::setAnchorTextDel(bool enable) { setDefaults({{KEY_ANCHOR_DEL, Value(enable)}}); }
bool RichText::isAnchorTextDelEnabled() const { return flag(KEY_ANCHOR_DEL); }
void RichText::setAnchorTextUnderline(bool enable) { setDefaults({{KEY_ANCHOR_UNDERLINE, Value(enable)}}); }
bool RichText::isAnchorTextUnderlineEnabled() const { return flag(KEY_ANCHOR_UNDERLINE); }

void RichText::setAnchorTextOutline(bool enable, const Color3B& color, int size) {
    // The colour goes into the map as "#rrggbb" text and is parsed again by the getter, so the map
    // has the same form whether it came from this setter or from a caller's ValueMap.
    setDefaults({{KEY_ANCHOR_OUTLINE, Value(enable)},
                 {KEY_ANCHOR_OUTLINE_COLOR, Value(stringWithColor3B(color))},
                 {KEY_ANCHOR_OUTLINE_SIZE, Value(size)}});
}
bool RichText::isAnchorTextOutlineEnabled() const { return flag(KEY_ANCHOR_OUTLINE); }
Color3B RichText::getAnchorTextOutlineColor3B() const { return color3BWithString(text(KEY_ANCHOR_OUTLINE_COLOR, "#ffffff")); }
int RichText::getAnchorTextOutlineSize() const { return static_cast<int>(number(KEY_ANCHOR_OUTLINE_SIZE, -1)); }

void RichText::setAnchorTextShadow(bool enable, const Color3B& color, const Size& offset, int blurRadius) {
    setDefaults({{KEY_ANCHOR_SHADOW, Value(enable)},
                 {KEY_ANCHOR_SHADOW_COLOR, Value(stringWithColor3B(color))},
                 {KEY_ANCHOR_SHADOW_OFFSET_X, Value(offset.width)},
                 {KEY_ANCHOR_SHADOW_OFFSET_Y, Value(offset.height)},
                 {KEY_ANCHOR_SHADOW_BLUR, Value(blurRadius)}});
}
bool RichText::isAnchorTextShadowEnabled() const { return flag(KEY_ANCHOR_SHADOW); }
Color3B RichText::getAnchorTextShadowColor3B() const { return color3BWithString(text(KEY_ANCHOR_SHADOW_COLOR, "#000000")); }
Size RichText::getAnchorTextShadowOffset() const {
    // The two offset components fall back separately: a map with only the X key still gets -2 for
    // Y.
    return Size(number(KEY_ANCHOR_SHADOW_OFFSET_X, 2), number(KEY_ANCHOR_SHADOW_OFFSET_Y, -2));
}
int RichText::getAnchorTextShadowBlurRadius() const { return static_cast<int>(number(KEY_ANCHOR_SHADOW_BLUR, 0)); }

void RichText::setAnchorTextGlow(bool enable, const Color3B& color) {
    setDefaults({{KEY_ANCHOR_GLOW, Value(enable)}, {KEY_ANCHOR_GLOW_COLOR, Value(stringWithColor3B(color))}});
}
bool RichText::isAnchorTextGlowEnabled() const { return flag(KEY_ANCHOR_GLOW); }
Color3B RichText::getAnchorTextGlowColor3B() const { return color3BWithString(text(KEY_ANCHOR_GLOW_COLOR, "#ffffff")); }

Color3B RichText::color3BWithString(const std::string& color) const {
    // Accepts "#rrggbb" and "#rrggbbaa"; another length or a missing '#' gives white. The length
    // test comes first, so color[0] and the digit positions below are known to exist.
    if ((color.size() != 7 && color.size() != 9) || color[0] != '#') return Color3B::WHITE;
    uint8_t bytes[3];
    for (int i = 0; i < 3; ++i) {
        // Channel i has its digits at 1 + 2i and 2 + 2i. For "#ff8000" the pairs are ff, 80 and
        // 00, giving 255, 8 * 16 + 0 = 128 and 0. An alpha pair at the end is neither read nor
        // checked.
        const int hi = hexDigit(color[1 + 2 * i]), lo = hexDigit(color[2 + 2 * i]);
        if (hi < 0 || lo < 0) return Color3B::WHITE;
        bytes[i] = static_cast<uint8_t>(hi * 16 + lo);
    }
    return Color3B(bytes[0], bytes[1], bytes[2]);
}

std::string RichText::stringWithColor3B(const Color3B& c) const {
    // Exactly '#', six digits and the terminating zero. Each channel is one byte and so prints as
    // two digits.
    char buf[8];
    std::snprintf(buf, sizeof buf, "#%02x%02x%02x", c.r, c.g, c.b);
    return buf;
}

std::string RichText::stringWithColor4B(const Color4B& c) const {
    // Two characters longer than the three-channel form, for the alpha digits. color3BWithString
    // reads this form too but drops the alpha.
    char buf[10];
    std::snprintf(buf, sizeof buf, "#%02x%02x%02x%02x", c.r, c.g, c.b, c.a);
    return buf;
}

// ---- Elements in the text ------------------------------------------------------------

void RichText::insertElement(RichElement* element, int index) {
    // An index equal to the size is valid here and appends. A null element or an index out of
    // range leaves the text untouched and does not trigger a new layout.
    if (!element || index < 0 || index > static_cast<int>(_richElements.size())) return;
    _richElements.insert(index, element);
    _formatTextDirty = true;
}

void RichText::pushBackElement(RichElement* element) {
    if (!element) return;
    _richElements.pushBack(element);
    _formatTextDirty = true;
}

void RichText::removeElement(int index) {
    // Unlike insertion, an index equal to the size is rejected, since there is no element there to
    // remove.
    if (index < 0 || index >= static_cast<int>(_richElements.size())) return;
    _richElements.erase(index);
    _formatTextDirty = true;
}

void RichText::removeElement(RichElement* element) {
    if (!element) return;
    _richElements.eraseObject(element);
    _formatTextDirty = true;
}

void RichText::openUrl(const std::string& url) {
    // An installed handler replaces the default completely: the application is asked to open the
    // address only when no handler is set.
    if (_handleOpenUrl) {
        _handleOpenUrl(url);
        return;
    }
    if (Application* app = Application::getInstance()) app->openURL(url);
}

// ---- Layout --------------------------------------------------------------------------

// One laid-out run: a renderer and its width and height on its line.
struct RichText::Piece {
    // May be null: layOut adds pieces without a node, of zero width, just to give an empty line
    // its height. The pointer takes no reference, so formatText has to attach the nodes in the
    // same call that creates them.
    Node* node = nullptr;
    float width = 0, height = 0;
    // Empty when the piece is not clickable; formatText makes an anchor rectangle only for a
    // non-empty address.
    std::string url;
};

namespace {

bool isFontFile(const std::string& name) {
    // The suffix comparison is case-sensitive, so ".TTF" does not count as a font file. It runs
    // before the file lookup, which is then skipped for plain face names.
    auto ends = [&](const char* s) {
        const std::string suffix(s);
        return name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
    };
    return (ends(".ttf") || ends(".otf") || ends(".ttc")) && FileUtils::getInstance()->isFileExist(name);
}

// The font a text element is measured with: its own file, else the system fonts' TrueType font,
// exactly as a system-font label measures it.
FontAtlas* atlasFor(const std::string& face, float size) {
    if (isFontFile(face)) {
        // A file that exists but cannot be loaded falls through to the fallback font, as labelFor
        // falls back to a system font. The two functions must choose alike, or the measured widths
        // would not match the labels drawn.
        if (FontAtlas* atlas = FontAtlas::createWithTTF(face, size)) return atlas;
    }
    // The face name plays no part here: text in different system faces is measured with the same
    // font at the given size. The result can be null, which layOut checks.
    return FontAtlas::createWithTTF(systemFallbackFontFile(), size);
}

Label* labelFor(const RichElementText& e, const std::string& text) {
    Label* label = isFontFile(e._fontName) ? Label::createWithTTF(text, e._fontName, e._fontSize) : nullptr;
    if (!label) label = Label::createWithSystemFont(text, e._fontName, e._fontSize);
    const Color3B& c = e.getColor();
    // The element's opacity travels as the alpha of the text colour. Outline, shadow and glow get
    // full alpha through c4 below, whatever the element's opacity is.
    label->setTextColor(Color4B(c.r, c.g, c.b, e.getOpacity()));
    if (e._flags & RichElementText::ITALICS_FLAG) label->enableItalics();
    if (e._flags & RichElementText::BOLD_FLAG) label->enableBold();
    if (e._flags & RichElementText::UNDERLINE_FLAG) label->enableUnderline();
    if (e._flags & RichElementText::STRIKETHROUGH_FLAG) label->enableStrikethrough();
    const auto c4 = [](const Color3B& c) { return Color4B(c.r, c.g, c.b, 255); };
    // Outline size, shadow offset and the other effect values count only when their flag is set;
    // without it the stored values are ignored.
    if (e._flags & RichElementText::OUTLINE_FLAG) label->enableOutline(c4(e._outlineColor), e._outlineSize);
    if (e._flags & RichElementText::SHADOW_FLAG) label->enableShadow(c4(e._shadowColor), e._shadowOffset, e._shadowBlurRadius);
    if (e._flags & RichElementText::GLOW_FLAG) label->enableGlow(c4(e._glowColor));
    return label;
}

// Marks where a line may break between words. A newline is not included because layOut handles it
// separately, as a forced break.
bool isBreakSpace(char32_t c) { return c == U' ' || c == U'\t'; }

std::string utf8Of(const std::u32string& text, size_t from, size_t to) {
    // The range is half open, [from, to). Cutting happens on code points, so a multi-byte UTF-8
    // character is not split.
    return utf32ToUtf8(text.substr(from, to - from));
}

} // namespace

// Greedy filling: a piece goes on the current line while it fits; a word that does not fit
// moves whole to the next line (per-word wrapping) unless it is longer than a line, where it
// is cut between characters, as per-character wrapping always does.
void RichText::layOut(std::vector<std::vector<Piece>>& lines) {
    // Wrapping needs a fixed width. If the size is ignored or the width is not positive, the limit
    // becomes the largest float and lines end only at explicit breaks. formatText repeats this
    // test for its own width, so the two must stay the same.
    const bool wraps = !_ignoreSize && _customSize.width > 0;
    const float maxWidth = wraps ? _customSize.width : std::numeric_limits<float>::max();
    const bool perWord = getWrapMode() == WrapMode::WRAP_PER_WORD;
    // Starts with one empty line, so lines.back() is valid from the first element on.
    lines.assign(1, {});
    // Width already used on the current line. It carries over from one element to the next, which
    // is how text, images and nodes share a line.
    float pen = 0;
    auto newLine = [&] {
        lines.emplace_back();
        pen = 0;
    };
    auto place = [&](Piece piece) {
        pen += piece.width;
        lines.back().push_back(std::move(piece));
    };
    auto placeBox = [&](Node* node, float width, float height, const std::string& url) {
        // A box cannot be cut, so it moves down as a whole. The pen > 0 test leaves a box wider
        // than the line on a line of its own start instead of adding an empty line before it.
        if (pen > 0 && pen + width > maxWidth) newLine();
        place(Piece{node, width, height, url});
    };

    for (RichElement* element : _richElements) {
        switch (element->getType()) {
        case RichElement::Type::NEWLINE: newLine(); break;
        case RichElement::Type::CUSTOM: {
            Node* node = static_cast<RichElementCustomNode*>(element)->getCustomNode();
            if (!node) break;
            // The size comes from the node's bounding box at layout time, so a later change of the
            // node's size does not move its neighbours until the text is laid out again.
            const Rect box = node->getBoundingBox();
            placeBox(node, box.size.width, box.size.height, "");
            break;
        }
        case RichElement::Type::IMAGE: {
            auto* e = static_cast<RichElementImage*>(element);
            Sprite* sprite = e->_textureType == TextureResType::PLIST ? Sprite::createWithSpriteFrameName(e->_filePath)
                                                                      : Sprite::create(e->_filePath);
            if (!sprite) break;
            const Size own = sprite->getContentSize();
            // A negative width or height means the sprite's own size; 0 is a real size. The sides
            // are independent, so giving only the width stretches the image: 100 x 50 with width
            // 50 becomes 50 x 50. The own.width > 0 test avoids a division by zero.
            if (e->_width >= 0 && own.width > 0) sprite->setScaleX(e->_width / own.width);
            if (e->_height >= 0 && own.height > 0) sprite->setScaleY(e->_height / own.height);
            sprite->setColor(e->getColor());
            sprite->setOpacity(e->getOpacity());
            // The requested size is used for the line even when the sprite could not be scaled to
            // it.
            const float w = e->_width >= 0 ? static_cast<float>(e->_width) : own.width;
            const float h = e->_height >= 0 ? static_cast<float>(e->_height) : own.height;
            placeBox(sprite, w, h, e->_url);
            break;
        }
        case RichElement::Type::TEXT: {
            auto* e = static_cast<RichElementText*>(element);
            FontAtlas* atlas = atlasFor(e->_fontName, e->_fontSize);
            // With no font there is nothing to measure with, so the element is left out of the
            // layout.
            if (!atlas) break;
            const float lineHeight = atlas->getLineHeight();
            std::u32string text;
            utf8ToUtf32(e->_text, text);
            const std::string url = (e->_flags & RichElementText::URL_FLAG) || !e->_url.empty() ? e->_url : "";
            // text[start, i) is the piece being filled; wordStart is where its last word begins.
            size_t start = 0, wordStart = 0;
            auto measure = [&](size_t from, size_t to) {
                float w = 0;
                for (size_t k = from; k < to; ++k) {
                    const FontLetter& l = atlas->letter(text[k]);
                    // Kerning counts only between two characters of the same piece, so a piece's
                    // first character adds just its advance. Advances of 10 and 8 with kerning -1
                    // measure 17. A letter the font lacks adds no advance.
                    w += (k > from ? atlas->kerning(text[k - 1], text[k]) : 0) + (l.valid ? l.advance : 0);
                }
                return w;
            };
            auto emit = [&](size_t end) {
                // Places [start, end) as a label of its own and does nothing for an empty range.
                // It does not move start, so callers that go on filling must set it themselves.
                if (end > start) place(Piece{labelFor(*e, utf8Of(text, start, end)), measure(start, end), lineHeight, url});
            };
            // Tests the whole pending piece at the current pen, not just the newest character,
            // because pen grows only when a piece is placed.
            auto fits = [&](size_t end) { return pen + measure(start, end) <= maxWidth; };
            for (size_t i = 0; i < text.size(); ++i) {
                const char32_t c = text[i];
                if (c == U'\n') {
                    emit(i);
                    // Nothing was emitted and the line holds nothing from earlier elements, so
                    // this is a blank line. The placeholder gives it the font's height; without it
                    // the line would be 0 high.
                    if (i == start && lines.back().empty()) place(Piece{nullptr, 0, lineHeight, ""});
                    newLine();
                    start = wordStart = i + 1;
                    continue;
                }
                // A word begins at the first non-space after a space or tab. With i > start,
                // leading characters of a piece do not count as a new word, and the previous
                // character belongs to the same piece.
                if (i > start && isBreakSpace(text[i - 1]) && !isBreakSpace(c)) wordStart = i;
                // Spaces do not cause a break: they may hang past the right edge and stay with the
                // word before them. Only a visible character that does not fit gets past this
                // line.
                if (isBreakSpace(c) || fits(i + 1)) continue;
                // With ten units per letter and a width of 100, "hello world" fails at 'd' (110).
                // wordStart is 6, so "hello " is placed with its space, and "world" starts the
                // next line at 50.
                if (perWord && wordStart > start) {
                    emit(wordStart); // the words before this one stay on the line
                    newLine();
                    start = wordStart;
                } else if (perWord && pen > 0) {
                    // No earlier word in this piece can stay, but other pieces are already on the
                    // line. Nothing is emitted and start is unchanged, so the pending letters are
                    // measured again from pen 0. With pen 80, width 100 and "abc" at ten a letter,
                    // 'c' fails at 110 and all of "abc" moves down.
                    newLine(); // the piece so far is the start of a word that moves down
                } else if (i > start) {
                    // Reached in per-character mode, or when a word that starts its line is too
                    // long. At ten units a letter and width 50, "abcdefg" becomes "abcde" and
                    // "fg".
                    emit(i);
                    newLine();
                    start = wordStart = i;
                } else if (pen > 0) {
                    // Per-character mode with the piece's first letter not fitting behind earlier
                    // pieces. If pen is 0 instead, no branch applies and a letter wider than the
                    // line is placed anyway, so the loop always moves on.
                    newLine();
                }
                // After a word has moved down it may still be too wide. With width 50 and pen 4,
                // four letters of 10 reach 44; a fifth of 12 fails, and on the new line the word
                // is 52, so it is cut after four letters. The i > start test prevents an empty
                // cut.
                if (!fits(i + 1) && i > start) { // a word longer than a line is cut between characters
                    emit(i);
                    newLine();
                    start = wordStart = i;
                }
            }
            // Places what is left after the last break; the loop itself emits only at breaks.
            emit(text.size());
            // True for an empty text and for one that ends in a newline. If the current line is
            // still empty, it gets the font's height, so "abc\n" takes two lines of height.
            if (text.empty() || start == text.size()) {
                if (lines.back().empty()) place(Piece{nullptr, 0, lineHeight, ""});
            }
            break;
        }
        }
    }
}

void RichText::formatText() {
    // Does work only after a change, so repeated calls are cheap. Code that alters elements,
    // defaults or size must set the flag, or the old layout stays.
    if (!_formatTextDirty) return;
    // Cleared before the work starts, so a change flagged during the rebuild is not lost but
    // handled by the next call.
    _formatTextDirty = false;
    // Pieces are rebuilt from the elements each time, so the old nodes and their anchor rectangles
    // must go first, or they would remain beside the new ones.
    removeAllProtectedChildren();
    _anchors.clear();
    std::vector<std::vector<Piece>> lines;
    layOut(lines);
    // layOut always returns at least one line. A single line with no pieces means there was no
    // content, so it is dropped and the height becomes 0.
    if (lines.size() == 1 && lines[0].empty()) lines.clear();

    const float space = number(KEY_VERTICAL_SPACE, 0);
    float height = 0, widest = 0;
    _lineHeights.clear();
    std::vector<float> widths;
    for (const auto& line : lines) {
        float h = 0, w = 0;
        for (const Piece& p : line) {
            // A line is as high as its tallest piece and as wide as the sum of its pieces. Both
            // lists get one entry per line and are indexed by line number below.
            h = std::max(h, p.height);
            w += p.width;
        }
        _lineHeights.push_back(h);
        widths.push_back(w);
        widest = std::max(widest, w);
        height += h;
    }
    // The space goes between lines only, so n lines get n - 1 gaps; the test skips this when there
    // are no lines.
    if (!lines.empty()) height += space * static_cast<float>(lines.size() - 1);
    const bool wraps = !_ignoreSize && _customSize.width > 0;
    // A wrapped text keeps its fixed width even if its lines are shorter, which gives alignment
    // room to work in. Otherwise the widest line sets the width, and that line has offset 0 in all
    // alignments.
    const float width = wraps ? _customSize.width : widest;
    const HorizontalAlignment alignment = getHorizontalAlignment();

    // The y axis points up, so lines are placed from the full height downwards. Heights 20 and 16
    // with space 4 give 40: the first line's bottom is 20, the next top is 16, and the second
    // line's bottom is 0.
    float top = height;
    for (size_t n = 0; n < lines.size(); ++n) {
        const float bottom = top - _lineHeights[n];
        float x = 0;
        // A line of 120 in a width of 200 starts at 40 when centred and at 80 when aligned right.
        if (alignment == HorizontalAlignment::CENTER) x = (width - widths[n]) / 2;
        if (alignment == HorizontalAlignment::RIGHT) x = width - widths[n];
        for (const Piece& p : lines[n]) {
            if (p.node) {
                // The zero anchor makes the position the piece's lower left corner, so pieces of
                // different height on a line share its bottom edge and not its top.
                p.node->setAnchorPoint(Vec2(0, 0));
                p.node->setPosition(Vec2(x, bottom));
                addProtectedChild(p.node, 1);
            }
            // Rectangles are in this node's own space. A link that wraps adds one rectangle per
            // piece, all with the same address.
            if (!p.url.empty()) _anchors.push_back(Anchor{Rect(x, bottom, p.width, p.height), p.url});
            // Advances for placeholders too, though their width is 0. It uses the measured width,
            // the same value that decided the wrapping.
            x += p.width;
        }
        top = bottom - space;
    }
    // The qualified call runs ProtectedNode's version directly instead of going through an
    // override, so the measured size is set on the node without the widget's own handling.
    ProtectedNode::setContentSize(Size(width, height));
    // Links need touches, so touch is switched on once there is at least one. It is not switched
    // off again here when a later layout has no links.
    if (!_anchors.empty() && !_touchEnabled) setTouchEnabled(true);
}

std::string RichText::anchorAt(const Vec2& point) const {
    // Where rectangles overlap, the first in layout order wins. An empty result means the point is
    // on no anchor.
    for (const Anchor& a : _anchors)
        if (a.rect.containsPoint(point)) return a.url;
    return "";
}

bool RichText::onTouchBegan(Touch* touch, Event* event) {
    const bool taken = Widget::onTouchBegan(touch, event);
    // The point is converted to node space to match the stored rectangles. A touch that was not
    // taken clears the anchor, so an earlier press cannot carry over.
    _pressedAnchor = taken ? anchorAt(convertToNodeSpace(touch->getLocation())) : "";
    return taken;
}

// A click opens the anchor it began and ended on.
void RichText::onTouchEnded(Touch* touch, Event* event) {
    // Keeps this object alive through the base class call and the address handler, either of which
    // may run code that drops the last reference to it.
    RefKeeper keep(this);
    const std::string pressed = std::move(_pressedAnchor);
    // A moved-from string has an unspecified value, so it is cleared explicitly. Doing this before
    // the base call means the press is already finished if that call leads back here.
    _pressedAnchor.clear();
    Widget::onTouchEnded(touch, event);
    // Addresses are compared, not rectangles, so a press on the first line of a wrapped link and a
    // release on its second line still count as a click.
    if (!pressed.empty() && anchorAt(convertToNodeSpace(touch->getLocation())) == pressed) openUrl(pressed);
}

void RichText::ignoreContentAdaptWithSize(bool ignore) {
    if (_ignoreSize == ignore) return;
    // Switches between wrapping at the custom width and unlimited lines, so the line breaks must
    // be worked out again. The early return avoids that when nothing changes.
    _formatTextDirty = true;
    Widget::ignoreContentAdaptWithSize(ignore);
}

void RichText::onSizeChanged() {
    Widget::onSizeChanged();
    // The width decides the line breaks, so a new size makes the current layout out of date.
    _formatTextDirty = true;
}

Widget* RichText::createCloneInstance() { return create(); }

void RichText::copySpecialProperties(Widget* model) {
    if (auto* other = dynamic_cast<RichText*>(model)) {
        // Replaces the whole map, unlike setDefaults, which merges. The flag below makes the clone
        // build its own pieces from what was copied.
        _defaults = other->_defaults;
        _richElements = other->_richElements;
        _handleOpenUrl = other->_handleOpenUrl;
        _formatTextDirty = true;
    }
}

// ---- XML -----------------------------------------------------------------------------

namespace {

// The style in force at a point of the XML: what a text run there becomes.
struct XmlStyle {
    // Has no default of its own here; initWithXML fills in the face, size and colour before the
    // walk begins.
    std::string face;
    float size = kDefaultFontSize;
    Color3B color = Color3B::WHITE;
    uint32_t flags = 0;
    std::string url;
    Color3B outlineColor = Color3B::WHITE;
    // The same -1 that getAnchorTextOutlineSize falls back to. It is passed on to the label unless
    // a size attribute or the anchor style replaces it.
    int outlineSize = -1;
    Color3B shadowColor = Color3B(0, 0, 0);
    Size shadowOffset = Size(2, -2);
    int shadowBlur = 0;
    Color3B glowColor = Color3B::WHITE;
};

class XmlBuilder {
public:
    explicit XmlBuilder(RichText* text) : _text(text) {}

    // Visits the children of node in document order. The style is passed by value, so a change
    // made by one tag reaches its content but not its siblings: in "<b>x</b>y" only x is bold.
    void visit(const tinyxml2::XMLNode* node, XmlStyle style) {
        for (const tinyxml2::XMLNode* child = node->FirstChild(); child; child = child->NextSibling()) {
            if (const tinyxml2::XMLText* run = child->ToText()) {
                // A text run copies the full style in force, which is why later changes to the
                // defaults do not reach it. Nodes that are neither text nor elements, such as
                // comments, are skipped.
                _text->pushBackElement(RichElementText::create(
                    _tag++, style.color, 255, run->Value(), style.face, style.size, style.flags, style.url,
                    style.outlineColor, style.outlineSize, style.shadowColor, style.shadowOffset, style.shadowBlur,
                    style.glowColor));
            } else if (const tinyxml2::XMLElement* element = child->ToElement()) {
                element_(element, style);
            }
        }
    }

private:
    Color3B colorOf(const tinyxml2::XMLElement* e, const char* name, const Color3B& fallback) const {
        // A missing attribute keeps the surrounding colour, whereas one that is present but
        // malformed becomes white through color3BWithString.
        const char* value = e->Attribute(name);
        return value ? _text->color3BWithString(value) : fallback;
    }

    void element_(const tinyxml2::XMLElement* e, XmlStyle style) {
        const std::string tag = e->Name();
        if (tag == "br") {
            _text->pushBackElement(RichElementNewLine::create(_tag++, style.color, 255));
            // Returns before the walk below, so anything nested inside br or img is ignored.
            return;
        }
        if (tag == "img") {
            const char* src = e->Attribute("src");
            // Checked before the counter advances, so an image without a source uses up no tag
            // number.
            if (!src) return;
            // The image takes the current text colour, which layOut applies as a tint, so an image
            // inside a coloured font tag is coloured too. It also takes the current address and is
            // clickable inside an anchor.
            RichElementImage* image = RichElementImage::create(_tag++, style.color, 255, src, style.url,
                                                               static_cast<Widget::TextureResType>(e->IntAttribute("type", 0)));
            // -1 stands for no size given, and layOut then uses the sprite's own size.
            image->setWidth(e->IntAttribute("width", -1));
            image->setHeight(e->IntAttribute("height", -1));
            _text->pushBackElement(image);
            return;
        }
        if (tag == "font") {
            if (const char* face = e->Attribute("face")) style.face = face;
            // The current value is passed as the fallback, so a font tag with only a colour keeps
            // the size around it. The other attribute reads below work the same way.
            style.size = e->FloatAttribute("size", style.size);
            style.color = colorOf(e, "color", style.color);
        } else if (tag == "b") {
            // Flags are only added, so nested tags combine: "<b><i>x</i></b>" makes x both bold
            // and italic, and no inner tag can take bold away.
            style.flags |= RichElementText::BOLD_FLAG;
        } else if (tag == "i") {
            style.flags |= RichElementText::ITALICS_FLAG;
        } else if (tag == "u") {
            style.flags |= RichElementText::UNDERLINE_FLAG;
        } else if (tag == "del") {
            style.flags |= RichElementText::STRIKETHROUGH_FLAG;
        } else if (tag == "outline") {
            style.flags |= RichElementText::OUTLINE_FLAG;
            style.outlineColor = colorOf(e, "color", style.outlineColor);
            style.outlineSize = e->IntAttribute("size", style.outlineSize);
        } else if (tag == "shadow") {
            style.flags |= RichElementText::SHADOW_FLAG;
            style.shadowColor = colorOf(e, "color", style.shadowColor);
            style.shadowOffset = Size(e->FloatAttribute("offsetWidth", style.shadowOffset.width),
                                      e->FloatAttribute("offsetHeight", style.shadowOffset.height));
            style.shadowBlur = e->IntAttribute("blurRadius", style.shadowBlur);
        } else if (tag == "glow") {
            style.flags |= RichElementText::GLOW_FLAG;
            style.glowColor = colorOf(e, "color", style.glowColor);
        } else if (tag == "a") {
            anchorStyle(e, style);
        }
        // Calls visit with the changed copy, so the two methods recurse into each other, one level
        // per nested tag.
        visit(e, style); // other tags keep the style around their content
    }

    // An anchor takes the rich text's anchor style over the style around it.
    void anchorStyle(const tinyxml2::XMLElement* e, XmlStyle& style) const {
        const char* href = e->Attribute("href");
        // Without href the run is still styled as an anchor, but its empty address means
        // formatText makes no clickable rectangle.
        style.url = href ? href : "";
        style.flags |= RichElementText::URL_FLAG;
        // The colour is always replaced, even inside a font tag. A font tag within the anchor can
        // still change it, since the style is passed on to the content.
        style.color = _text->getAnchorFontColor3B();
        if (_text->isAnchorTextBoldEnabled()) style.flags |= RichElementText::BOLD_FLAG;
        if (_text->isAnchorTextItalicEnabled()) style.flags |= RichElementText::ITALICS_FLAG;
        if (_text->isAnchorTextUnderlineEnabled()) style.flags |= RichElementText::UNDERLINE_FLAG;
        if (_text->isAnchorTextDelEnabled()) style.flags |= RichElementText::STRIKETHROUGH_FLAG;
        // Outline, shadow and glow values are replaced only when the anchor style turns the effect
        // on; otherwise those from the surrounding tags stay in force.
        if (_text->isAnchorTextOutlineEnabled()) {
            style.flags |= RichElementText::OUTLINE_FLAG;
            style.outlineColor = _text->getAnchorTextOutlineColor3B();
            style.outlineSize = _text->getAnchorTextOutlineSize();
        }
        if (_text->isAnchorTextShadowEnabled()) {
            style.flags |= RichElementText::SHADOW_FLAG;
            style.shadowColor = _text->getAnchorTextShadowColor3B();
            style.shadowOffset = _text->getAnchorTextShadowOffset();
            style.shadowBlur = _text->getAnchorTextShadowBlurRadius();
        }
        if (_text->isAnchorTextGlowEnabled()) {
            style.flags |= RichElementText::GLOW_FLAG;
            style.glowColor = _text->getAnchorTextGlowColor3B();
        }
    }

    RichText* _text;
    // Numbers the elements in document order from 0 and is shared across the whole walk, because
    // one builder makes all the recursive calls.
    int _tag = 0;
};

} // namespace

bool RichText::initWithXML(const std::string& xml, const ValueMap& defaults, const OpenUrlHandler& handleOpenUrl) {
    if (!Widget::init()) return false;
    // The text is a sequence of runs and tags: give it one root so that the reader takes it whole.
    tinyxml2::XMLDocument document;
    // The wrapper also lets an empty string parse: the root then has no children and the result is
    // a valid text without elements.
    const std::string wrapped = "<rich>" + xml + "</rich>";
    if (document.Parse(wrapped.c_str(), wrapped.size()) != tinyxml2::XML_SUCCESS) {
        log("RichText: the XML text is not well formed (%s, line %d); nothing is built", document.ErrorName(),
            document.ErrorLineNum());
        // Parsing comes before the defaults and the handler are stored, so a malformed text leaves
        // them unset and adds no elements.
        return false;
    }
    // Must come before the walk: the starting style below and anchorStyle both read these values
    // while the elements are being made.
    setDefaults(defaults);
    _handleOpenUrl = handleOpenUrl;
    XmlStyle style;
    style.face = getFontFace();
    style.size = getFontSize();
    style.color = getFontColor3B();
    // Starts at the root's children, so the wrapper tag itself makes no element.
    XmlBuilder(this).visit(document.RootElement(), style);
    return true;
}

RichText* RichText::createWithXML(const std::string& xml, const ValueMap& defaults, const OpenUrlHandler& handleOpenUrl) {
    auto* text = new RichText();
    if (text->initWithXML(xml, defaults, handleOpenUrl)) {
        text->autorelease();
        return text;
    }
    // On malformed XML the half-made object is deleted and the caller gets null, so the result has
    // to be checked before use.
    delete text;
    return nullptr;
}

} // namespace cc::ui
