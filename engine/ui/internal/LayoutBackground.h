// What a layout draws under its children: a solid or gradient colour filling it and an image,
// stretched by its nine parts or shown at its own size in the middle.
#pragma once
#include "engine/ui/UIRenderers.h"

namespace cc {
class LayerColor;
class LayerGradient;
namespace ui {

class Layout;

class LayoutBackground {
public:
    LayoutBackground() = default;
    LayoutBackground(const LayoutBackground&) = delete;
    LayoutBackground& operator=(const LayoutBackground&) = delete;
    ~LayoutBackground();

    // Brings the drawing parts (protected children of the layout, below everything it holds)
    // up to the layout's background settings and size.
    void refresh(Layout* layout);
    // The size of the image shown (zero without one).
    Size imageSize() const { return _image.textureSize(); }
    Scale9Sprite* imageRenderer() const { return _image.renderer; }

private:
    LayerColor* _solid = nullptr;        // retained
    LayerGradient* _gradient = nullptr;  // retained
    renderers::Image _image;
};

} // namespace ui
} // namespace cc
