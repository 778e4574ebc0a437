// The page indicator: the dots under a page view.
#pragma once
#include "engine/scene/ProtectedNode.h"
#include "engine/ui/UIWidget.h"
#include <memory>

namespace cc {
namespace ui {

class ColorShapes;

// The dots under a page view: one per page, the current one in the selected colour. They are
// round dots, or the page view's index-node image when it has one.
class PageViewIndicator : public ProtectedNode {
public:
    static PageViewIndicator* create();
    PageViewIndicator();
    ~PageViewIndicator() override;
    void reset(ssize_t pages, ssize_t selected);
    ssize_t getIndexNodeCount() const { return _count; }
    ssize_t getSelectedIndex() const { return _selected; }
    // The centre of a dot in the indicator's space (its page view's spacing, scale and direction).
    Vec2 dotCentre(ssize_t index) const;
    // The radius of a round dot at scale 1.
    static constexpr float kDotRadius = 6;
    void draw(Renderer* renderer, const Mat4& transform) override;

protected:
    // The image dots are children: they are brought up to date before the visit reaches them.
    void prepareVisit() override;

private:
    void showImages(const ResourceData& image, bool shown);

    ssize_t _count = 0, _selected = -1;
    std::unique_ptr<ColorShapes> _shapes;
    Vector<Node*> _images;  // sprites, protected children while an image is set
    ResourceData _imageShown;
};

} // namespace ui
} // namespace cc
