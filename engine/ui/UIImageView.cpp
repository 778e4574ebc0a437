// The image widget's image, rectangle and scale-9.
#include "engine/ui/UIImageView.h"

#include "engine/base/internal/Making.h"

namespace cc::ui {

using making::autoreleasedIf;

ImageView* ImageView::create() {
    auto* view = new ImageView();
    return autoreleasedIf(view, view->init());
}

ImageView* ImageView::create(const std::string& imageFileName, TextureResType texType) {
    auto* view = new ImageView();
    return autoreleasedIf(view, view->init(imageFileName, texType));
}

Ref* ImageView::createInstance() { return create(); }

// Set before init runs, so the first adaptSize already takes its _customSize branch.
ImageView::ImageView() { _ignoreSize = true; }

bool ImageView::init() {
    if (!Widget::init()) return false;
    // A renderer that already exists is kept if init runs again. It has to be there before
    // adaptSize, whose onSizeChanged path fits it.
    if (!_image.renderer) _image.renderer = renderers::makeRenderer(this, -1);
    adaptSize();
    return true;
}

bool ImageView::init(const std::string& imageFileName, TextureResType texType) {
    // The plain init comes first because loading needs the renderer it makes.
    if (!init()) return false;
    // An image that does not load leaves the widget empty (the loader logs why), as the
    // other widgets are left: a script that goes on to place it keeps running.
    loadTexture(imageFileName, texType);
    return true;
}

void ImageView::loadTexture(const std::string& fileName, TextureResType texType) {
    _image.load(fileName, texType);
    adaptSize();
}

// With no image loaded the rectangle is dropped, not kept for a later load. Otherwise the same
// sprite is reused with a new region and the current cap insets, and the preferred size is reset
// to that region's before the widget adapts.
void ImageView::setTextureRect(const Rect& rect) {
    if (!_image.loaded) return;
    Scale9Sprite* renderer = _image.renderer;
    renderer->updateWithSprite(renderer->getSprite(), rect, false, _image.capInsets);
    renderer->setPreferredSize(renderer->getOriginalSize());
    adaptSize();
}

void ImageView::setScale9Enabled(bool enabled) {
    if (_sizing.setScale9(this, enabled)) adaptSize();
}

void ImageView::ignoreContentAdaptWithSize(bool ignore) { _sizing.ignore(this, ignore); }

void ImageView::setCapInsets(const Rect& capInsets) {
    _image.setCapInsets(capInsets);
    adaptSize();
}

// The blend is held by the renderer alone, so init must have run before this or the getter is
// called.
void ImageView::setBlendFunc(const BlendFunc& blendFunc) { _image.renderer->setBlendFunc(blendFunc); }

const BlendFunc& ImageView::getBlendFunc() const { return _image.renderer->getBlendFunc(); }

void ImageView::adaptSize() {
    // When the size is not ignored the content size stands, and only the renderer is refitted to
    // it.
    if (_ignoreSize) setContentSize(_customSize);
    else onSizeChanged();
}

void ImageView::onSizeChanged() {
    Widget::onSizeChanged();
    // The renderer sits at the middle of the content: for 200 x 100 that is (100, 50).
    renderers::fit(_image.renderer, _contentSize, _sizing.scale9, false, 1,
                   Vec2(_contentSize.width / 2, _contentSize.height / 2));
}

Widget* ImageView::createCloneInstance() { return create(); }

void ImageView::copySpecialProperties(Widget* model) {
    auto* view = dynamic_cast<ImageView*>(model);
    if (!view) return;
    _sizing.prevIgnore = view->_sizing.prevIgnore;
    setScale9Enabled(view->_sizing.scale9);
    // Written straight to the field, without the refit setCapInsets does; the adaptSize at the end
    // covers it.
    _image.capInsets = view->_image.capInsets;
    if (view->_image.loaded) {
        _image.load(view->_image.file, view->_image.type);
        // The rectangle is read from the model's renderer, so a part chosen with setTextureRect
        // carries over to the copy.
        const Rect& rect = view->_image.renderer->getTextureRect();
        _image.renderer->updateWithSprite(_image.renderer->getSprite(), rect, false, _image.capInsets);
    }
    setBlendFunc(view->getBlendFunc());
    adaptSize();
}

} // namespace cc::ui
