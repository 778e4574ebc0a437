#include "engine/render/FrameDepthTarget.h"
#include "engine/render/GLState.h"
#include "engine/base/Log.h"

#include <GL/glew.h>

#include <algorithm>

namespace cc {

namespace {

struct Target {
    unsigned int generation = 0;  // the context the names below belong to
    int canBlit = -1;             // asked once per context
    unsigned int framebuffer = 0, colour = 0, depthStencil = 0;  // colour: a texture
    int width = 0, height = 0, depthBits = 0, stencilBits = 0;
    // The last request that could not be made: asked again, it fails at once, without trying
    // (and logging) again every frame. Another size or other bits are tried anew.
    int refusedWidth = 0, refusedHeight = 0, refusedDepthBits = 0, refusedStencilBits = 0;
};
Target g_target;

// A target of another context: its names are gone with it.
Target& current() {
    if (g_target.generation != GL::contextGeneration()) {
        g_target = Target();
        g_target.generation = GL::contextGeneration();
    }
    return g_target;
}

void deleteObjects(Target& t) {
    if (t.framebuffer) {
        glDeleteFramebuffers(1, &t.framebuffer);
        GL::forgetFramebuffer(t.framebuffer);
    }
    if (t.colour) {
        glDeleteTextures(1, &t.colour);
        GL::forgetTexture(t.colour);
    }
    if (t.depthStencil) {
        GL::bindRenderbuffer(0);
        glDeleteRenderbuffers(1, &t.depthStencil);
    }
    t.framebuffer = t.colour = t.depthStencil = 0;
    t.width = t.height = 0;
}

// The depth/stencil format that holds the configured bits, and the attachment it goes to.
void depthFormat(int depthBits, int stencilBits, GLenum& format, GLenum& attachment) {
    attachment = GL_DEPTH_ATTACHMENT;
    if (stencilBits > 0) {
        format = depthBits > 24 ? GL_DEPTH32F_STENCIL8 : GL_DEPTH24_STENCIL8;
        attachment = GL_DEPTH_STENCIL_ATTACHMENT;
    } else {
        format = depthBits > 24 ? GL_DEPTH_COMPONENT32F : depthBits > 16 ? GL_DEPTH_COMPONENT24 : GL_DEPTH_COMPONENT16;
    }
}

// The rectangle of the target copied onto `to` from `from`.
void blit(unsigned int from, unsigned int to, int width, int height) {
    const GL::Scissor scissor = GL::scissor();
    const unsigned int mask = GL::colorMask();
    if (scissor.test) GL::setScissor(GL::Scissor{false, scissor.x, scissor.y, scissor.width, scissor.height});
    GL::setColorMask(0xF);
    GL::bindReadFramebuffer(from);
    GL::bindDrawFramebuffer(to);
    glBlitFramebuffer(0, 0, width, height, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    GL::setScissor(scissor);
    GL::setColorMask(mask);
}

} // namespace

bool FrameDepthTarget::available() {
    if (!GL::hasContext()) return false;
    Target& t = current();
    if (t.canBlit < 0) {
        t.canBlit = (GLEW_VERSION_3_0 || GLEW_ARB_framebuffer_object) && glBlitFramebuffer && glGenFramebuffers &&
                    glGenRenderbuffers;
        if (!t.canBlit)
            cc::log("frames: the context cannot copy between framebuffers (no OpenGL 3.0); every frame is drawn on "
                    "the window, which has no depth or stencil buffer");
    }
    return t.canBlit > 0;
}

bool FrameDepthTarget::bind(int width, int height, int depthBits, int stencilBits) {
    if (!available() || width < 1 || height < 1) return false;
    Target& t = current();
    if (t.framebuffer && t.width == width && t.height == height && t.depthBits == depthBits &&
        t.stencilBits == stencilBits) {
        GL::bindFramebuffer(t.framebuffer);
        return true;
    }
    if (t.refusedWidth == width && t.refusedHeight == height && t.refusedDepthBits == depthBits &&
        t.refusedStencilBits == stencilBits)
        return false;
    deleteObjects(t);
    auto refuse = [&](const char* why) {
        cc::log("frames: a %d x %d framebuffer with depth %d and stencil %d %s; the frame is drawn on the window",
                width, height, depthBits, stencilBits, why);
        t.refusedWidth = width;
        t.refusedHeight = height;
        t.refusedDepthBits = depthBits;
        t.refusedStencilBits = stencilBits;
        return false;
    };
    // Past the context's limits GL would only raise an error and leave the target incomplete.
    GLint maxTexture = 0, maxRenderbuffer = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTexture);
    glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &maxRenderbuffer);
    const int limit = std::min(maxTexture, maxRenderbuffer);
    if (width > limit || height > limit) return refuse("is past the context's limit");
    GLenum format = 0, attachment = 0;
    depthFormat(depthBits, stencilBits, format, attachment);
    GLuint framebuffer = 0, colour = 0, depthStencil = 0;
    glGenFramebuffers(1, &framebuffer);
    // The colour as 8-bit BGRA, the window's own layout (an unsized format takes the layout
    // it is given): the copy onto the window is then a plain copy of rows, not a textured draw.
    glGenTextures(1, &colour);
    GL::bindTexture2D(0, colour);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    {
        GL::PixelTransferScope unpacked(GL::PixelTransferScope::Direction::UNPACK);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
    }
    glGenRenderbuffers(1, &depthStencil);
    GL::bindRenderbuffer(depthStencil);
    glRenderbufferStorage(GL_RENDERBUFFER, format, width, height);
    GL::bindRenderbuffer(0);
    const unsigned int window = GL::boundFramebuffer();
    GL::bindFramebuffer(framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colour, 0);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, attachment, GL_RENDERBUFFER, depthStencil);
    t.framebuffer = framebuffer;
    t.colour = colour;
    t.depthStencil = depthStencil;
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        GL::bindFramebuffer(window);
        deleteObjects(t);
        return refuse("is not complete");
    }
    t.width = width;
    t.height = height;
    t.depthBits = depthBits;
    t.stencilBits = stencilBits;
    return true;
}

void FrameDepthTarget::present(unsigned int window) {
    Target& t = current();
    if (!GL::hasContext() || !t.framebuffer) return;
    blit(t.framebuffer, window, t.width, t.height);
    GL::bindFramebuffer(window);
}

void FrameDepthTarget::takeOver(unsigned int window) {
    Target& t = current();
    if (!GL::hasContext() || !t.framebuffer) return;
    blit(window, t.framebuffer, t.width, t.height);
    GL::bindFramebuffer(t.framebuffer);
}

unsigned int FrameDepthTarget::framebuffer() { return GL::hasContext() ? current().framebuffer : 0; }

void FrameDepthTarget::release() {
    if (GL::hasContext()) deleteObjects(current());
}

} // namespace cc
