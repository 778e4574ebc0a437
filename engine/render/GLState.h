// Whether an OpenGL context is current on the main thread, and the engine's record of
// the enabled vertex attribute arrays.
#pragma once
#include <cstddef>
#include <cstdint>

namespace cc {
namespace GL {

bool hasContext();
// Counts the contexts made current: GL names made under another generation are gone.
unsigned int contextGeneration();
// Clears the frame's colour (to the given one), depth and stencil when a context is current.
void clearFrame(float red = 0, float green = 0, float blue = 0, float alpha = 1);
// Set by the view that makes its context current (and clears it when the context goes).
// A context that becomes current gets the built-in programs (built again if they were
// made without one).
void setContextCurrent(bool current);
// Sets the GL viewport (pixels of the bound framebuffer) when a context is current.
void setViewport(int x, int y, int width, int height);
// Makes `framebuffer` draw into the texture named `texture` (width x height pixels), with
// `depthStencil` (a renderbuffer) sized to match as its depth and stencil; the binding in
// force before is kept. False when GL calls the result incomplete.
bool attachTextureTarget(unsigned int framebuffer, unsigned int depthStencil, unsigned int texture, int width,
                         int height);
// Bytes sent to GL vertex and index buffers since the start (the renderer's batches and the
// nodes that keep buffers of their own add theirs).
void countUploadedBytes(size_t bytes);
size_t uploadedBytes();
// Builds the built-in programs that are not linked yet, once per context.
void prepareDefaultPrograms();

// For its lifetime, pixel transfers between client memory and GL in one direction (PACK: reads
// such as glReadPixels; UNPACK: uploads such as glTexImage2D) use tightly packed rows with the
// given alignment, skip no rows, pixels or images, and no pixel buffer is bound, as the
// engine's own buffers assume; the parameters a script set through "gl" come back afterwards.
// Does nothing without a context.
class PixelTransferScope {
public:
    enum class Direction { PACK, UNPACK };
    explicit PixelTransferScope(Direction direction, int alignment = 1);
    ~PixelTransferScope();
    PixelTransferScope(const PixelTransferScope&) = delete;
    PixelTransferScope& operator=(const PixelTransferScope&) = delete;

private:
    static constexpr int kParameters = 8;
    Direction _direction;
    bool _active = false;
    int _saved[kParameters] = {};
    int _savedBuffer = 0;
};

// Enables the vertex attribute arrays whose bits are set and disables the others
// (indices 0 to 15); without a context only the record changes.
void enableVertexAttribs(uint32_t flags);
uint32_t getEnabledVertexAttribs();
// Enables the position, colour and texture-coordinate arrays (and no other) and points them
// at V3F_C4B_T2F vertices in the bound array buffer, from its start.
void pointAttribsAtColoredTexturedVertices();

} // namespace GL
} // namespace cc
