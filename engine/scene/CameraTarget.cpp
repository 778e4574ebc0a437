// A camera's frame buffer and viewport applied and restored from a script's own drawing.
#include "engine/scene/Camera.h"
#include "engine/scene/Director.h"
#include "engine/scene/GLView.h"
#include "engine/render/GLState.h"
#include <GL/glew.h>
#include <cmath>

namespace cc {

void Camera::apply() {
    applyFrameBufferObject();
    applyViewport();
}

void Camera::restore() {
    restoreFrameBufferObject();
    restoreViewport();
}

void Camera::applyFrameBufferObject() {
    ++_fboApplies;
    if (!GL::hasContext()) return;
    _appliedFramebuffer = static_cast<int>(GL::boundFramebuffer());
    _framebufferKept = true;
    // Without a frame buffer of its own the camera draws into the target bound (the frame's,
    // which is not GL's framebuffer 0 on the offscreen context): the binding stays.
    if (_fbo && _fbo->isUsable()) GL::bindFramebuffer(_fbo->getFBO());
}

void Camera::restoreFrameBufferObject() {
    ++_fboRestores;
    if (!GL::hasContext() || !_framebufferKept) return;
    GL::bindFramebuffer(static_cast<unsigned int>(_appliedFramebuffer));
    _framebufferKept = false;
}

void Camera::applyViewport() {
    ++_viewportApplies;
    if (!GL::hasContext()) return;
    const GL::Viewport& applied = GL::viewport();
    _appliedViewport[0] = applied.x, _appliedViewport[1] = applied.y, _appliedViewport[2] = applied.width,
    _appliedViewport[3] = applied.height;
    _viewportKept = true;
    auto pixels = [](const experimental::Viewport& v) {
        return Rect(v._left * v._scaleX, v._bottom * v._scaleY, v._width * v._scaleX, v._height * v._scaleY);
    };
    Rect port;
    if (_viewport.isSet()) {
        port = pixels(_viewport);
    } else if (_fbo && _fbo->isUsable()) {
        port = Rect(0, 0, static_cast<float>(_fbo->getWidth()), static_cast<float>(_fbo->getHeight()));
    } else if (s_defaultViewport.isSet()) {
        port = pixels(s_defaultViewport);
    } else if (GLView* view = Director::getInstance()->getOpenGLView()) {
        const Rect& rect = view->getViewPortRect();
        const float scale = view->getFramebufferScale();
        port = Rect(rect.origin.x * scale, rect.origin.y * scale, rect.size.width * scale, rect.size.height * scale);
    } else {
        return;  // nothing to draw into: the viewport stays
    }
    GL::setViewport(static_cast<int>(std::lround(port.origin.x)), static_cast<int>(std::lround(port.origin.y)),
                    static_cast<int>(std::lround(port.size.width)), static_cast<int>(std::lround(port.size.height)));
}

void Camera::restoreViewport() {
    ++_viewportRestores;
    if (!GL::hasContext() || !_viewportKept) return;
    GL::setViewport(_appliedViewport[0], _appliedViewport[1], _appliedViewport[2], _appliedViewport[3]);
    _viewportKept = false;
}

} // namespace cc
