// A GL buffer the renderer writes a frame's vertices into directly: mapped for writing (its
// old contents given up, so the driver never waits for draws still reading them; written
// again in place on llvmpipe, whose draws have read them by the time they return), and ended
// before any draw reads it. Mapped through GL_COPY_WRITE_BUFFER, a target no draw reads and
// the engine binds nowhere else, so that the array buffer binding (and the GL state layer's
// record of it) is untouched while a mapping is open: code that runs between placement and
// drawing (scripts' GL, custom commands, render textures) draws from its own buffers or
// client memory as before. Needs glMapBufferRange (GL 3.0 or ARB_map_buffer_range) and the
// copy targets (GL 3.1 or ARB_copy_buffer); without them map() answers null and the
// renderer uploads its own array as it always did.
#pragma once
#include <cstddef>

namespace cc {

class MappedVertices {
public:
    MappedVertices() = default;
    MappedVertices(const MappedVertices&) = delete;
    MappedVertices& operator=(const MappedVertices&) = delete;
    ~MappedVertices();

    // Whether the current context can map buffers this way (and tests have not turned it off).
    static bool available();
    // The switch tests use to draw through the uploaded array instead. Each use counts in
    // `switches`: what a user learnt of the frames before (when mapping did not pay) it
    // forgets then, so that every test starts alike.
    static void setAllowed(bool allowed);
    static bool allowed();
    static unsigned int switches();

    // A fresh mapping of at least `bytes` bytes (the buffer made or resized first); null when
    // there is no context, the context cannot, or GL refused. `capacity()` is its size.
    unsigned char* map(size_t bytes);
    // Ends the mapping with the first `written` bytes as the buffer's contents. False when GL
    // says they were lost (the contents are then undefined) or the mapping belonged to a
    // context that is no longer current (nothing is called on GL then).
    bool unmap(size_t written);
    // The first `bytes` bytes of the buffer (after unmap) copied into `out`.
    bool readBack(void* out, size_t bytes);
    // Whether a mapping is open, and whether it belongs to the context current now.
    bool mapped() const { return _mapped; }
    bool mappedHere() const;
    size_t capacity() const { return _size; }
    // The buffer's GL name (0 before the first mapping of this context).
    unsigned int name() const;
    // The buffer deleted (its mapping given up): the next mapping makes one anew.
    void release();

private:
    unsigned int _name = 0, _generation = 0;
    size_t _size = 0;
    bool _mapped = false;
    bool _rewrite = false;  // the storage is written again in place, not given up
};

} // namespace cc
