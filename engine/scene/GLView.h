// The OpenGL view. Headless here: it keeps the window's state so that the host
// and tests can read it, and takes window events injected by the platform layer
// or by tests, delivered on the main thread at the next frame.
#pragma once
#include "engine/base/Ref.h"
#include "engine/base/Types.h"
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace cc {

class Touch;
class Scene;
class Renderer;
class OffscreenContext;

// How the design resolution is fitted into the frame.
enum class ResolutionPolicy { EXACT_FIT, NO_BORDER, SHOW_ALL, FIXED_HEIGHT, FIXED_WIDTH, UNKNOWN };

// A renderer for head-mounted displays; the view keeps the one it is given.
class VRIRenderer {
public:
    virtual ~VRIRenderer() = default;
};

// The window's colour bits; depthBits and stencilBits are the buffers the engine draws the
// frames that may use depth or stencil with (the window itself has neither; see Director).
struct GLContextAttrs {
    int redBits = 8, greenBits = 8, blueBits = 8, alphaBits = 8, depthBits = 24, stencilBits = 8;
};

// A message for the window procedure.
struct WindowEvent {
    // Hidden: the window was iconified or lost its visibility; Shown: it came back.
    enum class Kind { MenuCommand, DropFiles, CopyData, Close, Resize, Hidden, Shown };
    Kind kind = Kind::Close;
    int commandId = 0;               // MenuCommand
    std::vector<std::string> paths;  // DropFiles
    unsigned long dataKind = 0;      // CopyData: the sender's kind
    std::string data;                // CopyData: exactly the bytes sent
    int width = 0, height = 0;       // Resize: the frame's size
    float zoom = 0;                  // Resize: the window's new zoom (0 when it kept its zoom)
};

// One finger of an injected touch event, in frame (window pixel) coordinates.
struct TouchPoint {
    intptr_t id = 0;
    float x = 0, y = 0;
    float force = 0, maxForce = 0;
};

// One injected mouse event, in frame (window pixel) coordinates, origin top-left.
struct MouseInput {
    enum class Kind { Down, Up, Move, Scroll };
    Kind kind = Kind::Move;
    int button = -1;                 // 0 left, 1 right, 2 middle, -1 none
    float x = 0, y = 0;
    float scrollX = 0, scrollY = 0;  // Scroll
};

class GLView : public Ref {
public:
    static void setGLContextAttrs(GLContextAttrs& attrs);
    static GLContextAttrs getGLContextAttrs();

    virtual void end();
    virtual bool isOpenGLReady() { return true; }
    virtual bool windowShouldClose() const { return _shouldClose; }
    virtual void pollEvents();
    virtual void swapBuffers();

    // Headless drawing: an offscreen GL context (EGL) with a framebuffer of the frame size,
    // made current, that follows the frame size. False, with one log line, where none
    // can be made: the view then stays record-only.
    bool openOffscreenContext();
    bool hasOffscreenContext() const { return _offscreen != nullptr; }
    // The framebuffer that stands for the window on the offscreen context (0 without one).
    unsigned int getOffscreenFramebuffer() const;
    // Pixels of the drawn frame per frame point (a window's zoom; 1 offscreen).
    virtual float getFramebufferScale() const { return 1.0f; }
    // The drawn frame's size in pixels.
    Size getFramebufferSize() const;

    virtual void setFrameSize(float width, float height);
    const Size& getFrameSize() const { return _frameSize; }
    virtual void setFrameZoomFactor(float zoom) { _zoom = zoom; }
    float getFrameZoomFactor() const { return _zoom; }
    // Fits the design resolution into the frame by the policy (a ResolutionPolicy number;
    // others fit nothing); scale and viewport follow.
    void setDesignResolutionSize(float width, float height, int policy);
    const Size& getDesignResolutionSize() const { return _designSize; }
    ResolutionPolicy getResolutionPolicy() const { return _policy; }
    // The part of the design resolution that the frame shows.
    Size getVisibleSize() const;
    Vec2 getVisibleOrigin() const;
    Rect getVisibleRect() const;
    float getScaleX() const { return _scaleX; }
    float getScaleY() const { return _scaleY; }
    // The frame area the design resolution fills, in pixels.
    const Rect& getViewPortRect() const { return _viewPortRect; }
    virtual bool setContentScaleFactor(float scaleFactor);
    float getContentScaleFactor() const { return _scaleX; }
    void setViewName(const std::string& name) { _viewName = name; }
    const std::string& getViewName() const { return _viewName; }

    // Drawing state in design points, set on the current GL context (in its framebuffer's
    // pixels) and kept for reading back; without a context only kept.
    void setViewPortInPoints(float x, float y, float w, float h);
    const Rect& getLastViewPort() const { return _lastViewPort; } // in frame pixels
    // The scissor box only: the test is switched on and off on its own (gl.enable).
    void setScissorInPoints(float x, float y, float w, float h);
    Rect getScissorRect() const; // in points
    void setScissorEnabled(bool enabled);
    // With a context, whether GL's scissor test is on; without, the last setScissorEnabled.
    bool isScissorEnabled() const;
    // Draws the scene now, with its cameras, into the target bound (through the director's
    // renderer when none is given).
    void renderScene(Scene* scene, Renderer* renderer);
    unsigned int getSwapCount() const { return _swaps; }
    void setVR(VRIRenderer* vr) { _vr = vr; }
    VRIRenderer* getVR() const { return _vr; }

    // Desktop window switches.
    virtual bool isRetinaDisplay() const { return _retinaFactor == 2; }
    int getRetinaFactor() const { return _retinaFactor; }
    virtual void setCursorVisible(bool visible) { _cursorVisible = visible; }
    bool isCursorVisible() const { return _cursorVisible; }
    // The keyboard stands for the text entry it feeds: closing it lets the field that has it
    // go (its caret stops, an edit box ends its editing and its edit window closes); opening
    // it again gives it back to that field when nothing else took the keyboard meanwhile.
    // While it is closed, typing reaches no field.
    virtual void setIMEKeyboardState(bool open);
    bool isIMEKeyboardOpen() const { return _imeOpen; }

    // Touches: frame coordinates become design points; the touches are updated and
    // dispatched through the director's event dispatcher. Thread-safe injection; the
    // events are handled on the main thread at the next frame.
    enum class TouchPhase { Began, Moved, Ended, Cancelled };
    void injectTouchEvent(TouchPhase phase, const std::vector<TouchPoint>& points);
    void handleTouches(TouchPhase phase, const std::vector<TouchPoint>& points);
    // The touches in progress (began and not yet ended), by id.
    std::vector<Touch*> getAllTouches() const;
    // Mouse and keys, the same way: queued from any thread, dispatched at the next frame
    // (the cursor in design points, keys by the engine's key numbers).
    void injectMouseEvent(const MouseInput& input);
    void injectKeyEvent(int keyCode, bool pressed);
    void handleMouse(const MouseInput& input);
    void handleKey(int keyCode, bool pressed);
    // Input-method text and the delete key, queued the same way and handed to the input
    // method's attached delegate (engine/scene/IMEDispatcher.h) at the next frame.
    void injectIMEText(const std::string& text);
    void injectIMEDeleteBackward();
    // An editing key (an IMEEditingKey number: cursor keys, delete, escape) for the delegate.
    void injectIMEEditingKey(int key);

    // Window state the host changes.
    void setWindowPosition(int x, int y) { _posX = x; _posY = y; }
    int getWindowPositionX() const { return _posX; }
    int getWindowPositionY() const { return _posY; }
    // The last show command (0 hides the window).
    void setShowCommand(int command) { _showCommand = command; }
    int getShowCommand() const { return _showCommand; }
    bool isWindowShown() const { return _showCommand != 0; }
    // true inverts the caption once; false returns it to normal.
    void flashWindow(bool invert) { _flashed = invert ? !_flashed : false; if (invert) ++_flashCount; }
    bool isCaptionFlashed() const { return _flashed; }
    int getFlashCount() const { return _flashCount; }
    // The view's own clipboard; a view with a desktop window uses the desktop's.
    virtual void setClipboardText(const std::string& text) { _clipboard = text; }
    virtual std::string getClipboardText() { return _clipboard; }

    // Thread-safe: queues a window message for the next frame.
    void injectWindowEvent(const WindowEvent& event);
    // The window procedure; without one a Close message ends the view.
    void setWindowEventHandler(std::function<void(const WindowEvent&)> handler) { _handler = std::move(handler); }

protected:
    GLView();
    ~GLView() override;
    void updateDesignResolutionSize();
    Size _frameSize;
    Size _designSize;
    ResolutionPolicy _policy = ResolutionPolicy::UNKNOWN;
    float _scaleX = 1, _scaleY = 1;
    Rect _viewPortRect;
    Rect _lastViewPort;
    Rect _scissorRect; // in pixels
    bool _scissorEnabled = false;
    unsigned int _swaps = 0;
    VRIRenderer* _vr = nullptr;
    int _retinaFactor = 1;
    bool _cursorVisible = true;
    bool _imeOpen = false;
    std::map<intptr_t, Touch*> _touches; // retained
    // Input in the order it was injected.
    struct PendingInput {
        enum class Kind { Touch, Mouse, Key, ImeText, ImeDelete, ImeKey } kind;
        explicit PendingInput(Kind k) : kind(k) {}
        TouchPhase phase = TouchPhase::Began;
        std::vector<TouchPoint> points;
        MouseInput mouse;
        int keyCode = 0;
        bool pressed = false;
        std::string text;
    };
    std::vector<PendingInput> _pendingInput;
    void queueInput(PendingInput&& input);
    Vec2 _cursor; // the last cursor position, in design points
    float _zoom = 1.0f;
    std::string _viewName;
    int _posX = 0, _posY = 0;
    int _showCommand = 1;
    bool _flashed = false;
    int _flashCount = 0;
    bool _shouldClose = false;
    std::string _clipboard;
    std::function<void(const WindowEvent&)> _handler;
    std::mutex _eventMutex;
    std::vector<WindowEvent> _pending;
    std::unique_ptr<OffscreenContext> _offscreen;
    void* _frameFence = nullptr;  // the offscreen context's last frame (a GLsync)
    void dropFrameFence();
};

class GLViewImpl : public GLView {
public:
    static GLViewImpl* create(const std::string& viewName);
    static GLViewImpl* createWithRect(const std::string& viewName, const Rect& rect, float frameZoomFactor = 1.0f,
                                      bool resizable = false);
    static GLViewImpl* createWithFullScreen(const std::string& viewName);
    bool isResizable() const { return _resizable; }

private:
    bool _resizable = false;
};

} // namespace cc
