// The push button's images, title and press states.
#include "engine/ui/UIButton.h"

#include "engine/files/FileUtils.h"
#include "engine/text/Label.h"
#include "engine/base/internal/Making.h"

namespace cc::ui {

using making::autoreleasedIf;

namespace {

// Keeps a push button's three nine-slice images and its optional title in step with the button's
// state. The image loaders and resets, and the setters for title text and font, change one thing
// and then call adaptSize(), which lets the size follow the content or redoes the layout at a
// fixed size. updateRenderers() is the one place that picks the visible image, the zoom and the
// grey state, from _enabled, _bright and _brightStyle. init() must have made the renderers first;
// until then updateRenderers() returns at once. The title label is made by titleLabel() when a
// setter first needs it.
constexpr int kRendererZOrder = -2;
// One above the images, so the title draws over them.
constexpr int kTitleZOrder = -1;

// A name the title takes as a TrueType font file rather than a system font.
bool isFontFile(const std::string& name) {
    // At least one character must precede the four-character extension: "a.ttf" passes, ".ttf"
    // does not. The check also keeps size() - 4 below from wrapping round on short names.
    if (name.size() < 5) return false;
    const std::string ext = name.substr(name.size() - 4);
    if (ext != ".ttf" && ext != ".otf" && ext != ".TTF" && ext != ".OTF") return false;
    const std::string path = FileUtils::getInstance()->fullPathForFilename(name);
    // A name with a font extension but no file behind it gives false, and setTitleFontName() then
    // uses it as a system font name.
    return !path.empty() && FileUtils::getInstance()->isFileExist(path);
}

} // namespace

Button* Button::create() {
    auto* button = new Button();
    return autoreleasedIf(button, button->init());
}

Button* Button::create(const std::string& normalImage, const std::string& selectedImage,
                       const std::string& disableImage, TextureResType texType) {
    auto* button = new Button();
    return autoreleasedIf(button, button->init(normalImage, selectedImage, disableImage, texType));
}

Ref* Button::createInstance() { return create(); }

Button::Button() { _ignoreSize = true; }

Button::~Button() {
    // Balances the retain() in setTitleLabel().
    if (_titleLabel) _titleLabel->release();
}

bool Button::init() {
    if (!Widget::init()) return false;
    for (int i = 0; i < 3; ++i) {
        // Renderers that exist are kept, so a second init() adds no duplicates.
        if (!_images[i].renderer) _images[i].renderer = renderers::makeRenderer(this, kRendererZOrder);
    }
    setTouchEnabled(true);
    updateRenderers();
    return true;
}

bool Button::init(const std::string& normalImage, const std::string& selectedImage, const std::string& disableImage,
                  TextureResType texType) {
    // This has to come first, because it makes the renderers that the images are loaded into.
    if (!init()) return false;
    loadTextures(normalImage, selectedImage, disableImage, texType);
    return true;
}

void Button::loadTextures(const std::string& normal, const std::string& selected, const std::string& disabled,
                          TextureResType texType) {
    loadTextureNormal(normal, texType);
    loadTexturePressed(selected, texType);
    loadTextureDisabled(disabled, texType);
}

void Button::loadImage(int which, const std::string& name, TextureResType texType) {
    _images[which].load(name, texType);
    // Needed for every state's image, though only the normal one gives the button its size: a
    // fixed-size button still has to show the new image.
    adaptSize();
}

void Button::loadTextureNormal(const std::string& normal, TextureResType texType) { loadImage(kNormal, normal, texType); }

void Button::loadTexturePressed(const std::string& selected, TextureResType texType) {
    loadImage(kPressed, selected, texType);
}

void Button::loadTextureDisabled(const std::string& disabled, TextureResType texType) {
    loadImage(kDisabled, disabled, texType);
}

void Button::resetNormalRender() {
    _images[kNormal].reset();
    adaptSize();
}

void Button::resetPressedRender() {
    _images[kPressed].reset();
    adaptSize();
}

void Button::resetDisabledRender() {
    _images[kDisabled].reset();
    adaptSize();
}

void Button::setScale9Enabled(bool enabled) {
    if (_sizing.setScale9(this, enabled)) updateRenderers();
}

void Button::ignoreContentAdaptWithSize(bool ignore) { _sizing.ignore(this, ignore); }

void Button::setCapInsets(const Rect& capInsets) {
    for (renderers::Image& image : _images) image.setCapInsets(capInsets);
    updateRenderers();
}

void Button::setPressedActionEnabled(bool enabled) {
    _pressedActionEnabled = enabled;
    updateRenderers();
}

void Button::setZoomScale(float scale) {
    _zoomScale = scale;
    updateRenderers();
}

Size Button::getVirtualRendererSize() const {
    // Measured on the normal image whatever the state, so an adapting button does not change size
    // when it is pressed or disabled.
    if (_images[kNormal].loaded) return _images[kNormal].textureSize();
    return _titleLabel ? _titleLabel->getContentSize() : Size::ZERO;
}

Node* Button::getVirtualRenderer() {
    // Chooses by the same rules as updateRenderers(). Keep the two in step, or callers get a
    // renderer that is hidden.
    if (!_enabled || !_bright) return _images[kDisabled].loaded ? getRendererDisabled() : getRendererNormal();
    if (_brightStyle == BrightStyle::HIGHLIGHT && _images[kPressed].loaded) return getRendererClicked();
    return getRendererNormal();
}

void Button::adaptSize() {
    // The size to follow is the one getVirtualRendererSize() reports. A fixed size has not
    // changed, so there only the renderers are redone.
    if (_ignoreSize) setContentSize(_customSize);
    else updateRenderers();
}

void Button::onSizeChanged() {
    Widget::onSizeChanged();
    updateRenderers();
}

void Button::onPressStateChanged() { updateRenderers(); }

void Button::updateRenderers() {
    if (!_images[kNormal].renderer) return;  // still being made
    const bool disabled = !_enabled || !_bright;
    // Disabled wins over pressed, so at most one of the two image choices below applies.
    const bool pressed = !disabled && _brightStyle == BrightStyle::HIGHLIGHT;
    int shown = kNormal;
    if (disabled && _images[kDisabled].loaded) shown = kDisabled;
    if (pressed && _images[kPressed].loaded) shown = kPressed;
    float zoom = 1;
    // With _zoomScale at 0.1, a press without a pressed image gives 1.1. With a pressed image it
    // gives 1.1 if the pressed action is enabled and 1 if not.
    if (pressed) zoom = shown == kPressed ? (_pressedActionEnabled ? 1 + _zoomScale : 1) : 1 + _zoomScale;
    // In a 200 by 80 button this is (100, 40), shared by the images and the title.
    const Vec2 centre(_contentSize.width / 2, _contentSize.height / 2);
    for (int i = 0; i < 3; ++i) {
        Scale9Sprite* renderer = _images[i].renderer;
        renderer->setVisible(i == shown);
        // Hidden renderers are fitted too, at zoom 1, so none keeps the zoom it had when last
        // shown.
        renderers::fit(renderer, _contentSize, _sizing.scale9, false, i == shown ? zoom : 1, centre);
    }
    // Without a disabled image the normal one shows grey.
    getRendererNormal()->setState(disabled && shown == kNormal ? Scale9Sprite::State::GRAY
                                                                : Scale9Sprite::State::NORMAL);
    if (_titleLabel) {
        _titleLabel->setPosition(centre);
        _titleLabel->setScale(zoom);
    }
}

// ---- Title ------------------------------------------------------------------------------

Label* Button::titleLabel() {
    if (!_titleLabel) {
        Label* label = Label::createWithSystemFont("", "", _titleFontSize);
        label->setAnchorPoint(Vec2(0.5f, 0.5f));
        label->setAlignment(TextHAlignment::CENTER, TextVAlignment::CENTER);
        // Must set _titleLabel before the font name is applied: setTitleFontName() calls
        // titleLabel() again and would recurse without end if it were still null.
        setTitleLabel(label);
        if (!_titleFontName.empty()) setTitleFontName(_titleFontName);
    }
    return _titleLabel;
}

void Button::setTitleLabel(Label* label) {
    // The same label must stop here, as the release() below could free it before it is retained
    // anew.
    if (label == _titleLabel) return;
    if (_titleLabel) {
        removeProtectedChild(_titleLabel);
        _titleLabel->release();
        _titleLabel = nullptr;
    }
    if (label) {
        // Retained before it leaves its old parent, which may hold the only other reference.
        label->retain();
        _titleLabel = label;
        if (label->getParent()) label->removeFromParent();
        addProtectedChild(label, kTitleZOrder);
    }
    adaptSize();
}

void Button::setTitleText(const std::string& text) {
    // This also means that setting an empty text on a button without a title makes no label.
    if (text == getTitleText()) return;
    titleLabel()->setString(text);
    adaptSize();
}

std::string Button::getTitleText() const { return _titleLabel ? _titleLabel->getString() : std::string(); }

void Button::setTitleColor(const Color3B& color) { titleLabel()->setTextColor(Color4B(color.r, color.g, color.b, 255)); }

Color3B Button::getTitleColor() const {
    if (!_titleLabel) return Color3B::WHITE;
    const Color4B& c = _titleLabel->getTextColor();
    return Color3B(c.r, c.g, c.b);
}

void Button::setTitleFontSize(float size) {
    // Stored first, since titleLabel() makes a new label at this size.
    _titleFontSize = size;
    Label* label = titleLabel();
    switch (label->getKind()) {
    case Label::Kind::TTF: {
        // Edits a copy of the current config, so the font file and the other settings carry over.
        TTFConfig config = label->getTTFConfig();
        config.fontSize = size;
        label->setTTFConfig(config);
        break;
    }
    case Label::Kind::BMFONT: label->setBMFontSize(size); break;
    case Label::Kind::SYSTEM: label->setSystemFontSize(size); break;
    // A character-map label is left as it is; the size is only remembered in _titleFontSize, which
    // getTitleFontSize() returns for this kind.
    case Label::Kind::CHARMAP: break;
    }
    adaptSize();
}

float Button::getTitleFontSize() const {
    if (!_titleLabel) return _titleFontSize;
    switch (_titleLabel->getKind()) {
    case Label::Kind::TTF: return _titleLabel->getTTFConfig().fontSize;
    case Label::Kind::BMFONT: return _titleLabel->getBMFontSize();
    case Label::Kind::SYSTEM: return _titleLabel->getSystemFontSize();
    case Label::Kind::CHARMAP: break;
    }
    return _titleFontSize;
}

void Button::setTitleFontName(const std::string& fontName) {
    // Stored before titleLabel(), because a label made there applies the stored name itself in a
    // nested call.
    _titleFontName = fontName;
    Label* label = titleLabel();
    bool asFile = false;
    if (isFontFile(fontName)) {
        TTFConfig config;
        config.fontFilePath = fontName;
        config.fontSize = getTitleFontSize();
        asFile = label->setTTFConfig(config);
    }
    // Reached for a system font name, and also for a font file that setTTFConfig() refuses.
    if (!asFile) {
        // Read before the name is set, because getTitleFontSize() goes by the label's kind, which
        // the change may alter.
        const float size = getTitleFontSize();
        label->setSystemFontName(fontName);
        label->setSystemFontSize(size);
    }
    adaptSize();
}

std::string Button::getTitleFontName() const {
    if (!_titleLabel) return _titleFontName;
    switch (_titleLabel->getKind()) {
    case Label::Kind::TTF: return _titleLabel->getTTFConfig().fontFilePath;
    case Label::Kind::BMFONT: return _titleLabel->getBMFontFilePath();
    case Label::Kind::SYSTEM: return _titleLabel->getSystemFontName();
    case Label::Kind::CHARMAP: break;
    }
    return std::string();
}

void Button::setTitleAlignment(TextHAlignment hAlignment) { titleLabel()->setAlignment(hAlignment); }

void Button::setTitleAlignment(TextHAlignment hAlignment, TextVAlignment vAlignment) {
    titleLabel()->setAlignment(hAlignment, vAlignment);
}

// ---- Cloning ------------------------------------------------------------------------------

Widget* Button::createCloneInstance() { return create(); }

void Button::copySpecialProperties(Widget* model) {
    auto* button = dynamic_cast<Button*>(model);
    if (!button) return;
    _sizing.prevIgnore = button->_sizing.prevIgnore;
    setScale9Enabled(button->_sizing.scale9);
    for (int i = 0; i < 3; ++i) {
        _images[i].capInsets = button->_images[i].capInsets;
        // Loads without the adaptSize() of loadImage(); the call at the end covers all three. A
        // state without an image on the model keeps what this button has.
        if (button->_images[i].loaded) _images[i].load(button->_images[i].file, button->_images[i].type);
    }
    _pressedActionEnabled = button->_pressedActionEnabled;
    _zoomScale = button->_zoomScale;
    _nodeFocusColor = button->_nodeFocusColor;
    if (button->_titleLabel) {
        // The name goes first because it decides the label's kind, and setTitleFontSize() works by
        // kind. A model without a title skips all this, so no label is made.
        setTitleFontName(button->getTitleFontName());
        setTitleFontSize(button->getTitleFontSize());
        setTitleText(button->getTitleText());
        setTitleColor(button->getTitleColor());
    }
    adaptSize();
}

} // namespace cc::ui
