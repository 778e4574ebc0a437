// Frame buffers and their colour and depth-stencil targets.
#include "engine/render/FrameBuffer.h"
#include "engine/render/GLState.h"
#include "engine/render/Texture2D.h"
#include "engine/base/Log.h"

#include <GL/glew.h>

namespace cc {
namespace experimental {

namespace {

// Makes buffers to draw into off screen and reads their pixels back. FrameBuffer::create checks
// the size and the context, then init makes a colour texture and a depth-stencil renderbuffer,
// attaches both and asks GL whether the result is complete. The frame buffer and the depth-stencil
// target remember the generation of the context they were made on; once it no longer matches,
// their GL names are neither used for drawing nor deleted. Drawing goes between applyFBO and
// restoreFBO, while attaching, checking and reading bind the buffer for a moment and then put the
// earlier binding back.
bool usableSize(const char* what, unsigned int width, unsigned int height) {
    if (width < 1 || height < 1 || width > FrameBuffer::kMaxSide || height > FrameBuffer::kMaxSide) {
        cc::log("%s: a size of %u x %u pixels is outside 1..%u", what, width, height, FrameBuffer::kMaxSide);
        return false;
    }
    if (!GL::hasContext()) {
        cc::log("%s: no GL context to make it on", what);
        return false;
    }
    return true;
}

// Runs `fn` with `fbo` bound, then binds back what was bound.
template <class F>
void whileBound(GLuint fbo, F fn) {
    // The earlier binding comes back as soon as `fn` returns, so attaching or checking a buffer in
    // the middle of a frame does not redirect the drawing that follows.
    const unsigned int saved = GL::boundFramebuffer();
    GL::bindFramebuffer(fbo);
    fn();
    GL::bindFramebuffer(saved);
}

// Whether a target of `width` x `height` fits a buffer of `w` x `h` (a log line when not).
bool fits(const char* kind, unsigned int width, unsigned int height, unsigned int w, unsigned int h) {
    // Only an exact match passes: a 512 x 256 target is refused by a 256 x 256 buffer although it
    // would cover it.
    if (width == w && height == h) return true;
    cc::log("FrameBuffer: a %u x %u %s target does not fit a %u x %u buffer", width, height, kind, w, h);
    return false;
}

// Puts `value` into an owning slot and moves the reference with it. Null empties the slot, which
// is how the destructor gives its targets up.
template <class T>
void hold(T*& slot, T* value) {
    if (value == slot) return;
    // Retained before the old one is released, in case the old object is all that keeps the new
    // one alive.
    if (value) value->retain();
    if (slot) slot->release();
    slot = value;
}

} // namespace

// ---- Targets ----------------------------------------------------------------

RenderTarget* RenderTarget::create(unsigned int width, unsigned int height) {
    if (!usableSize("RenderTarget", width, height)) return nullptr;
    auto* texture = new Texture2D();
    // Zeros make a new target start fully transparent instead of with undefined texels. At the
    // largest side this is 4096 * 4096 * 4 = 67108864 bytes for the time of the call.
    const std::vector<uint8_t> blank(static_cast<size_t>(width) * height * 4, 0);
    if (!texture->initWithData(blank.data(), static_cast<ssize_t>(blank.size()), Texture2D::PixelFormat::RGBA8888,
                               static_cast<int>(width), static_cast<int>(height),
                               Size(static_cast<float>(width), static_cast<float>(height))) ||
        texture->getName() == 0) {
        cc::log("RenderTarget: the %u x %u texture could not be made", width, height);
        texture->release();
        return nullptr;
    }
    // What is drawn into it has its colours multiplied by alpha already.
    texture->setPremultipliedAlpha(true);
    auto* target = new RenderTarget();
    // The reference that came from new passes to the target, whose destructor releases it, so
    // there is no retain here.
    target->_texture = texture;
    target->_width = width;
    target->_height = height;
    target->autorelease();
    return target;
}

RenderTarget::~RenderTarget() {
    if (_texture) _texture->release();
}

RenderTargetDepthStencil* RenderTargetDepthStencil::create(unsigned int width, unsigned int height) {
    if (!usableSize("RenderTargetDepthStencil", width, height)) return nullptr;
    GLuint buffer = 0;
    glGenRenderbuffers(1, &buffer);
    GL::bindRenderbuffer(buffer);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, static_cast<GLsizei>(width), static_cast<GLsizei>(height));
    GL::bindRenderbuffer(0);
    if (glGetError() != GL_NO_ERROR) {
        cc::log("RenderTargetDepthStencil: the %u x %u buffer could not be made", width, height);
        glDeleteRenderbuffers(1, &buffer);
        return nullptr;
    }
    auto* target = new RenderTargetDepthStencil();
    target->_buffer = buffer;
    target->_generation = GL::contextGeneration();
    target->_width = width;
    target->_height = height;
    target->autorelease();
    return target;
}

RenderTargetDepthStencil::~RenderTargetDepthStencil() {
    // On a later context the same number may name somebody else's renderbuffer, so it is deleted
    // only on the generation it was made on.
    if (_buffer && GL::hasContext() && _generation == GL::contextGeneration()) glDeleteRenderbuffers(1, &_buffer);
}

// ---- FrameBuffer ---------------------------------------------------------------

FrameBuffer* FrameBuffer::create(unsigned int width, unsigned int height) {
    if (!usableSize("FrameBuffer", width, height)) return nullptr;
    auto* fb = new FrameBuffer();
    if (!fb->init(width, height)) {
        // Runs the destructor, which gives up whatever init had reached: the GL name and the
        // targets already attached.
        fb->release();
        return nullptr;
    }
    fb->autorelease();
    return fb;
}

bool FrameBuffer::init(unsigned int width, unsigned int height) {
    _width = width;
    _height = height;
    // Both targets come back autoreleased. The attach calls retain them; after a failure the pool
    // drops what was not attached.
    RenderTarget* colour = RenderTarget::create(width, height);
    RenderTargetDepthStencil* depth = RenderTargetDepthStencil::create(width, height);
    if (!colour || !depth) return false;
    GLuint fbo = 0;
    glGenFramebuffers(1, &fbo);
    // Name and generation have to be set before attaching, because the attach calls reach GL only
    // when onItsContext holds.
    _fbo = fbo;
    _generation = GL::contextGeneration();
    if (!attachRenderTarget(colour) || !attachDepthStencilTarget(depth)) return false;
    if (!isUsable()) {
        cc::log("FrameBuffer: the %u x %u buffer is not complete", width, height);
        return false;
    }
    return true;
}

FrameBuffer::~FrameBuffer() {
    if (onItsContext()) {
        GLuint fbo = _fbo;
        glDeleteFramebuffers(1, &fbo);
        // GL may hand the deleted number out again, so the state record has to drop it too.
        GL::forgetFramebuffer(fbo);
    }
    hold(_colour, static_cast<RenderTarget*>(nullptr));
    hold(_depthStencil, static_cast<RenderTargetDepthStencil*>(nullptr));
}

// Null detaches the colour, since texture name 0 clears the attachment point. Off its context the
// buffer still records the target and returns true, without a GL call.
bool FrameBuffer::attachRenderTarget(RenderTarget* target) {
    if (target && !fits("colour", target->getWidth(), target->getHeight(), _width, _height)) return false;
    hold(_colour, target);
    if (!onItsContext()) return true;
    const GLuint texture = target ? target->getTexture()->getName() : 0;
    whileBound(_fbo, [texture] { glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0); });
    return true;
}

bool FrameBuffer::attachDepthStencilTarget(RenderTargetDepthStencil* target) {
    if (target && !fits("depth-stencil", target->getWidth(), target->getHeight(), _width, _height)) return false;
    hold(_depthStencil, target);
    if (!onItsContext()) return true;
    // As with the colour, name 0 detaches.
    const GLuint buffer = target ? target->getBuffer() : 0;
    whileBound(_fbo, [buffer] {
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, buffer);
    });
    return true;
}

bool FrameBuffer::onItsContext() const { return _fbo && GL::hasContext() && _generation == GL::contextGeneration(); }

bool FrameBuffer::isUsable() const {
    if (!onItsContext()) return false;
    bool complete = false;
    whileBound(_fbo, [&complete] { complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE; });
    return complete;
}

void FrameBuffer::applyFBO() {
    if (!onItsContext()) return;
    // There is one saved binding, so calls do not nest: a second applyFBO before restoreFBO
    // replaces it.
    _savedFbo = static_cast<int>(GL::boundFramebuffer());
    GL::bindFramebuffer(_fbo);
}

void FrameBuffer::restoreFBO() {
    if (!onItsContext()) return;
    GL::bindFramebuffer(static_cast<unsigned int>(_savedFbo));
    _savedFbo = 0;
}

void FrameBuffer::clearFBO() {
    if (!onItsContext()) return;
    applyFBO();
    const GL::Scissor scissor = GL::scissor();
    GL::Scissor whole = scissor;
    // The scissor test also limits clears, so it is off for the clear; the copy keeps the
    // rectangle, and the caller's state is set again afterwards.
    whole.test = false;
    GL::setScissor(whole);
    GL::clearTarget(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT,
                    GL::ClearValues{GL::ClearColor{_clearColor.r, _clearColor.g, _clearColor.b, _clearColor.a},
                                    _clearDepth, _clearStencil});
    GL::setScissor(scissor);
    restoreFBO();
}

std::vector<uint8_t> FrameBuffer::readPixels() const {
    std::vector<uint8_t> pixels;
    if (!_colour || !isUsable()) return pixels;
    // Four bytes a pixel: a 256 x 128 buffer gives 131072 bytes.
    pixels.resize(static_cast<size_t>(_width) * _height * 4);
    whileBound(_fbo, [this, &pixels] {
        GL::PixelTransferScope packed(GL::PixelTransferScope::Direction::PACK);
        glReadPixels(0, 0, static_cast<GLsizei>(_width), static_cast<GLsizei>(_height), GL_RGBA, GL_UNSIGNED_BYTE,
                     pixels.data());
    });
    return pixels;
}

} // namespace experimental
} // namespace cc
