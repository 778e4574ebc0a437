// The offscreen context on EGL.
#include "engine/render/OffscreenContext.h"
#include "engine/render/GLState.h"
#include "engine/base/Log.h"

#include <GL/glew.h>
#include <EGL/egl.h>
#include <EGL/eglext.h>

namespace cc {

namespace {

EGLDisplay openDisplay() {
    // Mesa's surfaceless platform needs neither X nor a GPU device node (llvmpipe draws).
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    EGLDisplay display = EGL_NO_DISPLAY;
    if (getPlatformDisplay) display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (display == EGL_NO_DISPLAY) display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
    return display;
}

} // namespace

std::unique_ptr<OffscreenContext> OffscreenContext::create(int width, int height) {
    if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide) {
        cc::log("offscreen context: a frame of %d x %d cannot be drawn (sides from 1 to %d)", width, height, kMaxSide);
        return nullptr;
    }
    EGLDisplay display = openDisplay();
    EGLint major = 0, minor = 0;
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, &major, &minor)) {
        cc::log("offscreen context: EGL has no display (error 0x%x)", eglGetError());
        return nullptr;
    }
    std::unique_ptr<OffscreenContext> self(new OffscreenContext());
    self->_display = display;
    if (!eglBindAPI(EGL_OPENGL_API)) {
        cc::log("offscreen context: EGL offers no desktop OpenGL");
        return nullptr;
    }
    const EGLint attribs[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT,
                              EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_ALPHA_SIZE, 8,
                              EGL_NONE};
    EGLConfig config = nullptr;
    EGLint configs = 0;
    if (!eglChooseConfig(display, attribs, &config, 1, &configs) || configs < 1) {
        cc::log("offscreen context: EGL has no RGBA8 configuration");
        return nullptr;
    }
    EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, nullptr);
    if (context == EGL_NO_CONTEXT) {
        cc::log("offscreen context: EGL made no OpenGL context (error 0x%x)", eglGetError());
        return nullptr;
    }
    self->_context = context;
    if (!eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) {
        // No surfaceless contexts: a small pbuffer carries the context; drawing still
        // goes to the framebuffer object.
        const EGLint pbuffer[] = {EGL_WIDTH, 1, EGL_HEIGHT, 1, EGL_NONE};
        EGLSurface surface = eglCreatePbufferSurface(display, config, pbuffer);
        if (surface == EGL_NO_SURFACE || !eglMakeCurrent(display, surface, surface, context)) {
            cc::log("offscreen context: the context could not be made current (error 0x%x)", eglGetError());
            if (surface != EGL_NO_SURFACE) eglDestroySurface(display, surface);
            return nullptr;
        }
        self->_surface = surface;
    }
    glewExperimental = GL_TRUE;
    const GLenum status = glewInit();
    // GLEW also looks for a GLX display, which an EGL context has not: that answer still
    // leaves the GL entry points loaded.
    if ((status != GLEW_OK && status != GLEW_ERROR_NO_GLX_DISPLAY) || !glGenFramebuffers || !glGenRenderbuffers) {
        cc::log("offscreen context: the OpenGL entry points could not be loaded (%s)",
                reinterpret_cast<const char*>(glewGetErrorString(status)));
        return nullptr;
    }
    // The state layer follows the context from here; the frame's framebuffer is bound through it.
    GL::setContextCurrent(true);
    if (!self->makeFramebuffer(width, height)) return nullptr;
    cc::log("offscreen context: %d x %d, OpenGL %s (%s)", width, height,
            reinterpret_cast<const char*>(glGetString(GL_VERSION)),
            reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
    return self;
}

bool OffscreenContext::makeFramebuffer(int width, int height) {
    // Colour only, as the window has: the frames that need depth or stencil get them from
    // the engine (FrameDepthTarget).
    GLuint fbo = 0, colour = 0;
    glGenFramebuffers(1, &fbo);
    glGenRenderbuffers(1, &colour);
    GL::bindRenderbuffer(colour);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
    GL::bindRenderbuffer(0);
    GL::bindFramebuffer(fbo);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        cc::log("offscreen context: a %d x %d framebuffer is not complete", width, height);
        GL::bindFramebuffer(_fbo);
        glDeleteFramebuffers(1, &fbo);
        glDeleteRenderbuffers(1, &colour);
        return false;
    }
    if (_fbo) {
        glDeleteFramebuffers(1, &_fbo);
        GL::forgetFramebuffer(_fbo);
        glDeleteRenderbuffers(1, &_colour);
    }
    _fbo = fbo;
    _colour = colour;
    _width = width;
    _height = height;
    GL::setViewport(0, 0, width, height);
    GL::clearTarget(GL_COLOR_BUFFER_BIT, GL::ClearValues{GL::ClearColor{0, 0, 0, 1}, 1, 0});
    return true;
}

bool OffscreenContext::resize(int width, int height) {
    if (width == _width && height == _height) return true;
    if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide) {
        cc::log("offscreen context: a frame of %d x %d cannot be drawn; it stays %d x %d", width, height, _width,
                _height);
        return false;
    }
    return makeFramebuffer(width, height);
}

void OffscreenContext::finish() { glFinish(); }

OffscreenContext::~OffscreenContext() {
    auto display = static_cast<EGLDisplay>(_display);
    if (_context) {
        // The engine's objects of this context (the frame's depth target among them) go first.
        GL::setContextCurrent(false);
        if (_fbo) {
            glDeleteFramebuffers(1, &_fbo);
            glDeleteRenderbuffers(1, &_colour);
        }
        eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglDestroyContext(display, static_cast<EGLContext>(_context));
    }
    if (_surface) eglDestroySurface(display, static_cast<EGLSurface>(_surface));
    // The display stays initialised: EGL hands the same one to the next context, and
    // terminating it under other users of the process would pull their contexts away.
}

} // namespace cc
