// The view with a real window: GLFW on X11 with a GLX compatibility context, whose GL
// entry points GLEW loads. Window messages (close, resize, dropped files) go into the
// view's event queue like injected ones; title, size, zoom and position set on the view
// are carried to the window at the next poll.
#pragma once
#include "engine/GLView.h"

struct GLFWwindow;

class DesktopView : public cc::GLViewImpl {
public:
    // A window of rect's size times zoom with its context current, or null (and a log
    // line with the reason) when no window or context can be had.
    static DesktopView* open(const std::string& title, const cc::Rect& rect, float zoom);
    ~DesktopView() override;

    bool isOpenGLReady() override { return _window != nullptr; }
    void end() override;
    void pollEvents() override;
    void swapBuffers() override;

private:
    DesktopView() = default;
    void closeWindow();
    void applyViewState();

    GLFWwindow* _window = nullptr;
    std::string _shownTitle;
    int _shownWidth = 0, _shownHeight = 0, _shownX = 0, _shownY = 0;
};
