// The extension's scroll and table views seen from C++: pinch zoom from injected touches,
// and callback objects kept alive while installed.
#include "engine/scene/Director.h"
#include "engine/scene/GLView.h"
#include "engine/extension/ScrollView.h"
#include "engine/extension/TableView.h"
#include "tests/engine/running_scene.h"
#include "engine/scene/Scene.h"
#include <utility>
#include <vector>

using cc::extension::ScrollView;
using cc::extension::TableView;
using cc::extension::TableViewCell;

namespace {

class ScrollViews : public RunningScene {
protected:
    void SetUp() override {
        cc::Director* d = cc::Director::getInstance();
        if (!d->getOpenGLView()) d->setOpenGLView(cc::GLViewImpl::create("scroll views"));
        RunningScene::SetUp();
    }
    void touch(cc::GLView::TouchPhase phase, std::vector<std::pair<float, float>> at) {
        std::vector<cc::TouchPoint> points;
        const float height = director->getWinSize().height;
        intptr_t id = 1;
        for (auto [x, y] : at) {
            cc::TouchPoint p;
            p.id = id++;
            p.x = x;
            p.y = height - y;
            points.push_back(p);
        }
        director->getOpenGLView()->injectTouchEvent(phase, points);
        director->mainLoop(1.0f / 60); // injected touches are dispatched at the next frame
    }
};

// Two touches pinch between the scale limits; without distinct limits they do not zoom.
TEST_F(ScrollViews, PinchZoomsBetweenTheLimits) {
    struct Case {
        const char* name;
        float minScale, maxScale, spreadTo, zoom;
    } cases[] = {{"spread by half", 0.5f, 3.f, 45.f, 1.5f},
                 {"spread past the limit", 0.5f, 1.2f, 45.f, 1.2f},
                 {"pinched together", 0.5f, 3.f, 15.f, 0.5f},
                 {"no limits set", 1.f, 1.f, 45.f, 1.f}};
    for (const Case& c : cases) {
        ScrollView* view = ScrollView::create(cc::Size(100, 100));
        view->setContentSize(cc::Size(400, 400));
        view->setMinScale(c.minScale);
        view->setMaxScale(c.maxScale);
        scene->addChild(view);
        touch(cc::GLView::TouchPhase::Began, {{20, 50}, {80, 50}});
        touch(cc::GLView::TouchPhase::Moved, {{50 - c.spreadTo, 50}, {50 + c.spreadTo, 50}});
        EXPECT_NEAR(view->getZoomScale(), c.zoom, 1e-3) << c.name;
        EXPECT_FALSE(view->isDragging()) << c.name;
        touch(cc::GLView::TouchPhase::Ended, {{50 - c.spreadTo, 50}, {50 + c.spreadTo, 50}});
        view->removeFromParent();
    }
}

// A data source that counts the questions it is asked.
class CountingSource : public cc::Ref, public cc::extension::TableViewDataSource {
public:
    cc::Size tableCellSizeForIndex(TableView*, ssize_t) override { return cc::Size(50, 10); }
    TableViewCell* tableCellAtIndex(TableView* table, ssize_t) override {
        ++cellsAsked;
        TableViewCell* cell = table->dequeueCell();
        return cell ? cell : TableViewCell::create();
    }
    ssize_t numberOfCellsInTableView(TableView*) override { return 1000; }
    int cellsAsked = 0;
};

// The view keeps a reference-counted data source alive while it is installed, and lets it go
// when another replaces it.
TEST_F(ScrollViews, DataSourceLivesWhileInstalled) {
    auto* source = new CountingSource();
    TableView* table = TableView::create(source, cc::Size(50, 35));
    table->retain();
    EXPECT_EQ(source->getReferenceCount(), 2u);
    source->release(); // the view's reference is the only one left
    EXPECT_EQ(source->cellsAsked, 4); // cells 0 to 3 of a thousand overlap 35 points
    table->setContentOffset(cc::Vec2(0, table->getContentOffset().y + 10));
    EXPECT_EQ(source->cellsAsked, 5);
    EXPECT_EQ(table->cellAtIndex(0), nullptr);
    EXPECT_NE(table->cellAtIndex(4), nullptr);
    table->setDataSource(nullptr);
    table->release();
}

} // namespace
