// The slider: its percentage from code and from touches, and its renderers.
#include "engine/ui/UISlider.h"

#include "engine/scene/Event.h"
#include "engine/base/RefKeeper.h"
#include "engine/scene/Touch.h"
#include "engine/base/internal/Making.h"
#include <algorithm>
#include <cmath>

namespace cc::ui {

using making::autoreleasedIf;

// Turns one stored percentage, set from code or by dragging, into the look of a bar, a progress
// strip and a ball. The texture, percentage and inset setters change one piece of state and lead
// to updateBars, which places the renderers again from the whole state. A touch runs through
// percentFromTouch and changePercent, and only that path reports a percentage change; setPercent
// called from code is silent. updateBars does nothing until init has made the renderers.
Slider* Slider::create() {
    auto* slider = new Slider();
    return autoreleasedIf(slider, slider->init());
}

Slider* Slider::create(const std::string& barTextureName, const std::string& normalBallTextureName,
                       TextureResType texType) {
    Slider* slider = create();
    if (!slider) return nullptr;
    slider->loadBarTexture(barTextureName, texType);
    slider->loadSlidBallTextureNormal(normalBallTextureName, texType);
    return slider;
}

Ref* Slider::createInstance() { return create(); }

Slider::Slider() { _ignoreSize = true; }

Slider::~Slider() {
    // The node is still null if init failed before making it. Otherwise this gives back the
    // reference init took.
    if (_ballNode) _ballNode->release();
}

bool Slider::init() {
    if (!Widget::init()) return false;
    // A second init keeps the renderers it finds; making them again would overwrite the retained
    // ball node and leak it.
    if (!_bar.renderer) {
        _bar.renderer = renderers::makeRenderer(this, -3);
        _progress.renderer = renderers::makeRenderer(this, -2);
        _ballNode = Node::create();
        _ballNode->retain();
        addProtectedChild(_ballNode, -1);
        for (renderers::Image& ball : _ball) ball.renderer = renderers::makeRenderer(_ballNode, 0);
    }
    setTouchEnabled(true);
    updateBars();
    return true;
}

void Slider::loadBarTexture(const std::string& fileName, TextureResType texType) {
    _bar.load(fileName, texType);
    // The bar's texture size is the slider's natural size, so while the size follows the texture a
    // new bar must also renew the content size.
    if (_ignoreSize) setContentSize(_customSize);
    else updateBars();
}

void Slider::loadProgressBarTexture(const std::string& fileName, TextureResType texType) {
    _progress.load(fileName, texType);
    updateBars();
}

void Slider::loadSlidBallTextures(const std::string& normal, const std::string& pressed, const std::string& disabled,
                                  TextureResType texType) {
    loadSlidBallTextureNormal(normal, texType);
    loadSlidBallTexturePressed(pressed, texType);
    loadSlidBallTextureDisabled(disabled, texType);
}

void Slider::loadSlidBallTextureNormal(const std::string& normal, TextureResType texType) {
    _ball[0].load(normal, texType);
    updateBars();
}

void Slider::loadSlidBallTexturePressed(const std::string& pressed, TextureResType texType) {
    _ball[1].load(pressed, texType);
    updateBars();
}

void Slider::loadSlidBallTextureDisabled(const std::string& disabled, TextureResType texType) {
    _ball[2].load(disabled, texType);
    updateBars();
}

void Slider::setPercent(int percent) {
    // The inner max keeps the upper bound from falling below the lower one, which std::clamp does
    // not allow. With a max of 100, 130 becomes 100 and -5 becomes 0.
    _percent = std::clamp(percent, 0, std::max(_maxPercent, 0));
    updateBars();
}

void Slider::setMaxPercent(int percent) {
    _maxPercent = std::max(percent, 0);
    // Clamps the current value to the new range: at 80, lowering the max to 50 gives 50, and
    // raising it again does not bring the 80 back.
    setPercent(_percent);
}

void Slider::setScale9Enabled(bool enabled) {
    if (_sizing.setScale9(this, enabled)) updateBars();
}

void Slider::ignoreContentAdaptWithSize(bool ignore) { _sizing.ignore(this, ignore); }

void Slider::setCapInsets(const Rect& capInsets) {
    _bar.setCapInsets(capInsets);
    _progress.setCapInsets(capInsets);
    updateBars();
}

void Slider::setCapInsetsBarRenderer(const Rect& capInsets) {
    _bar.setCapInsets(capInsets);
    updateBars();
}

void Slider::setCapInsetProgressBarRenderer(const Rect& capInsets) {
    _progress.setCapInsets(capInsets);
    updateBars();
}

bool Slider::onTouchBegan(Touch* touch, Event* event) {
    // A listener called further down may drop the last outside reference to the slider, so it is
    // held until the call returns.
    RefKeeper keep(this);
    if (!Widget::onTouchBegan(touch, event)) return false;
    // The ball jumps to the touch at once, so a listener hears of the changed percentage before it
    // hears ON_SLIDEBALL_DOWN.
    percentFromTouch(touch);
    report(EventType::ON_SLIDEBALL_DOWN);
    return true;
}

void Slider::onTouchMoved(Touch* touch, Event* event) {
    RefKeeper keep(this);
    Widget::onTouchMoved(touch, event);
    percentFromTouch(touch);
}

void Slider::onTouchEnded(Touch* touch, Event* event) {
    RefKeeper keep(this);
    Widget::onTouchEnded(touch, event);
    // The position is not read again here: the percentage stays as the last begin or move left it.
    report(EventType::ON_SLIDEBALL_UP);
}

void Slider::onTouchCancelled(Touch* touch, Event* event) {
    RefKeeper keep(this);
    Widget::onTouchCancelled(touch, event);
    report(EventType::ON_SLIDEBALL_CANCEL);
}

void Slider::percentFromTouch(Touch* touch) {
    const float width = _contentSize.width;
    // Without a width there is nothing to measure against, and the division below would fail.
    if (width <= 0) return;
    const Vec2 point = convertToNodeSpace(touch->getLocation());
    const float share = std::clamp(point.x / width, 0.f, 1.f);
    // Halves round away from zero: 50 along a bar 200 wide is a share of 0.25, which with a max of
    // 10 gives 2.5 and so 3. A touch dragged past either end has already been held to 0 or 1.
    changePercent(static_cast<int>(std::lround(share * static_cast<float>(_maxPercent))));
}

void Slider::changePercent(int percent) {
    // Small moves that round to the same whole number stop here, so the listener is not called for
    // them.
    if (percent == _percent) return;
    setPercent(percent);
    report(EventType::ON_PERCENTAGE_CHANGED);
}

void Slider::report(EventType type) {
    if (!_eventCallback) return;
    // Calls a copy, because the listener may set another callback and so destroy the function that
    // is running.
    ccSliderCallback callback = _eventCallback;
    callback(this, type);
}

void Slider::onSizeChanged() {
    Widget::onSizeChanged();
    updateBars();
}

void Slider::onPressStateChanged() { updateBars(); }

void Slider::updateBars() {
    if (!_bar.renderer) return;  // still being made
    const Size& size = _contentSize;
    // A max of 0 gives an empty bar instead of a division by zero. At 30 of 120 the share is 0.25,
    // which puts the ball at x 50 on a bar 200 wide.
    const float share = _maxPercent > 0 ? static_cast<float>(_percent) / static_cast<float>(_maxPercent) : 0.f;
    renderers::fit(_bar.renderer, size, _sizing.scale9, false, 1, Vec2(size.width / 2, size.height / 2));
    renderers::showShare(_progress.renderer, size, _sizing.scale9, share, false);
    _ballNode->setPosition(Vec2(size.width * share, size.height / 2));
    const bool disabled = !_enabled || !_bright;
    const bool pressed = !disabled && _brightStyle == BrightStyle::HIGHLIGHT;
    // Falls back to the normal ball when the picture for the state was not loaded. A pressed
    // slider without a pressed picture therefore shows the normal ball, still enlarged.
    int shown = 0;
    if (disabled && _ball[2].loaded) shown = 2;
    if (pressed && _ball[1].loaded) shown = 1;
    for (int i = 0; i < 3; ++i) {
        const float zoom = i == shown && pressed ? 1 + _zoomScale : 1;
        _ball[i].renderer->setVisible(i == shown);
        renderers::fit(_ball[i].renderer, _ball[i].textureSize(), false, true, zoom, Vec2());
    }
}

Widget* Slider::createCloneInstance() { return create(); }

void Slider::copySpecialProperties(Widget* model) {
    auto* slider = dynamic_cast<Slider*>(model);
    if (!slider) return;
    _sizing.prevIgnore = slider->_sizing.prevIgnore;
    setScale9Enabled(slider->_sizing.scale9);
    renderers::Image* mine[] = {&_bar, &_progress, &_ball[0], &_ball[1], &_ball[2]};
    const renderers::Image* theirs[] = {&slider->_bar, &slider->_progress, &slider->_ball[0], &slider->_ball[1],
                                        &slider->_ball[2]};
    for (int i = 0; i < 5; ++i) {
        mine[i]->capInsets = theirs[i]->capInsets;
        // Loads straight into the images without a redraw for each; the setPercent at the end
        // redraws once for all of them.
        if (theirs[i]->loaded) mine[i]->load(theirs[i]->file, theirs[i]->type);
    }
    if (_ignoreSize) setContentSize(_customSize);
    _zoomScale = slider->_zoomScale;
    _maxPercent = slider->_maxPercent;
    _eventCallback = slider->_eventCallback;
    // Has to follow the copied max: a model at 300 of 500 would otherwise be cut to this slider's
    // old limit. The copied listener is not called.
    setPercent(slider->_percent);
}

} // namespace cc::ui
