// Drawing a scroll view's bars.
#include "engine/ui/internal/ScrollBars.h"

#include "engine/base/internal/Making.h"
#include "engine/nodes/NodeDrawing.h"
#include "engine/ui/UIScrollView.h"
#include <algorithm>

namespace cc::ui {

namespace {

// Where a bar lies along one side: the track runs between the corner margins, the bar's
// length is the viewed share of the content and its place the scrolled share.
// `offset` is the inner container's position on that axis (0 shows the content's start).
void alongTrack(float view, float inner, float offset, float margin, float width, float& start, float& length) {
    const float track = std::max(0.f, view - 2 * margin);
    const float share = inner > view ? view / inner : 1.f;
    length = std::clamp(track * share, std::min(width, track), track);
    const float range = inner - view;
    const float scrolled = range > 0 ? std::clamp(-offset / range, 0.f, 1.f) : 0.f;
    start = margin + (track - length) * scrolled;
}

bool scrolls(const ScrollView* view, ScrollView::Direction along) {
    const ScrollView::Direction d = view->getDirection();
    return d == along || d == ScrollView::Direction::BOTH;
}

} // namespace

ScrollBars* ScrollBars::create() { return making::created<ScrollBars>(); }

Rect ScrollBars::verticalBar(const ScrollView* view) {
    if (!scrolls(view, ScrollView::Direction::VERTICAL)) return Rect();
    const Size& size = view->getContentSize();
    const Vec2 corner = view->getScrollBarPositionFromCornerForVertical();
    const float width = view->getScrollBarWidth();
    float start = 0, length = 0;
    alongTrack(size.height, view->getInnerContainerSize().height, view->getInnerContainerPosition().y, corner.y, width,
               start, length);
    // From the bottom-right corner: the bar's middle line lies `corner.x` in from the right.
    return Rect(size.width - corner.x - width / 2, start, width, length);
}

Rect ScrollBars::horizontalBar(const ScrollView* view) {
    if (!scrolls(view, ScrollView::Direction::HORIZONTAL)) return Rect();
    const Vec2 corner = view->getScrollBarPositionFromCornerForHorizontal();
    const float width = view->getScrollBarWidth();
    float start = 0, length = 0;
    alongTrack(view->getContentSize().width, view->getInnerContainerSize().width, view->getInnerContainerPosition().x,
               corner.x, width, start, length);
    // From the bottom-left corner: the bar's middle line lies `corner.y` up from the bottom.
    return Rect(start, corner.y - width / 2, length, width);
}

void ScrollBars::draw(Renderer* renderer, const Mat4& transform) {
    auto* view = dynamic_cast<ScrollView*>(getParent());
    _shapes.clear();
    if (!view || !renderer) return;
    const uint8_t opacity = view->getScrollBarShownOpacity();
    if (opacity == 0) return;
    const Color3B& rgb = view->getScrollBarColor();
    const Color4B color(rgb.r, rgb.g, rgb.b,
                        static_cast<uint8_t>(opacity * displayedColorOf(this).a / 255));
    _shapes.addRect(verticalBar(view), color);
    _shapes.addRect(horizontalBar(view), color);
    _shapes.submit(this, renderer, transform);
}

} // namespace cc::ui
