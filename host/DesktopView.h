// The view with a real window: GLFW on X11 with a GLX compatibility context, whose GL
// entry points GLEW loads. Window messages (close, resize, dropped files) go into the
// view's event queue like injected ones; title, size, zoom and position set on the view
// are carried to the window at the next poll. The clipboard is the desktop's. The player's
// menu bar sits above the game's frame (the window is taller by its height); it, the edit
// windows and the in-window dialogs are drawn by the overlay (host/WindowOverlay.h).
#pragma once
#include "engine/scene/GLView.h"
#include "host/X11Clipboard.h"
#include <chrono>
#include <functional>
#include <memory>

struct GLFWwindow;
class WindowOverlay;
class X11WindowWatch;
class X11PartialPresent;
class X11WindowImage;

class DesktopView : public cc::GLViewImpl {
public:
    // A window of rect's size times zoom with its context current, or null (and a log
    // line with the reason) when no window or context can be had.
    // With `resizable`, the window manager lets the user resize it (the zoom follows).
    static DesktopView* open(const std::string& title, const cc::Rect& rect, float zoom, bool resizable = false);
    ~DesktopView() override;

    bool isOpenGLReady() override { return _window != nullptr; }
    // Shows or hides the pointer over the window while it is open; the flag is kept as well.
    void setCursorVisible(bool visible) override;
    void end() override;
    void pollEvents() override;
    void swapBuffers() override;

    // While the window is open: the text is put on the X clipboard as valid UTF-8 (other
    // programs get it while the frames poll the window's events), and the clipboard's
    // text is read from its owner within kClipboardWait. Once the window is closed, the
    // view's own clipboard.
    void setClipboardText(const std::string& text) override;
    std::string getClipboardText() override;
    static constexpr std::chrono::milliseconds kClipboardWait{2000};
    // GLFW's event loop runs at least this often even when its connection shows nothing to
    // read: an event a reply read through XCB directly (not Xlib) can wait in XCB's queue.
    static constexpr std::chrono::milliseconds kEventLoopEvery{8};

    // The window's input, fed into the view's injection (window coordinates divided by the zoom).
    // The left button also drives touch 0, as a finger on the frame would.
    void cursorMoved(double x, double y);
    void buttonChanged(int button, bool pressed);
    void scrolled(double dx, double dy);
    void keyChanged(int glfwKey, bool pressed);
    // A key with its GLFW action (press, repeat, release) and modifiers: the overlay's first
    // (menu shortcuts, the edit window, dialogs), then the game's key events and, while a
    // field has the keyboard, its editing keys.
    void keyAction(int glfwKey, int action, int mods);
    // A typed character: the edit window's or a dialog's, else the input method's.
    void typed(unsigned int codepoint);

    // The zoom: the window is the frame times it (plus the menu bar), and so is the drawn frame.
    float getFramebufferScale() const override;
    void setFrameZoomFactor(float zoom) override;
    static constexpr float kMaxZoom = 8.0f;
    // The window's size and place as the X server reports them.
    void windowResized(int width, int height);
    void windowMoved(int x, int y);

    // The menu bar's height in window pixels (0 without a menu or an overlay).
    int menuBarHeight() const;
    WindowOverlay* overlay() const { return _overlay.get(); }
    GLFWwindow* glfwWindow() const { return _window; }
    // Runs a modal dialog in the window: `frame` draws it with ImGui once per frame and
    // answers true when the dialog is over. The game's frames wait meanwhile. False when no
    // dialog can be drawn (no overlay, or one is already running), or when the window was
    // closed or the process asked to stop before the dialog was over.
    bool runModal(const std::function<bool()>& frame);

private:
    DesktopView() = default;
    void closeWindow();
    void applyViewState();
    void restoreFrameViewport();

    GLFWwindow* _window = nullptr;
    std::unique_ptr<WindowOverlay> _overlay;
    std::unique_ptr<X11WindowWatch> _watch; // iconified or hidden: the game goes to the background
    std::unique_ptr<X11PartialPresent> _partial; // the rows below an unchanged menu bar, without a swap
    std::unique_ptr<X11WindowImage> _barImage;   // the menu bar drawn on the CPU, put on the window
    bool _closeAsked = false;
    bool _appliedHidden = false; // the last show command carried to the window was 0
    bool _gameButtonDown[8] = {};
    std::string _shownTitle;
    int _requestedWidth = 0, _requestedHeight = 0, _requestedMenuHeight = 0, _shownX = 0, _shownY = 0;
    float _cursorX = 0, _cursorY = 0;
    bool _leftDown = false;
    std::chrono::steady_clock::time_point _eventLoopRan{}; // GLFW's event loop's last run
    X11ClipboardReader _clipboardReader;
    X11ClipboardOwner _clipboardOwner; // serves what scripts copy, from the frames
};

// The engine's key number for a GLFW key (KEY_NONE for keys the engine has no number for).
int engineKeyForGlfwKey(int glfwKey);
