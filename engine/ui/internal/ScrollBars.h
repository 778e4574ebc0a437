// The scroll bars of a scroll view: a protected child that draws, over the scrolled items, one
// bar along each scrolling side, sized and placed by the part of the inner container in view.
#pragma once
#include "engine/ui/internal/ColorShapes.h"
#include "engine/scene/Node.h"

namespace cc::ui {

class ScrollView;

class ScrollBars : public Node {
public:
    static ScrollBars* create();
    // The bars' rectangles in the view's space for its state now (empty size for a bar not shown).
    static Rect verticalBar(const ScrollView* view);
    static Rect horizontalBar(const ScrollView* view);
    void draw(Renderer* renderer, const Mat4& transform) override;

private:
    ColorShapes _shapes;
};

} // namespace cc::ui
