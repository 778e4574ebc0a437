// The input method hands its text to one text field at a time: attaching another lets the first
// go, and a field destroyed while attached leaves nothing behind that input could reach.
#include "engine/scene/GLView.h"
#include "engine/scene/IMEDispatcher.h"
#include "engine/ui/UIText.h"
#include "engine/ui/UITextField.h"
#include "tests/engine/running_scene.h"
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using cc::ui::TextField;

class UiTextField : public RunningScene {
protected:
    // A field in the scene whose events are appended to `log` as "<name><event>".
    TextField* field(const std::string& name) {
        TextField* f = add<TextField>();
        f->addEventListener([this, name](cc::Ref*, TextField::EventType type) {
            log.push_back(name + std::to_string(static_cast<int>(type)));
        });
        return f;
    }
    std::vector<std::string> log;
};

TEST_F(UiTextField, AttachingAnotherFieldLetsTheFirstGo) {
    TextField* first = field("a");
    TextField* second = field("b");
    cc::IMEDispatcher* ime = cc::IMEDispatcher::sharedDispatcher();
    first->attachWithIME();
    ime->dispatchInsertText("x");
    second->attachWithIME();
    ime->dispatchInsertText("y");
    director->mainLoop(0);
    EXPECT_EQ(first->getString(), "x");
    EXPECT_EQ(second->getString(), "y");
    EXPECT_EQ(log, (std::vector<std::string>{"a0", "a1", "a2", "b0", "b2"}));
    EXPECT_TRUE(director->getOpenGLView() == nullptr || director->getOpenGLView()->isIMEKeyboardOpen());
    second->didNotSelectSelf();
    EXPECT_EQ(ime->getAttachedDelegate(), nullptr);
}

TEST_F(UiTextField, ADestroyedFieldIsForgotten) {
    TextField* f = field("a");
    f->attachWithIME();
    EXPECT_NE(cc::IMEDispatcher::sharedDispatcher()->getAttachedDelegate(), nullptr);
    f->removeFromParent();
    director->mainLoop(0); // the pool lets the field go
    EXPECT_EQ(cc::IMEDispatcher::sharedDispatcher()->getAttachedDelegate(), nullptr);
    cc::IMEDispatcher::sharedDispatcher()->dispatchInsertText("nobody hears this");
    cc::IMEDispatcher::sharedDispatcher()->dispatchDeleteBackward();
}

TEST_F(UiTextField, TheViewsKeyboardClosesAndOpensTheFieldsEntry) {
    if (!director->getOpenGLView()) director->setOpenGLView(cc::GLViewImpl::create("ime"));
    cc::GLView* view = director->getOpenGLView();
    cc::IMEDispatcher* ime = cc::IMEDispatcher::sharedDispatcher();
    auto typed = [&](const std::string& text) {
        view->injectIMEText(text);
        director->mainLoop(0);
    };
    TextField* first = field("a");
    TextField* second = field("b");
    first->attachWithIME();
    EXPECT_TRUE(view->isIMEKeyboardOpen());
    typed("x");
    // A script closing the keyboard lets the field go; typing reaches nothing meanwhile.
    view->setIMEKeyboardState(false);
    EXPECT_EQ(ime->getAttachedDelegate(), nullptr);
    EXPECT_FALSE(view->isIMEKeyboardOpen());
    typed("y");
    // Opened again, the keyboard goes back to that field.
    view->setIMEKeyboardState(true);
    EXPECT_NE(ime->getAttachedDelegate(), nullptr);
    typed("z");
    EXPECT_EQ(first->getString(), "xz");
    // A field that takes the keyboard in between keeps it.
    view->setIMEKeyboardState(false);
    second->attachWithIME();
    view->setIMEKeyboardState(true);
    typed("w");
    EXPECT_EQ(second->getString(), "w");
    EXPECT_EQ(first->getString(), "xz");
    // With no field closed by it, opening the keyboard attaches nothing.
    second->didNotSelectSelf();
    view->setIMEKeyboardState(true);
    EXPECT_EQ(ime->getAttachedDelegate(), nullptr);
    EXPECT_EQ(log, (std::vector<std::string>{"a0", "a2", "a1", "a0", "a2", "a1", "b0", "b2"}));
}

} // namespace
