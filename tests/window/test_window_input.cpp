// The window as a user drives it, on the X server named by DISPLAY: pointer and keys are
// pressed through XTEST (another X client, as a person's devices would), and the frames run
// until what they should cause shows, or a bound passes.
#include <gtest/gtest.h> // before X11's headers, whose macros clash with its names

#include "engine/base/AutoreleasePool.h"
#include "engine/base/Log.h"
#include "engine/base/Ref.h"
#include "engine/base/ScriptEngine.h"
#include "engine/scene/Device.h"
#include "engine/scene/Director.h"
#include "engine/scene/Scene.h"
#include "engine/scene/Touch.h"
#include "engine/ui/UIEditBox.h"
#include "engine/ui/UIText.h"
#include "engine/ui/UITextField.h"
#include "host/DesktopView.h"
#include "host/WindowDialogs.h"
#include "host/WindowOverlay.h"
#include "platform/Dialogs.h"
#include "runtime/PlayerWin.h"
#include "tests/support/StubScriptEngine.h"
#include "tests/support/TempDir.h"
#include "tests/window/FakeDevices.h"

#include <GLFW/glfw3.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <X11/extensions/scrnsaver.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr std::chrono::milliseconds kStep{5};
constexpr int kMaxSteps = 3000; // 15 s at most for anything to show, on a loaded machine

// The script side of the edit box: its handler's events in order.
class EventLog : public testsupport::StubScriptEngine {
public:
    int dispatchScriptEvent(const cc::ScriptEvent& event) override {
        if (const auto* named = std::get_if<cc::NamedHandlerEvent>(&event)) names.push_back(named->eventName);
        return 0;
    }
    std::vector<std::string> names;
};

class WindowInput : public ::testing::Test {
protected:
    void SetUp() override {
        platform::setDialogToolkitPath("/nonexistent/dialog-toolkit");
        platform::stopScriptingDialogs();
        _view = DesktopView::open("window input", cc::Rect(0, 0, 320, 240), 1.0f);
        ASSERT_NE(_view, nullptr) << "no window on this display";
        ASSERT_NE(_view->overlay(), nullptr);
        _view->retain();
        _player = player::PlayerWin::createForWindow(_view);
        cc::Director* director = cc::Director::getInstance();
        director->setOpenGLView(_view);
        director->runWithScene(_scene = cc::Scene::create());
        _view->setWindowEventHandler([this](const cc::WindowEvent& e) {
            if (e.kind == cc::WindowEvent::Kind::MenuCommand) commands.push_back(e.commandId);
        });
        ASSERT_TRUE(_devices.ok()) << "the X server has no XTEST";
    }
    void TearDown() override {
        platform::setDialogPresenter(nullptr);
        player::PlayerProtocol::purgeInstance();
        cc::Director* director = cc::Director::getInstance();
        director->end();
        director->mainLoop(0);
        director->reopen();
        if (_view) _view->release();
        cc::AutoreleasePool::getInstance()->clear();
        platform::setDialogToolkitPath("/usr/bin/zenity");
    }

    void frame() {
        cc::Director::getInstance()->mainLoop(1.0f / 60);
        std::this_thread::sleep_for(kStep);
    }
    // Runs frames until `done` holds (true) or the bound passes (false).
    bool frameUntil(const std::function<bool()>& done) {
        for (int i = 0; i < kMaxSteps; ++i) {
            if (done()) return true;
            frame();
        }
        return done();
    }
    void frames(int count) {
        for (int i = 0; i < count; ++i) frame();
    }
    // Taps keys one after another, as a typist does: a key pressed again at once would be
    // taken for the key held down (auto-repeat), so frames run for a while between two.
    void typeKeys(std::initializer_list<KeySym> keys) {
        for (KeySym sym : keys) {
            _devices.tap(sym);
            frames(8); // at least 40 ms: each frame waits kStep
        }
    }
    // The screen point of an entry the overlay drew, once it is drawn.
    bool spot(const std::string& name, int& x, int& y) {
        float fx = 0, fy = 0;
        if (!frameUntil([&] { return _view->overlay()->findSpot(name, fx, fy); })) return false;
        int wx = 0, wy = 0;
        glfwGetWindowPos(_view->glfwWindow(), &wx, &wy);
        x = wx + static_cast<int>(fx);
        y = wy + static_cast<int>(fy);
        return true;
    }
    void clickSpot(const std::string& name) {
        int x = 0, y = 0;
        ASSERT_TRUE(spot(name, x, y)) << name << " was never drawn";
        _devices.moveTo(x, y);
        frames(3);
        _devices.click(x, y);
    }
    // A user's hand on a thread of its own while a modal dialog holds this one: clicks
    // `name` once it is drawn. With `answered`, it clicks again while the dialog has not
    // answered and `name` is still drawn, as a user would after a click the dialog missed.
    void handClicks(FakeDevices& devices, int wx, int wy, const std::string& name,
                    const std::atomic<bool>* answered = nullptr, int tries = 100) {
        float fx = 0, fy = 0;
        for (int i = 0; i < kMaxSteps && !_view->overlay()->findSpot(name, fx, fy); ++i)
            std::this_thread::sleep_for(kStep);
        for (int tried = 0; tried < tries; ++tried) {
            if (!_view->overlay()->findSpot(name, fx, fy)) return;
            devices.moveTo(wx + static_cast<int>(fx), wy + static_cast<int>(fy));
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            devices.click(wx + static_cast<int>(fx), wy + static_cast<int>(fy));
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (!answered) return;
            for (int wait = 0; wait < 100 && !*answered; ++wait) std::this_thread::sleep_for(kStep);
            if (*answered) return;
        }
    }
    int countOf(uint16_t command) const {
        int n = 0;
        for (int c : commands) n += c == command;
        return n;
    }
    player::PlayerMenuItemWin* addItem(const std::string& id, const std::string& title, const std::string& parent) {
        return static_cast<player::PlayerMenuItemWin*>(_player->menuService()->addItem(id, title, parent, 9999));
    }

    DesktopView* _view = nullptr;
    player::PlayerWin* _player = nullptr;
    cc::Scene* _scene = nullptr;
    FakeDevices _devices;
    std::vector<int> commands;
};

TEST_F(WindowInput, SetCursorVisibleHidesAndShowsThePointerOverTheWindow) {
    GLFWwindow* window = _view->glfwWindow();
    EXPECT_EQ(glfwGetInputMode(window, GLFW_CURSOR), GLFW_CURSOR_NORMAL);
    _view->setCursorVisible(false);
    EXPECT_EQ(glfwGetInputMode(window, GLFW_CURSOR), GLFW_CURSOR_HIDDEN);
    EXPECT_FALSE(_view->isCursorVisible());
    frames(2);
    _view->setCursorVisible(true);
    EXPECT_EQ(glfwGetInputMode(window, GLFW_CURSOR), GLFW_CURSOR_NORMAL);
    EXPECT_TRUE(_view->isCursorVisible());
}

TEST_F(WindowInput, MenuClicksRunEnabledItemsOnceAndShortcutsRunTheirItem) {
    addItem("GAME", "&Game", "");
    player::PlayerMenuItemWin* run = addItem("RUN", "Run", "GAME");
    addItem("SEP", "-", "GAME");
    player::PlayerMenuItemWin* off = addItem("OFF", "Off", "GAME");
    off->setEnabled(false);
    off->setShortcutText("Ctrl+D");
    run->setShortcutText("Ctrl+R");
    frames(2);
    EXPECT_GT(_view->menuBarHeight(), 0);
    int width = 0, height = 0;
    glfwGetWindowSize(_view->glfwWindow(), &width, &height);
    EXPECT_EQ(height, 240 + _view->menuBarHeight()) << "the window grows by the menu bar";

    // A click on an enabled item: its command, once.
    clickSpot("GAME");
    clickSpot("RUN");
    ASSERT_TRUE(frameUntil([&] { return countOf(run->getCommandId()) > 0; }));
    frames(10);
    EXPECT_EQ(countOf(run->getCommandId()), 1);

    // A click on a disabled item: nothing.
    clickSpot("GAME");
    clickSpot("OFF");
    frames(20);
    EXPECT_EQ(countOf(off->getCommandId()), 0);
    _devices.tap(XK_Escape);
    frames(5);

    // Ctrl+R runs "Run"; the disabled item's Ctrl+D runs nothing; R alone is the game's.
    commands.clear();
    _devices.key(XK_Control_L, true);
    _devices.tap(XK_d);
    _devices.tap(XK_r);
    _devices.key(XK_Control_L, false);
    ASSERT_TRUE(frameUntil([&] { return countOf(run->getCommandId()) > 0; }));
    _devices.tap(XK_r);
    frames(10);
    EXPECT_EQ(countOf(run->getCommandId()), 1);
    EXPECT_EQ(countOf(off->getCommandId()), 0);
}

TEST_F(WindowInput, TheGameHearsThePointerBelowTheMenuBarInFrameCoordinates) {
    addItem("GAME", "Game", "");
    addItem("RUN", "Run", "GAME");
    frames(3);
    const int menu = _view->menuBarHeight();
    ASSERT_GT(menu, 0);
    int wx = 0, wy = 0;
    glfwGetWindowPos(_view->glfwWindow(), &wx, &wy);

    // A press on the bar (right of its titles) is the menu's, not the game's.
    _devices.button(wx + 300, wy + menu / 2, true);
    frames(10);
    EXPECT_TRUE(_view->getAllTouches().empty());
    _devices.button(wx + 300, wy + menu / 2, false);
    frames(5);

    // A press in the frame is touch 0 where the frame has it: the bar's height taken off.
    _devices.button(wx + 100, wy + menu + 50, true);
    ASSERT_TRUE(frameUntil([&] { return !_view->getAllTouches().empty(); }));
    const cc::Vec2 at = _view->getAllTouches().front()->getLocationInView();
    EXPECT_NEAR(at.x, 100, 1);
    EXPECT_NEAR(at.y, 50, 1);
    _devices.button(wx + 100, wy + menu + 50, false);
    EXPECT_TRUE(frameUntil([&] { return _view->getAllTouches().empty(); }));
}

TEST_F(WindowInput, TypedTextReachesTheFieldWithTheKeyboard) {
    auto* field = cc::ui::TextField::create("", "Arial", 20);
    field->setCursorEnabled(true);
    std::vector<cc::ui::TextField::EventType> events;
    field->addEventListener([&](cc::Ref*, cc::ui::TextField::EventType type) { events.push_back(type); });
    _scene->addChild(field);
    frames(2);
    field->attachWithIME();
    EXPECT_TRUE(_view->isIMEKeyboardOpen()) << "a field that attaches opens the keyboard";
    frames(2);
    typeKeys({XK_h, XK_eacute, XK_l, XK_l, XK_o});
    ASSERT_TRUE(frameUntil([&] { return field->getString() == "héllo"; })) << field->getString();

    // Editing keys: left twice, backspace, delete.
    typeKeys({XK_Left, XK_Left, XK_BackSpace, XK_Delete});
    ASSERT_TRUE(frameUntil([&] { return field->getString() == "héo"; })) << field->getString();
    frames(2);
    using E = cc::ui::TextField::EventType;
    auto seen = [&](E type) { return std::count(events.begin(), events.end(), type); };
    EXPECT_EQ(seen(E::ATTACH_WITH_IME), 1);
    EXPECT_GE(seen(E::INSERT_TEXT), 1);
    EXPECT_GE(seen(E::DELETE_BACKWARD), 1);
    EXPECT_EQ(seen(E::DETACH_WITH_IME), 0);

    // Escape lets the field go; typing then reaches nothing.
    _devices.tap(XK_Escape);
    ASSERT_TRUE(frameUntil([&] { return !_view->isIMEKeyboardOpen(); }));
    _devices.tap(XK_z);
    frames(10);
    EXPECT_EQ(field->getString(), "héo");
    EXPECT_EQ(seen(E::DETACH_WITH_IME), 1);
}

TEST_F(WindowInput, TheEditWindowTakesTypedTextAndEnterEndsTheBoxWithItsReturn) {
    auto* log = new EventLog();
    cc::ScriptEngineManager::getInstance()->setScriptEngine(log);
    auto* box = cc::ui::EditBox::create(cc::Size(200, 40), std::string());
    box->setPosition(cc::Vec2(160, 120));
    box->setMaxLength(4);
    box->registerScriptEditBoxHandler(7);
    _scene->addChild(box);
    frames(2);
    box->openKeyboard();
    const auto& edit = static_cast<player::PlayerEditBoxServiceWin*>(_player->editBoxService())->singleLineEdit();
    EXPECT_TRUE(edit.shown);
    int x = 0, y = 0;
    ASSERT_TRUE(spot("edit window", x, y));
    frames(3);
    typeKeys({XK_a, XK_b, XK_c, XK_d, XK_e});
    ASSERT_TRUE(frameUntil([&] { return box->getText() == "abcd"; })) << box->getText();
    _devices.tap(XK_Return);
    ASSERT_TRUE(frameUntil([&] { return !box->isEditing(); }));
    frames(2);
    EXPECT_EQ(box->getText(), "abcd") << "the length limit holds";
    ASSERT_GE(log->names.size(), 3u);
    EXPECT_EQ(log->names.front(), "began");
    EXPECT_EQ(log->names[log->names.size() - 2], "ended");
    EXPECT_EQ(log->names.back(), "return");
    EXPECT_NE(std::find(log->names.begin(), log->names.end(), "changed"), log->names.end());
    _scene->removeChild(box);
    cc::ScriptEngineManager::getInstance()->removeScriptEngine();
}

// The edit window's big font is not in the atlas while only the menu bar has drawn; an edit
// box shown later bakes it, and its text is drawn at the box's font size.
TEST_F(WindowInput, AnEditBoxShownAfterTheBarHasDrawnShowsItsTextInTheBigFont) {
    addItem("GAME", "&Game", "");
    frames(10); // the bar drawn, settled and kept
    WindowOverlay* overlay = _view->overlay();
    EXPECT_GT(overlay->framesDrawn(), 0u);
    EXPECT_EQ(overlay->editFont(), nullptr) << "no edit box has shown yet";

    constexpr int kFontSize = 24;
    auto* box = cc::ui::EditBox::create(cc::Size(200, 40), std::string());
    box->setPosition(cc::Vec2(160, 120));
    box->setFontSize(kFontSize);
    box->setFontColor(cc::Color3B(255, 0, 0));
    box->setText("HHHH");
    _scene->addChild(box);
    frames(2);
    box->openKeyboard();
    int x = 0, y = 0;
    ASSERT_TRUE(spot("edit window", x, y));
    frames(5);
    ASSERT_NE(overlay->editFont(), nullptr);

    // The text's red ink as the X server shows it, in a band around the field's centre: the
    // capital letters stand about 0.73 of the font size tall (the bar's 15 px font scaled
    // to the box would be less than half of that).
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    const int halfWidth = 90, halfHeight = 20;
    XImage* image = XGetImage(display, DefaultRootWindow(display), x - halfWidth, y - halfHeight, 2 * halfWidth,
                              2 * halfHeight, AllPlanes, ZPixmap);
    ASSERT_NE(image, nullptr);
    int ink = 0, top = image->height, bottom = -1;
    for (int row = 0; row < image->height; ++row)
        for (int column = 0; column < image->width; ++column) {
            const unsigned long p = XGetPixel(image, column, row);
            const int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
            if (r > 180 && g < 90 && b < 90) {
                ++ink;
                top = std::min(top, row);
                bottom = std::max(bottom, row);
            }
        }
    XDestroyImage(image);
    XCloseDisplay(display);
    EXPECT_GT(ink, 100) << "the text is drawn";
    const int tall = bottom - top + 1;
    EXPECT_GE(tall, kFontSize * 0.6) << "inked rows " << top << " to " << bottom;
    EXPECT_LE(tall, kFontSize);
    EXPECT_EQ(box->getText(), "HHHH");
    _devices.tap(XK_Escape);
    frames(3);
    _scene->removeChild(box);
}

TEST_F(WindowInput, AMessageBoxAnswersTheButtonClicked) {
    WindowDialogs dialogs(_view);
    platform::setDialogPresenter(&dialogs);
    frames(2);
    int wx = 0, wy = 0;
    glfwGetWindowPos(_view->glfwWindow(), &wx, &wy);
    struct Case {
        int buttons;
        const char* click;
        int expected;
    };
    using P = player::PlayerMessageBoxServiceProtocol;
    for (const Case& c : {Case{3, "No", P::BUTTON_NO}, Case{3, "Cancel", P::BUTTON_CANCEL}, Case{2, "Yes", P::BUTTON_YES},
                          Case{1, "OK", P::BUTTON_OK}, Case{7, "OK", P::BUTTON_OK}}) {
        // The box waits on this thread; a user's hand clicks from another.
        std::atomic<bool> answered{false};
        std::thread hand([&] {
            FakeDevices devices;
            handClicks(devices, wx, wy, c.click, &answered);
        });
        const int result = _player->messageBoxService()->showMessageBox("Question", "Save the game?", c.buttons);
        answered = true;
        hand.join();
        EXPECT_EQ(result, c.expected) << c.buttons << " " << c.click;
        frames(3);
    }
}

TEST_F(WindowInput, ChineseInADialogAndTypedInTheEditWindowGetsItsGlyphs) {
    WindowDialogs dialogs(_view);
    platform::setDialogPresenter(&dialogs);
    frames(2);
    int wx = 0, wy = 0;
    glfwGetWindowPos(_view->glfwWindow(), &wx, &wy);
    WindowOverlay* overlay = _view->overlay();
    EXPECT_FALSE(overlay->hasGlyph(0x4F60)) << "nothing Chinese was given yet";
    std::atomic<bool> answered{false};
    std::thread hand([&] {
        FakeDevices devices;
        handClicks(devices, wx, wy, "OK", &answered);
    });
    // 标题 / 你
    _player->messageBoxService()->showMessageBox("\xe6\xa0\x87\xe9\xa2\x98", "\xe4\xbd\xa0", 0);
    answered = true;
    hand.join();
    EXPECT_TRUE(overlay->hasGlyph(0x6807)) << "the title's characters";
    EXPECT_TRUE(overlay->hasGlyph(0x4F60)) << "the message's";

    auto* box = cc::ui::EditBox::create(cc::Size(200, 40), std::string());
    box->setPosition(cc::Vec2(160, 120));
    _scene->addChild(box);
    frames(2);
    box->openKeyboard();
    int x = 0, y = 0;
    ASSERT_TRUE(spot("edit window", x, y));
    frames(3);
    typeKeys({0x100597D}); // 好, as an input method would type it
    ASSERT_TRUE(frameUntil([&] { return box->getText() == "\xe5\xa5\xbd"; })) << box->getText();
    frames(3);
    EXPECT_TRUE(overlay->hasGlyph(0x597D)) << "the typed character";
    _devices.tap(XK_Escape);
    frames(3);
    _scene->removeChild(box);
}

TEST_F(WindowInput, AnOpenDialogAnswersTheFileChosenInItsBrowser) {
    WindowDialogs dialogs(_view);
    platform::setDialogPresenter(&dialogs);
    testsupport::TempDir dir;
    for (const char* name : {"a.lua", "b.lua", "notes.txt"}) std::ofstream(dir.path() + "/" + name) << "x";
    frames(2);
    int wx = 0, wy = 0;
    glfwGetWindowPos(_view->glfwWindow(), &wx, &wy);
    struct Case {
        std::vector<std::string> clicks;
        std::string expected;
    };
    const Case cases[] = {
        {{"entry b.lua", "Open"}, dir.path() + "/b.lua"},
        {{"entry a.lua", "Cancel"}, ""},
    };
    for (const Case& c : cases) {
        std::atomic<bool> answered{false};
        std::thread hand([&] {
            FakeDevices devices;
            // A busy machine's dialog can miss a click before the last (the entry to pick): the
            // hand goes through the clicks again until the dialog answers.
            for (int round = 0; round < 20 && !answered; ++round)
                for (size_t i = 0; i < c.clicks.size() && !answered; ++i)
                    handClicks(devices, wx, wy, c.clicks[i], i + 1 == c.clicks.size() ? &answered : nullptr, 3);
        });
        const std::string chosen = _player->fileDialogService()->chooseFile("Pick", dir.path(), "Lua|*.lua");
        answered = true;
        hand.join();
        EXPECT_EQ(chosen, c.expected);
        frames(3);
    }
}

TEST_F(WindowInput, KeepingTheScreenOnHoldsTheScreenSaverOff) {
    // Another client sets the server's saver to start after 1 s without input and hears when
    // it starts. Kept on, the screen stays on for three times that; let go, the saver starts.
    Display* other = XOpenDisplay(nullptr);
    ASSERT_NE(other, nullptr);
    int event = 0, error = 0;
    ASSERT_TRUE(XScreenSaverQueryExtension(other, &event, &error)) << "the X server has no screen saver extension";
    int timeout = 0, interval = 0, blanking = 0, exposures = 0;
    XGetScreenSaver(other, &timeout, &interval, &blanking, &exposures);
    XScreenSaverSelectInput(other, DefaultRootWindow(other), ScreenSaverNotifyMask);
    auto saverStarted = [&] {
        bool started = false;
        while (XPending(other) > 0) {
            XEvent e;
            XNextEvent(other, &e);
            if (e.type == event + ScreenSaverNotify && reinterpret_cast<XScreenSaverNotifyEvent*>(&e)->state == ScreenSaverOn)
                started = true;
        }
        return started;
    };
    cc::Device::setKeepScreenOn(true);
    frames(2);
    XSetScreenSaver(other, 1, 0, PreferBlanking, AllowExposures);
    XSync(other, False);
    bool started = false;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (std::chrono::steady_clock::now() < until) {
        frame();
        started = started || saverStarted();
    }
    EXPECT_FALSE(started) << "the saver started while the screen was kept on";
    cc::Device::setKeepScreenOn(false);
    EXPECT_TRUE(frameUntil([&] { return saverStarted(); })) << "let go, the saver starts";
    XForceScreenSaver(other, ScreenSaverReset);
    XSetScreenSaver(other, timeout, interval, blanking, exposures);
    XCloseDisplay(other);
}

} // namespace

int main(int argc, char** argv) {

    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
