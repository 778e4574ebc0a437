// Touches injected through the view reach ccui widgets and their Lua handlers:
// tests/lua/ui/touch.lua, tests/lua/ui_controls/touch.lua and tests/lua/ui/selection_input.lua
// drive them with inject_touch and step and return their failures.
#include "engine/base/AutoreleasePool.h"
#include "engine/ui/UILayout.h"
#include "tests/bindings/UiTouchScript.h"

namespace {

// Runs a script of tests/lua with inject_touch, step and source_dir; it returns its failures.
void runTouchScript(const char* script, const char* viewName) {
    view_injection::runUiTouchScript((std::string("tests/lua/") + script).c_str(), viewName);
}

TEST(UiTouch, InjectedTouchesClickWidgets) { runTouchScript("ui/touch.lua", "ui"); }

// A slider dragged along its bar reports its percents; a button shows its pressed image and zooms.
TEST(UiTouch, InjectedTouchesPressButtonsAndDragSliders) { runTouchScript("ui_controls/touch.lua", "ui_controls"); }

// A button inside a clipping node is pressed where its stencil shows it (a drawn circle, a
// sprite's opaque texels above the alpha threshold), and only outside it when inverted.
TEST(UiTouch, ClippingStencilsKeepTouchesFromHiddenButtons) {
    runTouchScript("ui_controls/stencil_touch.lua", "ui_controls");
}

TEST(UiTouch, InjectedTapsAndTextDriveSelectionWidgetsAndTextFields) { runTouchScript("ui/selection_input.lua", "ui"); }

// Clipping is recorded once per visit of a clipping layout, under its kind.
TEST(UiLayout, ClippingIsRecordedPerVisit) {
    cc::ui::Layout* layout = cc::ui::Layout::create();
    layout->retain();
    layout->visit();
    layout->setClippingEnabled(true);
    layout->setClippingType(cc::ui::Layout::ClippingType::SCISSOR);
    layout->visit();
    layout->visit();
    EXPECT_EQ(layout->getClippingVisitCount(cc::ui::Layout::ClippingType::SCISSOR), 2u);
    EXPECT_EQ(layout->getClippingVisitCount(cc::ui::Layout::ClippingType::STENCIL), 0u);
    layout->release();
    cc::AutoreleasePool::getInstance()->clear();
}

// With d-pad navigation on, the arrow keys move the focus along a column (and nowhere past its end).
TEST(UiFocus, ArrowKeysMoveTheFocusAlongAColumn) {
    cc::Director* director = cc::Director::getInstance();
    if (!director->getOpenGLView()) director->setOpenGLView(cc::GLViewImpl::create("ui"));
    cc::ui::VBox* column = cc::ui::VBox::create(cc::Size(50, 90));
    column->retain();
    cc::ui::Widget* first = cc::ui::Widget::create();
    cc::ui::Widget* second = cc::ui::Widget::create();
    column->addChild(first);
    column->addChild(second);
    first->requestFocus();
    cc::ui::Widget::enableDpadNavigation(true);
    const auto press = [&](cc::EventKeyboard::KeyCode key) {
        director->getOpenGLView()->injectKeyEvent(static_cast<int>(key), true);
        director->getOpenGLView()->injectKeyEvent(static_cast<int>(key), false);
        director->mainLoop(0);
    };
    press(cc::EventKeyboard::KeyCode::KEY_DOWN_ARROW);
    EXPECT_EQ(cc::ui::Widget::getCurrentFocusedWidget(), second);
    press(cc::EventKeyboard::KeyCode::KEY_DOWN_ARROW);
    EXPECT_EQ(cc::ui::Widget::getCurrentFocusedWidget(), second);
    press(cc::EventKeyboard::KeyCode::KEY_DPAD_UP);
    EXPECT_EQ(cc::ui::Widget::getCurrentFocusedWidget(), first);
    cc::ui::Widget::enableDpadNavigation(false);
    press(cc::EventKeyboard::KeyCode::KEY_DOWN_ARROW);
    EXPECT_EQ(cc::ui::Widget::getCurrentFocusedWidget(), first);
    first->setFocused(false);
    column->release();
    cc::AutoreleasePool::getInstance()->clear();
}

} // namespace
