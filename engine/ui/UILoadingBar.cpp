// The loading bar: its percentage from code, and its renderer.
#include "engine/ui/UILoadingBar.h"
#include "engine/base/internal/Making.h"

namespace cc::ui {

using making::autoreleasedIf;

LoadingBar* LoadingBar::create() {
    auto* bar = new LoadingBar();
    return autoreleasedIf(bar, bar->init());
}

LoadingBar* LoadingBar::create(const std::string& textureName, float percentage) {
    return create(textureName, TextureResType::LOCAL, percentage);
}

LoadingBar* LoadingBar::create(const std::string& textureName, TextureResType texType, float percentage) {
    LoadingBar* bar = create();
    // Without a bar there is nothing to load or set, so null is passed on to the caller.
    if (!bar) return nullptr;
    bar->loadTexture(textureName, texType);
    bar->setPercent(percentage);
    return bar;
}

Ref* LoadingBar::createInstance() { return create(); }

// A new bar takes its size from its texture until told otherwise.
LoadingBar::LoadingBar() { _ignoreSize = true; }

bool LoadingBar::init() {
    if (!Widget::init()) return false;
    // The guard keeps a repeated init from making a second renderer.
    if (!_bar.renderer) _bar.renderer = renderers::makeRenderer(this, -1);
    updateBar();
    return true;
}

void LoadingBar::loadTexture(const std::string& texture, TextureResType texType) {
    _bar.load(texture, texType);
    // A new texture may have other dimensions, so a bar that follows its texture sets its size
    // again; otherwise the size stays and only the renderer is updated.
    if (_ignoreSize) setContentSize(_customSize);
    else updateBar();
}

void LoadingBar::setPercent(float percent) {
    // Out-of-range values are pulled to the nearest end: 130 becomes 100 and -5 becomes 0.
    _percent = std::clamp(percent, 0.f, 100.f);
    updateBar();
}

void LoadingBar::setDirection(Direction direction) {
    _direction = direction;
    updateBar();
}

void LoadingBar::setScale9Enabled(bool enabled) {
    if (_sizing.setScale9(this, enabled)) updateBar();
}

void LoadingBar::ignoreContentAdaptWithSize(bool ignore) { _sizing.ignore(this, ignore); }

void LoadingBar::setCapInsets(const Rect& capInsets) {
    _bar.setCapInsets(capInsets);
    updateBar();
}

void LoadingBar::onSizeChanged() {
    Widget::onSizeChanged();
    updateBar();
}

void LoadingBar::updateBar() {
    // The renderer takes a share from 0 to 1, so 25 percent is passed as 0.25. The last argument
    // makes the bar grow from the right.
    renderers::showShare(_bar.renderer, _contentSize, _sizing.scale9, _percent / 100, _direction == Direction::RIGHT);
}

Widget* LoadingBar::createCloneInstance() { return create(); }

void LoadingBar::copySpecialProperties(Widget* model) {
    auto* bar = dynamic_cast<LoadingBar*>(model);
    if (!bar) return;
    _sizing.prevIgnore = bar->_sizing.prevIgnore;
    setScale9Enabled(bar->_sizing.scale9);
    // Insets and direction are written straight to their fields, because setPercent at the end
    // updates the renderer for all of them.
    _bar.capInsets = bar->_bar.capInsets;
    if (bar->_bar.loaded) loadTexture(bar->_bar.file, bar->_bar.type);
    _direction = bar->_direction;
    setPercent(bar->_percent);
}

} // namespace cc::ui
