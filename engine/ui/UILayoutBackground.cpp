// A layout's background colour, gradient and image.
#include "engine/ui/internal/LayoutBackground.h"

#include "engine/nodes/Layer.h"
#include "engine/ui/UILayout.h"

namespace cc::ui {

namespace {

// Keeps a layout's background nodes in step with its settings, which refresh reads through the
// layout's getters before each drawing. Colour layers and the image renderer are made when first
// wanted and later hidden, not removed, so switching back reuses them. The colour layers join the
// layout as protected children, apart from its ordinary ones.
constexpr int kColorZ = -2;  // under the image, both under every child
constexpr int kImageZ = -1;

// The extra retain keeps the layer alive for the stored pointer even if the layout drops it first;
// the destructor gives it back.
template <class T>
T* makeLayer(Layout* layout) {
    T* layer = T::create();
    layer->retain();
    layout->addProtectedChild(layer, kColorZ);
    return layer;
}

} // namespace

LayoutBackground::~LayoutBackground() {
    if (_solid) _solid->release();
    if (_gradient) _gradient->release();
}

void LayoutBackground::refresh(Layout* layout) {
    const Size& size = layout->getContentSize();
    const Layout::BackGroundColorType type = layout->getBackGroundColorType();
    if (type == Layout::BackGroundColorType::SOLID && !_solid) _solid = makeLayer<LayerColor>(layout);
    if (type == Layout::BackGroundColorType::GRADIENT && !_gradient) _gradient = makeLayer<LayerGradient>(layout);
    if (_solid) {
        // Both layers are updated whichever type is set, so the one not in use is hidden here.
        _solid->setVisible(type == Layout::BackGroundColorType::SOLID);
        _solid->setContentSize(size);
        _solid->setColor(layout->getBackGroundColor());
        _solid->setOpacity(layout->getBackGroundColorOpacity());
    }
    if (_gradient) {
        _gradient->setVisible(type == Layout::BackGroundColorType::GRADIENT);
        _gradient->setContentSize(size);
        _gradient->setStartColor(layout->getBackGroundStartColor());
        _gradient->setEndColor(layout->getBackGroundEndColor());
        _gradient->setStartOpacity(layout->getBackGroundColorOpacity());
        _gradient->setEndOpacity(layout->getBackGroundColorOpacity());
        _gradient->setVector(layout->getBackGroundColorVector());
    }

    const ResourceData wanted = layout->getRenderFile();
    // A layout that has never had an image gets no renderer at all.
    if (wanted.file.empty() && !_image.renderer) return;
    if (!_image.renderer) _image.renderer = renderers::makeRenderer(layout, kImageZ);
    if (wanted.file.empty()) {
        if (!_image.file.empty()) _image.reset();
        _image.renderer->setVisible(false);
        return;
    }
    const auto wantedType = static_cast<Widget::TextureResType>(wanted.type);
    const Rect& insets = layout->getBackGroundImageCapInsets();
    if (!(_image.capInsets == insets)) _image.setCapInsets(insets);
    // A name that does not load is tried (and logged) once, not at every visit.
    if (wanted.file != _image.file || wantedType != _image.type) _image.load(wanted.file, wantedType);
    const bool scale9 = layout->isBackGroundImageScale9Enabled();
    // A failed load hides the renderer but keeps it for the next name.
    _image.renderer->setVisible(_image.loaded);
    _image.renderer->setColor(layout->getBackGroundImageColor());
    _image.renderer->setOpacity(layout->getBackGroundImageOpacity());
    // Fitted on every refresh, so it follows the layout's size; for 200 by 100 the point passed is
    // (100, 50).
    renderers::fit(_image.renderer, size, scale9, true, 1, Vec2(size.width / 2, size.height / 2));
}

} // namespace cc::ui
