// Headless view state and window-event queue.
#include "engine/GLView.h"

namespace cc {

// Keeps the view's sizes and close flag and passes window events from other threads to the polling
// thread. injectWindowEvent queues a copy under the mutex; pollEvents takes the batch and gives
// each event to the handler. The context attributes are shared by all views.
static GLContextAttrs s_attrs;

void GLView::setGLContextAttrs(GLContextAttrs& attrs) { s_attrs = attrs; }
GLContextAttrs GLView::getGLContextAttrs() { return s_attrs; }

GLView::GLView() = default;

void GLView::end() { _shouldClose = true; }

void GLView::setFrameSize(float width, float height) {
    _frameSize = Size(width, height);
    // Only the first frame size becomes the design size; later resizes leave it alone.
    if (_designSize.width == 0 && _designSize.height == 0) _designSize = _frameSize;
}

void GLView::setDesignResolutionSize(float width, float height, int) { _designSize = Size(width, height); }

void GLView::injectWindowEvent(const WindowEvent& event) {
    std::lock_guard<std::mutex> lock(_eventMutex);
    _pending.push_back(event);
}

void GLView::pollEvents() {
    std::vector<WindowEvent> events;
    {
        std::lock_guard<std::mutex> lock(_eventMutex);
        // Swapping under the lock and delivering outside it lets a handler inject events without
        // deadlock; those wait for the next poll.
        events.swap(_pending);
    }
    for (const WindowEvent& e : events) {
        if (_handler)
            _handler(e);
        else if (e.kind == WindowEvent::Kind::Close)
            end();
    }
}

GLViewImpl* GLViewImpl::create(const std::string& viewName) {
    return createWithRect(viewName, Rect(0, 0, 960, 640));
}

GLViewImpl* GLViewImpl::createWithRect(const std::string& viewName, const Rect& rect, float frameZoomFactor,
                                       bool resizable) {
    auto* view = new GLViewImpl();
    view->_viewName = viewName;
    view->_zoom = frameZoomFactor;
    view->_resizable = resizable;
    view->setFrameSize(rect.size.width, rect.size.height);
    // The caller must retain the view to keep it.
    view->autorelease();
    return view;
}

} // namespace cc
