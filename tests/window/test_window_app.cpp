// The simulator's own window on the X server named by DISPLAY (started with -dpi 144): zoom,
// resizing by hand, the View menu's zoom, the background and foreground, the screen density
// and CJK text in the overlay. The whole start-up runs in-process; the X server is driven
// from outside (XTEST, or requests of another client as a window manager would make).
#include <gtest/gtest.h> // before X11's headers, whose macros clash with its names

#include <GL/glew.h> // before GLFW's header

#include "engine/audio/SimpleAudioEngine.h"
#include "engine/files/Image.h"
#include "engine/nodes/ClippingNode.h"
#include "engine/nodes/DrawNode.h"
#include "engine/nodes/Layer.h"
#include "engine/render/GLState.h"
#include "engine/scene/Device.h"
#include "engine/scene/Director.h"
#include "engine/scene/Events.h"
#include "engine/scene/Scene.h"
#include "engine/scene/ScreenUtils.h"
#include "engine/scene/Touch.h"
#include "engine/text/Label.h"
#include "host/DesktopView.h"
#include "host/MYLog.h"
#include "host/StartErrorScreen.h"
#include "host/WindowOverlay.h"
#include "host/X11Window.h"
#include "runtime/PlayerMenuServiceWin.h"
#include "runtime/PlayerWin.h"
#include "tests/support/SimulatorRun.h"
#include "tests/support/TempDir.h"
#include "tests/window/FakeDevices.h"

#include <GLFW/glfw3.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <cmath>
#include <poll.h>
#include <unistd.h>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

// Drives complete runs of the simulator in this process and checks what the X server, the
// overlay's counters and the log show for them. A run's callback gets the frame number, returns
// false to go on and true to end the run. Longer callbacks are state machines: `stage` picks the
// next step, `since` holds the frame of the last action, and a wait of some frames lets the effect
// reach the screen before it is read. Readings go into locals captured by reference, which must
// outlive the run, and are mostly judged after it returns. Two tests at the end call the X11
// helpers directly, without a run.
extern "C" unsigned long glfwGetX11Window(GLFWwindow* window);

namespace {

using testsupport::TempDir;

// The design size in config.json is 320x240, but a run's -resolution wins over it: the test that
// passes 480x400 expects a frame of 480x400 with this same file.
void writeProject(TempDir& project, const std::string& mainLua) {
    project.write("src/main.lua", mainLua);
    project.write("config.json", R"({"init_cfg": {"width": 320, "height": 240}})");
}

// Null when the view is null or of another kind. The callbacks test for that first and return
// true, which ends the run at once; the assertions after the run then see their starting values.
DesktopView* desktop(cc::GLView* view) { return dynamic_cast<DesktopView*>(view); }

// The size GLFW reports for the window's content, menu bar included: a 320x240 frame at zoom 1
// gives 320 by 240 plus the bar's height. The comparison lets a callback check that a size has
// stayed the same between frames.
struct WindowSize {
    int width = 0, height = 0;
    bool operator==(const WindowSize& o) const { return width == o.width && height == o.height; }
};
WindowSize windowSize(DesktopView* view) {
    WindowSize s;
    glfwGetWindowSize(view->glfwWindow(), &s.width, &s.height);
    return s;
}

// A connection of the test's own, as another client (a window manager, a person) has.
class OtherClient {
public:
    // A null name makes Xlib take the server from DISPLAY, the one the simulator's window is on.
    // The result is null when no connection can be made; the destructor allows for that, while the
    // requests below need an open connection.
    OtherClient() : _display(XOpenDisplay(nullptr)) {}
    ~OtherClient() {
        if (_display) XCloseDisplay(_display);
    }
    Display* display() const { return _display; }
    void resize(Window w, int width, int height) {
        XResizeWindow(_display, w, static_cast<unsigned>(width), static_cast<unsigned>(height));
        // Xlib buffers requests. XSync sends them and waits until the server has handled them, so
        // the change is in force there when the method returns. The simulator still learns of it
        // later, through its own connection, which is why callers wait some frames. False keeps
        // this connection's queued events instead of discarding them.
        XSync(_display, False);
    }
    void unmap(Window w) {
        XUnmapWindow(_display, w);
        XSync(_display, False);
    }
    void map(Window w) {
        XMapWindow(_display, w);
        XSync(_display, False);
    }
    // WM_STATE as a window manager sets it: 1 normal, 3 iconic.
    void setWmState(Window w, long state) {
        // False makes the server create the atom if no client has used the name yet. That matters
        // on a server without a window manager, where nobody else may have made WM_STATE.
        Atom wmState = XInternAtom(_display, "WM_STATE", False);
        // Xlib takes data of format 32 as an array of long, even where a long has 64 bits, so an
        // array of 32-bit integers would be read wrongly. The second value is the icon window of
        // WM_STATE; 0 stands for none.
        long data[2] = {state, 0};
        XChangeProperty(_display, w, wmState, wmState, 32, PropModeReplace, reinterpret_cast<unsigned char*>(data), 2);
        XSync(_display, False);
    }
    // Sets or, for null, deletes the resource text on the root window, where toolkits look for
    // Xft.dpi. The property belongs to the server and not to this connection, so it outlasts the
    // object until somebody deletes it; a test that sets it has to take it away again.
    void setResources(const char* text) {
        Atom resources = XInternAtom(_display, "RESOURCE_MANAGER", False);
        if (text)
            XChangeProperty(_display, DefaultRootWindow(_display), resources, XA_STRING, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(text), static_cast<int>(std::strlen(text)));
        else
            XDeleteProperty(_display, DefaultRootWindow(_display), resources);
        XSync(_display, False);
    }

private:
    Display* _display;
};

// Red block and a touch listener on it: where a touch landed, in design points.
struct Target {
    // The block is 80 by 60 at (40, 40), so it covers x from 40 to 120 and y from 40 to 100, and
    // the press aimed at (80, 70) hits its centre. The scene owns the layer; this is a plain
    // pointer to it.
    cc::LayerColor* block = nullptr;
    bool touched = false;
    cc::Vec2 at;
    void build() {
        cc::Scene* scene = cc::Scene::create();
        block = cc::LayerColor::create(cc::Color4B(255, 0, 0, 255), 80, 60);
        block->setPosition(cc::Vec2(40, 40));
        scene->addChild(block);
        auto* listener = cc::EventListenerTouchOneByOne::create();
        // The listener captures `this`, so the Target has to outlive the scene that holds the
        // listener. The tests declare it before the run for that reason.
        listener->onTouchBegan = [this](cc::Touch* touch, cc::Event*) {
            const cc::Vec2 p = touch->getLocation();
            // Returning false declines the touch and leaves `touched` as it was, so a press that
            // lands beside the block through a wrong zoom or bar offset counts as not arrived,
            // instead of being recorded at a wrong place.
            if (!block->getBoundingBox().containsPoint(p)) return false;
            touched = true;
            at = p;
            return true;
        };
        cc::Director::getInstance()->getEventDispatcher()->addEventListenerWithSceneGraphPriority(listener, block);
        cc::Director* director = cc::Director::getInstance();
        // The director accepts a first scene through runWithScene; when a scene is already
        // running, the new one has to replace it.
        if (director->getRunningScene())
            director->replaceScene(scene);
        else
            director->runWithScene(scene);
    }
};

TEST(WindowApp, ZoomKeepsTheFrameAndScalesWindowPixelsAndTouches) {
    // Four complete start-ups, each with a project, devices and results of its own, so nothing
    // measured at one zoom can stand in for the next. The trace adds the zoom to a failure's
    // message.
    for (float zoom : {0.5f, 0.75f, 1.0f, 2.0f}) {
        SCOPED_TRACE("zoom " + std::to_string(zoom));
        TempDir project;
        writeProject(project, "");
        char scale[16];
        // %g writes the factor without trailing zeros, such as 0.5, 0.75, 1 and 2, as a person
        // would type it after -scale.
        std::snprintf(scale, sizeof scale, "%g", static_cast<double>(zoom));
        Target target;
        FakeDevices devices;
        ASSERT_TRUE(devices.ok());
        WindowSize settled;
        cc::Size settledFrame;
        std::string capture = project.path() + "/capture.png";
        bool captured = false, pressed = false;
        int menu = 0, stage = 0, since = 0;
        auto run = testsupport::runSimulatorFrames(
            project, {"-resolution", "320x240", "-scale", scale}, [&](int frame, SimulatorWin*, cc::GLView* view) {
                DesktopView* window = desktop(view);
                if (!window) return true;
                if (frame == 0) target.build();
                // The first thirty frames are left for the window to take its size and the menu
                // bar its height; a size read earlier might still be on its way to the final one.
                if (frame < 30) return false;
                if (stage == 0) {
                    // The window settled: it stays as it is, frame after frame.
                    menu = window->menuBarHeight();
                    settled = windowSize(window);
                    settledFrame = view->getFrameSize();
                    stage = 1;
                    since = frame;
                    return false;
                }
                // With the size taken at frame 30, frames 31 to 59 compare against it and frame 60
                // goes on. A zoom and a window size that keep correcting each other would show up
                // here, though a single look at the size could miss them.
                if (stage == 1 && frame - since < 30) {
                    EXPECT_TRUE(windowSize(window) == settled) << "the window keeps changing";
                    return false;
                }
                if (stage == 1) {
                    // The capture is delivered through the callback after this call, so the next
                    // stage waits for `captured`. The callback writes to a local of the test,
                    // which is why that variable lives outside the run.
                    cc::utils::captureScreen([&](bool ok, const std::string&) { captured = ok; }, capture);
                    stage = 2;
                    return false;
                }
                if (stage == 2) {
                    // Waits for the capture up to frame 600 and then ends the run, so a missing
                    // capture becomes a failed assertion below and not a hang.
                    if (!captured) return frame > 600;
                    int wx = 0, wy = 0;
                    // The fake pointer works in root window coordinates. GLFW gives the position
                    // of the content's upper left corner there, so the menu bar's height and the
                    // scaled design point are added to it. At zoom 2, design (80, 70) becomes x +
                    // 160 and y + menu + (240 - 70) * 2, which is y + menu + 340.
                    glfwGetWindowPos(window->glfwWindow(), &wx, &wy);
                    // Design (80, 70) is inside the block: the window pixel below the menu bar.
                    devices.button(wx + static_cast<int>(80 * zoom), wy + menu + static_cast<int>((240 - 70) * zoom), true);
                    pressed = true;
                    stage = 3;
                    return false;
                }
                // The press travels through the X server and the event loop, so it arrives some
                // frames later. From frame 1200 on the wait is given up, and the button is
                // released all the same.
                if (stage == 3 && !target.touched && frame < 1200) return false;
                int wx = 0, wy = 0;
                glfwGetWindowPos(window->glfwWindow(), &wx, &wy);
                // The button is let go where it was pressed. Left down, it would still be held
                // when the next zoom's run starts on the same X server.
                devices.button(wx + static_cast<int>(80 * zoom), wy + menu + static_cast<int>((240 - 70) * zoom), false);
                return true;
            });
        EXPECT_EQ(run.status, 0);
        ASSERT_GT(menu, 0) << "the development menus make a menu bar";
        EXPECT_EQ(settledFrame, cc::Size(320, 240)) << "the frame stays the design's";
        // The zoom applies to the frame and not to the menu bar: at 0.75 the window is 240 wide
        // and 180 plus the bar's own height high.
        EXPECT_EQ(settled.width, static_cast<int>(std::lround(320 * zoom)));
        EXPECT_EQ(settled.height, static_cast<int>(std::lround(240 * zoom)) + menu);

        ASSERT_TRUE(captured);
        cc::Image image;
        ASSERT_TRUE(image.initWithImageFile(capture));
        // The capture holds the game's frame in window pixels without the menu bar, so at zoom 2
        // it is 640x480 although the design stays 320x240.
        EXPECT_EQ(image.getWidth(), static_cast<int>(std::lround(320 * zoom)));
        EXPECT_EQ(image.getHeight(), static_cast<int>(std::lround(240 * zoom)));
        // Takes a design point to the image's pixel: at zoom 0.5, (80, 70) is column 40 and row
        // (240 - 70) * 0.5 = 85.
        auto pixel = [&](float x, float y) {
            // Image rows run top-down; design y runs up.
            const int px = static_cast<int>(x * zoom), py = static_cast<int>((240 - y) * zoom);
            // The bytes of a pixel come from the data's length divided by the number of pixels, so
            // the lookup works with or without an alpha channel. Both kinds begin with red, green
            // and blue, which is what is read.
            const size_t bytes = static_cast<size_t>(image.getDataLen()) / (static_cast<size_t>(image.getWidth()) * image.getHeight());
            const unsigned char* p = image.getData() + (static_cast<size_t>(py) * image.getWidth() + px) * bytes;
            return cc::Color4B(p[0], p[1], p[2], 255);
        };
        // The second point lies to the right of the block's edge at 120 and above its top at 100,
        // so it shows the background unless the block was stretched over the frame.
        const cc::Color4B inside = pixel(80, 70), outside = pixel(200, 150);
        EXPECT_GT(inside.r, 240);
        EXPECT_LT(inside.g, 15);
        EXPECT_LT(outside.r, 15) << "the block is drawn at its place, not over the whole frame";

        EXPECT_TRUE(pressed);
        ASSERT_TRUE(target.touched) << "the press did not reach the block";
        // One window pixel spans 1 / zoom design points and the aimed pixel was cut to an integer,
        // so the touch may be off by that much, plus one point of slack: 3 points at zoom 0.5 and
        // 1.5 at zoom 2.
        EXPECT_NEAR(target.at.x, 80, 1.0 / zoom + 1);
        EXPECT_NEAR(target.at.y, 70, 1.0 / zoom + 1);
    }
}

// One run in which another client resizes the window, the player is restarted, the View menu's 50%
// item is clicked and the player is restarted again. The two command lines of the restarts show
// that the zoom in use goes along to the new process.
TEST(WindowApp, AWindowResizedByHandChangesTheZoomAndTheViewMenuZoomsBack) {
    TempDir project;
    writeProject(project, "");
    OtherClient other;
    FakeDevices devices;
    ASSERT_TRUE(devices.ok());
    int stage = 0, since = 0, menu = 0;
    WindowSize afterHand, afterMenu;
    float zoomAfterHand = 0, scaleAfterHand = 0, scaleAfterMenu = 0;
    cc::Size frameAfterHand, frameAfterMenu;
    // Starts as true, the value that fails below, so that a menu item that cannot be found does
    // not pass for an unchecked one.
    bool hundredCheckedAfterHand = true;
    auto run = testsupport::runSimulatorFrames(project, {"-resolution", "480x400", "-resize-window"}, [&](int frame, SimulatorWin* sim,
                                                                                       cc::GLView* view) {
        DesktopView* window = desktop(view);
        if (!window) return true;
        // The id of GLFW's window on the server, by which another connection can name the same
        // window.
        const Window xid = glfwGetX11Window(window->glfwWindow());
        if (frame < 20) return false;
        switch (stage) {
        case 0:
            // The bar's height is needed first: the height asked for has to hold the bar and 500
            // rows of game. The width alone would allow a factor of 1.5625, so the height's 1.25
            // is the one that fits both ways.
            menu = window->menuBarHeight();
            // 750 / 480 and 500 / 400: the zoom that fits is 1.25. The View menu fits the window then.
            other.resize(xid, 750, 500 + menu);
            stage = 1;
            since = frame;
            return false;
        case 1:
            // Sixty frames give the simulator time to notice the new size, choose the zoom and
            // shape the window to it. The 750 columns asked for shrink to 480 * 1.25 = 600, and it
            // is this final size that is read.
            if (frame - since < 60) return false;
            afterHand = windowSize(window);
            zoomAfterHand = window->getFrameZoomFactor();
            scaleAfterHand = sim->settings().frameScale();
            frameAfterHand = window->getFrameSize();
            if (auto* item = player::PlayerProtocol::getInstance()->menuService()->getItem("VIEW_SCALE_MENU_100"))
                hundredCheckedAfterHand = item->isItemChecked();
            sim->spawnPlayer(); // a restart with what the user has now
            stage = 2;
            return false;
        case 2: {
            float x = 0, y = 0;
            // The overlay gives an item's spot in window coordinates, bar included, and false
            // while the item is not laid out. The callback then tries again on the next frame, up
            // to frame 1500.
            if (!window->overlay()->findSpot("VIEW_MENU", x, y)) return frame > 1500;
            int wx = 0, wy = 0;
            glfwGetWindowPos(window->glfwWindow(), &wx, &wy);
            devices.click(wx + static_cast<int>(x), wy + static_cast<int>(y));
            stage = 3;
            return false;
        }
        case 3: {
            float x = 0, y = 0;
            // This item gets a spot once the click on the View menu has opened it, so finding it
            // also proves the menu is open.
            if (!window->overlay()->findSpot("VIEW_SCALE_MENU_50", x, y)) return frame > 1500;
            int wx = 0, wy = 0;
            glfwGetWindowPos(window->glfwWindow(), &wx, &wy);
            // The pointer rests on the item for a few frames before the click, as a hand's does.
            devices.moveTo(wx + static_cast<int>(x), wy + static_cast<int>(y));
            stage = 4;
            since = frame;
            return false;
        }
        case 4: {
            if (frame - since < 5) return false;
            float x = 0, y = 0;
            // The spot is asked for again because the menu may have been laid out anew since the
            // pointer moved; the click goes to where the item is now.
            if (!window->overlay()->findSpot("VIEW_SCALE_MENU_50", x, y)) return frame > 1500;
            int wx = 0, wy = 0;
            glfwGetWindowPos(window->glfwWindow(), &wx, &wy);
            devices.click(wx + static_cast<int>(x), wy + static_cast<int>(y));
            stage = 5;
            since = frame;
            return false;
        }
        case 5:
            // Two waits in a row: the setting has to become 0.5, and sixty frames must have passed
            // since the click so that the window has followed. Past frame 1500 the first wait is
            // dropped, and the values read then fail in the assertions.
            if (sim->settings().frameScale() != 0.5f && frame < 1500) return false;
            if (frame - since < 60) return false;
            afterMenu = windowSize(window);
            scaleAfterMenu = sim->settings().frameScale();
            frameAfterMenu = window->getFrameSize();
            sim->spawnPlayer();
            return true;
        }
        return true;
    });
    EXPECT_EQ(run.status, 0);
    EXPECT_NEAR(zoomAfterHand, 1.25f, 1e-3f);
    EXPECT_NEAR(scaleAfterHand, 1.25f, 1e-3f);
    EXPECT_EQ(frameAfterHand, cc::Size(480, 400)) << "the frame stays the design's";
    EXPECT_EQ(afterHand.width, 600);
    EXPECT_EQ(afterHand.height, 500 + menu) << "the window takes the frame's shape at the new zoom";
    EXPECT_FALSE(hundredCheckedAfterHand) << "Zoom Out (100%) can be chosen again";
    EXPECT_EQ(scaleAfterMenu, 0.5f);
    EXPECT_EQ(frameAfterMenu, cc::Size(480, 400));
    // Half of the 480x400 design is 240 by 200, with the unscaled bar added to the height.
    EXPECT_EQ(afterMenu.width, 240);
    EXPECT_EQ(afterMenu.height, 200 + menu);
    // An assertion that stops the test, since the next two lines index into the list. The first
    // command line was made after the resize by hand, the second after the menu's choice.
    ASSERT_EQ(run.spawned.size(), 2u);
    EXPECT_NE(run.spawned[0].find("-scale 1.25"), std::string::npos) << run.spawned[0];
    EXPECT_NE(run.spawned[1].find("-scale 0.5"), std::string::npos) << run.spawned[1];
    EXPECT_FALSE(run.logged("GLFW error")) << "no window request failed";
}

// A short silent WAV (8 kHz, 16-bit mono, 0.5 s): the music must really play to be paused.
std::string silentWav() {
    // The pieces with zero bytes are built with an explicit length; as plain literals they would
    // end at their first zero. The sizes written in the header belong to the 4000 bytes of samples
    // at the end, so the two have to be changed together.
    return std::string("RIFF") + std::string("\xc4\x0f\0\0", 4) + "WAVEfmt " + std::string("\x10\0\0\0\x01\0\x01\0", 8) +
           std::string("\x40\x1f\0\0\x80\x3e\0\0\x02\0\x10\0", 12) + "data" + std::string("\xa0\x0f\0\0", 4) +
           std::string(4000, '\0');
}

TEST(WindowApp, IconifiedOrUnmappedTheGameGoesToTheBackgroundAndComesBack) {
    TempDir project;
    // The script prints the name it is called back with, which makes the callbacks countable in
    // the log after the run.
    writeProject(project, "function nativeCallback(name) release_print('cb:' .. name) end\n");
    const std::string music = project.write("m.wav", silentWav());
    auto* audio = simpleaudio::SimpleAudioEngine::getInstance();
    OtherClient other;
    // One thing done to the window from outside and the state the game should be in once it has
    // taken effect. Steps alternate between leaving and coming back, so each starts from the state
    // the one before it left.
    struct Step {
        const char* what;
        std::function<void(Window)> act;
        bool background; // what the game should be in afterwards
    };
    const Step steps[] = {
        {"unmapped", [&](Window w) { other.unmap(w); }, true},
        {"mapped again", [&](Window w) { other.map(w); }, false},
        {"iconified by the window manager", [&](Window w) { other.setWmState(w, 3); }, true},
        {"restored by the window manager", [&](Window w) { other.setWmState(w, 1); }, false},
    };
    struct Seen {
        int backgrounds = 0, foregrounds = 0;
        bool musicPaused = false, loggerPaused = false;
    };
    std::vector<Seen> seen;
    size_t step = 0;
    int since = 0;
    auto run = testsupport::runSimulatorFrames(project, {"-resolution", "320x240"}, [&](int frame, SimulatorWin*,
                                                                                       cc::GLView* view) {
        DesktopView* window = desktop(view);
        if (!window) return true;
        // The music loops, so it cannot run out during the steps; a finished track could not be
        // told to pause.
        if (frame == 1) audio->playBackgroundMusic(music.c_str(), true);
        if (frame < 20) return false;
        // `since` is 0 until the first step, which is unmistakable because steps start at frame 20
        // or later. With steps at frames 20, 60, 100 and 140, their results are read at 60, 100,
        // 140 and 180, just before the next step changes the state again.
        if (since == 0 || frame - since >= 40) {
            if (since != 0) {
                Seen s;
                // Counts as paused when both the music and the effects are. The same flag has to
                // be false after a return, so it also shows that the sound was resumed.
                s.musicPaused = audio->isBackgroundMusicPaused() && audio->areEffectsPaused();
                s.loggerPaused = MYLog::getInstance()->isPaused();
                seen.push_back(s);
            }
            // Checked after the reading, so the last step's result is stored before the run ends.
            if (step == std::size(steps)) return true;
            steps[step++].act(glfwGetX11Window(window->glfwWindow()));
            since = frame;
        }
        return false;
    });
    EXPECT_EQ(run.status, 0);
    ASSERT_EQ(seen.size(), std::size(steps));
    for (size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].musicPaused, steps[i].background) << steps[i].what;
        EXPECT_EQ(seen[i].loggerPaused, steps[i].background) << steps[i].what;
    }
    int backgrounds = 0, foregrounds = 0;
    for (const std::string& line : run.logLines) {
        // The comparison adds 1 for a line with the callback's name and 0 otherwise.
        backgrounds += line.find("[LUA-print] cb:APP_ENTER_BACKGROUND") != std::string::npos;
        foregrounds += line.find("[LUA-print] cb:APP_ENTER_FOREGROUND") != std::string::npos;
    }
    // Unmapping and iconifying give one callback each, as do the two returns. Exact counts also
    // catch a single change that is reported twice.
    EXPECT_EQ(backgrounds, 2);
    EXPECT_EQ(foregrounds, 2);
}

// The first half asks the density function directly under different resource texts; the second
// starts the simulator and checks what the density does to the frame.
TEST(WindowApp, ScreenDensityComesFromTheXServer) {
    OtherClient other;
    // Clears whatever the server holds, so the first reading rests on the screen's size and not on
    // a leftover Xft.dpi.
    other.setResources(nullptr);
    EXPECT_EQ(x11ScreenPixelsPerInch(), 144) << "the screen's size in millimetres (Xvfb -dpi 144)";
    // The other line in the text shows that the entry is looked up among others, and 192 differs
    // from the screen's own 144, so the result tells which source was used.
    other.setResources("Xft.antialias:\t1\nXft.dpi:\t192\n");
    EXPECT_EQ(x11ScreenPixelsPerInch(), 192) << "Xft.dpi when it is set";
    // Has to go before the run below: with 192 still set, the density would not be the 144 from
    // which the frame of 480x360 follows.
    other.setResources(nullptr);

    // -retina-display: the frame grows by the density's scale (1.5 at 144) at zoom 1.
    TempDir project;
    writeProject(project, "");
    cc::Size frame;
    WindowSize size;
    int menu = 0;
    auto run = testsupport::runSimulatorFrames(project, {"-resolution", "320x240", "-retina-display"},
                                               [&](int frame_, SimulatorWin*, cc::GLView* view) {
                                                   DesktopView* window = desktop(view);
                                                   if (!window) return true;
                                                   if (frame_ < 20) return false;
                                                   frame = view->getFrameSize();
                                                   size = windowSize(window);
                                                   menu = window->menuBarHeight();
                                                   return true;
                                               });
    EXPECT_EQ(cc::Device::getDPI(), 144);
    // 320 * 1.5 = 480 and 240 * 1.5 = 360. Unlike a zoom, which leaves the frame at the design's
    // size, the density's scale enlarges the frame itself, and the window follows it one to one.
    EXPECT_EQ(frame, cc::Size(480, 360));
    EXPECT_EQ(size.width, 480);
    EXPECT_EQ(size.height, 360 + menu);
}

// The window's pixels (0xRRGGBB) in the 16 x 16 square around (cx, cy), row by row.
std::vector<unsigned long> pixelsAround(Display* display, Window window, float cx, float cy) {
    const int half = 8;
    // Reads the pixels from the server, so they are what the window shows and not what GL was
    // asked to draw. The square runs from 8 before the centre to 7 after it and must lie inside
    // the window, or the server rejects the request.
    XImage* image = XGetImage(display, window, static_cast<int>(cx) - half, static_cast<int>(cy) - half, 2 * half,
                              2 * half, AllPlanes, ZPixmap);
    std::vector<unsigned long> pixels;
    if (!image) return pixels;
    for (int y = 0; y < image->height; ++y)
        for (int x = 0; x < image->width; ++x) pixels.push_back(XGetPixel(image, x, y) & 0xFFFFFF);
    // Frees the image together with its pixel data, so the values are copied out first.
    XDestroyImage(image);
    return pixels;
}

// The ink of a menu bar title: the dark pixels of the window's image around its spot.
std::vector<bool> inkAround(Display* display, Window window, float cx, float cy, int& count) {
    std::vector<bool> ink;
    // Reset before counting, so a failed read yields no ink and an empty vector instead of the
    // caller's old number.
    count = 0;
    for (unsigned long p : pixelsAround(display, window, cx, cy)) {
        // The mean of the three channels. The bar's grey 0xDB is 219 and stays above the limit of
        // 128, while the dark core of a letter falls below it; pale edge pixels are not counted.
        const int luminance = static_cast<int>(((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF)) / 3;
        ink.push_back(luminance < 128);
        count += luminance < 128;
    }
    return ink;
}

TEST(WindowApp, TheOverlayDrawsChineseTitles) {
    TempDir project;
    writeProject(project, "");
    OtherClient other;
    std::vector<bool> chinese, question;
    int chineseInk = 0, questionInk = 0;
    bool glyph = false;
    auto run = testsupport::runSimulatorFrames(project, {"-resolution", "320x240"}, [&](int frame, SimulatorWin*,
                                                                                       cc::GLView* view) {
        DesktopView* window = desktop(view);
        if (!window) return true;
        player::PlayerMenuServiceProtocol* menu = player::PlayerProtocol::getInstance()->menuService();
        // Both titles are added before the bar is first measured. The question mark is the
        // comparison: it is what a title would look like if the font lacked its character.
        if (frame == 0) {
            menu->addItem("CJK_MENU", "\xe5\x9b\xbe");  // 图
            menu->addItem("MARK_MENU", "?");
        }
        float cx = 0, cy = 0, qx = 0, qy = 0;
        // The short-circuit skips the search in the first 20 frames. After that both titles need a
        // spot, and the callback keeps returning false until they have one or frame 1500 has
        // passed.
        if (frame < 20 || !window->overlay()->findSpot("CJK_MENU", cx, cy) ||
            !window->overlay()->findSpot("MARK_MENU", qx, qy))
            return frame > 1500;
        const Window xid = glfwGetX11Window(window->glfwWindow());
        chinese = inkAround(other.display(), xid, cx, cy, chineseInk);
        question = inkAround(other.display(), xid, qx, qy, questionInk);
        // Asks for the code point of the CJK title. This checks the font itself, while the two
        // pictures check that the glyph reaches the window.
        glyph = window->overlay()->hasGlyph(0x56FE);
        return true;
    });
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(glyph) << "the CJK font was merged for the title's character";
    EXPECT_GT(chineseInk, questionInk) << "the character is drawn with more ink than a question mark";
    // Compares the 256 ink flags of the two squares place by place, so a difference in shape is
    // enough. Two failed reads would both be empty and equal, which fails here.
    EXPECT_NE(chinese, question) << "the title is not drawn as \"?\"";
}

// A start whose main.lua raises: the window shows the error and its traceback instead of a
// black window, the launch goes on (status 0) and the log keeps its report.
TEST(WindowApp, AFailedStartShowsTheErrorInTheWindow) {
    TempDir project;
    // The script puts up a black scene before it raises, so the error screen has to replace a
    // scene that is already running. The error comes from a named local function, which gives the
    // traceback a function name to look for.
    writeProject(project,
                 "local scene = cc.Scene:create()\n"
                 "scene:addChild(cc.LayerColor:create({r = 0, g = 0, b = 0, a = 255}))\n"
                 "cc.Director:getInstance():runWithScene(scene)\n"
                 "local function field(t)\n"
                 "    return t.x\n"
                 "end\n"
                 "field(nil)\n");
    OtherClient other;
    std::string shown;
    int shownFrame = -1, pixels = 0, background = 0, ink = 0, black = 0;
    auto run = testsupport::runSimulatorFrames(project, {"-resolution", "320x240"}, [&](int frame, SimulatorWin*,
                                                                                       cc::GLView* view) {
        DesktopView* window = desktop(view);
        if (!window) return true;
        cc::Scene* scene = cc::Director::getInstance()->getRunningScene();
        // The label is looked up by name among the running scene's direct children. It stays null
        // while the script's own scene runs, and the callback gives up after frame 600.
        auto* label = scene ? dynamic_cast<cc::Label*>(scene->getChildByName(kStartErrorLabelName)) : nullptr;
        if (!label) return frame > 600;
        // -1 means not seen yet. The text is taken the first time the label is found, and the
        // frame number starts the wait before the pixels are read.
        if (shownFrame < 0) {
            shown = label->getString();
            shownFrame = frame;
        }
        if (frame - shownFrame < 20) return false;  // drawn and swapped a few times
        int width = 0, height = 0;
        glfwGetWindowSize(window->glfwWindow(), &width, &height);
        const int top = window->menuBarHeight();
        // Starts below the menu bar, so the bar's grey and its titles do not enter the counts.
        XImage* image = XGetImage(other.display(), glfwGetX11Window(window->glfwWindow()), 0, top,
                                  static_cast<unsigned>(width), static_cast<unsigned>(height - top), AllPlanes, ZPixmap);
        if (!image) return true;
        for (int y = 0; y < image->height; ++y)
            for (int x = 0; x < image->width; ++x) {
                const unsigned long p = XGetPixel(image, x, y);
                const int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
                ++pixels;
                // The three classes do not overlap: background is within 7 of (36, 38, 52), whose
                // mean is 42; ink has a mean above 150; black has its channels below 8. Blended
                // edges of letters may fall in none of them.
                background += std::abs(r - 36) < 8 && std::abs(g - 38) < 8 && std::abs(b - 52) < 8;
                ink += (r + g + b) / 3 > 150;
                black += r < 8 && g < 8 && b < 8;
            }
        XDestroyImage(image);
        return true;
    });
    EXPECT_EQ(run.status, 0) << "in a window the launch goes on";
    EXPECT_TRUE(run.logged("[LUA ERROR]")) << "the log keeps the report";
    EXPECT_FALSE(run.logged("the run ends with status 1"));
    ASSERT_GE(shownFrame, 0) << "no error screen";
    EXPECT_NE(shown.find("main.lua: "), std::string::npos) << shown;
    EXPECT_NE(shown.find("attempt to index local 't' (a nil value)"), std::string::npos) << shown;
    EXPECT_NE(shown.find("stack traceback:"), std::string::npos) << shown;
    EXPECT_NE(shown.find("in function 'field'"), std::string::npos) << shown;
    ASSERT_GT(pixels, 0);
    // Bounds are fractions of the area read, here 76800 pixels for 320x240: over 38400 of
    // background, under 3840 of black, and ink between 400 and 25600. The upper limit on ink rules
    // out a bright screen without readable text.
    EXPECT_GT(background, pixels / 2) << "the screen's background fills the window";
    EXPECT_LT(black, pixels / 20) << "not the black scene the script made";
    EXPECT_GT(ink, 400) << "the text is drawn";
    EXPECT_LT(ink, pixels / 3);
}

// The window's pixel at (x, y) as the X server shows it, as 0xRRGGBB.
unsigned long windowPixel(Display* display, Window window, int x, int y) {
    XImage* image = XGetImage(display, window, x, y, 1, 1, AllPlanes, ZPixmap);
    // A failed read gives 0, the same value as a black pixel. Where black is the expected colour,
    // the tests start the field at 1, so that a reading that was not taken does not match.
    if (!image) return 0;
    const unsigned long p = XGetPixel(image, 0, 0) & 0xFFFFFF;
    XDestroyImage(image);
    return p;
}

// Where GL's drawing-target state differs from the state layer's record of it (empty where
// they agree): what a copy between framebuffers must leave alike. Queries GL (a test's own).
std::string targetStateMismatch() {
    // The values come from the driver and not from the state layer, since the point is to compare
    // the two. It needs the window's GL context to be current, so it is called from the frame
    // callback.
    GLint draw = 0, read = 0, box[4] = {0, 0, 0, 0};
    GLboolean mask[4] = {GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE};
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read);
    glGetIntegerv(GL_SCISSOR_BOX, box);
    glGetBooleanv(GL_COLOR_WRITEMASK, mask);
    const bool scissorOn = glIsEnabled(GL_SCISSOR_TEST) == GL_TRUE;
    // Packs the four write flags as red 1, green 2, blue 4 and alpha 8, the form the state layer's
    // record is compared in; with the four channels writable that is 15.
    const unsigned int glMask = (mask[0] ? 1u : 0u) | (mask[1] ? 2u : 0u) | (mask[2] ? 4u : 0u) | (mask[3] ? 8u : 0u);
    const cc::GL::Scissor& scissor = cc::GL::scissor();
    std::string out;
    // Differences are appended one after another, so a failure names them together and not just
    // the first.
    if (static_cast<unsigned int>(draw) != cc::GL::boundFramebuffer()) out += "draw framebuffer; ";
    if (static_cast<unsigned int>(read) != cc::GL::boundReadFramebuffer()) out += "read framebuffer; ";
    if (scissorOn != scissor.test) out += "scissor test; ";
    if (box[0] != scissor.x || box[1] != scissor.y || box[2] != scissor.width || box[3] != scissor.height)
        out += "scissor box; ";
    if (glMask != cc::GL::colorMask()) out += "colour mask; ";
    return out;
}

// The pixels around (cx, cy) of the hovered item's colour (the light style's blue over the
// bar's grey: far more blue than red).
int hoverMarkAround(Display* display, Window window, float cx, float cy) {
    // Grey pixels have equal channels and dark ink nearly so, so neither exceeds the margin of 80
    // between blue and red. A bar without a mark therefore counts 0.
    int count = 0;
    for (unsigned long p : pixelsAround(display, window, cx, cy))
        count += static_cast<int>(p & 0xFF) > static_cast<int>((p >> 16) & 0xFF) + 80;
    return count;
}

// The game's scene: one red layer over the whole 320x240 frame.
cc::LayerColor* runRedScene() {
    cc::Scene* scene = cc::Scene::create();
    cc::LayerColor* layer = cc::LayerColor::create(cc::Color4B(255, 0, 0, 255), 320, 240);
    scene->addChild(layer);
    // Starts the director's first scene, so it is called once, at frame 0. The scene keeps the
    // layer alive; the returned pointer lets a test change its colour while that scene runs.
    cc::Director::getInstance()->runWithScene(scene);
    return layer;
}

// Another program's black window over the top `rows` rows of `window` (at (rx, ry) on the
// root window), mapped; and gone again.
Window coverTop(OtherClient& other, Window window, int width, int rows, int& rx, int& ry) {
    Window child = 0;
    // Turns the window's own origin into root coordinates, because the cover is made as a child of
    // the root. The caller gets the position back to read the covered place there.
    XTranslateCoordinates(other.display(), window, DefaultRootWindow(other.display()), 0, 0, &rx, &ry, &child);
    XSetWindowAttributes attributes;
    // Keeps a window manager from moving or framing the cover, so it lies exactly over the rows
    // asked for. The server paints the background colour itself, so the cover needs no drawing of
    // its own.
    attributes.override_redirect = True;
    attributes.background_pixel = BlackPixel(other.display(), DefaultScreen(other.display()));
    const Window cover = XCreateWindow(other.display(), DefaultRootWindow(other.display()), rx, ry,
                                       static_cast<unsigned>(width), static_cast<unsigned>(rows), 0, CopyFromParent,
                                       InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
    other.map(cover);
    return cover;
}
void uncover(OtherClient& other, Window cover) {
    // Unmapping is what exposes the rows below and makes the server report them as lost. The id is
    // invalid after this call.
    other.unmap(cover);
    XDestroyWindow(other.display(), cover);
    XSync(other.display(), False);
}

// An unchanged menu bar is not drawn again frame after frame: the frames show its last
// drawing, which stays right (titles inked on the bar's grey, the game's red below), until
// the menu changes or the pointer comes over it; then it is drawn until it settles.
TEST(WindowApp, AnUnchangedMenuBarIsShownFromItsLastDrawingUntilItChanges) {
    TempDir project;
    writeProject(project, "");
    OtherClient other;
    FakeDevices devices;
    ASSERT_TRUE(devices.ok());
    // The light style's menu bar colour: 0.86 grey.
    const unsigned long barGrey = 0xDBDBDB;
    // The drawn fields are snapshots of one rising counter, so two equal snapshots mean that no
    // overlay drawing took place between them, and a difference is the number of drawings.
    struct Seen {
        uint64_t drawnAt30 = 0, drawnAt60 = 0, drawnAfterChange = 0, drawnSettled = 0, drawnHovered = 0, drawnLeft = 0;
        int ink = 0, newInk = 0, hovered = 0, left = 0;
        unsigned long bar = 0, game = 0;
    } seen;
    int stage = 0, since = 0, menu = 0;
    float sx = 0, sy = 0;
    // GL's target state against the layer's record after every frame (the kept bar's copies
    // run at the end of a frame), and a frame that enters the copy with the scissor test on.
    std::string stateLeftWrong;
    bool scissorFrameChecked = false;
    auto run = testsupport::runSimulatorFrames(project, {"-resolution", "320x240"}, [&](int frame, SimulatorWin*,
                                                                                       cc::GLView* view) {
        DesktopView* window = desktop(view);
        if (!window || !window->overlay()) return true;
        WindowOverlay* overlay = window->overlay();
        // The callback runs ahead of its own frame, so a mismatch seen at frame n was left by
        // frame n - 1. The first one found is kept, since later ones may just follow from it.
        if (frame > 0 && stateLeftWrong.empty()) {
            const std::string wrong = targetStateMismatch();
            if (!wrong.empty()) stateLeftWrong = "after frame " + std::to_string(frame - 1) + ": " + wrong;
        }
        // Frames 40 and 41 lie between the two snapshots at 30 and 60, in which the bar comes from
        // its kept drawing. So the copy is entered with the scissor test on, and the check at
        // frame 41 sees whether it was put back.
        if (frame == 40) {
            // The whole framebuffer, so the game's frame is drawn as before.
            int fbWidth = 0, fbHeight = 0;
            glfwGetFramebufferSize(window->glfwWindow(), &fbWidth, &fbHeight);
            cc::GL::setScissor(cc::GL::Scissor{true, 0, 0, fbWidth, fbHeight});
        }
        if (frame == 41) {
            // Still on after the frame means that a frame really ran with it. Just the test is
            // switched off then; the box stays as recorded.
            scissorFrameChecked = cc::GL::scissor().test;
            cc::GL::Scissor off = cc::GL::scissor();
            off.test = false;
            cc::GL::setScissor(off);
        }
        const Window xid = glfwGetX11Window(window->glfwWindow());
        if (frame == 0) {
            cc::Scene* scene = cc::Scene::create();
            scene->addChild(cc::LayerColor::create(cc::Color4B(255, 0, 0, 255), 320, 240));
            cc::Director::getInstance()->runWithScene(scene);
        }
        if (frame == 30) seen.drawnAt30 = overlay->framesDrawn();
        if (frame < 60) return false;
        menu = window->menuBarHeight();
        // Writes to `sx` and `sy`, which live outside the callback: the spot found in one stage is
        // where a later stage looks for the hover mark.
        auto spotOf = [&](const char* id) { return overlay->findSpot(id, sx, sy); };
        if (stage == 0) {
            // Thirty frames with nothing changed: none drew the overlay.
            seen.drawnAt60 = overlay->framesDrawn();
            int count = 0;
            auto* service = player::PlayerProtocol::getInstance()->menuService();
            auto* first = dynamic_cast<player::PlayerMenuServiceWin*>(service)->topLevelItems().at(0);
            if (spotOf(first->getItemId().c_str())) inkAround(other.display(), xid, sx, sy, count);
            seen.ink = count;
            // Column 2 lies in the left margin, where no title is, so the plain bar colour is
            // expected. The game's pixel is taken 10 rows below the bar.
            seen.bar = windowPixel(other.display(), xid, 2, menu / 2); // left of the first title
            seen.game = windowPixel(other.display(), xid, 10, menu + 10);
            // The change under test. From here on, the bar has to be drawn until it holds the new
            // item and then rest again.
            service->addItem("QUIET_MENU", "Zzz");
            stage = 1;
            since = frame;
            return false;
        }
        // Has to stand before the wait on the next line, which returns during these frames. Two
        // frames after the change the counter must have risen already.
        if (stage == 1 && frame - since == 2) seen.drawnAfterChange = overlay->framesDrawn();
        if (stage == 1 && frame - since < 40) return false;
        if (stage == 1) {
            seen.drawnSettled = overlay->framesDrawn();
            int count = 0;
            if (spotOf("QUIET_MENU")) inkAround(other.display(), xid, sx, sy, count);
            seen.newInk = count;
            int wx = 0, wy = 0;
            glfwGetWindowPos(window->glfwWindow(), &wx, &wy);
            // The pointer goes to the item just added, and `sx` and `sy` still hold its spot when
            // the mark is counted there 40 frames later.
            devices.moveTo(wx + static_cast<int>(sx), wy + static_cast<int>(sy));
            stage = 2;
            since = frame;
            return false;
        }
        if (stage == 2 && frame - since < 40) return false;
        if (stage == 2) {
            // Still over the item: the settled frames keep its hover mark.
            seen.drawnHovered = overlay->framesDrawn();
            seen.hovered = hoverMarkAround(other.display(), xid, sx, sy);
            int wx = 0, wy = 0;
            glfwGetWindowPos(window->glfwWindow(), &wx, &wy);
            // About the middle of the 320x240 frame and well below the bar, so the item is no
            // longer hovered.
            devices.moveTo(wx + 160, wy + menu + 120);
            stage = 3;
            since = frame;
            return false;
        }
        if (frame - since < 40) return false;
        seen.drawnLeft = overlay->framesDrawn();
        seen.left = hoverMarkAround(other.display(), xid, sx, sy);
        return true;
    });
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(stateLeftWrong, "") << "GL's state is the state layer's record after the bar's copies";
    EXPECT_TRUE(scissorFrameChecked) << "a frame ran with the scissor test on";
    ASSERT_GT(menu, 0) << "the development menus make a menu bar";
    EXPECT_GT(seen.drawnAt30, 0u);
    EXPECT_EQ(seen.drawnAt60, seen.drawnAt30) << "unchanged, the bar is not drawn again";
    EXPECT_GT(seen.ink, 10) << "the kept bar shows the first title";
    EXPECT_EQ(seen.bar, barGrey);
    EXPECT_EQ(seen.game, 0xFF0000ul) << "the game's frame below the bar";
    EXPECT_GT(seen.drawnAfterChange, seen.drawnAt60) << "a new item draws the bar again";
    // Forty frames passed since the item was added and fewer than ten of them may have drawn the
    // overlay, which separates settling from drawing on every frame.
    EXPECT_LT(seen.drawnSettled - seen.drawnAt60, 10u) << "and it settles";
    EXPECT_GT(seen.newInk, 10) << "the kept bar shows the new item";
    EXPECT_GT(seen.drawnHovered, seen.drawnSettled) << "the pointer over the bar draws it";
    EXPECT_GT(seen.hovered, 40) << "the kept bar shows the item hovered";
    EXPECT_GT(seen.drawnLeft, seen.drawnHovered) << "leaving it draws the bar again";
    EXPECT_EQ(seen.left, 0) << "without the hover mark";
}

// Once the kept bar is on screen, the frames present only the rows below it: the bar stays
// on screen without being copied again while the game's frame below it changes. When the X
// server loses the bar's pixels (a window over it goes away), the next frame shows it again
// from its kept drawing; a change to the menu still draws it anew.
TEST(WindowApp, AKeptBarOnScreenStaysThereWhileOnlyTheGameRowsArePresented) {
    TempDir project;
    writeProject(project, "");
    OtherClient other;
    const unsigned long barGrey = 0xDBDBDB;
    // The copies count how often the kept bar was put on screen and the drawn values how often it
    // was made anew. Showing an old drawing again raises just the first, and the stages tell the
    // two apart by that.
    struct Seen {
        uint64_t copiesSettled = 0, copiesLater = 0, drawnSettled = 0, drawnLater = 0;
        uint64_t copiesCovered = 0, copiesExposed = 0, drawnExposed = 0, drawnChanged = 0;
        unsigned long bar = 0, game = 0, barLater = 0, gameLater = 0, barCovered = 1, barExposed = 0, barChanged = 0;
        int ink = 0, newInk = 0;
    } seen;
    cc::LayerColor* layer = nullptr;
    Window cover = 0;
    int stage = 0, since = 0, menu = 0, rx = 0, ry = 0;
    auto run = testsupport::runSimulatorFrames(project, {"-resolution", "320x240"}, [&](int frame, SimulatorWin*,
                                                                                       cc::GLView* view) {
        DesktopView* window = desktop(view);
        if (!window || !window->overlay()) return true;
        WindowOverlay* overlay = window->overlay();
        const Window xid = glfwGetX11Window(window->glfwWindow());
        if (frame == 0) layer = runRedScene();
        if (frame < 60) return false;
        menu = window->menuBarHeight();
        float sx = 0, sy = 0;
        auto* service = player::PlayerProtocol::getInstance()->menuService();
        if (stage == 0) {
            seen.copiesSettled = overlay->barCopies();
            seen.drawnSettled = overlay->framesDrawn();
            seen.bar = windowPixel(other.display(), xid, 2, menu / 2);
            seen.game = windowPixel(other.display(), xid, 10, menu + 10);
            auto* first = dynamic_cast<player::PlayerMenuServiceWin*>(service)->topLevelItems().at(0);
            if (overlay->findSpot(first->getItemId().c_str(), sx, sy)) inkAround(other.display(), xid, sx, sy, seen.ink);
            // Changing the game's colour proves that frames are still presented while the bar's
            // counters stand still. Without it, a window that had stopped updating would look the
            // same.
            layer->setColor(cc::Color3B(0, 0, 255));
            stage = 1;
            since = frame;
            return false;
        }
        if (stage == 1 && frame - since < 30) return false;
        if (stage == 1) {
            seen.copiesLater = overlay->barCopies();
            seen.drawnLater = overlay->framesDrawn();
            seen.barLater = windowPixel(other.display(), xid, 2, menu / 2);
            seen.gameLater = windowPixel(other.display(), xid, 10, menu + 10);
            // Another window over the bar, black, as a popup of another program.
            cover = coverTop(other, xid, 320, menu, rx, ry);
            stage = 2;
            since = frame;
            return false;
        }
        if (stage == 2 && frame - since < 10) return false;
        if (stage == 2) {
            seen.copiesCovered = overlay->barCopies();
            // Read through the root window at the cover's position. The simulator's own window has
            // no defined content where another window lies over it, while the root's image
            // includes the windows on top.
            seen.barCovered = windowPixel(other.display(), DefaultRootWindow(other.display()), rx + 2, ry + menu / 2);
            uncover(other, cover);
            stage = 3;
            since = frame;
            return false;
        }
        if (stage == 3 && frame - since < 20) return false;
        if (stage == 3) {
            // Both counters are read after the cover has gone: the copies must have risen and the
            // drawings not, which means the bar came back from its kept picture.
            seen.copiesExposed = overlay->barCopies();
            seen.drawnExposed = overlay->framesDrawn();
            seen.barExposed = windowPixel(other.display(), xid, 2, menu / 2);
            service->addItem("LATE_MENU", "Late");
            stage = 4;
            since = frame;
            return false;
        }
        if (frame - since < 40) return false;
        seen.drawnChanged = overlay->framesDrawn();
        seen.barChanged = windowPixel(other.display(), xid, 2, menu / 2);
        if (overlay->findSpot("LATE_MENU", sx, sy)) inkAround(other.display(), xid, sx, sy, seen.newInk);
        return true;
    });
    EXPECT_EQ(run.status, 0);
    ASSERT_GT(menu, 0) << "the development menus make a menu bar";
    EXPECT_EQ(seen.bar, barGrey);
    EXPECT_GT(seen.ink, 10) << "the bar shows the first title";
    EXPECT_EQ(seen.game, 0xFF0000ul);
    EXPECT_EQ(seen.copiesLater, seen.copiesSettled) << "the bar on screen is not copied again";
    EXPECT_EQ(seen.drawnLater, seen.drawnSettled) << "nor drawn again";
    EXPECT_EQ(seen.barLater, barGrey) << "and stays on screen";
    EXPECT_EQ(seen.gameLater, 0x0000FFul) << "while the game's rows below it are presented";
    EXPECT_EQ(seen.barCovered, 0ul) << "the other window covers the bar";
    EXPECT_EQ(seen.copiesCovered, seen.copiesSettled);
    // One or two copies are accepted, as the exposure may be noticed over two frames; copying on
    // each of the 20 frames would exceed the limit.
    EXPECT_GT(seen.copiesExposed, seen.copiesCovered) << "exposed, the bar is shown again";
    EXPECT_LT(seen.copiesExposed - seen.copiesCovered, 3u) << "once, then left on screen again";
    EXPECT_EQ(seen.drawnExposed, seen.drawnSettled) << "from its kept drawing";
    EXPECT_EQ(seen.barExposed, barGrey);
    EXPECT_GT(seen.drawnChanged, seen.drawnExposed) << "a new item draws the bar anew";
    EXPECT_EQ(seen.barChanged, barGrey);
    EXPECT_GT(seen.newInk, 10) << "and the window shows the new item";
}

// The window's rows [0, rows) as 0xRRGGBB pixels, `width` a row.
std::vector<unsigned long> windowRows(Display* display, Window window, int width, int rows) {
    // Stays empty when no image comes. Otherwise pixel (x, y) is at y * width + x, so callers
    // check the size before they index.
    std::vector<unsigned long> pixels;
    XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(rows), AllPlanes,
                              ZPixmap);
    if (!image) return pixels;
    for (int y = 0; y < image->height; ++y)
        for (int x = 0; x < image->width; ++x) pixels.push_back(XGetPixel(image, x, y) & 0xFFFFFF);
    XDestroyImage(image);
    return pixels;
}

// The menu bar alone is drawn on the CPU and put on the window; no frame draws it through GL.
// Its picture is the light style's (0.86 grey, dark titles where the overlay places them), a
// hover mark comes and goes, a window over it and gone brings it back once, the game's rows
// under it are presented every frame, and a menu opened goes through GL (Mesa's picture of the
// same titles matches the CPU's) and closed leaves the CPU's bar with nothing stale.
// A clipping frame is drawn where the engine gives it a stencil (the window has none) and shown
// on the window, under the menu bar: a red layer clipped to the frame's left half, the right
// half the black of the clear; a plain frame after it goes straight onto the window.
TEST(WindowApp, AClippingFrameReachesTheWindowBelowTheMenuBar) {
    TempDir project;
    writeProject(project, "");
    OtherClient other;
    struct Seen {
        // Starting values are the opposite of what is expected, so a run that ends early cannot
        // pass.
        unsigned long left = 1, right = 1, bar = 0, plainRight = 1;
        bool clipped = false, plain = true;
    } seen;
    cc::ClippingNode* clip = nullptr;
    int stage = 0, since = 0, menu = 0;
    auto run = testsupport::runSimulatorFrames(project, {"-resolution", "320x240"}, [&](int frame, SimulatorWin*,
                                                                                       cc::GLView* view) {
        DesktopView* window = desktop(view);
        if (!window) return true;
        const Window xid = glfwGetX11Window(window->glfwWindow());
        cc::Director* director = cc::Director::getInstance();
        if (frame == 0) {
            cc::Scene* scene = cc::Scene::create();
            auto* stencil = cc::DrawNode::create();
            // The stencil covers x from 0 to 160 of 320. The samples at 40 and 280 are well inside
            // the two halves, away from the edge where rounding could matter.
            stencil->drawSolidRect(cc::Vec2(0, 0), cc::Vec2(160, 240), cc::Color4F(1, 1, 1, 1));
            clip = cc::ClippingNode::create(stencil);
            clip->addChild(cc::LayerColor::create(cc::Color4B(255, 0, 0, 255), 320, 240));
            scene->addChild(clip);
            director->runWithScene(scene);
        }
        if (frame < 60) return false;
        menu = window->menuBarHeight();
        if (stage == 0) {
            // Tells where the last frame was drawn. Without the stencil, 20 frames later, it must
            // be false, and the right half, black before, must show the layer's red.
            seen.clipped = director->isFrameInDepthTarget();
            seen.left = windowPixel(other.display(), xid, 40, menu + 120);
            seen.right = windowPixel(other.display(), xid, 280, menu + 120);
            seen.bar = windowPixel(other.display(), xid, 2, menu / 2);
            // The clipping node's stencil away: its layer drawn whole, on the window.
            clip->setStencil(nullptr);
            stage = 1;
            since = frame;
            return false;
        }
        if (frame - since < 20) return false;
        seen.plain = director->isFrameInDepthTarget();
        seen.plainRight = windowPixel(other.display(), xid, 280, menu + 120);
        return true;
    });
    EXPECT_EQ(run.status, 0);
    ASSERT_GT(menu, 0) << "the development menus make a menu bar";
    EXPECT_TRUE(seen.clipped);
    EXPECT_EQ(seen.left, 0xFF0000ul);
    EXPECT_EQ(seen.right, 0x000000ul);
    EXPECT_EQ(seen.bar, 0xDBDBDBul) << "the bar is drawn over the copied frame";
    EXPECT_FALSE(seen.plain);
    EXPECT_EQ(seen.plainRight, 0xFF0000ul);
}

// Goes through the bar's life in one run: settled, hovered, left, covered, exposed, beside a
// changing game, with a menu open and closed again. The first picture of the bar is the reference
// that the later ones have to equal pixel for pixel.
TEST(WindowApp, TheMenuBarAloneIsDrawnOnTheCpuAndPutOnTheWindow) {
    TempDir project;
    writeProject(project, "");
    OtherClient other;
    FakeDevices devices;
    ASSERT_TRUE(devices.ok());
    const unsigned long barGrey = 0xDBDBDB; // ImGuiCol_MenuBarBg of the light style, 0.86
    // The drawn count holds the overlay's drawings, the CPU count those made without GL, so their
    // difference is the number made through GL. The puts count how often the CPU's picture was
    // sent to the window.
    struct Seen {
        uint64_t drawn = 0, cpuFrames = 0, puts = 0, putsHovered = 0, putsLeft = 0, putsCovered = 0, putsExposed = 0;
        uint64_t drawnCovered = 0, drawnExposed = 0, cpuOpen = 0, drawnOpen = 0, cpuClosed = 0;
        std::vector<unsigned long> bar, barLeft, barExposed, barOpen, barClosed;
        int ink = 0, hovered = 0, left = 0, gameFrames = 0, gameRight = 0;
        uint64_t glHovered = 1;
        unsigned long gameUnderPopup = 0, gameAfterPopup = 0;
        float secondX = 0;
    } seen;
    cc::LayerColor* layer = nullptr;
    Window cover = 0;
    int stage = 0, since = 0, menu = 0, width = 0;
    float fx = 0, fy = 0;
    auto run = testsupport::runSimulatorFrames(project, {"-resolution", "320x240"}, [&](int frame, SimulatorWin*,
                                                                                       cc::GLView* view) {
        DesktopView* window = desktop(view);
        if (!window || !window->overlay()) return true;
        WindowOverlay* overlay = window->overlay();
        const Window xid = glfwGetX11Window(window->glfwWindow());
        if (frame == 0) layer = runRedScene();
        if (frame < 60) return false;
        menu = window->menuBarHeight();
        // The real width is used because rows are indexed by it. GLFW accepts null for a dimension
        // that is not wanted.
        glfwGetWindowSize(window->glfwWindow(), &width, nullptr);
        int wx = 0, wy = 0;
        glfwGetWindowPos(window->glfwWindow(), &wx, &wy);
        auto* service = dynamic_cast<player::PlayerMenuServiceWin*>(player::PlayerProtocol::getInstance()->menuService());
        const auto& items = service->topLevelItems();
        if (stage == 0) {
            seen.drawn = overlay->framesDrawn();
            seen.cpuFrames = overlay->cpuBarFrames();
            seen.puts = overlay->barPuts();
            seen.bar = windowRows(other.display(), xid, width, menu);
            overlay->findSpot(items.at(0)->getItemId().c_str(), fx, fy);
            inkAround(other.display(), xid, fx, fy, seen.ink);
            float y = 0;
            // Marks where the comparison with GL's picture begins: the first title is highlighted
            // while its menu is open, so that part cannot match.
            overlay->findSpot(items.at(1)->getItemId().c_str(), seen.secondX, y);
            devices.moveTo(wx + static_cast<int>(fx), wy + static_cast<int>(fy));
            stage = 1;
            since = frame;
            return false;
        }
        if (stage == 1 && frame - since < 30) return false;
        if (stage == 1) {
            seen.putsHovered = overlay->barPuts();
            // Counts GL drawings since the start and not just since the pointer moved; 0 means
            // that the hover mark came from the CPU too.
            seen.glHovered = overlay->framesDrawn() - overlay->cpuBarFrames();
            seen.hovered = hoverMarkAround(other.display(), xid, fx, fy);
            devices.moveTo(wx + 160, wy + menu + 120);
            stage = 2;
            since = frame;
            return false;
        }
        if (stage == 2 && frame - since < 30) return false;
        if (stage == 2) {
            seen.putsLeft = overlay->barPuts();
            seen.left = hoverMarkAround(other.display(), xid, fx, fy);
            seen.barLeft = windowRows(other.display(), xid, width, menu);
            int rx = 0, ry = 0;
            cover = coverTop(other, xid, width, menu, rx, ry);
            stage = 3;
            since = frame;
            return false;
        }
        if (stage == 3 && frame - since < 10) return false;
        if (stage == 3) {
            seen.putsCovered = overlay->barPuts();
            seen.drawnCovered = overlay->framesDrawn();
            uncover(other, cover);
            stage = 4;
            since = frame;
            return false;
        }
        if (stage == 4 && frame - since < 20) return false;
        if (stage == 4) {
            seen.putsExposed = overlay->barPuts();
            seen.drawnExposed = overlay->framesDrawn();
            seen.barExposed = windowRows(other.display(), xid, width, menu);
            // There is no return here: the colour stage begins in the same call, with `since`
            // equal to the current frame.
            stage = 5;
            since = frame;
        }
        if (stage == 5) {
            // The game's colour changes every frame; each shows in the rows below the bar on
            // the next (the presented frame is the one before this step).
            if (frame > since) {
                const unsigned long expected = (frame - 1) % 2 ? 0x0000FFul : 0x00FF00ul;
                seen.gameFrames += windowPixel(other.display(), xid, 10, menu + 10) == expected;
                // A second sample three columns from the right edge shows that the presented rows
                // reach across the whole width.
                seen.gameRight += windowPixel(other.display(), xid, width - 3, menu + 100) == expected;
            }
            if (frame - since < 8) {
                layer->setColor(frame % 2 ? cc::Color3B(0, 0, 255) : cc::Color3B(0, 255, 0));
                return false;
            }
            layer->setColor(cc::Color3B(255, 0, 0));
            // These two fields hold the counters before the click and are turned into differences
            // in the next stage.
            seen.cpuOpen = overlay->cpuBarFrames();
            seen.drawnOpen = overlay->framesDrawn();
            devices.click(wx + static_cast<int>(fx), wy + static_cast<int>(fy));
            stage = 6;
            since = frame;
            return false;
        }
        if (stage == 6 && frame - since < 20) return false;
        if (stage == 6) {
            // The menu is open: drawn through GL, the bar with it.
            seen.cpuOpen = overlay->cpuBarFrames() - seen.cpuOpen;
            seen.drawnOpen = overlay->framesDrawn() - seen.drawnOpen;
            seen.barOpen = windowRows(other.display(), xid, width, menu);
            // Ten rows below the first title, where its open menu hangs over the red game; the
            // same place is read again after closing to see that nothing of the menu is left.
            seen.gameUnderPopup = windowPixel(other.display(), xid, static_cast<int>(fx), menu + 10);
            // A click on the game, beside the menu, closes it.
            devices.click(wx + 160, wy + menu + 150);
            stage = 7;
            since = frame;
            return false;
        }
        if (frame - since < 30) return false;
        seen.cpuClosed = overlay->cpuBarFrames();
        seen.barClosed = windowRows(other.display(), xid, width, menu);
        seen.gameAfterPopup = windowPixel(other.display(), xid, static_cast<int>(fx), menu + 10);
        return true;
    });
    EXPECT_EQ(run.status, 0);
    ASSERT_GT(menu, 0) << "the development menus make a menu bar";
    // Stops the test if the rows were not read completely, since the loops below index by row and
    // column.
    ASSERT_EQ(seen.bar.size(), static_cast<size_t>(width) * menu);
    EXPECT_GT(seen.drawn, 0u);
    EXPECT_EQ(seen.cpuFrames, seen.drawn) << "every frame of the bar alone drew it on the CPU";
    EXPECT_GT(seen.puts, 0u);
    EXPECT_LT(seen.puts, 5u) << "put while it settled, then left on the window";
    // The bar: grey where no title is (the left margin), titles in dark ink blended on the grey
    // (never lighter than it, never coloured).
    int grey = 0, offGrey = 0;
    for (int y = 0; y < menu; ++y)
        for (int x = 0; x < width; ++x) {
            const unsigned long p = seen.bar[static_cast<size_t>(y) * width + x];
            const int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
            // Inside the window's border: grey. Its top edge: the border colour (black at 0.30)
            // over the grey, 219 * 0.7 = 153.3.
            if (x >= 1 && x < 4 && y >= 1 && y < menu - 1) {
                EXPECT_EQ(p, barGrey) << x << "," << y;
            }
            if (x >= 1 && x < 4 && y == 0) {
                EXPECT_EQ(p, 0x999999ul) << x << "," << y;
            }
            grey += p == barGrey;
            // Counts pixels that are coloured or lighter than the bar, with 0xDB as the upper
            // bound. Dark ink blended over grey gives neither.
            offGrey += r != g || g != b || r > 0xDB;
        }
    EXPECT_EQ(offGrey, 0) << "grey ink on grey";
    EXPECT_GT(grey, width * menu / 2);
    EXPECT_GT(seen.ink, 10) << "the first title is inked where the overlay placed it";
    EXPECT_GT(seen.hovered, 40) << "the hover mark shows";
    EXPECT_GT(seen.putsHovered, seen.puts) << "put again with the mark";
    EXPECT_EQ(seen.glHovered, 0u) << "drawn on the CPU too";
    EXPECT_EQ(seen.left, 0) << "and goes with the pointer";
    EXPECT_EQ(seen.barLeft, seen.bar) << "leaving the bar as it was";
    EXPECT_EQ(seen.putsCovered, seen.putsLeft) << "covered, nothing is put";
    // Exactly one more: the kept pixels go back once after the exposure, and the frames that
    // follow leave them alone.
    EXPECT_EQ(seen.putsExposed, seen.putsCovered + 1) << "uncovered, the bar is put back once";
    EXPECT_EQ(seen.drawnExposed, seen.drawnCovered) << "from its kept pixels";
    EXPECT_EQ(seen.barExposed, seen.bar);
    EXPECT_EQ(seen.gameFrames, 8) << "the game's rows show every frame";
    EXPECT_EQ(seen.gameRight, 8);
    EXPECT_GT(seen.drawnOpen, 0u);
    EXPECT_EQ(seen.cpuOpen, 0u) << "with a menu open the overlay draws through GL";
    EXPECT_NE(seen.gameUnderPopup, 0xFF0000ul) << "the menu shows over the game";
    EXPECT_GT(seen.cpuClosed, 0u);
    EXPECT_EQ(seen.barClosed, seen.bar) << "closed, the CPU's bar is back with nothing stale";
    EXPECT_EQ(seen.gameAfterPopup, 0xFF0000ul) << "nor below it";
    // Mesa drew the same titles right of the first one (whose mark shows the open menu): the
    // CPU's picture matches within the drivers' rounding.
    ASSERT_EQ(seen.barOpen.size(), seen.bar.size());
    int compared = 0, differ = 0;
    for (int y = 0; y < menu; ++y)
        for (int x = static_cast<int>(seen.secondX) - 4; x < width; ++x) {
            const unsigned long a = seen.barOpen[static_cast<size_t>(y) * width + x], b = seen.bar[static_cast<size_t>(y) * width + x];
            ++compared;
            // A pixel counts as different when one channel is off by more than 6 of 255. The break
            // keeps it from being counted again for its other channels.
            for (int shift : {0, 8, 16})
                if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > 6) {
                    ++differ;
                    break;
                }
        }
    // Makes sure the compared area was not empty or tiny, in which case finding no differences
    // would mean nothing.
    EXPECT_GT(compared, 1000);
    EXPECT_EQ(differ, 0) << "of " << compared << " pixels";
}

} // namespace

TEST(X11Window, XftDpiIsReadFromTheResourceText) {
    struct Case {
        const char* resources;
        int dpi;
    };
    // The cases show the rules: a tab or a space may follow the colon, other entries may come
    // first, 96.4 becomes 96, and the result is 0 for text that is no number, for 5000 as out of
    // range and for a longer name that merely begins like Xft.dpi.
    for (const Case& c : {Case{"Xft.dpi:\t144\n", 144}, Case{"Xcursor.size: 24\nXft.dpi: 96.4\n", 96},
                          Case{"Xft.dpi:\tbig\n", 0}, Case{"Xft.dpi: 5000\n", 0}, Case{"", 0},
                          Case{"Xft.dpix: 120\n", 0}})
        EXPECT_EQ(xftDpiFromResources(c.resources), c.dpi) << c.resources;
}

// What the frames' event check sees on a connection with a window of its own, step by step:
// nothing, an event another client caused (bytes on the socket), nothing once it is read,
// an event its own reply read into Xlib's queue (the socket empty), and a second connection
// told apart from the first.
TEST(X11Window, InputWaitingSeesEventsOnTheSocketAndInXlibsQueue) {
    Display* own = XOpenDisplay(nullptr);
    ASSERT_NE(own, nullptr);
    OtherClient other;
    ASSERT_NE(other.display(), nullptr);
    const Window window = XCreateSimpleWindow(own, DefaultRootWindow(own), 0, 0, 16, 16, 0, 0, 0);
    // Property changes on this window become events for this connection, whoever makes them. That
    // gives one event per change, from the other client or from this one.
    XSelectInput(own, window, PropertyChangeMask);
    const Atom property = XInternAtom(own, "INPUT_WAITING_TEST", False);
    XSync(own, False);
    // Takes the waiting events out and counts them. XPending also reads what is on the socket, so
    // afterwards neither place holds an event.
    auto drain = [&] {
        int events = 0;
        while (XPending(own) > 0) {
            XEvent event;
            XNextEvent(own, &event);
            ++events;
        }
        return events;
    };
    auto change = [&](Display* by) {
        const long value = 1;
        XChangeProperty(by, window, property, property, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&value), 1);
        // Syncs the connection that made the change. For the other client, this connection's
        // socket stays unread; for our own, waiting for the reply also reads the event that came
        // ahead of it. The two cases under test differ by just this.
        XSync(by, False);
    };
    drain();
    EXPECT_EQ(x11InputWaiting({own}), 0u) << "nothing arrived";

    change(other.display());
    // The server has sent the event once the other client's sync is answered; it may still be
    // on its way through the socket: wait for the socket to be readable (generously).
    pollfd socket{ConnectionNumber(own), POLLIN, 0};
    // poll looks without reading, so the event is still on the socket for the check that follows.
    ASSERT_EQ(poll(&socket, 1, 10000), 1) << "the event reaches the socket";
    EXPECT_EQ(x11InputWaiting({own}), 1u) << "an event on the socket";
    // QueuedAlready counts what Xlib has already read and does not touch the socket. A 0 here
    // shows that the event was noticed on the socket and left there.
    EXPECT_EQ(XEventsQueued(own, QueuedAlready), 0) << "the check read nothing";
    EXPECT_EQ(drain(), 1);
    EXPECT_EQ(x11InputWaiting({own}), 0u) << "read";

    // Our own change: the sync's reply comes after the event, and reading the reply takes
    // the event into Xlib's queue; nothing is left on the socket.
    change(own);
    EXPECT_GT(XEventsQueued(own, QueuedAlready), 0);
    EXPECT_EQ(x11InputWaiting({own}), 1u) << "an event in Xlib's queue";
    // Bit i stands for the connection at index i. The null at index 0 keeps its place and gives no
    // bit, our own connection at index 1 gives 1 << 1 = 2, and the other one, with nothing
    // waiting, adds nothing.
    EXPECT_EQ(x11InputWaiting({nullptr, own, other.display()}), 2u) << "a bit per connection, in order";
    EXPECT_EQ(drain(), 1);
    EXPECT_EQ(x11InputWaiting({nullptr, own, other.display()}), 0u);

    XDestroyWindow(own, window);
    XCloseDisplay(own);
}
