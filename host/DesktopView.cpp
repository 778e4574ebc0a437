#include "host/DesktopView.h"

#include "engine/scene/Events.h"
#include "engine/render/GLState.h"
#include "engine/base/Log.h"
#include "engine/scene/Application.h"
#include "engine/scene/Device.h"
#include "engine/scene/IMEDispatcher.h"
#include "host/WindowOverlay.h"
#include "host/X11Window.h"

#include <GL/glew.h>
#include <GLFW/glfw3.h>
// GLFW's accessor of the X window (its native header needs the XRandR headers, which we do not).
extern "C" unsigned long glfwGetX11Window(GLFWwindow* window);
extern "C" struct _XDisplay* glfwGetX11Display(void);
extern "C" unsigned long glfwGetGLXWindow(GLFWwindow* window);

#include <algorithm>
#include <cmath>

namespace {

DesktopView* viewOf(GLFWwindow* window) { return static_cast<DesktopView*>(glfwGetWindowUserPointer(window)); }

void onGlfwError(int code, const char* text) { cc::log("window: GLFW error 0x%x: %s", code, text ? text : ""); }

int scaled(float value, float zoom) { return std::max(1, static_cast<int>(std::lround(value * zoom))); }

} // namespace

DesktopView* DesktopView::open(const std::string& title, const cc::Rect& rect, float zoom, bool resizable) {
    glfwSetErrorCallback(onGlfwError);
    if (!glfwInit()) {
        cc::log("window: no display can be opened; running headless");
        return nullptr;
    }
    glfwDefaultWindowHints();
    glfwWindowHint(GLFW_CLIENT_API, GLFW_OPENGL_API);
    glfwWindowHint(GLFW_CONTEXT_CREATION_API, GLFW_NATIVE_CONTEXT_API);
    glfwWindowHint(GLFW_RESIZABLE, resizable ? GLFW_TRUE : GLFW_FALSE);
    const cc::GLContextAttrs attrs = cc::GLView::getGLContextAttrs();
    glfwWindowHint(GLFW_RED_BITS, attrs.redBits);
    glfwWindowHint(GLFW_GREEN_BITS, attrs.greenBits);
    glfwWindowHint(GLFW_BLUE_BITS, attrs.blueBits);
    glfwWindowHint(GLFW_ALPHA_BITS, attrs.alphaBits);
    // Colour only: a software rasteriser draws into a window without depth and stencil
    // buffers on its faster paths. The configured depth and stencil bits are what the engine
    // gives the frames that need them (engine/render/FrameDepthTarget.h).
    glfwWindowHint(GLFW_DEPTH_BITS, 0);
    glfwWindowHint(GLFW_STENCIL_BITS, 0);
    const int width = scaled(rect.size.width, zoom), height = scaled(rect.size.height, zoom);
    GLFWwindow* window = glfwCreateWindow(width, height, title.c_str(), nullptr, nullptr);
    if (!window) {
        cc::log("window: no OpenGL window could be created; running headless");
        glfwTerminate();
        return nullptr;
    }
    glfwMakeContextCurrent(window);
    glewExperimental = GL_TRUE;
    const GLenum status = glewInit();
    if (status != GLEW_OK) {
        cc::log("window: the OpenGL entry points could not be loaded (%s); running headless",
                reinterpret_cast<const char*>(glewGetErrorString(status)));
        glfwDestroyWindow(window);
        glfwTerminate();
        return nullptr;
    }
    glfwSwapInterval(0);
    // From here a lost display or a destroyed window ends the game in order.
    x11_loss::guardConnection(glfwGetX11Display());
    x11_loss::watchWindow(glfwGetX11Display(), glfwGetX11Window(window), glfwGetGLXWindow(window));

    auto* view = new DesktopView();
    view->_window = window;
    view->_viewName = title;
    view->_zoom = zoom;
    view->setFrameSize(rect.size.width, rect.size.height);
    view->_shownTitle = title;
    view->_requestedWidth = width;
    view->_requestedHeight = height;
    glfwSetWindowUserPointer(window, view);
    glfwSetWindowCloseCallback(window, [](GLFWwindow* w) {
        glfwSetWindowShouldClose(w, GLFW_FALSE);
        viewOf(w)->_closeAsked = true;
        cc::WindowEvent e;
        e.kind = cc::WindowEvent::Kind::Close;
        viewOf(w)->injectWindowEvent(e);
    });
    // The game's frame is the window below the menu bar.
    glfwSetFramebufferSizeCallback(window, [](GLFWwindow* w, int width, int height) {
        int windowWidth = 0, windowHeight = 0;
        glfwGetWindowSize(w, &windowWidth, &windowHeight);
        const int menu = windowHeight > 0 ? viewOf(w)->menuBarHeight() * height / windowHeight : 0;
        cc::GL::setViewport(0, 0, width, std::max(0, height - menu));
        if (viewOf(w)->_overlay) viewOf(w)->_overlay->sizeChanged();
    });
    glfwSetWindowSizeCallback(window, [](GLFWwindow* w, int width, int height) {
        if (viewOf(w)->_overlay) viewOf(w)->_overlay->sizeChanged();
        viewOf(w)->windowResized(width, height);
    });
    glfwSetWindowPosCallback(window, [](GLFWwindow* w, int x, int y) { viewOf(w)->windowMoved(x, y); });
    glfwSetDropCallback(window, [](GLFWwindow* w, int count, const char** paths) {
        cc::WindowEvent e;
        e.kind = cc::WindowEvent::Kind::DropFiles;
        for (int i = 0; i < count; ++i)
            if (paths[i]) e.paths.emplace_back(paths[i]);
        viewOf(w)->injectWindowEvent(e);
    });
    glfwSetCursorPosCallback(window, [](GLFWwindow* w, double x, double y) { viewOf(w)->cursorMoved(x, y); });
    glfwSetMouseButtonCallback(window, [](GLFWwindow* w, int button, int action, int) {
        viewOf(w)->buttonChanged(button, action == GLFW_PRESS);
    });
    glfwSetScrollCallback(window, [](GLFWwindow* w, double dx, double dy) { viewOf(w)->scrolled(dx, dy); });
    glfwSetKeyCallback(window, [](GLFWwindow* w, int key, int, int action, int mods) {
        viewOf(w)->keyAction(key, action, mods);
    });
    glfwSetCharCallback(window, [](GLFWwindow* w, unsigned int codepoint) { viewOf(w)->typed(codepoint); });
    int fbWidth = 0, fbHeight = 0;
    glfwGetFramebufferSize(window, &fbWidth, &fbHeight);
    cc::GL::setContextCurrent(true);
    cc::GL::setViewport(0, 0, fbWidth, fbHeight);
    view->_overlay = WindowOverlay::create(window, view);
    if (view->_overlay) {
        view->_partial.reset(new X11PartialPresent());
        const bool partial = view->_partial->open(glfwGetX11Display(), glfwGetGLXWindow(window));
        view->_overlay->setPartialPresent(partial);
        // The menu bar alone is drawn on the CPU and put straight on the window where its visual
        // takes 0x00RRGGBB pixels; GL then presents only the rows below it.
        view->_barImage.reset(new X11WindowImage());
        if (partial && view->_barImage->open(glfwGetX11Display(), glfwGetX11Window(window)))
            view->_overlay->setCpuBar(true);
        else
            view->_barImage.reset();
        // What the X server lost of the window (uncovered, mapped again) shows the bar anew.
        glfwSetWindowRefreshCallback(window, [](GLFWwindow* w) {
            if (viewOf(w)->_overlay) viewOf(w)->_overlay->exposed();
        });
    }
    view->_watch.reset(new X11WindowWatch());
    if (!view->_watch->watch(glfwGetX11Window(window))) {
        cc::log("window: its visibility cannot be watched; the game is never sent to the background");
        view->_watch.reset();
    }
    // Keeping the screen on holds the screen saver off while the window is open.
    cc::Device::setKeepScreenOnHook([](bool on) { x11SuspendScreenSaver(glfwGetX11Display(), on); });
    cc::log("window: %dx%d, OpenGL %s (%s)", width, height, reinterpret_cast<const char*>(glGetString(GL_VERSION)),
            reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
    view->autorelease();
    return view;
}

DesktopView::~DesktopView() { closeWindow(); }

int DesktopView::menuBarHeight() const { return _overlay ? _overlay->menuBarHeight() : 0; }

float DesktopView::getFramebufferScale() const { return _zoom > 0 ? _zoom : 1.0f; }

void DesktopView::setFrameZoomFactor(float zoom) {
    if (zoom > 0 && std::isfinite(zoom)) _zoom = std::min(zoom, kMaxZoom);
}

void DesktopView::windowResized(int width, int height) {
    const int frameHeight = std::max(0, height - _requestedMenuHeight);
    // The size asked for (a zoom, a menu bar): the frame is the design's and stays.
    if (width == _requestedWidth && frameHeight == _requestedHeight) return;
    // Resized by hand (or by the window manager): the frame keeps its size and the zoom
    // follows the window, the largest that fits; the window is then made the frame
    // times that zoom, so its shape stays the frame's.
    if (width <= 0 || frameHeight <= 0 || _frameSize.width <= 0 || _frameSize.height <= 0) return;
    const float zoom = std::min(width / _frameSize.width, frameHeight / _frameSize.height);
    if (!(zoom > 0) || std::fabs(zoom - _zoom) < 1e-3f) return;
    setFrameZoomFactor(zoom);
    cc::WindowEvent e;
    e.kind = cc::WindowEvent::Kind::Resize;
    e.width = static_cast<int>(std::lround(_frameSize.width));
    e.height = static_cast<int>(std::lround(_frameSize.height));
    e.zoom = _zoom;
    injectWindowEvent(e);
}

void DesktopView::windowMoved(int x, int y) {
    // Where the window is now is where a restart puts the next one.
    _posX = _shownX = x;
    _posY = _shownY = y;
}

void DesktopView::cursorMoved(double x, double y) {
    if (_overlay) {
        _overlay->cursorMoved(x, y);
        if (_overlay->isModal()) return;
    }
    const float zoom = _zoom > 0 ? _zoom : 1.0f;
    _cursorX = static_cast<float>(x) / zoom;
    _cursorY = static_cast<float>(y - menuBarHeight()) / zoom;
    cc::MouseInput mouse;
    mouse.kind = cc::MouseInput::Kind::Move;
    mouse.button = _leftDown ? 0 : -1;
    mouse.x = _cursorX;
    mouse.y = _cursorY;
    injectMouseEvent(mouse);
    if (_leftDown) injectTouchEvent(TouchPhase::Moved, {cc::TouchPoint{0, _cursorX, _cursorY}});
}

void DesktopView::buttonChanged(int button, bool pressed) {
    // A release goes where its press went.
    const bool gameHasIt = button >= 0 && button < 8 && _gameButtonDown[button];
    if (_overlay && _overlay->buttonChanged(button, pressed) && !(gameHasIt && !pressed)) return;
    if (button >= 0 && button < 8) {
        if (!pressed && !gameHasIt) return;
        _gameButtonDown[button] = pressed;
    }
    int engineButton = -1;
    if (button == GLFW_MOUSE_BUTTON_LEFT) engineButton = 0;
    else if (button == GLFW_MOUSE_BUTTON_RIGHT) engineButton = 1;
    else if (button == GLFW_MOUSE_BUTTON_MIDDLE) engineButton = 2;
    else engineButton = button;
    cc::MouseInput mouse;
    mouse.kind = pressed ? cc::MouseInput::Kind::Down : cc::MouseInput::Kind::Up;
    mouse.button = engineButton;
    mouse.x = _cursorX;
    mouse.y = _cursorY;
    injectMouseEvent(mouse);
    if (button != GLFW_MOUSE_BUTTON_LEFT || pressed == _leftDown) return;
    _leftDown = pressed;
    injectTouchEvent(pressed ? TouchPhase::Began : TouchPhase::Ended, {cc::TouchPoint{0, _cursorX, _cursorY}});
}

void DesktopView::scrolled(double dx, double dy) {
    if (_overlay && _overlay->scrolled(dx, dy)) return;
    cc::MouseInput mouse;
    mouse.kind = cc::MouseInput::Kind::Scroll;
    mouse.x = _cursorX;
    mouse.y = _cursorY;
    mouse.scrollX = static_cast<float>(dx);
    mouse.scrollY = static_cast<float>(-dy); // the engine counts rolling toward the user as positive
    injectMouseEvent(mouse);
}

void DesktopView::keyChanged(int glfwKey, bool pressed) {
    const int key = engineKeyForGlfwKey(glfwKey);
    if (key != static_cast<int>(cc::EventKeyboard::KeyCode::KEY_NONE)) injectKeyEvent(key, pressed);
}

void DesktopView::keyAction(int glfwKey, int action, int mods) {
    if (_overlay && _overlay->keyChanged(glfwKey, action, mods)) return;
    if (action != GLFW_REPEAT) keyChanged(glfwKey, action == GLFW_PRESS);
    if (action == GLFW_RELEASE || !isIMEKeyboardOpen()) return;
    // A field with the keyboard takes the editing keys (held keys repeat, as typing does).
    int editing = -1;
    switch (glfwKey) {
    case GLFW_KEY_BACKSPACE: injectIMEDeleteBackward(); return;
    case GLFW_KEY_ENTER:
    case GLFW_KEY_KP_ENTER: injectIMEText("\n"); return;
    case GLFW_KEY_LEFT: editing = static_cast<int>(cc::IMEEditingKey::Left); break;
    case GLFW_KEY_RIGHT: editing = static_cast<int>(cc::IMEEditingKey::Right); break;
    case GLFW_KEY_HOME: editing = static_cast<int>(cc::IMEEditingKey::Home); break;
    case GLFW_KEY_END: editing = static_cast<int>(cc::IMEEditingKey::End); break;
    case GLFW_KEY_DELETE: editing = static_cast<int>(cc::IMEEditingKey::Delete); break;
    case GLFW_KEY_ESCAPE: editing = static_cast<int>(cc::IMEEditingKey::Escape); break;
    default: return;
    }
    injectIMEEditingKey(editing);
}

void DesktopView::typed(unsigned int codepoint) {
    if (_overlay && _overlay->character(codepoint)) return;
    if (!isIMEKeyboardOpen() || codepoint < 0x20 || codepoint == 0x7F) return;
    std::string text;
    if (codepoint < 0x80) {
        text += static_cast<char>(codepoint);
    } else if (codepoint < 0x800) {
        text += static_cast<char>(0xC0 | (codepoint >> 6));
        text += static_cast<char>(0x80 | (codepoint & 0x3F));
    } else if (codepoint < 0x10000) {
        if (codepoint >= 0xD800 && codepoint <= 0xDFFF) return;
        text += static_cast<char>(0xE0 | (codepoint >> 12));
        text += static_cast<char>(0x80 | ((codepoint >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (codepoint & 0x3F));
    } else if (codepoint <= 0x10FFFF) {
        text += static_cast<char>(0xF0 | (codepoint >> 18));
        text += static_cast<char>(0x80 | ((codepoint >> 12) & 0x3F));
        text += static_cast<char>(0x80 | ((codepoint >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (codepoint & 0x3F));
    } else {
        return;
    }
    injectIMEText(text);
}

bool DesktopView::runModal(const std::function<bool()>& frame) {
    if (!_window || !_overlay || _overlay->isModal()) return false;
    _overlay->setModal(true);
    _closeAsked = false;
    const cc::GL::ClearColor clearColour = cc::GL::clearColor();
    bool done = false, finished = true;
    while (!done) {
        // Waits for input, but draws at least at the frame rate.
        glfwWaitEventsTimeout(1.0 / 60);
        if (_closeAsked || cc::Application::stopRequested()) {
            finished = false;
            break;
        }
        int width = 0, height = 0;
        glfwGetFramebufferSize(_window, &width, &height);
        cc::GL::setViewport(0, 0, width, height);
        cc::GL::clearTarget(GL_COLOR_BUFFER_BIT, cc::GL::ClearValues{cc::GL::ClearColor{0.35f, 0.35f, 0.38f, 1.0f}});
        _overlay->drawModalFrame([&] { done = frame(); });
        glfwSwapBuffers(_window);
    }
    _overlay->setModal(false);
    cc::GL::setClearColor(clearColour);
    restoreFrameViewport();
    return finished;
}

void DesktopView::restoreFrameViewport() {
    int width = 0, height = 0, windowWidth = 0, windowHeight = 0;
    glfwGetFramebufferSize(_window, &width, &height);
    glfwGetWindowSize(_window, &windowWidth, &windowHeight);
    const int menu = windowHeight > 0 ? menuBarHeight() * height / windowHeight : 0;
    cc::GL::setViewport(0, 0, width, std::max(0, height - menu));
}

int engineKeyForGlfwKey(int glfwKey) {
    using K = cc::EventKeyboard::KeyCode;
    auto n = [](K k) { return static_cast<int>(k); };
    if (glfwKey >= GLFW_KEY_A && glfwKey <= GLFW_KEY_Z) return n(K::KEY_A) + (glfwKey - GLFW_KEY_A);
    if (glfwKey >= GLFW_KEY_0 && glfwKey <= GLFW_KEY_9) return n(K::KEY_0) + (glfwKey - GLFW_KEY_0);
    if (glfwKey >= GLFW_KEY_F1 && glfwKey <= GLFW_KEY_F12) return n(K::KEY_F1) + (glfwKey - GLFW_KEY_F1);
    static const struct { int glfw; K key; } kKeys[] = {
        {GLFW_KEY_SPACE, K::KEY_SPACE}, {GLFW_KEY_APOSTROPHE, K::KEY_APOSTROPHE}, {GLFW_KEY_COMMA, K::KEY_COMMA},
        {GLFW_KEY_MINUS, K::KEY_MINUS}, {GLFW_KEY_PERIOD, K::KEY_PERIOD}, {GLFW_KEY_SLASH, K::KEY_SLASH},
        {GLFW_KEY_SEMICOLON, K::KEY_SEMICOLON}, {GLFW_KEY_EQUAL, K::KEY_EQUAL},
        {GLFW_KEY_LEFT_BRACKET, K::KEY_LEFT_BRACKET}, {GLFW_KEY_BACKSLASH, K::KEY_BACK_SLASH},
        {GLFW_KEY_RIGHT_BRACKET, K::KEY_RIGHT_BRACKET}, {GLFW_KEY_GRAVE_ACCENT, K::KEY_GRAVE},
        {GLFW_KEY_ESCAPE, K::KEY_ESCAPE}, {GLFW_KEY_ENTER, K::KEY_ENTER}, {GLFW_KEY_TAB, K::KEY_TAB},
        {GLFW_KEY_BACKSPACE, K::KEY_BACKSPACE}, {GLFW_KEY_INSERT, K::KEY_INSERT}, {GLFW_KEY_DELETE, K::KEY_DELETE},
        {GLFW_KEY_RIGHT, K::KEY_RIGHT_ARROW}, {GLFW_KEY_LEFT, K::KEY_LEFT_ARROW}, {GLFW_KEY_DOWN, K::KEY_DOWN_ARROW},
        {GLFW_KEY_UP, K::KEY_UP_ARROW}, {GLFW_KEY_PAGE_UP, K::KEY_PG_UP}, {GLFW_KEY_PAGE_DOWN, K::KEY_PG_DOWN},
        {GLFW_KEY_HOME, K::KEY_HOME}, {GLFW_KEY_END, K::KEY_END}, {GLFW_KEY_CAPS_LOCK, K::KEY_CAPS_LOCK},
        {GLFW_KEY_SCROLL_LOCK, K::KEY_SCROLL_LOCK}, {GLFW_KEY_NUM_LOCK, K::KEY_NUM_LOCK},
        {GLFW_KEY_PRINT_SCREEN, K::KEY_PRINT}, {GLFW_KEY_PAUSE, K::KEY_PAUSE},
        {GLFW_KEY_KP_DIVIDE, K::KEY_KP_DIVIDE}, {GLFW_KEY_KP_MULTIPLY, K::KEY_KP_MULTIPLY},
        {GLFW_KEY_KP_SUBTRACT, K::KEY_KP_MINUS}, {GLFW_KEY_KP_ADD, K::KEY_KP_PLUS}, {GLFW_KEY_KP_ENTER, K::KEY_KP_ENTER},
        {GLFW_KEY_LEFT_SHIFT, K::KEY_LEFT_SHIFT}, {GLFW_KEY_RIGHT_SHIFT, K::KEY_RIGHT_SHIFT},
        {GLFW_KEY_LEFT_CONTROL, K::KEY_LEFT_CTRL}, {GLFW_KEY_RIGHT_CONTROL, K::KEY_RIGHT_CTRL},
        {GLFW_KEY_LEFT_ALT, K::KEY_LEFT_ALT}, {GLFW_KEY_RIGHT_ALT, K::KEY_RIGHT_ALT}, {GLFW_KEY_MENU, K::KEY_MENU},
    };
    for (const auto& entry : kKeys)
        if (entry.glfw == glfwKey) return n(entry.key);
    return n(K::KEY_NONE);
}

void DesktopView::closeWindow() {
    if (!_window) return;
    cc::Device::setKeepScreenOnHook(nullptr);
    if (cc::Device::isKeepScreenOn()) x11SuspendScreenSaver(glfwGetX11Display(), false);
    _watch.reset();
    _partial.reset();
    _barImage.reset();
    _overlay.reset(); // its GL objects go while the context is current
    cc::GL::setContextCurrent(false);
    glfwDestroyWindow(_window);
    _window = nullptr;
    glfwTerminate();
}

void DesktopView::setCursorVisible(bool visible) {
    GLViewImpl::setCursorVisible(visible);
    if (_window) glfwSetInputMode(_window, GLFW_CURSOR, visible ? GLFW_CURSOR_NORMAL : GLFW_CURSOR_HIDDEN);
}

void DesktopView::end() {
    GLViewImpl::end();
    closeWindow();
}

void DesktopView::applyViewState() {
    if (_viewName != _shownTitle) {
        glfwSetWindowTitle(_window, _viewName.c_str());
        _shownTitle = _viewName;
    }
    // The window is the frame times the zoom, plus the menu bar; asked for once per change,
    // so a window manager that keeps another size is not asked again at every frame.
    const int menu = menuBarHeight();
    const int width = scaled(_frameSize.width, _zoom), height = scaled(_frameSize.height, _zoom);
    if (width != _requestedWidth || height != _requestedHeight || menu != _requestedMenuHeight) {
        _requestedWidth = width;
        _requestedHeight = height;
        _requestedMenuHeight = menu;
        glfwSetWindowSize(_window, width, height + menu);
        restoreFrameViewport();
    }
    if ((_posX != 0 || _posY != 0) && (_posX != _shownX || _posY != _shownY)) {
        glfwSetWindowPos(_window, _posX, _posY);
        _shownX = _posX;
        _shownY = _posY;
    }
    // Only a new show command hides or shows the window: a window the window manager
    // unmapped (iconified) stays so until the user brings it back.
    if ((_showCommand == 0) != _appliedHidden) {
        _appliedHidden = _showCommand == 0;
        if (_appliedHidden)
            glfwHideWindow(_window);
        else
            glfwShowWindow(_window);
    }
}

void DesktopView::pollEvents() {
    // A dead connection has nothing more to tell: the frame loop is ending the game.
    if (_window && x11_loss::cause() == x11_loss::Cause::DisplayLost) return GLViewImpl::pollEvents();
    if (_window) {
        x11_loss::keepErrorHandler();
        applyViewState();
        // The event loops run when their connections have something to read: most frames
        // then cost one poll(2) instead of GLFW's reads of its X connection, its wake-up pipe
        // and its joystick watch, and the window watch's and clipboard owner's reads of
        // their own connections.
        void* display = glfwGetX11Display();
        const unsigned waiting =
            x11InputWaiting({display, _watch ? _watch->display() : nullptr, _clipboardOwner.display()});
        const auto now = std::chrono::steady_clock::now();
        if ((waiting & 1) || now - _eventLoopRan >= kEventLoopEvery) {
            glfwPollEvents();
            x11_loss::keepErrorHandler();
            _eventLoopRan = now;
        } else {
            x11Flush(display); // what GLFW's loop would have sent at its end
        }
        // Requests to answer, or increment transfers under way (they time out while nothing comes).
        if ((waiting & 4) || _clipboardOwner.transfersUnderWay() > 0) _clipboardOwner.serve();
        bool visible = true;
        if (_watch && (waiting & 2) && _watch->poll(visible)) {
            if (visible && _overlay) _overlay->exposed();
            cc::WindowEvent e;
            e.kind = visible ? cc::WindowEvent::Kind::Shown : cc::WindowEvent::Kind::Hidden;
            injectWindowEvent(e);
        }
        if (_watch && _watch->destroyed())
            x11_loss::noteLost(x11_loss::Cause::WindowDestroyed, display);
    }
    GLViewImpl::pollEvents();
}

void DesktopView::setClipboardText(const std::string& text) {
    if (!_window) return GLViewImpl::setClipboardText(text);
    // Our own selection owner hands the text to other programs, in increments when it is
    // larger than one X request; past its limit the clipboard keeps what it had.
    if (text.size() > X11ClipboardOwner::kMaxBytes) {
        cc::log("Clipboard: a text of %zu bytes is over the limit of %zu; the clipboard keeps what it had",
                text.size(), X11ClipboardOwner::kMaxBytes);
        return;
    }
    std::string repaired = repairUtf8(text);
    if (repaired.size() > X11ClipboardOwner::kMaxBytes) {
        cc::log("Clipboard: a text of %zu bytes is over the limit of %zu; the clipboard keeps what it had",
                repaired.size(), X11ClipboardOwner::kMaxBytes);
        return;
    }
    _clipboardOwner.offer(std::move(repaired));
}

std::string DesktopView::getClipboardText() {
    if (!_window) return GLViewImpl::getClipboardText();
    const unsigned long owner = _clipboardReader.owner();
    if (owner == 0) return {};
    // Our own text: asking would wait for ourselves, as only the frames serve it.
    if (owner == _clipboardOwner.window()) return _clipboardOwner.text();
    return _clipboardReader.readText(kClipboardWait);
}

void DesktopView::swapBuffers() {
    if (!_window || x11_loss::cause() != x11_loss::Cause::NotLost) return;
    // After an ImGui frame the game's viewport is set again; a frame that showed the kept menu
    // bar changed no state (and asks the X server nothing).
    if (_overlay && _overlay->drawOverFrame()) restoreFrameViewport();
    // An unchanged bar already on screen stays there: only the game's rows go to the window.
    int width = 0, rows = 0;
    if (_overlay && _partial && _partial->isOpen() && _overlay->presentBelowBar(width, rows))
        _partial->present(0, 0, width, rows);
    else
        glfwSwapBuffers(_window);
    // The bar drawn on the CPU, over what was presented, when the window does not show it.
    if (_overlay && _barImage)
        if (const uint32_t* bar = _overlay->barToPut(width, rows)) _barImage->put(bar, width, rows);
}
