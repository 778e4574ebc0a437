// Text widgets: text labels, character-map and bitmap-font texts.
#include "engine/ui/UIText.h"

#include "engine/text/Fonts.h"
#include "engine/base/Log.h"
#include "engine/base/RefKeeper.h"
#include "engine/base/internal/Making.h"
#include "engine/ui/internal/ColorShapes.h"
#include "engine/ui/internal/WidgetTextures.h"
#include "engine/nodes/NodeDrawing.h"
#include "engine/base/Geometry3D.h"
#include <cmath>
#include <vector>

namespace cc {
namespace ui {

using making::autoreleasedIf;

namespace {

// Wraps one text label in each of three widgets, for ordinary fonts, character maps and bitmap
// fonts. Each constructor makes its label as a protected child, so the setters can use it from
// then on. A setter that may change the text's extent alters the label first and then sets the
// custom size again, which lets the widget take its size from the label; onSizeChanged then places
// the label inside the widget. The colour helpers here turn the label's float channels into bytes,
// so that 0.5 becomes 128.
uint8_t colorByte(float channel) {
    const float scaled = std::round(channel * 255.f);
    return static_cast<uint8_t>(scaled < 0 ? 0 : (scaled > 255 ? 255 : scaled));
}

// Channels outside 0 to 1 are held to the ends: 1.2 gives 255 and -0.1 gives 0.
Color4B toColor4B(const Color4F& c) { return Color4B(colorByte(c.r), colorByte(c.g), colorByte(c.b), colorByte(c.a)); }

} // namespace

// ---- Text -----------------------------------------------------------------------------

Text::Text() {
    // The widget starts out taking its size from the text, not from a size set by the user.
    _ignoreSize = true;
    _labelRenderer = Label::create();
    _labelRenderer->setSystemFontName(_fontName);
    _labelRenderer->setSystemFontSize(_fontSize);
    addProtectedChild(_labelRenderer, -1);
}

Text* Text::create() { return making::created<Text>(); }

Text* Text::create(const std::string& textContent, const std::string& fontName, float fontSize) {
    auto* text = new Text();
    return autoreleasedIf(text, text->init(textContent, fontName, fontSize));
}

Ref* Text::createInstance() { return create(); }

bool Text::init(const std::string& textContent, const std::string& fontName, float fontSize) {
    if (!Widget::init()) return false;
    // Stored before setFontName, which passes _fontSize on to the label.
    _fontSize = fontSize;
    setFontName(fontName);
    setString(textContent);
    return true;
}

void Text::setString(const std::string& text) {
    _labelRenderer->setString(text);
    labelChanged();
}

void Text::setFontSize(float size) {
    _fontSize = size;
    setLabelFontSize(_labelRenderer, size);
    labelChanged();
}

void Text::setFontName(const std::string& name) {
    // Needs the current size as well as the name, so a caller changing both can store the size
    // first, as init and copySpecialProperties do.
    setLabelFont(_labelRenderer, name, _fontSize);
    _fontName = name;
    // Read back from the label, not judged from the name, so the type tells which kind of font the
    // label really ended up with.
    _type = _labelRenderer->getKind() == Label::Kind::TTF ? Type::TTF : Type::SYSTEM;
    labelChanged();
}

void Text::setTextAreaSize(const Size& size) {
    _labelRenderer->setDimensions(size.width, size.height);
    labelChanged();
}

void Text::setTextHorizontalAlignment(TextHAlignment alignment) {
    // The label takes both alignments together, so the one that is not changing is read from it
    // and handed back.
    _labelRenderer->setAlignment(alignment, _labelRenderer->getVerticalAlignment());
    labelChanged();
}

void Text::setTextVerticalAlignment(TextVAlignment alignment) {
    _labelRenderer->setAlignment(_labelRenderer->getHorizontalAlignment(), alignment);
    labelChanged();
}

Size Text::getAutoRenderSize() { return unboundedSize(_labelRenderer); }

void Text::enableShadow(const Color4B& shadowColor, const Size& offset, int blurRadius) {
    _labelRenderer->enableShadow(shadowColor, offset, blurRadius);
}

void Text::enableOutline(const Color4B& outlineColor, int outlineSize) {
    _labelRenderer->enableOutline(outlineColor, outlineSize);
}

Color4B Text::getShadowColor() const { return toColor4B(_labelRenderer->getShadowColor()); }
Color4B Text::getEffectColor() const { return toColor4B(_labelRenderer->getEffectColor()); }

void Text::ignoreContentAdaptWithSize(bool ignore) {
    // Drops a fixed text area before the widget measures the label, so the size comes from the
    // text itself. Turning the option off leaves the label's dimensions as they are.
    if (ignore) _labelRenderer->setDimensions(0, 0);
    Widget::ignoreContentAdaptWithSize(ignore);
}

// The custom size itself does not change; setting it again makes the widget work out its size from
// the label's new content.
void Text::labelChanged() { setContentSize(_customSize); }

void Text::onSizeChanged() {
    Widget::onSizeChanged();
    if (_labelRenderer) centreRenderer(this, _labelRenderer, !_ignoreSize);
}

void Text::copySpecialProperties(Widget* model) {
    auto* text = dynamic_cast<Text*>(model);
    if (!text) return;
    // Assigned directly, because setFontName on the next line applies it together with the font.
    _fontSize = text->_fontSize;
    setFontName(text->_fontName);
    setTextAreaSize(text->getTextAreaSize());
    // Sets both alignments in one call without a refresh of its own; the setString at the end
    // renews the size after everything is copied.
    _labelRenderer->setAlignment(text->getTextHorizontalAlignment(), text->getTextVerticalAlignment());
    setTextColor(text->getTextColor());
    _touchScaleChangeEnabled = text->_touchScaleChangeEnabled;
    setString(text->getString());
}

// ---- TextAtlas ------------------------------------------------------------------------

TextAtlas::TextAtlas() {
    _ignoreSize = true;
    _labelAtlasRenderer = Label::create();
    addProtectedChild(_labelAtlasRenderer, -1);
}

TextAtlas* TextAtlas::create() { return making::created<TextAtlas>(); }

TextAtlas* TextAtlas::create(const std::string& stringValue, const std::string& charMapFile, int itemWidth,
                             int itemHeight, const std::string& startCharMap) {
    TextAtlas* atlas = create();
    if (atlas) atlas->setProperty(stringValue, charMapFile, itemWidth, itemHeight, startCharMap);
    return atlas;
}

Ref* TextAtlas::createInstance() { return create(); }

void TextAtlas::setProperty(const std::string& stringValue, const std::string& charMapFile, int itemWidth,
                            int itemHeight, const std::string& startCharMap) {
    // Only the first byte counts, and the cast keeps bytes above 127 from turning negative. A map
    // starting at "0" gives 48.
    const int startChar = startCharMap.empty() ? 0 : static_cast<unsigned char>(startCharMap[0]);
    // Cleared first, so that after a failed load the widget does not go on naming the earlier
    // file.
    _renderFile = ResourceData();
    if (_labelAtlasRenderer->setCharMap(charMapFile, itemWidth, itemHeight, startChar))
        _renderFile.file = charMapFile;
    else
        cc::log("TextAtlas: cannot load the character map '%s'", charMapFile.c_str());
    // Runs after a failed load too, so the string is kept and the size renewed either way.
    setString(stringValue);
}

void TextAtlas::setString(const std::string& value) {
    // The label has to hold the new string before adaptRenderers, since the size is taken from it.
    _labelAtlasRenderer->setString(value);
    adaptRenderers();
}

void TextAtlas::adaptRenderers() { setContentSize(_customSize); }

void TextAtlas::onSizeChanged() {
    Widget::onSizeChanged();
    if (_labelAtlasRenderer) _labelAtlasRenderer->setPosition(Vec2(_contentSize.width / 2, _contentSize.height / 2));
}

// ---- TextBMFont -----------------------------------------------------------------------

TextBMFont::TextBMFont() {
    _ignoreSize = true;
    _labelBMFontRenderer = Label::create();
    addProtectedChild(_labelBMFontRenderer, -1);
}

TextBMFont* TextBMFont::create() { return making::created<TextBMFont>(); }

TextBMFont* TextBMFont::create(const std::string& text, const std::string& filename) {
    TextBMFont* font = create();
    if (font) {
        font->setFntFile(filename);
        font->setString(text);
    }
    return font;
}

Ref* TextBMFont::createInstance() { return create(); }

void TextBMFont::setFntFile(const std::string& fileName) {
    // Stays empty if the load fails, and resetRender then has no file to load again.
    _renderFile = ResourceData();
    if (_labelBMFontRenderer->setBMFontFilePath(fileName))
        _renderFile.file = fileName;
    else
        cc::log("TextBMFont: cannot load the bitmap font '%s'", fileName.c_str());
    // The same text can take a different size in another font, so the widget is measured again.
    setContentSize(_customSize);
}

void TextBMFont::setString(const std::string& value) {
    _labelBMFontRenderer->setString(value);
    setContentSize(_customSize);
}

void TextBMFont::resetRender() {
    // Without a loaded font only the content is rebuilt.
    if (!_renderFile.file.empty()) _labelBMFontRenderer->setBMFontFilePath(_renderFile.file);
    _labelBMFontRenderer->updateContent();
    // Comes last, so that the size is taken from the rebuilt label and not from the old one.
    setContentSize(_customSize);
}

void TextBMFont::onSizeChanged() {
    Widget::onSizeChanged();
    if (_labelBMFontRenderer)
        _labelBMFontRenderer->setPosition(Vec2(_contentSize.width / 2, _contentSize.height / 2));
}

} // namespace ui
} // namespace cc
