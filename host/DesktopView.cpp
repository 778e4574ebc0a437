#include "host/DesktopView.h"

#include "engine/GLState.h"
#include "engine/Log.h"

#include <GL/glew.h>
#include <GLFW/glfw3.h>

#include <algorithm>
#include <cmath>

namespace {

DesktopView* viewOf(GLFWwindow* window) { return static_cast<DesktopView*>(glfwGetWindowUserPointer(window)); }

void onGlfwError(int code, const char* text) { cc::log("window: GLFW error 0x%x: %s", code, text ? text : ""); }

int scaled(float value, float zoom) { return std::max(1, static_cast<int>(std::lround(value * zoom))); }

} // namespace

DesktopView* DesktopView::open(const std::string& title, const cc::Rect& rect, float zoom) {
    glfwSetErrorCallback(onGlfwError);
    if (!glfwInit()) {
        cc::log("window: no display can be opened; running headless");
        return nullptr;
    }
    glfwDefaultWindowHints();
    glfwWindowHint(GLFW_CLIENT_API, GLFW_OPENGL_API);
    glfwWindowHint(GLFW_CONTEXT_CREATION_API, GLFW_NATIVE_CONTEXT_API);
    glfwWindowHint(GLFW_RESIZABLE, GLFW_FALSE);
    const cc::GLContextAttrs attrs = cc::GLView::getGLContextAttrs();
    glfwWindowHint(GLFW_RED_BITS, attrs.redBits);
    glfwWindowHint(GLFW_GREEN_BITS, attrs.greenBits);
    glfwWindowHint(GLFW_BLUE_BITS, attrs.blueBits);
    glfwWindowHint(GLFW_ALPHA_BITS, attrs.alphaBits);
    glfwWindowHint(GLFW_DEPTH_BITS, attrs.depthBits);
    glfwWindowHint(GLFW_STENCIL_BITS, attrs.stencilBits);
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

    auto* view = new DesktopView();
    view->_window = window;
    view->_viewName = title;
    view->_zoom = zoom;
    view->setFrameSize(rect.size.width, rect.size.height);
    view->_shownTitle = title;
    view->_shownWidth = width;
    view->_shownHeight = height;
    glfwSetWindowUserPointer(window, view);
    glfwSetWindowCloseCallback(window, [](GLFWwindow* w) {
        glfwSetWindowShouldClose(w, GLFW_FALSE);
        cc::WindowEvent e;
        e.kind = cc::WindowEvent::Kind::Close;
        viewOf(w)->injectWindowEvent(e);
    });
    glfwSetFramebufferSizeCallback(window, [](GLFWwindow*, int w, int h) { glViewport(0, 0, w, h); });
    glfwSetWindowSizeCallback(window, [](GLFWwindow* w, int width, int height) {
        cc::WindowEvent e;
        e.kind = cc::WindowEvent::Kind::Resize;
        e.width = width;
        e.height = height;
        viewOf(w)->injectWindowEvent(e);
    });
    glfwSetDropCallback(window, [](GLFWwindow* w, int count, const char** paths) {
        cc::WindowEvent e;
        e.kind = cc::WindowEvent::Kind::DropFiles;
        for (int i = 0; i < count; ++i)
            if (paths[i]) e.paths.emplace_back(paths[i]);
        viewOf(w)->injectWindowEvent(e);
    });
    int fbWidth = 0, fbHeight = 0;
    glfwGetFramebufferSize(window, &fbWidth, &fbHeight);
    glViewport(0, 0, fbWidth, fbHeight);
    cc::GL::setContextCurrent(true);
    cc::log("window: %dx%d, OpenGL %s (%s)", width, height, reinterpret_cast<const char*>(glGetString(GL_VERSION)),
            reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
    view->autorelease();
    return view;
}

DesktopView::~DesktopView() { closeWindow(); }

void DesktopView::closeWindow() {
    if (!_window) return;
    cc::GL::setContextCurrent(false);
    glfwDestroyWindow(_window);
    _window = nullptr;
    glfwTerminate();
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
    const int width = scaled(_frameSize.width, _zoom), height = scaled(_frameSize.height, _zoom);
    if (width != _shownWidth || height != _shownHeight) {
        glfwSetWindowSize(_window, width, height);
        _shownWidth = width;
        _shownHeight = height;
    }
    if ((_posX != 0 || _posY != 0) && (_posX != _shownX || _posY != _shownY)) {
        glfwSetWindowPos(_window, _posX, _posY);
        _shownX = _posX;
        _shownY = _posY;
    }
    if (_showCommand == 0 && glfwGetWindowAttrib(_window, GLFW_VISIBLE))
        glfwHideWindow(_window);
    else if (_showCommand != 0 && !glfwGetWindowAttrib(_window, GLFW_VISIBLE))
        glfwShowWindow(_window);
}

void DesktopView::pollEvents() {
    if (_window) {
        applyViewState();
        glfwPollEvents();
    }
    GLViewImpl::pollEvents();
}

void DesktopView::swapBuffers() {
    if (_window) glfwSwapBuffers(_window);
}
