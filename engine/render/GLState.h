// Whether an OpenGL context is current on the main thread, and the engine's record of the
// GL state its draws set (program, texture units, buffers, blending, vertex attribute
// arrays), so that a batch makes only the calls that change something.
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
// Enables the position, colour and texture-coordinate arrays (and of the others only those
// in `alsoEnabled`) and points the three at V3F_C4B_T2F vertices in the bound array buffer,
// from its start.
void pointAttribsAtColoredTexturedVertices(uint32_t alsoEnabled = 0);
// A vertex attribute array was switched by a raw GL call: the record follows.
void noteVertexAttribArray(unsigned int index, bool enabled);

// The state cache. Each setter below calls GL only when its record says the state differs;
// a record that is unknown (after invalidateStateCache) always calls. Code that changes
// the same state with raw GL calls must say so: invalidateStateCache after any GL calls it
// cannot name (the renderer calls it when a render begins and after every custom command,
// the "gl" module after every row), invalidateTextureBindings after raw texture binds.
void useProgram(unsigned int program);
// glUseProgram was just called with `program` (the record follows, no call is made).
void noteProgramInUse(unsigned int program);
// Binds `texture` to GL_TEXTURE_2D of `unit` (making the unit active first when needed).
void bindTexture2D(unsigned int unit, unsigned int texture);
void bindArrayBuffer(unsigned int buffer);
void bindElementBuffer(unsigned int buffer);
// Blending on with the given factors, or off (the factors are then not sent).
void setBlend(bool enabled, unsigned int src, unsigned int dst);
// A draw's blend function as GL takes it: off where it would copy (GL_ONE, GL_ZERO) or where
// blending is switched off, else on with the factors. Sent with raw calls, whatever the
// cache's record says (for code that runs between other raw calls: custom commands, drawing
// at once); the record forgets blending.
void applyBlendFunc(unsigned int src, unsigned int dst, bool blendingOn = true);
void invalidateStateCache();
void invalidateTextureBindings();
// Counts the invalidations of the whole cache (and contexts made current): a value derived
// from the cached state is good while this stays the same.
uint64_t stateEpoch();
// A GL object deleted: a record naming it is forgotten (its name may come back for another).
void forgetProgram(unsigned int program);
void forgetBuffer(unsigned int buffer);
// GL_MAX_TEXTURE_IMAGE_UNITS of the current context (0 without one), asked once per context.
int maxTextureImageUnits();

// The GL calls the state layer and the renderer's batches have made, by kind, since the
// counts were last reset (tests and benchmarks read them; counting costs an increment).
struct CallCounts {
    uint64_t programs = 0, activeTextures = 0, textureBinds = 0, bufferBinds = 0, bufferUploads = 0,
             blendState = 0, depthState = 0, attribArrays = 0, attribPointers = 0, uniforms = 0, draws = 0;
    uint64_t total() const {
        return programs + activeTextures + textureBinds + bufferBinds + bufferUploads + blendState + depthState +
               attribArrays + attribPointers + uniforms + draws;
    }
};
CallCounts& callCounts();

} // namespace GL
} // namespace cc
