// Clipping on the offscreen context: stencil clipping nodes (shape, inverted, alpha threshold,
// nesting), clipping rectangles through the scissor test, a ui list view clipping its items,
// and touches outside a clipped area kept from the widgets inside it.
#include "offscreen_frame.h"
#include "engine/extension/ScrollView.h"
#include "engine/nodes/DrawNode.h"
#include "engine/nodes/RenderTexture.h"
#include "engine/nodes/Sprites.h"
#include "engine/ui/UILayout.h"
#include "engine/ui/UIListView.h"
#include "engine/ui/UIScrollView.h"
#include "engine/nodes/ClippingNode.h"
#include <GL/glew.h>

using cc::Color4B;
using cc::Color4F;
using cc::Vec2;

namespace {

class ClippingPixels : public OffscreenFrame {
protected:
    // A sprite of one colour, w x h, its bottom-left corner at (x, y).
    cc::Sprite* block(int x, int y, int w, int h, Color4B colour) {
        auto* sprite = cc::Sprite::createWithTexture(solidTexture(w, h, colour));
        sprite->setAnchorPoint(Vec2(0, 0));
        sprite->setPosition(Vec2(static_cast<float>(x), static_cast<float>(y)));
        return sprite;
    }
    cc::DrawNode* rectangle(float x0, float y0, float x1, float y1) {
        auto* shape = cc::DrawNode::create();
        shape->drawSolidRect(Vec2(x0, y0), Vec2(x1, y1), Color4F(1, 1, 1, 1));
        return shape;
    }
    static bool lit(const Pixel& p) { return p.r > 128 || p.g > 128 || p.b > 128; }
    // Expects the lit pixels' box to be (x0, y0)-(x1, y1), inclusive.
    static void expectLitBox(const Frame& frame, int x0, int y0, int x1, int y1) {
        int box[4] = {-1, -1, -1, -1};
        ASSERT_TRUE(frame.inkedBox(lit, box));
        EXPECT_EQ(box[0], x0);
        EXPECT_EQ(box[1], y0);
        EXPECT_EQ(box[2], x1);
        EXPECT_EQ(box[3], y1);
    }
};

// A red 100 x 100 block over (70, 30)-(169, 129) clipped by a circle of radius 30 around
// (160, 80), which reaches past the block's right edge at x = 170.
TEST_F(ClippingPixels, CircleStencilShowsTheChildInsideOrOutsideIt) {
    for (bool inverted : {false, true}) {
        SCOPED_TRACE(inverted ? "inverted" : "plain");
        SetUp();
        auto* circle = cc::DrawNode::create();
        circle->drawSolidCircle(Vec2(160, 80), 30, 0, 64, Color4F(1, 1, 1, 1));
        auto* clip = cc::ClippingNode::create(circle);
        clip->setInverted(inverted);
        clip->addChild(block(70, 30, 100, 100, Color4B(255, 0, 0, 255)));
        scene->addChild(clip);
        // A sibling drawn after the clipping node is not clipped.
        scene->addChild(block(10, 140, 10, 10, Color4B(0, 255, 0, 255)));
        const Frame frame = capture();
        const int in = inverted ? 0 : 255, out = inverted ? 255 : 0;
        EXPECT_PIXEL(frame, 150, 80, in, 0, 0);   // 10 from the centre
        EXPECT_PIXEL(frame, 160, 105, in, 0, 0);  // 25 from the centre
        EXPECT_PIXEL(frame, 160, 114, out, 0, 0); // 34 from the centre
        EXPECT_PIXEL(frame, 100, 80, out, 0, 0);
        EXPECT_PIXEL(frame, 75, 35, out, 0, 0);
        // The stencil itself never shows: inside the circle, right of the block.
        EXPECT_PIXEL(frame, 180, 80, 0, 0, 0);
        EXPECT_PIXEL(frame, 15, 145, 0, 255, 0);
        EXPECT_PIXEL(frame, 5, 5, 0, 0, 0);
        EXPECT_EQ(cc::StencilClipper::layersInUse(), 0);
    }
}

// A 40 x 40 stencil sprite over (100, 60)-(139, 99) whose right half is transparent: at the
// default threshold (1) its whole rectangle counts; at 0.5 only the opaque left half.
TEST_F(ClippingPixels, AlphaThresholdDropsTheStencilsTransparentPixels) {
    std::vector<unsigned char> pixels(40 * 40 * 4);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) {
            unsigned char* p = &pixels[static_cast<size_t>(y * 40 + x) * 4];
            p[0] = p[1] = p[2] = 255;
            p[3] = x < 20 ? 255 : 0;
        }
    struct Case {
        float threshold;
        int rightHalf;
    };
    for (const Case& c : {Case{1, 255}, Case{0.5f, 0}}) {
        SCOPED_TRACE(c.threshold);
        SetUp();
        auto* texture = cc::Texture2D::create();
        texture->initWithData(pixels.data(), static_cast<ssize_t>(pixels.size()), cc::Texture2D::PixelFormat::RGBA8888,
                              40, 40, cc::Size(40, 40));
        auto* stencil = cc::Sprite::createWithTexture(texture);
        stencil->setPosition(Vec2(120, 80));
        auto* clip = cc::ClippingNode::create(stencil);
        clip->setAlphaThreshold(c.threshold);
        clip->addChild(block(0, 0, 240, 160, Color4B(0, 0, 255, 255)));
        scene->addChild(clip);
        const Frame frame = capture();
        EXPECT_PIXEL(frame, 105, 80, 0, 0, 255);
        EXPECT_PIXEL(frame, 134, 80, 0, 0, c.rightHalf);
        EXPECT_PIXEL(frame, 90, 80, 0, 0, 0);
        EXPECT_PIXEL(frame, 105, 105, 0, 0, 0);
        // The stencil sprite draws with its own program again afterwards.
        EXPECT_EQ(stencil->getGLProgramState(), nullptr);
    }
}

// An outer stencil over x 40..139 and an inner one over x 100..199 (both y 20..119): the
// child shows where both let it, or, with the inner inverted, where only the outer does.
TEST_F(ClippingPixels, NestedClippingNodesIntersect) {
    for (bool innerInverted : {false, true}) {
        SCOPED_TRACE(innerInverted ? "inner inverted" : "both plain");
        SetUp();
        auto* outer = cc::ClippingNode::create(rectangle(40, 20, 140, 120));
        auto* inner = cc::ClippingNode::create(rectangle(100, 20, 200, 120));
        inner->setInverted(innerInverted);
        inner->addChild(block(0, 0, 240, 160, Color4B(255, 255, 255, 255)));
        outer->addChild(inner);
        scene->addChild(outer);
        const Frame frame = capture();
        if (innerInverted)
            expectLitBox(frame, 40, 20, 99, 119);
        else
            expectLitBox(frame, 100, 20, 139, 119);
        EXPECT_EQ(cc::StencilClipper::layersInUse(), 0);
    }
}

// Nine clipping nodes inside each other on a frame with 8 stencil bits, the n-th (from 0)
// with a red stencil over x >= 10 n, the ninth over only x 100..109: the ninth has no bit
// left, so its stencil does not show and its green children are clipped by the eight around it.
TEST_F(ClippingPixels, ClippingPastTheStencilBitsLeavesTheOuterLevelsClipping) {
    ASSERT_EQ(cc::GLView::getGLContextAttrs().stencilBits, 8);
    cc::Node* holder = scene;
    for (int level = 0; level < 9; ++level) {
        auto* shape = cc::DrawNode::create();
        const float x0 = level < 8 ? 10.0f * level : 100, x1 = level < 8 ? 240 : 110;
        shape->drawSolidRect(Vec2(x0, 0), Vec2(x1, 160), Color4F(1, 0, 0, 1));
        auto* clip = cc::ClippingNode::create(shape);
        holder->addChild(clip);
        holder = clip;
    }
    // The child leaves the ninth stencil's strip bare: nothing may show there.
    holder->addChild(block(0, 0, 100, 160, Color4B(0, 255, 0, 255)));
    holder->addChild(block(110, 0, 130, 160, Color4B(0, 255, 0, 255)));
    const Frame frame = capture();
    expectLitBox(frame, 70, 0, 239, 159);
    EXPECT_PIXEL(frame, 90, 80, 0, 255, 0);
    EXPECT_PIXEL(frame, 105, 80, 0, 0, 0);
    EXPECT_PIXEL(frame, 200, 80, 0, 255, 0);
    EXPECT_PIXEL(frame, 65, 80, 0, 0, 0);
    EXPECT_EQ(cc::StencilClipper::layersInUse(), 0);
}

// A clipping rectangle (10, 10, 60, 30) of a node at (50, 40) shows x 60..119, y 50..79; a
// second one inside it, at (30, 20) in the first with region (10, 0, 200, 200), starts at
// x 90, y 60; a node scaled by 2 doubles its region.
TEST_F(ClippingPixels, ClippingRectanglesScissorAndIntersect) {
    struct Case {
        bool nested;
        float scale;
        int box[4] = {0, 0, 0, 0};
    };
    const Case cases[] = {{false, 1, {60, 50, 119, 79}}, {true, 1, {90, 60, 119, 79}}, {false, 2, {70, 60, 189, 119}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "nested " << c.nested << " scale " << c.scale);
        SetUp();
        auto* outer = cc::ClippingRectangleNode::create(cc::Rect(10, 10, 60, 30));
        outer->setPosition(Vec2(50, 40));
        outer->setScale(c.scale);
        cc::Node* holder = outer;
        if (c.nested) {
            auto* inner = cc::ClippingRectangleNode::create(cc::Rect(10, 0, 200, 200));
            inner->setPosition(Vec2(30, 20));
            outer->addChild(inner);
            holder = inner;
        }
        auto* child = block(0, 0, 240, 160, Color4B(255, 255, 255, 255));
        child->setPosition(holder->convertToNodeSpace(Vec2(0, 0)));
        child->setScale(1 / c.scale);
        holder->addChild(child);
        scene->addChild(outer);
        expectLitBox(capture(), c.box[0], c.box[1], c.box[2], c.box[3]);
    }
    // Switched off, the rectangle clips nothing.
    SetUp();
    auto* off = cc::ClippingRectangleNode::create(cc::Rect(0, 0, 10, 10));
    off->setClippingEnabled(false);
    off->addChild(block(20, 30, 40, 50, Color4B(255, 255, 255, 255)));
    scene->addChild(off);
    expectLitBox(capture(), 20, 30, 59, 79);
}

// Clipping nodes visited on their own into a 64 x 64 render texture cleared blue and shown
// centred on (120, 80), so that its (0, 0) is the frame's (88, 48): a clipping rectangle
// (8, 8, 16, 16) around a white field shows it over 96..111 x 56..71, a stencil square
// (32, 32)-(48, 48) around a red field shows it over 120..135 x 80..95.
TEST_F(ClippingPixels, ClippingNodesDrawIntoRenderTextures) {
    auto* target = cc::RenderTexture::create(64, 64);
    ASSERT_NE(target, nullptr);
    auto* window = cc::ClippingRectangleNode::create(cc::Rect(8, 8, 16, 16));
    window->addChild(block(0, 0, 64, 64, Color4B(255, 255, 255, 255)));
    auto* clip = cc::ClippingNode::create(rectangle(32, 32, 48, 48));
    clip->addChild(block(0, 0, 64, 64, Color4B(255, 0, 0, 255)));
    target->beginWithClear(0, 0, 1, 1);
    window->visit();
    clip->visit();
    target->end();
    target->setPosition(Vec2(120, 80));
    scene->addChild(target);
    const Frame frame = capture();
    int box[4] = {0, 0, 0, 0};
    ASSERT_TRUE(frame.inkedBox([](const Pixel& p) { return p.r > 128 && p.g > 128; }, box));
    EXPECT_EQ(std::vector<int>(box, box + 4), std::vector<int>({96, 56, 111, 71}));
    ASSERT_TRUE(frame.inkedBox([](const Pixel& p) { return p.r > 128 && p.g < 64; }, box));
    EXPECT_EQ(std::vector<int>(box, box + 4), std::vector<int>({120, 80, 135, 95}));
    EXPECT_PIXEL(frame, 90, 50, 0, 0, 255);
}

// A vertical list 100 x 60 at (20, 60) with three items 150 x 40 (red, green, blue): the
// first fills the list's top (y 80..119), the second shows only its top 20 rows (y 60..79),
// the third (y 0..39 unclipped) not at all; nothing shows right of x 119. Both kinds of
// clipping give the same pixels for a list that is not turned.
TEST_F(ClippingPixels, ListViewClipsItsItems) {
    using Type = cc::ui::Layout::ClippingType;
    for (Type type : {Type::STENCIL, Type::SCISSOR}) {
        SCOPED_TRACE(static_cast<int>(type));
        SetUp();
        auto* list = cc::ui::ListView::create();
        list->setDirection(cc::ui::ScrollView::Direction::VERTICAL);
        list->setAnchorPoint(Vec2(0, 0));
        list->setContentSize(cc::Size(100, 60));
        list->setPosition(Vec2(20, 60));
        list->setClippingType(type);
        for (Color4B colour : {Color4B(255, 0, 0, 255), Color4B(0, 255, 0, 255), Color4B(0, 0, 255, 255)}) {
            auto* item = cc::ui::Widget::create();
            item->setAnchorPoint(Vec2(0, 0));
            item->setContentSize(cc::Size(150, 40));
            item->addChild(block(0, 0, 150, 40, colour));
            list->pushBackCustomItem(item);
        }
        scene->addChild(list);
        const Frame frame = capture();
        expectLitBox(frame, 20, 60, 119, 119);
        EXPECT_PIXEL(frame, 70, 100, 255, 0, 0);
        EXPECT_PIXEL(frame, 70, 70, 0, 255, 0);
        EXPECT_PIXEL(frame, 70, 50, 0, 0, 0);
        EXPECT_PIXEL(frame, 70, 20, 0, 0, 0);
        EXPECT_PIXEL(frame, 130, 100, 0, 0, 0);
        EXPECT_EQ(list->getClippingVisitCount(type), 1u);
    }
}

// An extension scroll view with a 50 x 40 view at (20, 30) over a container holding a
// field larger than the frame: clipping to bounds shows the field over 20..69 x 30..69 only.
TEST_F(ClippingPixels, ExtensionScrollViewClipsItsContainerToTheView) {
    for (bool clipping : {true, false}) {
        SCOPED_TRACE(clipping);
        SetUp();
        auto* container = cc::Node::create();
        container->addChild(block(-300, -300, 600, 600, Color4B(255, 255, 255, 255)));
        auto* view = cc::extension::ScrollView::create(cc::Size(50, 40), container);
        view->setPosition(Vec2(20, 30));
        view->setClippingToBounds(clipping);
        scene->addChild(view);
        const Frame frame = capture();
        if (clipping)
            expectLitBox(frame, 20, 30, 69, 69);
        else
            expectLitBox(frame, 0, 0, kWidth - 1, kHeight - 1);
    }
}

// A touch-enabled widget over (0, 0)-(199, 199) inside a clipping rectangle or an extension
// scroll view showing (0, 0)-(99, 99): a tap at (50, 50) reaches it, one at (150, 50) does
// not, unless the clipping is off. The same holds for a scroll view's own drags.
TEST_F(ClippingPixels, TouchesOutsideTheClippedAreaMissTheWidgetsInside) {
    enum Holder { RECTANGLE, SCROLL_VIEW };
    struct Case {
        Holder holder;
        bool clipping;
        bool outsideHits;
    };
    const Case cases[] = {
        {RECTANGLE, true, false}, {RECTANGLE, false, true}, {SCROLL_VIEW, true, false}, {SCROLL_VIEW, false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "holder " << c.holder << " clipping " << c.clipping);
        SetUp();
        auto* widget = cc::ui::Widget::create();
        widget->setAnchorPoint(Vec2(0, 0));
        widget->setContentSize(cc::Size(200, 200));
        widget->setTouchEnabled(true);
        int began = 0;
        widget->addTouchEventListener([&](cc::Ref*, cc::ui::Widget::TouchEventType type) {
            if (type == cc::ui::Widget::TouchEventType::BEGAN) ++began;
        });
        if (c.holder == RECTANGLE) {
            auto* holder = cc::ClippingRectangleNode::create(cc::Rect(0, 0, 100, 100));
            holder->setClippingEnabled(c.clipping);
            holder->addChild(widget);
            scene->addChild(holder);
        } else {
            auto* container = cc::Node::create();
            container->setContentSize(cc::Size(200, 200));
            container->addChild(widget);
            auto* view = cc::extension::ScrollView::create(cc::Size(100, 100), container);
            view->setClippingToBounds(c.clipping);
            view->setTouchEnabled(false);  // the view itself takes no touches here
            scene->addChild(view);
        }
        director->mainLoop(0);
        auto tap = [&](float x, float y) {
            cc::GLView* view = director->getOpenGLView();
            view->injectTouchEvent(cc::GLView::TouchPhase::Began, {cc::TouchPoint{1, x, kHeight - y}});
            view->injectTouchEvent(cc::GLView::TouchPhase::Ended, {cc::TouchPoint{1, x, kHeight - y}});
            director->mainLoop(0);
        };
        tap(50, 50);
        EXPECT_EQ(began, 1);
        tap(150, 50);
        EXPECT_EQ(began, c.outsideHits ? 2 : 1);
        widget->addTouchEventListener(nullptr);
    }
    // An extension scroll view 200 x 200 under the same clipping rectangle starts no drag
    // where the rectangle hides it.
    SetUp();
    auto* holder = cc::ClippingRectangleNode::create(cc::Rect(0, 0, 100, 100));
    auto* view = cc::extension::ScrollView::create(cc::Size(200, 200), cc::Node::create());
    holder->addChild(view);
    scene->addChild(holder);
    director->mainLoop(0);
    for (float x : {150.0f, 50.0f}) {
        cc::GLView* glView = director->getOpenGLView();
        glView->injectTouchEvent(cc::GLView::TouchPhase::Began, {cc::TouchPoint{1, x, kHeight - 50.0f}});
        director->mainLoop(0);
        EXPECT_EQ(view->isDragging(), x < 100) << x;
        glView->injectTouchEvent(cc::GLView::TouchPhase::Ended, {cc::TouchPoint{1, x, kHeight - 50.0f}});
        director->mainLoop(0);
    }
}

} // namespace
