// A buffer mapped for the renderer's vertices (see MappedVertices.h).
#include "engine/render/MappedVertices.h"
#include "engine/render/GLState.h"

#include <GL/glew.h>

namespace cc {

namespace {
bool g_allowed = true;
unsigned int g_switches = 0;
}

void MappedVertices::setAllowed(bool allowed) {
    g_allowed = allowed;
    ++g_switches;
}
bool MappedVertices::allowed() { return g_allowed; }
unsigned int MappedVertices::switches() { return g_switches; }

bool MappedVertices::available() {
    return g_allowed && GL::hasContext() && (GLEW_VERSION_3_0 || GLEW_ARB_map_buffer_range) &&
           (GLEW_VERSION_3_1 || GLEW_ARB_copy_buffer) && glMapBufferRange && glFlushMappedBufferRange &&
           glUnmapBuffer && glGetBufferSubData && glBufferData && glBindBuffer;
}

MappedVertices::~MappedVertices() { release(); }

void MappedVertices::release() {
    if (_name && GL::hasContext() && _generation == GL::contextGeneration()) {
        if (_mapped) unmap(0);
        glDeleteBuffers(1, &_name);
        GL::forgetBuffer(_name);
    }
    _name = 0;
    _size = 0;
    _mapped = false;
}

bool MappedVertices::mappedHere() const {
    return _mapped && GL::hasContext() && _generation == GL::contextGeneration();
}

unsigned int MappedVertices::name() const {
    return GL::hasContext() && _generation == GL::contextGeneration() ? _name : 0;
}

unsigned char* MappedVertices::map(size_t bytes) {
    if (_mapped && !unmap(0)) _mapped = false;
    if (bytes == 0 || !available()) return nullptr;
    if (_generation != GL::contextGeneration()) {
        // The buffer of a context that is gone went with it.
        _name = 0;
        _size = 0;
    }
    if (!_name) {
        glGenBuffers(1, &_name);
        _generation = GL::contextGeneration();
        if (!_name) return nullptr;
        // llvmpipe reads a draw's vertices while the draw call runs (its binned primitives
        // hold what it computed from them), so nothing reads the storage once a draw has
        // returned: it is written again as it is. Given up instead (what other drivers need,
        // as their draws read later), it would be allocated and cleared anew for every upload.
        _rewrite = GL::driverIsLlvmpipe();
    }
    glBindBuffer(GL_COPY_WRITE_BUFFER, _name);
    // Made again when too small, or when four times what is asked (a frame that shrank).
    if (bytes > _size || bytes < _size / 4) {
        glBufferData(GL_COPY_WRITE_BUFFER, static_cast<GLsizeiptr>(bytes), nullptr, GL_STREAM_DRAW);
        _size = bytes;
    }
    const GLbitfield keep = _rewrite ? GL_MAP_UNSYNCHRONIZED_BIT : GL_MAP_INVALIDATE_BUFFER_BIT;
    void* data = glMapBufferRange(GL_COPY_WRITE_BUFFER, 0, static_cast<GLsizeiptr>(_size),
                                  GL_MAP_WRITE_BIT | keep | GL_MAP_FLUSH_EXPLICIT_BIT);
    glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
    _mapped = data != nullptr;
    return static_cast<unsigned char*>(data);
}

bool MappedVertices::unmap(size_t written) {
    if (!_mapped) return false;
    _mapped = false;
    if (!GL::hasContext() || _generation != GL::contextGeneration()) return false;
    glBindBuffer(GL_COPY_WRITE_BUFFER, _name);
    if (written) glFlushMappedBufferRange(GL_COPY_WRITE_BUFFER, 0, static_cast<GLsizeiptr>(written < _size ? written : _size));
    const bool kept = glUnmapBuffer(GL_COPY_WRITE_BUFFER) == GL_TRUE;
    glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
    return kept;
}

bool MappedVertices::readBack(void* out, size_t bytes) {
    if (_mapped || !name() || bytes > _size) return false;
    if (bytes == 0) return true;
    glBindBuffer(GL_COPY_WRITE_BUFFER, _name);
    glGetBufferSubData(GL_COPY_WRITE_BUFFER, 0, static_cast<GLsizeiptr>(bytes), out);
    glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
    return true;
}

} // namespace cc
