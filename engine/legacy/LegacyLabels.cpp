// The old labels forward to the Label they hold and take its content size after every change.
#include "engine/legacy/LegacyLabels.h"
#include "engine/text/Label.h"

namespace cc {

// Builds the two old label nodes around an inner Label and keeps each node's box in step with it.
// The create functions make the object with new, run an init method when they were given content,
// and finish in autoreleased, which hands out an autoreleased label or, after a failed init, null.
// The constructors call innerLabel first, so later methods use _label without a check. Setters
// that affect layout write to the inner label and then call takeLabelSize. LabelTTF also stores
// its shadow, stroke and fill colour, because getTextDefinition reads those from its own fields.
template <class T>
static T* autoreleased(T* label, bool initialised) {
    if (!initialised) {
        // A label whose init failed has not been given to the autorelease pool, so nobody else
        // will free it and it is deleted here.
        delete label;
        return nullptr;
    }
    label->autorelease();
    return label;
}

// The old interface passes plain RGB while the inner label takes a colour with alpha, so alpha is
// fixed at 255, fully solid.
static Color4B opaque(const Color3B& color) { return Color4B(color.r, color.g, color.b, 255); }

// The inner label sits at the node's origin, so the node's box is the label's box.
static Label* innerLabel(Node* owner) {
    Label* label = Label::create();
    label->setAnchorPoint(Vec2(0, 0));
    // The owner's child list holds the label from here on, so the raw pointer returned below stays
    // valid while the label remains a child.
    owner->addChild(label);
    owner->setAnchorPoint(Vec2(0.5f, 0.5f));
    return label;
}

// No init step can fail here, hence the constant true; font and text come later through the
// setters.
LabelBMFont* LabelBMFont::create() { return autoreleased(new LabelBMFont(), true); }

LabelBMFont* LabelBMFont::create(const std::string& str, const std::string& fntFile, float width,
                                 TextHAlignment alignment, const Vec2& imageOffset) {
    auto* label = new LabelBMFont();
    return autoreleased(label, label->initWithString(str, fntFile, width, alignment, imageOffset));
}

LabelBMFont::LabelBMFont() : _label(innerLabel(this)) {}
LabelBMFont::~LabelBMFont() = default;

void LabelBMFont::takeLabelSize() { setContentSize(_label->getContentSize()); }

bool LabelBMFont::initWithString(const std::string& str, const std::string& fntFile, float width,
                                 TextHAlignment alignment, const Vec2& imageOffset) {
    // The font is tried before anything else is touched, so a failed load returns with width,
    // alignment, text and _fntFile unchanged.
    if (!_label->setBMFontFilePath(fntFile, imageOffset)) return false;
    _fntFile = fntFile;
    _label->setMaxLineWidth(width);
    _label->setAlignment(alignment);
    _label->setString(str);
    takeLabelSize();
    return true;
}

void LabelBMFont::setString(const std::string& newString) {
    _label->setString(newString);
    takeLabelSize();
}

const std::string& LabelBMFont::getString() const { return _label->getString(); }

void LabelBMFont::setAlignment(TextHAlignment alignment) {
    _label->setAlignment(alignment);
    takeLabelSize();
}

void LabelBMFont::setWidth(float width) {
    _label->setMaxLineWidth(width);
    takeLabelSize();
}

void LabelBMFont::setLineBreakWithoutSpace(bool breakWithoutSpace) {
    _label->setLineBreakWithoutSpace(breakWithoutSpace);
    takeLabelSize();
}

void LabelBMFont::setFntFile(const std::string& fntFile, const Vec2& imageOffset) {
    // The path check comes first, so naming the current font again does not load it a second time.
    // _fntFile changes only after a successful load, which keeps getFntFile on the font in use.
    if (fntFile == _fntFile || !_label->setBMFontFilePath(fntFile, imageOffset)) return;
    _fntFile = fntFile;
    takeLabelSize();
}

const BlendFunc& LabelBMFont::getBlendFunc() const { return _label->getBlendFunc(); }
void LabelBMFont::setBlendFunc(const BlendFunc& blendFunc) { _label->setBlendFunc(blendFunc); }
Sprite* LabelBMFont::getLetter(int index) { return _label->getLetter(index); }

LabelTTF* LabelTTF::create() { return autoreleased(new LabelTTF(), true); }

LabelTTF* LabelTTF::create(const std::string& str, const std::string& fontName, float fontSize,
                           const Size& dimensions, TextHAlignment hAlignment, TextVAlignment vAlignment) {
    auto* label = new LabelTTF();
    return autoreleased(label, label->initWithString(str, fontName, fontSize, dimensions, hAlignment, vAlignment));
}

LabelTTF* LabelTTF::createWithFontDefinition(const std::string& str, const FontDefinition& textDefinition) {
    auto* label = new LabelTTF();
    return autoreleased(label, label->initWithStringAndTextDefinition(str, textDefinition));
}

LabelTTF::LabelTTF() : _label(innerLabel(this)) {}
LabelTTF::~LabelTTF() = default;

void LabelTTF::takeLabelSize() { setContentSize(_label->getContentSize()); }

bool LabelTTF::initWithString(const std::string& str, const std::string& fontName, float fontSize,
                              const Size& dimensions, TextHAlignment hAlignment, TextVAlignment vAlignment) {
    _label->setSystemFontName(fontName);
    _label->setSystemFontSize(fontSize);
    _label->setDimensions(dimensions.width, dimensions.height);
    _label->setAlignment(hAlignment, vAlignment);
    _label->setString(str);
    takeLabelSize();
    return true;
}

bool LabelTTF::initWithStringAndTextDefinition(const std::string& str, const FontDefinition& textDefinition) {
    // The definition goes in first so that setString measures the text with the final font and
    // dimensions.
    setTextDefinition(textDefinition);
    setString(str);
    return true;
}

void LabelTTF::setTextDefinition(const FontDefinition& definition) {
    _label->setSystemFontName(definition._fontName);
    _label->setSystemFontSize(static_cast<float>(definition._fontSize));
    _label->setDimensions(definition._dimensions.width, definition._dimensions.height);
    _label->setAlignment(definition._alignment, definition._vertAlignment);
    setFontFillColor(definition._fontFillColor);
    // Shadow and stroke are each set or cleared explicitly, so a definition without them also
    // switches off an effect left by an earlier one.
    if (definition._shadow._shadowEnabled)
        enableShadow(definition._shadow._shadowOffset, definition._shadow._shadowOpacity,
                     definition._shadow._shadowBlur);
    else
        disableShadow();
    if (definition._stroke._strokeEnabled)
        enableStroke(definition._stroke._strokeColor, definition._stroke._strokeSize);
    else
        disableStroke();
    takeLabelSize();
}

// Font, alignment and dimensions are read from the inner label; fill colour, shadow and stroke
// come from this node's copies. The size becomes a whole number on the way, so 12.5 reads back as
// 12.
FontDefinition LabelTTF::getTextDefinition() const {
    FontDefinition definition;
    definition._fontName = getFontName();
    definition._fontSize = static_cast<int>(getFontSize());
    definition._alignment = getHorizontalAlignment();
    definition._vertAlignment = getVerticalAlignment();
    definition._dimensions = getDimensions();
    definition._fontFillColor = _fillColor;
    definition._shadow = _shadow;
    definition._stroke = _stroke;
    return definition;
}

void LabelTTF::enableShadow(const Size& shadowOffset, float shadowOpacity, float shadowBlur, bool) {
    // The values are stored as given, before clamping and rounding, so getTextDefinition returns
    // what the caller passed.
    _shadow = FontShadow{true, shadowOffset, shadowBlur, shadowOpacity};
    // Opacity from 0 to 1 is mapped to 0 to 255, with values outside held at the ends: -0.2 gives
    // 0, 0.5 gives 127.5 and then 127, 2 gives 255. Without the clamp the conversion to uint8_t
    // could leave its range, which C++ does not define.
    const float alpha = shadowOpacity < 0 ? 0 : shadowOpacity > 1 ? 255 : shadowOpacity * 255;
    _label->enableShadow(Color4B(0, 0, 0, static_cast<uint8_t>(alpha)), shadowOffset, static_cast<int>(shadowBlur));
}

void LabelTTF::disableShadow(bool) {
    _shadow = FontShadow{};
    _label->disableEffect(LabelEffect::SHADOW);
}

void LabelTTF::enableStroke(const Color3B& strokeColor, float strokeSize, bool) {
    // The stored stroke keeps its fraction, while the outline below gets whole units: a size of
    // 1.5 is drawn as 1.
    _stroke = FontStroke{true, strokeColor, strokeSize};
    _label->enableOutline(opaque(strokeColor), static_cast<int>(strokeSize));
}

void LabelTTF::disableStroke(bool) {
    _stroke = FontStroke{};
    _label->disableEffect(LabelEffect::OUTLINE);
}

void LabelTTF::setFontFillColor(const Color3B& tintColor, bool) {
    _fillColor = tintColor;
    _label->setTextColor(opaque(tintColor));
}

void LabelTTF::setString(const std::string& label) {
    _label->setString(label);
    takeLabelSize();
}

const std::string& LabelTTF::getString() const { return _label->getString(); }
TextHAlignment LabelTTF::getHorizontalAlignment() const { return _label->getHorizontalAlignment(); }
TextVAlignment LabelTTF::getVerticalAlignment() const { return _label->getVerticalAlignment(); }

void LabelTTF::setHorizontalAlignment(TextHAlignment alignment) {
    // The inner label is given both alignments here, so the vertical one is read and passed back
    // to keep it.
    _label->setAlignment(alignment, _label->getVerticalAlignment());
    takeLabelSize();
}

void LabelTTF::setVerticalAlignment(TextVAlignment verticalAlignment) {
    _label->setAlignment(_label->getHorizontalAlignment(), verticalAlignment);
    takeLabelSize();
}

const Size& LabelTTF::getDimensions() const { return _label->getDimensions(); }

void LabelTTF::setDimensions(const Size& dim) {
    _label->setDimensions(dim.width, dim.height);
    takeLabelSize();
}

float LabelTTF::getFontSize() const { return _label->getSystemFontSize(); }

void LabelTTF::setFontSize(float fontSize) {
    _label->setSystemFontSize(fontSize);
    takeLabelSize();
}

const std::string& LabelTTF::getFontName() const { return _label->getSystemFontName(); }

void LabelTTF::setFontName(const std::string& fontName) {
    _label->setSystemFontName(fontName);
    takeLabelSize();
}

const BlendFunc& LabelTTF::getBlendFunc() const { return _label->getBlendFunc(); }
void LabelTTF::setBlendFunc(const BlendFunc& blendFunc) { _label->setBlendFunc(blendFunc); }
void LabelTTF::setFlippedX(bool flippedX) { _label->setScaleX(flippedX ? -1.0f : 1.0f); }
void LabelTTF::setFlippedY(bool flippedY) { _label->setScaleY(flippedY ? -1.0f : 1.0f); }

} // namespace cc
