// The one owner of the GL context's state. Whether a context is current, and the engine's
// record of what it has set (program, texture units, buffers, blending, depth, faces, stencil,
// scissor, colour mask, viewport, framebuffer, vertex attribute arrays): a draw hands its state
// over as a value and only what differs from the record is sent. No function here asks GL
// what it has (such a query waits for the GPU); the record is the answer.
#pragma once
#include <cstddef>
#include <cstdint>

namespace cc {
namespace GL {

bool hasContext();
// Counts the contexts made current: GL names made under another generation are gone.
unsigned int contextGeneration();
// Whether the current context's driver is Mesa's llvmpipe (asked once per context). It runs
// a draw's vertex stage inside the draw call, and bins two triangles as one rectangle only
// from calls it takes whole; the renderer draws and maps for it accordingly.
bool driverIsLlvmpipe();
// Whether the current context draws indexed calls with a base vertex
// (glDrawRangeElementsBaseVertex: OpenGL 3.2 or ARB_draw_elements_base_vertex).
bool drawsWithBaseVertex();
// Clears the frame's colour (to the given one), depth (to 1) and stencil (to 0) when a
// context is current. The colour is cleared at once; the depth and stencil clear is owed to
// the bound framebuffer and made just before the first thing of the frame that can read or
// write them there: the depth or stencil test switched on, a clear of part of them, or a raw
// call settleClears() stands before. A frame that uses neither never clears them.
void clearFrame(float red = 0, float green = 0, float blue = 0, float alpha = 1);
// Makes the depth and stencil clear clearFrame owes to the bound framebuffer, if any. Raw GL
// that reads those buffers or clears them in part (a script's glClear, glReadPixels) calls
// it first; drawing through this layer needs no call.
void settleClears();
// Set by the view that makes its context current (and clears it when the context goes).
// A context that becomes current gets the built-in programs (built again if they were
// made without one), and the record starts from GL's initial state (the framebuffer and
// viewport the view set up are read once, here).
void setContextCurrent(bool current);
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

// ---- State as values ------------------------------------------------------------------
// Each starts as GL's initial state.

// Blending and its factors (glBlendFuncSeparate's four; glBlendFunc sets colour and alpha alike).
struct Blending {
    bool on = false;
    unsigned int srcRGB = 1, dstRGB = 0, srcAlpha = 1, dstAlpha = 0;  // GL_ONE, GL_ZERO
    // A draw's blend function as GL takes it: off where it would copy (GL_ONE, GL_ZERO) or
    // where blending is switched off (the factors then stay as `kept` has them), else on with
    // the factors for colour and alpha.
    static Blending forFunc(unsigned int src, unsigned int dst, bool blendingOn, const Blending& kept);
    bool operator==(const Blending& o) const {
        return on == o.on && srcRGB == o.srcRGB && dstRGB == o.dstRGB && srcAlpha == o.srcAlpha &&
               dstAlpha == o.dstAlpha;
    }
    bool operator!=(const Blending& o) const { return !(*this == o); }
};

// The depth test, its function and depth writes.
struct Depth {
    bool test = false;
    bool write = true;
    unsigned int func = 0x0201;  // GL_LESS
    bool operator==(const Depth& o) const { return test == o.test && write == o.write && func == o.func; }
    bool operator!=(const Depth& o) const { return !(*this == o); }
};

// Face culling, the faces culled and the winding of front faces.
struct Faces {
    bool cull = false;
    unsigned int cullFace = 0x0405;   // GL_BACK
    unsigned int frontFace = 0x0901;  // GL_CCW
    bool operator==(const Faces& o) const { return cull == o.cull && cullFace == o.cullFace && frontFace == o.frontFace; }
    bool operator!=(const Faces& o) const { return !(*this == o); }
};

// The stencil test, one setting for front and back faces.
struct Stencil {
    bool test = false;
    unsigned int func = 0x0207;  // GL_ALWAYS
    int ref = 0;
    unsigned int readMask = ~0u;
    unsigned int fail = 0x1E00, depthFail = 0x1E00, pass = 0x1E00;  // GL_KEEP
    unsigned int writeMask = ~0u;
    bool operator==(const Stencil& o) const {
        return test == o.test && func == o.func && ref == o.ref && readMask == o.readMask && fail == o.fail &&
               depthFail == o.depthFail && pass == o.pass && writeMask == o.writeMask;
    }
    bool operator!=(const Stencil& o) const { return !(*this == o); }
};

// The scissor test and its box (pixels of the bound framebuffer).
struct Scissor {
    bool test = false;
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const Scissor& o) const {
        return test == o.test && x == o.x && y == o.y && width == o.width && height == o.height;
    }
    bool operator!=(const Scissor& o) const { return !(*this == o); }
};

// A viewport (pixels of the bound framebuffer).
struct Viewport {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const Viewport& o) const { return x == o.x && y == o.y && width == o.width && height == o.height; }
    bool operator!=(const Viewport& o) const { return !(*this == o); }
};

// The texture units whose bindings the record follows (units past it are always sent).
constexpr unsigned int kTrackedTextureUnits = 16;

// What a draw needs bound and set, as one value. `parts` says which of it the value sets
// (a value taken from the record leaves out what the record is not sure of); `textureUnits`
// which units' 2D textures it binds (bit n: unit n).
struct DrawState {
    enum Part : uint32_t { BLENDING = 1, DEPTH = 2, FACES = 4, PROGRAM = 8, ARRAY_BUFFER = 16, ELEMENT_BUFFER = 32 };
    static constexpr uint32_t kAllParts = 63;
    uint32_t parts = 0;
    uint32_t textureUnits = 0;
    Blending blending;
    Depth depth;
    Faces faces;
    unsigned int program = 0;
    unsigned int textures[kTrackedTextureUnits] = {};
    unsigned int arrayBuffer = 0, elementBuffer = 0;

    void setBlending(const Blending& b) { blending = b, parts |= BLENDING; }
    void setDepth(const Depth& d) { depth = d, parts |= DEPTH; }
    void setFaces(const Faces& f) { faces = f, parts |= FACES; }
    void setProgram(unsigned int p) { program = p, parts |= PROGRAM; }
    void setTexture(unsigned int unit, unsigned int name) {
        if (unit < kTrackedTextureUnits) textures[unit] = name, textureUnits |= 1u << unit;
    }
    void setBuffers(unsigned int array, unsigned int element) {
        arrayBuffer = array, elementBuffer = element, parts |= ARRAY_BUFFER | ELEMENT_BUFFER;
    }
};

// Sends the parts of `state` that differ from the record (all of a part the record is not
// sure of), and records them. The one way a draw's state reaches GL.
void applyDrawState(const DrawState& state);
// The record as a value: every part, the values last sent (or GL's initial ones).
const DrawState& recordedDrawState();
// The record's parts that GL is known to have (what a caller may put back later).
DrawState knownDrawState();

// Each of these is applyDrawState for one part.
void setBlending(const Blending& blending);
void setDepth(const Depth& depth);
void setFaces(const Faces& faces);
void useProgram(unsigned int program);
// Binds `texture` to GL_TEXTURE_2D of `unit` (making the unit active first when needed).
void bindTexture2D(unsigned int unit, unsigned int texture);
// Binds a cube map texture to `unit`.
void bindTextureCube(unsigned int unit, unsigned int texture);
// Binds an array texture (GL_TEXTURE_2D_ARRAY) to `unit`.
void bindTexture2DArray(unsigned int unit, unsigned int texture);
// Whether a framebuffer was made to draw into the texture named `texture` (attachTextureTarget)
// on this context: its pixels change without an upload.
bool isDrawTarget(unsigned int texture);
void bindArrayBuffer(unsigned int buffer);
void bindElementBuffer(unsigned int buffer);
// The buffer bound to GL_ARRAY_BUFFER (sent again first when the record is not sure of it).
unsigned int boundArrayBuffer();
unsigned int boundElementBuffer();
// Makes `unit` the active texture unit (what raw texture calls such as glTexParameteri address).
void selectTextureUnit(unsigned int unit);
unsigned int activeTextureUnit();
// Blending on with the given factors (for colour and alpha), or off (the factors stay).
void setBlend(bool enabled, unsigned int src, unsigned int dst);
// A draw's blend function as GL takes it (see Blending::forFunc).
void applyBlendFunc(unsigned int src, unsigned int dst, bool blendingOn = true);

// The state of the drawing target: clipping nodes, cameras and render targets set it around
// what they draw, and the draws inside keep it.
void setStencil(const Stencil& stencil);
const Stencil& stencil();
void setScissor(const Scissor& scissor);
const Scissor& scissor();
// Which colour channels are written (bits 1 red, 2 green, 4 blue, 8 alpha).
void setColorMask(unsigned int mask);
unsigned int colorMask();
// The colour a clear of the colour buffer writes.
struct ClearColor {
    float red = 0, green = 0, blue = 0, alpha = 0;
    bool operator==(const ClearColor& o) const {
        return red == o.red && green == o.green && blue == o.blue && alpha == o.alpha;
    }
};
void setClearColor(const ClearColor& color);
const ClearColor& clearColor();
// The depth a clear of the depth buffer writes (GL clamps it to 0..1).
void setClearDepth(float depth);
float clearDepth();
// The value a clear of the stencil buffer writes.
void setClearStencil(int value);
int clearStencil();
// What a clear of a whole target writes into each buffer.
struct ClearValues {
    ClearColor color;
    float depth = 1;
    int stencil = 0;
};
// Clears `bits` (GL_COLOR_BUFFER_BIT, GL_DEPTH_BUFFER_BIT, GL_STENCIL_BUFFER_BIT) of the bound
// target with `values`, whatever masks the drawing before left: every channel, the depth and
// every stencil bit named are written (the masks stay open afterwards, in the record too).
// The scissor is the caller's.
void clearTarget(unsigned int bits, const ClearValues& values);
// Sets the GL viewport (pixels of the bound framebuffer) when a context is current.
void setViewport(int x, int y, int width, int height);
void setViewport(const Viewport& viewport);
const Viewport& viewport();
// Binds `framebuffer` for drawing and reading alike (GL_FRAMEBUFFER).
void bindFramebuffer(unsigned int framebuffer);
// The framebuffer draws and clears go to.
unsigned int boundFramebuffer();
// One side only (contexts with separate read and draw targets): blits read from the read
// framebuffer and write to the draw framebuffer.
void bindDrawFramebuffer(unsigned int framebuffer);
void bindReadFramebuffer(unsigned int framebuffer);
unsigned int boundReadFramebuffer();
void bindRenderbuffer(unsigned int renderbuffer);
// Bits of the stencil buffer of the bound framebuffer (what a clipping node drawing there
// gets), asked once per framebuffer: again after its attachments change (attachTextureTarget)
// or it is deleted (forgetFramebuffer).
int stencilBits();

// Code that made raw GL calls the record cannot follow (a library's drawing, a script's
// stencil per face) says so: the record of a draw's parts (program, textures, buffers,
// blending, depth, faces) is then not sure, and the next use of each sends it whole. The
// renderer says so when a render begins and after every custom command, so C++ code that
// makes raw calls there costs a resend, never a wrong draw. Stencil, scissor, colour mask,
// viewport and framebuffer are set through this layer only, and stay known.
void invalidateStateCache();
void forgetStencil();
// After a library's drawing that changes the target's state and does not put it back: the
// record's stencil, scissor, colour mask, viewport and framebuffer are sent again as they are.
void resendTargetState();
// Counts the invalidations of the whole cache (and contexts made current): a value derived
// from the cached state is good while this stays the same.
uint64_t stateEpoch();
// A GL object deleted: a record naming it is forgotten (its name may come back for another).
void forgetProgram(unsigned int program);
void forgetBuffer(unsigned int buffer);
void forgetTexture(unsigned int texture);
void forgetFramebuffer(unsigned int framebuffer);
// GL_MAX_TEXTURE_IMAGE_UNITS of the current context (0 without one), asked once per context.
int maxTextureImageUnits();

// Enables the vertex attribute arrays whose bits are set and disables the others
// (indices 0 to 15); without a context only the record changes.
void enableVertexAttribs(uint32_t flags);
uint32_t getEnabledVertexAttribs();
// Enables the position, colour and texture-coordinate arrays (and of the others only those
// in `alsoEnabled`) and points the three at V3F_C4B_T2F vertices in the bound array buffer,
// from its vertex `first` on; with `flat`, at the same vertices less their z (20 bytes: x, y,
// colour, texture coordinates), which GL reads as z 0.
void pointAttribsAtColoredTexturedVertices(uint32_t alsoEnabled = 0, bool flat = false, size_t first = 0);
// Enables or disables one vertex attribute array.
void setVertexAttribArray(unsigned int index, bool enabled);

// The GL calls the state layer and the renderer's batches have made, by kind, since the
// counts were last reset (tests and benchmarks read them; counting costs an increment).
struct CallCounts {
    uint64_t programs = 0, activeTextures = 0, textureBinds = 0, bufferBinds = 0, bufferUploads = 0,
             blendState = 0, depthState = 0, attribArrays = 0, attribPointers = 0, uniforms = 0, draws = 0;
    // Clears made through this layer, and the buffers they cleared (a clear of three counts three).
    uint64_t clears = 0, depthClears = 0, stencilClears = 0;
    uint64_t total() const {
        return programs + activeTextures + textureBinds + bufferBinds + bufferUploads + blendState + depthState +
               attribArrays + attribPointers + uniforms + draws;
    }
};
CallCounts& callCounts();

} // namespace GL
} // namespace cc
