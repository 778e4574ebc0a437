// Drawing a page view's indicator dots.
#include "engine/base/internal/Making.h"
#include "engine/nodes/NodeDrawing.h"
#include "engine/nodes/Sprite.h"
#include "engine/ui/UIPageView.h"
#include "engine/ui/UIPageViewIndicator.h"
#include "engine/ui/internal/ColorShapes.h"
#include "engine/ui/internal/WidgetTextures.h"

namespace cc::ui {

PageViewIndicator* PageViewIndicator::create() { return making::autoreleased(new PageViewIndicator()); }

// The dots' images take the page view's colour and opacity on, as its other parts do.
PageViewIndicator::PageViewIndicator() : _shapes(std::make_unique<ColorShapes>()) {
    // The image dots are refreshed only in prepareVisit(), so this hook has to be asked for.
    // draw() also relies on that refresh when it looks at _images.
    useVisitHooks(kPrepareHook);
    setCascadeColorEnabled(true);
    setCascadeOpacityEnabled(true);
}
PageViewIndicator::~PageViewIndicator() = default;

// Only the two numbers are stored; the dots catch up at the next visit. A selected index that
// matches no dot, such as the initial -1, leaves them all in the plain colour.
void PageViewIndicator::reset(ssize_t pages, ssize_t selected) {
    _count = pages;
    _selected = selected;
}

// With 3 pages and a space of 23 the offsets are -23, 0 and 23; with 4 pages the first is (0 -
// 1.5) * 23 = -34.5. Without a page view as parent the space is 0 and all dots share the origin.
Vec2 PageViewIndicator::dotCentre(ssize_t index) const {
    auto* view = dynamic_cast<const PageView*>(getParent());
    const float space = view ? view->getIndicatorSpaceBetweenIndexNodes() : 0;
    // The row (a column for a vertical view, first page on top) is centred on the indicator.
    const float along = (static_cast<float>(index) - static_cast<float>(_count - 1) / 2) * space;
    // The y axis points up, so the sign is turned: the first of 3 pages has along = -23 and lands
    // at y = 23, the top.
    if (view && view->getDirection() == ScrollView::Direction::VERTICAL) return Vec2(0, -along);
    return Vec2(along, 0);
}

// Runs at each visit, so it changes only what differs: another image drops all sprites, while
// another page count just trims or extends the row.
void PageViewIndicator::showImages(const ResourceData& image, bool shown) {
    if (!shown) {
        for (Node* sprite : _images) removeProtectedChild(sprite);
        _images.clear();
        _imageShown = ResourceData();
        return;
    }
    const bool sameImage = image.file == _imageShown.file && image.type == _imageShown.type;
    if (!sameImage) {
        for (Node* sprite : _images) removeProtectedChild(sprite);
        _images.clear();
    }
    // Trimming from the back keeps the front sprite, whose texture the sprites added later copy.
    while (_images.size() > _count) {
        removeProtectedChild(_images.back());
        _images.popBack();
    }
    while (_images.size() < _count) {
        Sprite* sprite = Sprite::create();
        // The first sprite tries the image (one log line if it does not load); the others copy it.
        if (_images.empty()) loadWidgetTexture(sprite, image.file, static_cast<Widget::TextureResType>(image.type));
        else {
            auto* first = static_cast<Sprite*>(_images.front());
            sprite->setTexture(first->getTexture());
            // The rect and its rotation must come along with the texture, or a sprite cut from a
            // larger sheet would not show the same part as the first.
            sprite->setTextureRect(first->getTextureRect(), first->isTextureRectRotated(), first->getContentSize());
        }
        addProtectedChild(sprite);
        _images.pushBack(sprite);
    }
    _imageShown = image;
}

// The page view's setters for spacing, scale, colours and opacities only store their values.
// Reapplying them to each sprite here is what makes a change visible.
void PageViewIndicator::prepareVisit() {
    if (auto* view = dynamic_cast<PageView*>(getParent())) {
        const ResourceData& image = view->getIndicatorIndexNodesTexture();
        showImages(image, !image.file.empty());
        for (ssize_t i = 0; i < _images.size(); ++i) {
            const bool selected = i == _selected;
            Node* sprite = _images.at(i);
            sprite->setPosition(dotCentre(i));
            sprite->setScale(view->getIndicatorIndexNodesScale());
            sprite->setColor(selected ? view->getIndicatorSelectedIndexColor() : view->getIndicatorIndexNodesColor());
            sprite->setOpacity(selected ? view->getIndicatorSelectedIndexOpacity() : view->getIndicatorIndexNodesOpacity());
        }
    }
}

void PageViewIndicator::draw(Renderer* renderer, const Mat4& transform) {
    // Cleared before the early return, so discs from an earlier frame do not linger once images
    // take over.
    _shapes->clear();
    auto* view = dynamic_cast<PageView*>(getParent());
    if (!view || !_images.empty()) return;
    const float radius = kDotRadius * view->getIndicatorIndexNodesScale();
    // Discs are not child nodes and get no cascaded opacity, so it is multiplied in by hand: a dot
    // opacity of 128 under a shown opacity of 200 gives 128 * 200 / 255 = 100.
    const uint8_t shownOpacity = displayedColorOf(this).a;
    for (ssize_t i = 0; i < _count; ++i) {
        const bool selected = i == _selected;
        const Color3B& rgb = selected ? view->getIndicatorSelectedIndexColor() : view->getIndicatorIndexNodesColor();
        const uint8_t opacity = selected ? view->getIndicatorSelectedIndexOpacity() : view->getIndicatorIndexNodesOpacity();
        _shapes->addDisc(dotCentre(i), radius, Color4B(rgb.r, rgb.g, rgb.b, static_cast<uint8_t>(opacity * shownOpacity / 255)));
    }
    _shapes->submit(this, renderer, transform);
}

} // namespace cc::ui
