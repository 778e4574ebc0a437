#include "engine/render/GLState.h"
#include "engine/render/GLProgram.h"

#include <GL/glew.h>

#include <cstddef>

namespace cc {
namespace GL {
namespace {
bool g_contextCurrent = false;
bool g_programsPrepared = false;
unsigned int g_generation = 0;
uint32_t g_enabledAttribs = 0;
size_t g_uploadedBytes = 0;
CallCounts g_counts;
uint64_t g_epoch = 0;

// What the context is known to have bound; kUnknown where it is not known.
constexpr unsigned int kUnknown = ~0u;
constexpr unsigned int kUnits = 32;
struct Bound {
    unsigned int program = kUnknown;
    unsigned int activeUnit = kUnknown;
    unsigned int textures[kUnits];
    unsigned int arrayBuffer = kUnknown, elementBuffer = kUnknown;
    unsigned int blendOn = kUnknown, blendSrc = kUnknown, blendDst = kUnknown;
    int maxUnits = -1;  // asked once per context
    Bound() {
        for (unsigned int& t : textures) t = kUnknown;
    }
};
Bound g_bound;
} // namespace

bool hasContext() { return g_contextCurrent; }

unsigned int contextGeneration() { return g_generation; }

void countUploadedBytes(size_t bytes) { g_uploadedBytes += bytes; }
size_t uploadedBytes() { return g_uploadedBytes; }

void setContextCurrent(bool current) {
    const bool lost = g_contextCurrent && !current;
    g_contextCurrent = current;
    g_enabledAttribs = 0;
    g_programsPrepared = false;
    g_bound = Bound();
    ++g_epoch;
    if (current) ++g_generation;
    // The programs die with their context; the next one builds them anew.
    if (lost) GLProgramCache::destroyInstance();
}

void setViewport(int x, int y, int width, int height) {
    if (g_contextCurrent) glViewport(x, y, width, height);
}

bool attachTextureTarget(unsigned int framebuffer, unsigned int depthStencil, unsigned int texture, int width,
                         int height) {
    GLint previous = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
    glBindRenderbuffer(GL_RENDERBUFFER, depthStencil);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, width, height);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depthStencil);
    const bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previous));
    return complete;
}

void prepareDefaultPrograms() {
    if (!g_contextCurrent || g_programsPrepared) return;
    g_programsPrepared = true;
    GLProgramCache::getInstance()->reloadDefaultGLPrograms();
}

void clearFrame(float red, float green, float blue, float alpha) {
    if (!g_contextCurrent) return;
    // Every channel may write, as a clear of the whole frame must.
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDepthMask(GL_TRUE);
    glStencilMask(~0u);
    glClearColor(red, green, blue, alpha);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
}

namespace {
// The pixel-store parameters of one direction, in the order PixelTransferScope saves them, and
// the values the engine's transfers want (alignment is the scope's own).
struct TransferParameters {
    GLenum names[8];
    GLenum bufferTarget, bufferBinding;
};
const TransferParameters kPack = {{GL_PACK_ALIGNMENT, GL_PACK_ROW_LENGTH, GL_PACK_SKIP_ROWS, GL_PACK_SKIP_PIXELS,
                                   GL_PACK_IMAGE_HEIGHT, GL_PACK_SKIP_IMAGES, GL_PACK_SWAP_BYTES, GL_PACK_LSB_FIRST},
                                  GL_PIXEL_PACK_BUFFER, GL_PIXEL_PACK_BUFFER_BINDING};
const TransferParameters kUnpack = {{GL_UNPACK_ALIGNMENT, GL_UNPACK_ROW_LENGTH, GL_UNPACK_SKIP_ROWS,
                                     GL_UNPACK_SKIP_PIXELS, GL_UNPACK_IMAGE_HEIGHT, GL_UNPACK_SKIP_IMAGES,
                                     GL_UNPACK_SWAP_BYTES, GL_UNPACK_LSB_FIRST},
                                    GL_PIXEL_UNPACK_BUFFER, GL_PIXEL_UNPACK_BUFFER_BINDING};

bool hasPixelBuffers() { return glBindBuffer != nullptr && (GLEW_VERSION_2_1 || GLEW_ARB_pixel_buffer_object); }
} // namespace

PixelTransferScope::PixelTransferScope(Direction direction, int alignment) : _direction(direction) {
    if (!g_contextCurrent) return;
    _active = true;
    const TransferParameters& p = direction == Direction::PACK ? kPack : kUnpack;
    for (int i = 0; i < kParameters; ++i) glGetIntegerv(p.names[i], &_saved[i]);
    glPixelStorei(p.names[0], alignment);
    for (int i = 1; i < kParameters; ++i) glPixelStorei(p.names[i], 0);
    if (hasPixelBuffers()) {
        glGetIntegerv(p.bufferBinding, &_savedBuffer);
        if (_savedBuffer) glBindBuffer(p.bufferTarget, 0);
    }
}

PixelTransferScope::~PixelTransferScope() {
    if (!_active || !g_contextCurrent) return;
    const TransferParameters& p = _direction == Direction::PACK ? kPack : kUnpack;
    for (int i = 0; i < kParameters; ++i) glPixelStorei(p.names[i], _saved[i]);
    if (_savedBuffer) glBindBuffer(p.bufferTarget, static_cast<GLuint>(_savedBuffer));
}

void pointAttribsAtColoredTexturedVertices(uint32_t alsoEnabled) {
    enableVertexAttribs(0x7u | alsoEnabled);
    const GLsizei stride = sizeof(V3F_C4B_T2F);
    glVertexAttribPointer(GLProgram::VERTEX_ATTRIB_POSITION, 3, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<void*>(offsetof(V3F_C4B_T2F, vertices)));
    glVertexAttribPointer(GLProgram::VERTEX_ATTRIB_COLOR, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride,
                          reinterpret_cast<void*>(offsetof(V3F_C4B_T2F, colors)));
    glVertexAttribPointer(GLProgram::VERTEX_ATTRIB_TEX_COORD, 2, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<void*>(offsetof(V3F_C4B_T2F, texCoords)));
}

void enableVertexAttribs(uint32_t flags) {
    if (g_contextCurrent && glEnableVertexAttribArray && glDisableVertexAttribArray) {
        for (unsigned i = 0; i < 16; ++i) {
            const uint32_t bit = 1u << i;
            if ((flags & bit) == (g_enabledAttribs & bit)) continue;
            if (flags & bit)
                glEnableVertexAttribArray(i);
            else
                glDisableVertexAttribArray(i);
            ++g_counts.attribArrays;
        }
    }
    g_enabledAttribs = flags & 0xFFFFu;
}

uint32_t getEnabledVertexAttribs() { return g_enabledAttribs; }

void noteVertexAttribArray(unsigned int index, bool enabled) {
    if (index >= 16) return;
    if (enabled)
        g_enabledAttribs |= 1u << index;
    else
        g_enabledAttribs &= ~(1u << index);
}

void useProgram(unsigned int program) {
    if (!g_contextCurrent || g_bound.program == program) return;
    glUseProgram(program);
    g_bound.program = program;
    ++g_counts.programs;
}

void noteProgramInUse(unsigned int program) { g_bound.program = program; }

void bindTexture2D(unsigned int unit, unsigned int texture) {
    if (!g_contextCurrent) return;
    if (unit < kUnits && g_bound.textures[unit] == texture) return;
    if (g_bound.activeUnit != unit) {
        glActiveTexture(GL_TEXTURE0 + unit);
        g_bound.activeUnit = unit;
        ++g_counts.activeTextures;
    }
    glBindTexture(GL_TEXTURE_2D, texture);
    if (unit < kUnits) g_bound.textures[unit] = texture;
    ++g_counts.textureBinds;
}

void bindArrayBuffer(unsigned int buffer) {
    if (!g_contextCurrent || g_bound.arrayBuffer == buffer) return;
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    g_bound.arrayBuffer = buffer;
    ++g_counts.bufferBinds;
}

void bindElementBuffer(unsigned int buffer) {
    if (!g_contextCurrent || g_bound.elementBuffer == buffer) return;
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffer);
    g_bound.elementBuffer = buffer;
    ++g_counts.bufferBinds;
}

void applyBlendFunc(unsigned int src, unsigned int dst, bool blendingOn) {
    if (!blendingOn || (src == GL_ONE && dst == GL_ZERO)) {
        glDisable(GL_BLEND);
    } else {
        glEnable(GL_BLEND);
        glBlendFunc(src, dst);
    }
    g_bound.blendOn = g_bound.blendSrc = g_bound.blendDst = kUnknown;
}

void setBlend(bool enabled, unsigned int src, unsigned int dst) {
    if (!g_contextCurrent) return;
    const unsigned int on = enabled ? 1 : 0;
    if (g_bound.blendOn != on) {
        if (enabled)
            glEnable(GL_BLEND);
        else
            glDisable(GL_BLEND);
        g_bound.blendOn = on;
        ++g_counts.blendState;
    }
    if (enabled && (g_bound.blendSrc != src || g_bound.blendDst != dst)) {
        glBlendFunc(src, dst);
        g_bound.blendSrc = src;
        g_bound.blendDst = dst;
        ++g_counts.blendState;
    }
}

void invalidateStateCache() {
    const int maxUnits = g_bound.maxUnits;
    g_bound = Bound();
    g_bound.maxUnits = maxUnits;
    ++g_epoch;
}

uint64_t stateEpoch() { return g_epoch; }

void invalidateTextureBindings() {
    g_bound.activeUnit = kUnknown;
    for (unsigned int& t : g_bound.textures) t = kUnknown;
}

void forgetProgram(unsigned int program) {
    if (g_bound.program == program) g_bound.program = kUnknown;
}

void forgetBuffer(unsigned int buffer) {
    if (g_bound.arrayBuffer == buffer) g_bound.arrayBuffer = kUnknown;
    if (g_bound.elementBuffer == buffer) g_bound.elementBuffer = kUnknown;
}

int maxTextureImageUnits() {
    if (!g_contextCurrent) return 0;
    if (g_bound.maxUnits < 0) {
        GLint units = 0;
        glGetIntegerv(GL_MAX_TEXTURE_IMAGE_UNITS, &units);
        g_bound.maxUnits = units > 0 ? units : 0;
    }
    return g_bound.maxUnits;
}

CallCounts& callCounts() { return g_counts; }

} // namespace GL
} // namespace cc
