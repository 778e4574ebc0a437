// The OpenGL view. Headless here: it keeps the window's state so that the host
// and tests can read it, and takes window events injected by the platform layer
// or by tests, delivered on the main thread at the next frame.
#pragma once
#include "engine/Ref.h"
#include "engine/Types.h"
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace cc {

struct GLContextAttrs {
    int redBits = 8, greenBits = 8, blueBits = 8, alphaBits = 8, depthBits = 24, stencilBits = 8;
};

// A message for the window procedure.
struct WindowEvent {
    enum class Kind { MenuCommand, DropFiles, CopyData, Close, Resize };
    Kind kind = Kind::Close;
    int commandId = 0;               // MenuCommand
    std::vector<std::string> paths;  // DropFiles
    unsigned long dataKind = 0;      // CopyData: the sender's kind
    std::string data;                // CopyData: exactly the bytes sent
    int width = 0, height = 0;       // Resize
};

class GLView : public Ref {
public:
    static void setGLContextAttrs(GLContextAttrs& attrs);
    static GLContextAttrs getGLContextAttrs();

    virtual void end();
    virtual bool isOpenGLReady() { return true; }
    virtual bool windowShouldClose() const { return _shouldClose; }
    virtual void pollEvents();
    virtual void swapBuffers() {}

    virtual void setFrameSize(float width, float height);
    const Size& getFrameSize() const { return _frameSize; }
    virtual void setFrameZoomFactor(float zoom) { _zoom = zoom; }
    float getFrameZoomFactor() const { return _zoom; }
    void setDesignResolutionSize(float width, float height, int policy);
    const Size& getDesignResolutionSize() const { return _designSize; }
    Size getVisibleSize() const { return _designSize; }
    Vec2 getVisibleOrigin() const { return Vec2(); }
    void setViewName(const std::string& name) { _viewName = name; }
    const std::string& getViewName() const { return _viewName; }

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
    void setClipboardText(const std::string& text) { _clipboard = text; }
    const std::string& getClipboardText() const { return _clipboard; }

    // Thread-safe: queues a window message for the next frame.
    void injectWindowEvent(const WindowEvent& event);
    // The window procedure; without one a Close message ends the view.
    void setWindowEventHandler(std::function<void(const WindowEvent&)> handler) { _handler = std::move(handler); }

protected:
    GLView();
    Size _frameSize;
    Size _designSize;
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
};

class GLViewImpl : public GLView {
public:
    static GLViewImpl* create(const std::string& viewName);
    static GLViewImpl* createWithRect(const std::string& viewName, const Rect& rect, float frameZoomFactor = 1.0f,
                                      bool resizable = false);
    bool isResizable() const { return _resizable; }

private:
    bool _resizable = false;
};

} // namespace cc
