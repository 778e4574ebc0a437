// The headless view: fitting the design resolution, drawing state in points (and the cursor
// switch), and injected touches.
#include "engine/base/AutoreleasePool.h"
#include "engine/scene/Director.h"
#include "engine/scene/GLView.h"
#include "engine/scene/Touch.h"
#include <gtest/gtest.h>

namespace {

// Checks a view without a window: how a 960 x 640 frame is fitted to a design resolution, how
// drawing state given in points is kept in pixels, and how injected touches reach their touch
// objects. A ViewHolder owns one view for its scope, adding its own reference to the autorelease
// pool's and giving up both at the end. Touches take two steps, since injectTouchEvent only queues
// them and pollEvents applies them, so results are read after the poll.
struct ViewHolder {
    cc::GLView* view = cc::GLViewImpl::createWithRect("test", cc::Rect(0, 0, 960, 640));
    ViewHolder() { view->retain(); }
    ~ViewHolder() {
        // The holder's own reference goes first; the view lives on until the pool lets go of it on
        // the next line.
        view->release();
        cc::AutoreleasePool::getInstance()->clear(); // the view's autorelease
    }
};

TEST(GLView, PoliciesFitTheDesignResolution) {
    struct Case {
        int policy;
        float scaleX, scaleY;
        cc::Rect viewport;
        cc::Size design, visible;
        cc::Vec2 origin;
    };
    const float third = 640.0f / 480.0f;
    // The frame is 2 times the design width and 4/3 times its height. No border takes the larger
    // scale: 480 * 2 = 960 is 320 too high, so 160 pixels, or 80 units, are cut at each end and
    // 320 stay visible. Show all takes the smaller: 640 wide, centred at (960 - 640) / 2 = 160.
    // Fixed height widens the design to 960 / (4/3) = 720, and fixed width lowers it to 640 / 2 =
    // 320.
    const Case cases[] = {
        {0, 2, third, {0, 0, 960, 640}, {480, 480}, {480, 480}, {0, 0}},        // exact fit
        {1, 2, 2, {0, -160, 960, 960}, {480, 480}, {480, 320}, {0, 80}},        // no border
        {2, third, third, {160, 0, 640, 640}, {480, 480}, {480, 480}, {0, 0}},  // show all
        {3, third, third, {0, 0, 960, 640}, {720, 480}, {720, 480}, {0, 0}},    // fixed height
        {4, 2, 2, {0, 0, 960, 640}, {480, 320}, {480, 320}, {0, 0}},            // fixed width
    };
    for (const Case& c : cases) {
        // A new view per case, because the last two policies change the design size itself.
        ViewHolder h;
        h.view->setDesignResolutionSize(480, 480, c.policy);
        SCOPED_TRACE(c.policy);
        EXPECT_EQ(h.view->getResolutionPolicy(), static_cast<cc::ResolutionPolicy>(c.policy));
        EXPECT_FLOAT_EQ(h.view->getScaleX(), c.scaleX);
        EXPECT_FLOAT_EQ(h.view->getScaleY(), c.scaleY);
        const cc::Rect& vp = h.view->getViewPortRect();
        EXPECT_FLOAT_EQ(vp.origin.x, c.viewport.origin.x);
        EXPECT_FLOAT_EQ(vp.origin.y, c.viewport.origin.y);
        EXPECT_FLOAT_EQ(vp.size.width, c.viewport.size.width);
        EXPECT_FLOAT_EQ(vp.size.height, c.viewport.size.height);
        EXPECT_FLOAT_EQ(h.view->getDesignResolutionSize().width, c.design.width);
        EXPECT_FLOAT_EQ(h.view->getDesignResolutionSize().height, c.design.height);
        EXPECT_FLOAT_EQ(h.view->getVisibleSize().width, c.visible.width);
        EXPECT_FLOAT_EQ(h.view->getVisibleSize().height, c.visible.height);
        EXPECT_FLOAT_EQ(h.view->getVisibleOrigin().x, c.origin.x);
        EXPECT_FLOAT_EQ(h.view->getVisibleOrigin().y, c.origin.y);
    }
}

TEST(GLView, DrawingStateIsKeptInPixelsAndReadInPoints) {
    ViewHolder h;
    h.view->setDesignResolutionSize(480, 480, 2); // scale 4/3, viewport from x = 160
    h.view->setViewPortInPoints(0, 0, 480, 480);
    // In pixels, x is 0 * 4/3 + 160 and the width is 480 * 4/3 = 640.
    EXPECT_FLOAT_EQ(h.view->getLastViewPort().origin.x, 160);
    EXPECT_FLOAT_EQ(h.view->getLastViewPort().size.width, 640);
    h.view->setScissorInPoints(12, 24, 96, 48);
    // The scissor is converted back on reading: 12 points are kept as 12 * 4/3 + 160 = 176 pixels.
    // Going there and back may round, hence the tolerance.
    const cc::Rect r = h.view->getScissorRect();
    EXPECT_NEAR(r.origin.x, 12, 1e-4);
    EXPECT_NEAR(r.origin.y, 24, 1e-4);
    EXPECT_NEAR(r.size.width, 96, 1e-4);
    EXPECT_NEAR(r.size.height, 48, 1e-4);
    // Without a window the cursor switch is only kept.
    EXPECT_TRUE(h.view->isCursorVisible());
    h.view->setCursorVisible(false);
    EXPECT_FALSE(h.view->isCursorVisible());
    h.view->setCursorVisible(true);
    EXPECT_TRUE(h.view->isCursorVisible());
    // A factor of zero is refused.
    EXPECT_FALSE(h.view->setContentScaleFactor(0));
    EXPECT_TRUE(h.view->setContentScaleFactor(2));
    EXPECT_FLOAT_EQ(h.view->getContentScaleFactor(), 2);
}

TEST(GLView, InjectedTouchesUpdateTheirTouchesAtTheNextPoll) {
    ViewHolder h;
    h.view->setDesignResolutionSize(480, 320, 2); // scale 2, no border
    using Phase = cc::GLView::TouchPhase;
    h.view->injectTouchEvent(Phase::Began, {{7, 100, 200, 0.5f, 1}});
    EXPECT_TRUE(h.view->getAllTouches().empty()) << "handled on the main thread at the next poll";
    h.view->pollEvents();
    ASSERT_EQ(h.view->getAllTouches().size(), 1u);
    cc::Touch* touch = h.view->getAllTouches()[0];
    // The extra reference keeps the touch readable after its end takes it out of the view's list.
    touch->retain();
    EXPECT_EQ(touch->getID(), 7);
    // Touches are injected in frame pixels and read in design units: 100 / 2 = 50.
    EXPECT_FLOAT_EQ(touch->getLocationInView().x, 50);
    EXPECT_FLOAT_EQ(touch->getLocationInView().y, 100);
    EXPECT_FLOAT_EQ(touch->getCurrentForce(), 0.5f);
    cc::Director::getInstance()->setOpenGLView(h.view); // engine coordinates come from the director's view
    EXPECT_FLOAT_EQ(touch->getLocation().x, 50);
    // The view counts y from the top and the engine from the bottom, so 200 / 2 = 100 becomes 320
    // - 100 = 220.
    EXPECT_FLOAT_EQ(touch->getLocation().y, 320 - 100);
    EXPECT_FLOAT_EQ(touch->getStartLocation().y, 320 - 100);
    // The director lets go of the view before the holder ends its life.
    cc::Director::getInstance()->setOpenGLView(nullptr);

    h.view->injectTouchEvent(Phase::Moved, {{7, 120, 220, 0, 0}, {8, 1, 1, 0, 0}}); // 8 never began
    h.view->pollEvents();
    EXPECT_EQ(h.view->getAllTouches().size(), 1u);
    EXPECT_FLOAT_EQ(touch->getLocationInView().x, 60);
    // A move shifts the old position into the previous one and leaves the start position alone.
    EXPECT_FLOAT_EQ(touch->getPreviousLocationInView().x, 50);
    EXPECT_FLOAT_EQ(touch->getStartLocationInView().y, 100);
    EXPECT_FLOAT_EQ(touch->getDelta().x, 10);
    EXPECT_FLOAT_EQ(touch->getDelta().y, -10) << "engine coordinates grow upwards";

    h.view->injectTouchEvent(Phase::Ended, {{7, 130, 230, 0, 0}});
    h.view->pollEvents();
    EXPECT_TRUE(h.view->getAllTouches().empty());
    // The end carries a last position, 130 / 2 = 65, which is applied although the touch has left
    // the list.
    EXPECT_FLOAT_EQ(touch->getLocationInView().x, 65);
    touch->release();
}

} // namespace
