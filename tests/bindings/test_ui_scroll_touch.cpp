// Touches injected through the view move ccui scroll, list and page views:
// tests/lua/ui_scroll/touch.lua drives them with inject_touch and step and returns its failures.
#include "engine/base/AutoreleasePool.h"
#include "engine/ui/UIPageView.h"
#include "engine/ui/UIPageViewIndicator.h"
#include "engine/ui/UIScrollView.h"
#include "tests/bindings/UiTouchScript.h"

namespace {

TEST(UiScrollTouch, InjectedTouchesScrollSelectAndTurnPages) {
    view_injection::runUiTouchScript("tests/lua/ui_scroll/touch.lua", "ui_scroll");
}

// The scroll bar shows while the container moves and hides once it has been still for the
// auto-hide time; the page indicator counts the pages and marks the current one.
TEST(UiScrollState, ScrollBarHidesAndIndicatorFollowsPages) {
    cc::ui::ScrollView* view = cc::ui::ScrollView::create();
    view->retain();
    view->setContentSize(cc::Size(100, 100));
    view->setInnerContainerSize(cc::Size(100, 300));
    view->onEnter();
    view->jumpToBottom();
    EXPECT_EQ(view->getScrollBarShownOpacity(), 100);
    view->update(0.1f);
    EXPECT_EQ(view->getScrollBarShownOpacity(), 100);
    view->update(0.15f);
    EXPECT_EQ(view->getScrollBarShownOpacity(), 0);
    view->setScrollBarAutoHideEnabled(false);
    EXPECT_EQ(view->getScrollBarShownOpacity(), 100);
    view->onExit();
    view->release();

    cc::ui::PageView* pages = cc::ui::PageView::create();
    pages->retain();
    pages->setContentSize(cc::Size(50, 50));
    pages->setIndicatorEnabled(true);
    for (int i = 0; i < 4; ++i) pages->addPage(cc::ui::Layout::create());
    ASSERT_NE(pages->getIndicator(), nullptr);
    EXPECT_EQ(pages->getIndicator()->getIndexNodeCount(), 4);
    pages->setCurrentPageIndex(2);
    EXPECT_EQ(pages->getIndicator()->getSelectedIndex(), 2);
    pages->removePageAtIndex(3);
    pages->removePageAtIndex(2);
    EXPECT_EQ(pages->getIndicator()->getIndexNodeCount(), 2);
    EXPECT_EQ(pages->getIndicator()->getSelectedIndex(), 1);
    pages->release();
    cc::AutoreleasePool::getInstance()->clear();
}

} // namespace
