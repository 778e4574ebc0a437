/*
 * Keeps a record of the GL state last sent to the context, so that a setter calls GL only where
 * the wanted value differs. State that raw GL may have changed is marked unsure and sent whole at
 * its next use. clearFrame postpones the depth and stencil clear; switching on a test, coming back
 * to that framebuffer with a test on, or settleClears makes it. setContextCurrent starts a fresh
 * record for each context, and without a current one the setters send nothing to GL. The record is
 * plain file-level state without locks, so calls belong on the thread that has the context.
 */
#include "engine/render/GLState.h"
#include "engine/render/FrameDepthTarget.h"
#include "engine/render/GLProgram.h"
#include "engine/render/GLProgramCache.h"
#include "engine/render/Renderer.h"
#include "engine/render/Texture2D.h"

#include <GL/glew.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <cstddef>
#include <vector>

namespace cc {
namespace GL {
namespace {
bool g_contextCurrent = false;
// Cleared at every setContextCurrent, so prepareDefaultPrograms does its work once per context.
bool g_programsPrepared = false;
// Goes up each time a context is made current, so 0 means there has been none yet. Anything cached
// per context can keep the number it was made under and compare.
unsigned int g_generation = 0;
// One bit per vertex attribute array, for arrays 0 to 15 only; setVertexAttribArray passes higher
// indices to GL without recording them.
uint32_t g_enabledAttribs = 0;
// Raw GL may have turned vertex attribute arrays on or off since the record was last sure.
bool g_attribsUnsure = false;
size_t g_uploadedBytes = 0;
CallCounts g_counts;
// Raised by setContextCurrent and invalidateStateCache. A caller that remembers what it sent can
// compare epochs to learn that the context's state may have changed behind it.
uint64_t g_epoch = 0;

// Put into the cube and array records by invalidateStateCache in place of a texture name, so the
// next bind of a real texture differs from it and is sent.
constexpr unsigned int kUnknown = ~0u;

// What the context has: the values last sent, and which of the draw's parts GL may have been
// changed behind (their next use sends them whole).
struct Record {
    DrawState draw;
    // DrawState part bits. A set bit makes the next send of that part ignore the recorded value,
    // and the send clears the bit again.
    uint32_t unsureParts = 0;
    // The same for the 2D textures, one bit per tracked unit. Units at or above
    // kTrackedTextureUnits have no bit and are bound anew at each request.
    uint32_t unsureUnits = 0;
    unsigned int activeUnit = 0;
    bool activeUnitUnsure = false;
    unsigned int cubeTextures[kTrackedTextureUnits] = {};
    unsigned int arrayTextures[kTrackedTextureUnits] = {};
    // Holds each name once: attachTextureTarget adds a texture only when isDrawTarget does not
    // find it, and forgetTexture takes it out.
    std::vector<unsigned int> drawTargets;  // textures framebuffers draw into
    Stencil stencil;
    bool stencilUnsure = false;
    Scissor scissor;
    unsigned int colorMask = 0xF;
    float clearDepth = 1;  // GL's own until set
    int clearStencil = 0;  // likewise
    ClearColor clearColor;
    Viewport viewport;
    unsigned int framebuffer = 0;      // GL_DRAW_FRAMEBUFFER (where draws and clears go)
    unsigned int readFramebuffer = 0;  // GL_READ_FRAMEBUFFER (where reads and blits come from)
    unsigned int renderbuffer = 0;
    int maxUnits = -1;  // asked once per context
    // Stencil bits of the framebuffers asked about (asked once each, until its attachments
    // change or it is deleted).
    std::vector<std::pair<unsigned int, int>> stencilBits;
    // The depth and stencil clear the frame's clear owes (GL_DEPTH_BUFFER_BIT and
    // GL_STENCIL_BUFFER_BIT still to make) and the framebuffer it is owed to.
    unsigned int owedClear = 0;
    // The debt is paid only while this framebuffer is the one bound for drawing; under another one
    // payOwedClear returns and leaves it standing.
    unsigned int owedFramebuffer = 0;
    // Marks every part and every tracked unit as present, so the recorded state is a complete
    // DrawState. The unit mask has one bit per unit: 4 units would give (1 << 4) - 1 = 0xF.
    Record() { draw.parts = DrawState::kAllParts, draw.textureUnits = (1u << kTrackedTextureUnits) - 1; }
};
Record g_record;

// The stencil bits of `framebuffer` are to be asked again (its attachments changed or it went).
void forgetStencilBits(unsigned int framebuffer) {
    auto& known = g_record.stencilBits;
    known.erase(std::remove_if(known.begin(), known.end(),
                               [framebuffer](const std::pair<unsigned int, int>& k) { return k.first == framebuffer; }),
                known.end());
}

void toggle(GLenum capability, bool on) {
    if (on)
        glEnable(capability);
    else
        glDisable(capability);
}

// Both helpers work on DrawState part bits. The stencil, the active unit and the attribute arrays
// are not such parts and have unsure flags of their own.
bool unsure(uint32_t part) { return (g_record.unsureParts & part) != 0; }
void sure(uint32_t part) { g_record.unsureParts &= ~part; }

// Switch and factors are compared apart, so turning blending off and on with the same factors
// costs one call each time. The factors are sent even while blending is off, which keeps the
// record equal to what GL holds.
void sendBlending(const Blending& b) {
    Blending& r = g_record.draw.blending;
    const bool all = unsure(DrawState::BLENDING);
    if (all || r.on != b.on) {
        toggle(GL_BLEND, b.on);
        ++g_counts.blendState;
    }
    if (all || r.srcRGB != b.srcRGB || r.dstRGB != b.dstRGB || r.srcAlpha != b.srcAlpha || r.dstAlpha != b.dstAlpha) {
        // glBlendFunc sets the colour and alpha factors together, so it is enough when both pairs
        // agree.
        if (b.srcRGB == b.srcAlpha && b.dstRGB == b.dstAlpha)
            glBlendFunc(b.srcRGB, b.dstRGB);
        else
            glBlendFuncSeparate(b.srcRGB, b.dstRGB, b.srcAlpha, b.dstAlpha);
        ++g_counts.blendState;
    }
    r = b;
    sure(DrawState::BLENDING);
}

// Declared ahead because sendDepth and sendStencil call it, while its body needs clearTarget and
// the setters further down.
void payOwedClear();

void sendDepth(const Depth& d) {
    // The payment comes before the record changes: payOwedClear saves and restores the recorded
    // depth, which here still has the test off. It also comes before the unsure flag is read,
    // because the payment itself sends depth state and can settle that flag.
    if (d.test && g_record.owedClear) payOwedClear();
    Depth& r = g_record.draw.depth;
    const bool all = unsure(DrawState::DEPTH);
    if (all || r.test != d.test) toggle(GL_DEPTH_TEST, d.test), ++g_counts.depthState;
    if (all || r.write != d.write) glDepthMask(d.write ? GL_TRUE : GL_FALSE), ++g_counts.depthState;
    if (all || r.func != d.func) glDepthFunc(d.func), ++g_counts.depthState;
    r = d;
    sure(DrawState::DEPTH);
}

void sendFaces(const Faces& f) {
    Faces& r = g_record.draw.faces;
    const bool all = unsure(DrawState::FACES);
    if (all || r.cull != f.cull) toggle(GL_CULL_FACE, f.cull), ++g_counts.depthState;
    if (all || r.cullFace != f.cullFace) glCullFace(f.cullFace), ++g_counts.depthState;
    if (all || r.frontFace != f.frontFace) glFrontFace(f.frontFace), ++g_counts.depthState;
    r = f;
    sure(DrawState::FACES);
}

// Sends nothing when the record is sure and already has this program. After forgetProgram the part
// is unsure, so even an equal number is used again.
void sendProgram(unsigned int program) {
    if (!unsure(DrawState::PROGRAM) && g_record.draw.program == program) return;
    glUseProgram(program);
    g_record.draw.program = program;
    sure(DrawState::PROGRAM);
    ++g_counts.programs;
}

void sendActiveUnit(unsigned int unit) {
    if (!g_record.activeUnitUnsure && g_record.activeUnit == unit) return;
    glActiveTexture(GL_TEXTURE0 + unit);
    g_record.activeUnit = unit;
    g_record.activeUnitUnsure = false;
    ++g_counts.activeTextures;
}

// A hit returns before the unit is selected, so the active unit may be another one afterwards.
// Code that goes on to change the texture with raw GL needs selectTextureUnit as well.
void sendTexture(unsigned int unit, unsigned int texture) {
    const bool tracked = unit < kTrackedTextureUnits;
    // The tracked test comes first because a larger unit would index past the record and shift
    // past its mask.
    if (tracked && !(g_record.unsureUnits & (1u << unit)) && g_record.draw.textures[unit] == texture) return;
    sendActiveUnit(unit);
    glBindTexture(GL_TEXTURE_2D, texture);
    if (tracked) {
        g_record.draw.textures[unit] = texture;
        g_record.unsureUnits &= ~(1u << unit);
    }
    ++g_counts.textureBinds;
}

// `bound` is the record's own field for `target` and is updated here, so `part` and `bound` must
// belong to the same target.
void sendBuffer(uint32_t part, GLenum target, unsigned int& bound, unsigned int buffer) {
    if (!unsure(part) && bound == buffer) return;
    glBindBuffer(target, buffer);
    bound = buffer;
    sure(part);
    ++g_counts.bufferBinds;
}

// Works as sendDepth does, with the payment first while the record still has the old setting.
// Function, operations and write mask are sent as separate groups, so a change of `ref` alone
// costs one glStencilFunc.
void sendStencil(const Stencil& s) {
    if (s.test && g_record.owedClear) payOwedClear();
    Stencil& r = g_record.stencil;
    const bool all = g_record.stencilUnsure;
    if (all || r.test != s.test) toggle(GL_STENCIL_TEST, s.test);
    if (all || r.func != s.func || r.ref != s.ref || r.readMask != s.readMask) glStencilFunc(s.func, s.ref, s.readMask);
    if (all || r.fail != s.fail || r.depthFail != s.depthFail || r.pass != s.pass)
        glStencilOp(s.fail, s.depthFail, s.pass);
    if (all || r.writeMask != s.writeMask) glStencilMask(s.writeMask);
    r = s;
    g_record.stencilUnsure = false;
}

} // namespace

bool hasContext() { return g_contextCurrent; }

unsigned int contextGeneration() { return g_generation; }

// The driver's name is asked once per context. askedIn starts at 0 and a current context has
// generation 1 or more, so the first call asks; later calls return the kept answer until the
// generation moves on. Without a context the answer is false and nothing is kept.
bool driverIsLlvmpipe() {
    static unsigned int askedIn = 0;
    static bool llvmpipe = false;
    if (!g_contextCurrent) return false;
    if (askedIn != g_generation) {
        const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
        llvmpipe = renderer && std::strstr(renderer, "llvmpipe");
        askedIn = g_generation;
    }
    return llvmpipe;
}

// The version or the extension must be reported and the entry point loaded as well; a caller may
// use glDrawRangeElementsBaseVertex only after a true answer.
bool drawsWithBaseVertex() {
    return g_contextCurrent && (GLEW_VERSION_3_2 || GLEW_ARB_draw_elements_base_vertex) && glDrawRangeElementsBaseVertex;
}

void countUploadedBytes(size_t bytes) { g_uploadedBytes += bytes; }
size_t uploadedBytes() { return g_uploadedBytes; }

// Called when a context has become current or is about to go. On a loss, everything that still
// needs GL runs before the flag drops; the record, the attribute bits and the prepared flag are
// then reset either way. Calling it with true twice counts as a new context: the generation rises
// and the record starts over.
void setContextCurrent(bool current) {
    const bool lost = g_contextCurrent && !current;
    // The textures whose pixels only this context holds read them back while it can answer.
    if (lost) Texture2D::readBackBeforeContextLoss();
    if (lost) FrameDepthTarget::release();
    // Runs while hasContext() still gives the old answer. A call with false when there was no
    // context skips it.
    if (lost || current) Renderer::beforeContextChange(lost);
    g_contextCurrent = current;
    g_enabledAttribs = 0;
    g_attribsUnsure = false;
    g_programsPrepared = false;
    // The fresh record has nothing marked unsure. What is not asked from GL below is taken to be
    // at the record's defaults, so the view must hand over a context that matches them.
    g_record = Record();
    ++g_epoch;
    if (current) {
        ++g_generation;
        // What the view set up before it handed the context over: asked once, here.
        GLint framebuffer = 0, port[4] = {0, 0, 0, 0}, box[4] = {0, 0, 0, 0};
        glGetIntegerv(GL_FRAMEBUFFER_BINDING, &framebuffer);
        glGetIntegerv(GL_VIEWPORT, port);
        glGetIntegerv(GL_SCISSOR_BOX, box);
        // The view binds its framebuffer for drawing and reading alike.
        g_record.framebuffer = g_record.readFramebuffer = static_cast<unsigned int>(framebuffer);
        g_record.viewport = Viewport{port[0], port[1], port[2], port[3]};
        g_record.scissor = Scissor{false, box[0], box[1], box[2], box[3]};
    }
    // The programs die with their context; the next one builds them anew.
    if (lost) GLProgramCache::destroyInstance();
}

// Gives `framebuffer` the texture as colour and `depthStencil` as a new depth and stencil buffer
// of the given size, and returns whether GL finds it complete. Both framebuffer bindings are put
// back, but the renderbuffer binding is left at 0. A context must be current, since the raw calls
// in between do not ask.
bool attachTextureTarget(unsigned int framebuffer, unsigned int depthStencil, unsigned int texture, int width,
                         int height) {
    const unsigned int previous = g_record.framebuffer, previousRead = g_record.readFramebuffer;
    bindRenderbuffer(depthStencil);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, width, height);
    bindRenderbuffer(0);
    bindFramebuffer(framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    if (!isDrawTarget(texture)) g_record.drawTargets.push_back(texture);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depthStencil);
    // The new attachment may have another number of stencil bits than the one stencilBits
    // remembered.
    forgetStencilBits(framebuffer);
    const bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    // bindFramebuffer sets both bindings, so the read one is put right after it. With 5 for
    // drawing and 0 for reading before, this line gives 5 and 5, and the next gives 5 and 0.
    bindFramebuffer(previous);
    bindReadFramebuffer(previousRead);
    return complete;
}

void prepareDefaultPrograms() {
    if (!g_contextCurrent || g_programsPrepared) return;
    // Set before the work starts, so a call that comes back here while the programs are being
    // prepared returns at once.
    g_programsPrepared = true;
    GLProgramCache::getInstance()->prepareBuiltinPrograms();
}

// Clears the given buffers of the bound framebuffer, within the scissor if it is on. GL's clears
// obey the write masks, so the masks of the buffers being cleared are opened first. They stay
// open, and the clear values stay set; a caller that needs the old ones restores them, as
// payOwedClear does.
void clearTarget(unsigned int bits, const ClearValues& values) {
    if (!g_contextCurrent) return;
    bits &= GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT;
    if (!bits) return;
    // What this clear writes is no longer owed; a clear under a scissor writes only part of it.
    if (g_record.owedClear && g_record.framebuffer == g_record.owedFramebuffer) {
        // Under a scissor the owed clear is first made over the whole buffer, then this one fills
        // its box. Without a scissor the overwritten bits are just struck off: with depth and
        // stencil owed, a depth clear leaves only the stencil owed.
        if (g_record.scissor.test)
            settleClears();
        else
            g_record.owedClear &= ~bits;
    }
    if (bits & GL_COLOR_BUFFER_BIT) {
        setColorMask(0xF);
        setClearColor(values.color);
    }
    if (bits & GL_DEPTH_BUFFER_BIT) {
        Depth depth = g_record.draw.depth;
        depth.write = true;
        setDepth(depth);
        setClearDepth(values.depth);
    }
    if (bits & GL_STENCIL_BUFFER_BIT) {
        Stencil stencil = g_record.stencil;
        stencil.writeMask = ~0u;
        setStencil(stencil);
        setClearStencil(values.stencil);
    }
    glClear(bits);
    ++g_counts.clears;
    if (bits & GL_DEPTH_BUFFER_BIT) ++g_counts.depthClears;
    if (bits & GL_STENCIL_BUFFER_BIT) ++g_counts.stencilClears;
}

void clearFrame(float red, float green, float blue, float alpha) {
    // A debt left from the frame before is dropped, not paid. It has to go before the two sends
    // below, which would otherwise pay it if a test is on.
    if (!g_contextCurrent) return;
    // The values a frame starts from, whatever a render target's clear left set. Depth and
    // stencil are owed: a frame of 2D drawing without clipping never reads them, and their
    // clear is a pass over every pixel of the window. Owing needs both tests off, and GL to
    // have what the record says (a library's raw drawing may have left it unsure): a draw
    // under a test already on would not pass through the switch that makes the clear.
    g_record.owedClear = 0;
    if (unsure(DrawState::DEPTH)) sendDepth(g_record.draw.depth);
    if (g_record.stencilUnsure) sendStencil(g_record.stencil);
    const ClearValues values{ClearColor{red, green, blue, alpha}, 1, 0};
    // With a test on, the next draw could read depth or stencil without any switch being sent, so
    // everything is cleared now and nothing is owed.
    if (g_record.draw.depth.test || g_record.stencil.test) {
        clearTarget(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT, values);
        return;
    }
    clearTarget(GL_COLOR_BUFFER_BIT, values);
    // The clear values are the frame's from here on, as if the clear were made now.
    setClearDepth(values.depth);
    setClearStencil(values.stencil);
    // Set only after clearTarget and the setters have run, so none of them can take the new debt
    // for an old one and pay it.
    g_record.owedClear = GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT;
    g_record.owedFramebuffer = g_record.framebuffer;
}

namespace {
// Clears what the frame owes the bound framebuffer, whole (no scissor: GL clears a whole
// buffer faster than a box of it), with depth 1 and stencil 0; the state the caller set
// comes back afterwards.
void payOwedClear() {
    // With another framebuffer bound the debt stays: clearing here would wipe the wrong target.
    // arriveAt takes it up when the right one is bound again.
    if (!g_contextCurrent || g_record.framebuffer != g_record.owedFramebuffer) return;
    const unsigned int bits = g_record.owedClear;
    // Zeroed before the clear, because clearTarget and the restoring setters reach sendDepth and
    // sendStencil, which would come back here for a debt still standing.
    g_record.owedClear = 0;
    // Copies, not references: the calls below change the record these values come from. The colour
    // mask needs no copy, as the owed bits never include colour.
    const Scissor scissor = g_record.scissor;
    const Stencil stencil = g_record.stencil;
    const Depth depth = g_record.draw.depth;
    const float clearDepthValue = g_record.clearDepth;
    const int clearStencilValue = g_record.clearStencil;
    // The box is kept and only the switch goes off, so this and the restore below cost one call
    // each and no glScissor.
    if (scissor.test) setScissor(Scissor{false, scissor.x, scissor.y, scissor.width, scissor.height});
    clearTarget(bits, ClearValues{g_record.clearColor, 1, 0});
    setScissor(scissor);
    setStencil(stencil);
    setDepth(depth);
    setClearDepth(clearDepthValue);
    setClearStencil(clearStencilValue);
}
} // namespace

// For code about to use depth or stencil without passing through setDepth or setStencil. It does
// nothing when nothing is owed or another framebuffer is bound.
void settleClears() {
    if (g_record.owedClear) payOwedClear();
}

namespace {
// The pixel-store parameters of one direction, in the order PixelTransferScope saves them, and
// the values the engine's transfers want (alignment is the scope's own).
struct TransferParameters {
    // The alignment must stay first: PixelTransferScope sets entry 0 to its own alignment and the
    // rest to 0.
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

// Saves the pixel-store state of one direction and sets plain transfers: the given alignment, no
// row length, no skips, no byte swapping. The destructor puts the saved values back, so other code
// sharing the context finds its settings unchanged.
PixelTransferScope::PixelTransferScope(Direction direction, int alignment) : _direction(direction) {
    if (!g_contextCurrent) return;
    _active = true;
    const TransferParameters& p = direction == Direction::PACK ? kPack : kUnpack;
    for (int i = 0; i < kParameters; ++i) glGetIntegerv(p.names[i], &_saved[i]);
    glPixelStorei(p.names[0], alignment);
    for (int i = 1; i < kParameters; ++i) glPixelStorei(p.names[i], 0);
    if (hasPixelBuffers()) {
        glGetIntegerv(p.bufferBinding, &_savedBuffer);
        // With a pixel buffer bound, GL takes the pointer of a transfer as an offset into that
        // buffer and not as an address in memory.
        if (_savedBuffer) glBindBuffer(p.bufferTarget, 0);
    }
}

PixelTransferScope::~PixelTransferScope() {
    // If the context went away during the scope, its pixel-store state went with it and there is
    // nothing to restore.
    if (!_active || !g_contextCurrent) return;
    const TransferParameters& p = _direction == Direction::PACK ? kPack : kUnpack;
    for (int i = 0; i < kParameters; ++i) glPixelStorei(p.names[i], _saved[i]);
    if (_savedBuffer) glBindBuffer(p.bufferTarget, static_cast<GLuint>(_savedBuffer));
}

// ---- Draw state ----------------------------------------------------------------------

Blending Blending::forFunc(unsigned int src, unsigned int dst, bool blendingOn, const Blending& kept) {
    Blending b = kept;
    // One and zero means source × 1 + destination × 0, the same as no blending, so the switch goes
    // off. The factors of `kept` then stay, and only the switch can differ from the record: coming
    // from alpha blending, that is one glDisable and no glBlendFunc.
    b.on = blendingOn && !(src == GL_ONE && dst == GL_ZERO);
    if (b.on) b.srcRGB = b.srcAlpha = src, b.dstRGB = b.dstAlpha = dst;
    return b;
}

// Sends only the parts and texture units `state` names; the others keep what the context has. It
// must run before the draw call, because its depth step may make the frame's owed clear.
void applyDrawState(const DrawState& state) {
    if (!g_contextCurrent) return;
    const uint32_t parts = state.parts;
    if (parts & DrawState::PROGRAM) sendProgram(state.program);
    if (state.textureUnits)
        for (unsigned int unit = 0; unit < kTrackedTextureUnits; ++unit)
            if (state.textureUnits & (1u << unit)) sendTexture(unit, state.textures[unit]);
    if (parts & DrawState::ARRAY_BUFFER)
        sendBuffer(DrawState::ARRAY_BUFFER, GL_ARRAY_BUFFER, g_record.draw.arrayBuffer, state.arrayBuffer);
    if (parts & DrawState::ELEMENT_BUFFER)
        sendBuffer(DrawState::ELEMENT_BUFFER, GL_ELEMENT_ARRAY_BUFFER, g_record.draw.elementBuffer,
                   state.elementBuffer);
    if (parts & DrawState::BLENDING) sendBlending(state.blending);
    if (parts & DrawState::DEPTH) sendDepth(state.depth);
    if (parts & DrawState::FACES) sendFaces(state.faces);
}

const DrawState& recordedDrawState() { return g_record.draw; }

// The recorded state less what is unsure: with only the program unsure, `parts` has every bit but
// PROGRAM. The fields of removed parts still hold old values, so read them only where the bit is
// set.
DrawState knownDrawState() {
    DrawState known = g_record.draw;
    known.parts &= ~g_record.unsureParts;
    known.textureUnits &= ~g_record.unsureUnits;
    return known;
}

void setBlending(const Blending& blending) {
    if (g_contextCurrent && (unsure(DrawState::BLENDING) || g_record.draw.blending != blending)) sendBlending(blending);
}

void setDepth(const Depth& depth) {
    if (g_contextCurrent && (unsure(DrawState::DEPTH) || g_record.draw.depth != depth)) sendDepth(depth);
}

void setFaces(const Faces& faces) {
    if (g_contextCurrent && (unsure(DrawState::FACES) || g_record.draw.faces != faces)) sendFaces(faces);
}

void useProgram(unsigned int program) {
    if (g_contextCurrent) sendProgram(program);
}

void bindTexture2D(unsigned int unit, unsigned int texture) {
    if (g_contextCurrent) sendTexture(unit, texture);
}

// Binds `texture` to a target other than GL_TEXTURE_2D of `unit`, `bound` being that target's record.
static void bindOtherTarget(GLenum target, unsigned int* bound, unsigned int unit, unsigned int texture) {
    if (!g_contextCurrent) return;
    // As in sendTexture, a hit leaves the active unit as it is. Units past the tracked range fall
    // through and are bound each time.
    if (unit < kTrackedTextureUnits && !g_record.activeUnitUnsure && bound[unit] == texture) return;
    sendActiveUnit(unit);
    glBindTexture(target, texture);
    if (unit < kTrackedTextureUnits) bound[unit] = texture;
    ++g_counts.textureBinds;
}

void bindTextureCube(unsigned int unit, unsigned int texture) {
    bindOtherTarget(GL_TEXTURE_CUBE_MAP, g_record.cubeTextures, unit, texture);
}

void bindTexture2DArray(unsigned int unit, unsigned int texture) {
    bindOtherTarget(GL_TEXTURE_2D_ARRAY, g_record.arrayTextures, unit, texture);
}

bool isDrawTarget(unsigned int texture) {
    return std::find(g_record.drawTargets.begin(), g_record.drawTargets.end(), texture) != g_record.drawTargets.end();
}

void bindArrayBuffer(unsigned int buffer) {
    if (g_contextCurrent) sendBuffer(DrawState::ARRAY_BUFFER, GL_ARRAY_BUFFER, g_record.draw.arrayBuffer, buffer);
}

void bindElementBuffer(unsigned int buffer) {
    if (g_contextCurrent)
        sendBuffer(DrawState::ELEMENT_BUFFER, GL_ELEMENT_ARRAY_BUFFER, g_record.draw.elementBuffer, buffer);
}

// The answer must hold for raw GL as well, so when the record is unsure the recorded buffer is
// bound again first. Passing the record's field as both arguments does that.
unsigned int boundArrayBuffer() {
    if (g_contextCurrent && unsure(DrawState::ARRAY_BUFFER))
        sendBuffer(DrawState::ARRAY_BUFFER, GL_ARRAY_BUFFER, g_record.draw.arrayBuffer, g_record.draw.arrayBuffer);
    return g_record.draw.arrayBuffer;
}

unsigned int boundElementBuffer() {
    if (g_contextCurrent && unsure(DrawState::ELEMENT_BUFFER))
        sendBuffer(DrawState::ELEMENT_BUFFER, GL_ELEMENT_ARRAY_BUFFER, g_record.draw.elementBuffer,
                   g_record.draw.elementBuffer);
    return g_record.draw.elementBuffer;
}

// Needed before raw calls that act on the active unit, since the binding functions skip the
// selection when the texture is already there.
void selectTextureUnit(unsigned int unit) {
    if (g_contextCurrent) sendActiveUnit(unit);
}

unsigned int activeTextureUnit() { return g_record.activeUnit; }

// Takes `enabled` as given, so one and zero keep blending on here, while applyBlendFunc turns it
// off for them. When disabling, `src` and `dst` are ignored and the recorded factors stay.
void setBlend(bool enabled, unsigned int src, unsigned int dst) {
    Blending b = g_record.draw.blending;
    b.on = enabled;
    if (enabled) b.srcRGB = b.srcAlpha = src, b.dstRGB = b.dstAlpha = dst;
    setBlending(b);
}

void applyBlendFunc(unsigned int src, unsigned int dst, bool blendingOn) {
    setBlending(Blending::forFunc(src, dst, blendingOn, g_record.draw.blending));
}

// ---- The drawing target ----------------------------------------------------------------

void setStencil(const Stencil& stencil) {
    if (g_contextCurrent && (g_record.stencilUnsure || g_record.stencil != stencil)) sendStencil(stencil);
}

const Stencil& stencil() {
    // A script's stencil per face is not one setting: the engine's own is set again.
    if (g_contextCurrent && g_record.stencilUnsure) sendStencil(g_record.stencil);
    return g_record.stencil;
}

void forgetStencil() { g_record.stencilUnsure = true; }

// Sends the recorded target state without comparing, for use after other code has changed it
// through raw GL. The usual setters would find their values equal to the record and skip the call.
// The clear values and the renderbuffer binding are not part of it.
void resendTargetState() {
    if (!g_contextCurrent) return;
    const Record& r = g_record;
    glBindFramebuffer(GL_FRAMEBUFFER, r.framebuffer);
    if (r.readFramebuffer != r.framebuffer) glBindFramebuffer(GL_READ_FRAMEBUFFER, r.readFramebuffer);
    glViewport(r.viewport.x, r.viewport.y, r.viewport.width, r.viewport.height);
    toggle(GL_SCISSOR_TEST, r.scissor.test);
    glScissor(r.scissor.x, r.scissor.y, r.scissor.width, r.scissor.height);
    glColorMask(r.colorMask & 1 ? GL_TRUE : GL_FALSE, r.colorMask & 2 ? GL_TRUE : GL_FALSE,
                r.colorMask & 4 ? GL_TRUE : GL_FALSE, r.colorMask & 8 ? GL_TRUE : GL_FALSE);
    // Forces sendStencil to send every group, though it is given the very values the record
    // already has.
    g_record.stencilUnsure = true;
    sendStencil(r.stencil);
}

// The box is sent even while the test is off, so that switching the test on later needs no second
// look at it.
void setScissor(const Scissor& scissor) {
    if (!g_contextCurrent) return;
    Scissor& r = g_record.scissor;
    if (r.test != scissor.test) toggle(GL_SCISSOR_TEST, scissor.test);
    if (r.x != scissor.x || r.y != scissor.y || r.width != scissor.width || r.height != scissor.height)
        glScissor(scissor.x, scissor.y, scissor.width, scissor.height);
    r = scissor;
}

const Scissor& scissor() { return g_record.scissor; }

// Bit 1 is red, 2 green, 4 blue and 8 alpha: 0x7 writes the colours and leaves alpha alone. Higher
// bits are cut off so that they cannot make equal masks look different.
void setColorMask(unsigned int mask) {
    mask &= 0xF;
    if (!g_contextCurrent || g_record.colorMask == mask) return;
    glColorMask(mask & 1 ? GL_TRUE : GL_FALSE, mask & 2 ? GL_TRUE : GL_FALSE, mask & 4 ? GL_TRUE : GL_FALSE,
                mask & 8 ? GL_TRUE : GL_FALSE);
    g_record.colorMask = mask;
}

unsigned int colorMask() { return g_record.colorMask; }

void setClearDepth(float depth) {
    // The record has to hold what GL holds: 1.5 becomes 1 and -0.2 becomes 0. A NaN kept as it is
    // would compare unequal to itself and be sent every time.
    depth = depth >= 0 ? (depth <= 1 ? depth : 1) : 0;  // as GL keeps it (NaN: 0)
    if (!g_contextCurrent || g_record.clearDepth == depth) return;
    glClearDepth(depth);
    g_record.clearDepth = depth;
}

float clearDepth() { return g_record.clearDepth; }

void setClearStencil(int value) {
    if (!g_contextCurrent || g_record.clearStencil == value) return;
    glClearStencil(value);
    g_record.clearStencil = value;
}

int clearStencil() { return g_record.clearStencil; }

void setClearColor(const ClearColor& color) {
    if (!g_contextCurrent || g_record.clearColor == color) return;
    glClearColor(color.red, color.green, color.blue, color.alpha);
    g_record.clearColor = color;
}

const ClearColor& clearColor() { return g_record.clearColor; }

void setViewport(int x, int y, int width, int height) { setViewport(Viewport{x, y, width, height}); }

void setViewport(const Viewport& port) {
    if (!g_contextCurrent || g_record.viewport == port) return;
    glViewport(port.x, port.y, port.width, port.height);
    g_record.viewport = port;
}

const Viewport& viewport() { return g_record.viewport; }

namespace {
// Back on the framebuffer owed a clear with a test already on (switched on while another
// target was bound): no switch is left to make the clear, so it is made now.
void arriveAt(unsigned int framebuffer) {
    // Say framebuffer 0 is owed a clear and depth testing goes on while 3 is bound: payOwedClear
    // returns because 3 is not 0. Binding 0 again lands here with the test on, and the clear is
    // made before anything can be drawn.
    if (g_record.owedClear && framebuffer == g_record.owedFramebuffer &&
        (g_record.draw.depth.test || g_record.stencil.test))
        payOwedClear();
}
} // namespace

void bindFramebuffer(unsigned int framebuffer) {
    if (!g_contextCurrent || (g_record.framebuffer == framebuffer && g_record.readFramebuffer == framebuffer)) return;
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    // Recorded before arriveAt, because payOwedClear compares the record with the framebuffer owed
    // the clear and would refuse while the old one stood there.
    g_record.framebuffer = g_record.readFramebuffer = framebuffer;
    arriveAt(framebuffer);
}

unsigned int boundFramebuffer() { return g_record.framebuffer; }

// Moves only the drawing side, and reading stays where it was. The debt belongs to the drawing
// side, so this calls arriveAt and bindReadFramebuffer does not.
void bindDrawFramebuffer(unsigned int framebuffer) {
    if (!g_contextCurrent || g_record.framebuffer == framebuffer) return;
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer);
    g_record.framebuffer = framebuffer;
    arriveAt(framebuffer);
}

void bindReadFramebuffer(unsigned int framebuffer) {
    if (!g_contextCurrent || g_record.readFramebuffer == framebuffer) return;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
    g_record.readFramebuffer = framebuffer;
}

unsigned int boundReadFramebuffer() { return g_record.readFramebuffer; }

void bindRenderbuffer(unsigned int renderbuffer) {
    if (!g_contextCurrent || g_record.renderbuffer == renderbuffer) return;
    glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
    g_record.renderbuffer = renderbuffer;
}

// Asks GL about the bound draw framebuffer and keeps the answer under its name, zero included. The
// answer holds until forgetStencilBits drops it or the context changes.
int stencilBits() {
    if (!g_contextCurrent) return 0;
    const unsigned int bound = g_record.framebuffer;
    for (const auto& known : g_record.stencilBits)
        if (known.first == bound) return known.second;
    GLint bits = 0;
    glGetIntegerv(GL_STENCIL_BITS, &bits);
    g_record.stencilBits.emplace_back(bound, bits > 0 ? bits : 0);
    return g_record.stencilBits.back().second;
}

// ---- Forgetting ------------------------------------------------------------------------

void invalidateStateCache() {
    // For use after raw GL that may have changed draw state: no call is made here, and each part
    // is sent again when next wanted. The target state is not covered; forgetStencil and
    // resendTargetState are there for that.
    g_record.unsureParts = DrawState::kAllParts;
    g_record.unsureUnits = (1u << kTrackedTextureUnits) - 1;
    g_record.activeUnitUnsure = true;
    for (unsigned int& cube : g_record.cubeTextures) cube = kUnknown;
    for (unsigned int& array : g_record.arrayTextures) array = kUnknown;
    g_attribsUnsure = true;
    ++g_epoch;
}

uint64_t stateEpoch() { return g_epoch; }

void forgetProgram(unsigned int program) {
    // A deleted program stays in use until another is: its name may come back meanwhile.
    if (g_record.draw.program == program) g_record.unsureParts |= DrawState::PROGRAM;
}

// Only the record changes, as the deletion has already unbound the name. Were the name left, a new
// buffer given the same number would be taken for bound and its bind skipped.
void forgetBuffer(unsigned int buffer) {
    // GL unbinds a deleted buffer from the targets it was bound to.
    if (g_record.draw.arrayBuffer == buffer) g_record.draw.arrayBuffer = 0;
    if (g_record.draw.elementBuffer == buffer) g_record.draw.elementBuffer = 0;
}

void forgetTexture(unsigned int texture) {
    // GL binds texture 0 where a deleted texture was bound (in the current context).
    for (unsigned int& bound : g_record.draw.textures)
        if (bound == texture) bound = 0;
    for (unsigned int& bound : g_record.cubeTextures)
        if (bound == texture) bound = 0;
    for (unsigned int& bound : g_record.arrayTextures)
        if (bound == texture) bound = 0;
    // A later texture may get the same name and must not be taken for a draw target.
    g_record.drawTargets.erase(std::remove(g_record.drawTargets.begin(), g_record.drawTargets.end(), texture),
                               g_record.drawTargets.end());
}

void forgetFramebuffer(unsigned int framebuffer) {
    if (framebuffer != 0) forgetStencilBits(framebuffer);
    // GL binds the default framebuffer where a deleted one was bound.
    if (g_record.framebuffer == framebuffer) g_record.framebuffer = 0;
    if (g_record.readFramebuffer == framebuffer) g_record.readFramebuffer = 0;
    // A new framebuffer could get this name and receive a clear meant for the old one. The default
    // framebuffer is left out, since 0 cannot be deleted and its debt stays valid.
    if (framebuffer != 0 && g_record.owedFramebuffer == framebuffer) g_record.owedClear = 0;
}

// The record starts at -1, so the first call in each context asks GL and later ones return the
// kept number. Without a context the answer is 0 and is not kept.
int maxTextureImageUnits() {
    if (!g_contextCurrent) return 0;
    if (g_record.maxUnits < 0) {
        GLint units = 0;
        glGetIntegerv(GL_MAX_TEXTURE_IMAGE_UNITS, &units);
        g_record.maxUnits = units > 0 ? units : 0;
    }
    return g_record.maxUnits;
}

// ---- Vertex attribute arrays -----------------------------------------------------------

void pointAttribsAtColoredTexturedVertices(uint32_t alsoEnabled, bool flat, size_t first) {
    // The set given is the whole set: arrays outside 0, 1, 2 and `alsoEnabled` are turned off. The
    // pointers below are offsets into the bound array buffer, so the vertex buffer has to be bound
    // before the call.
    enableVertexAttribs(0x7u | alsoEnabled);
    // A flat vertex is the same less its z: everything after the position 4 bytes nearer.
    const size_t less = flat ? sizeof(float) : 0;
    const GLsizei stride = static_cast<GLsizei>(sizeof(V3F_C4B_T2F) - less);
    // For a 24-byte vertex the flat stride is 24 - 4 = 20, so `first` = 10 starts at byte 200.
    // Colours and texture coordinates then lie 4 bytes earlier in each vertex than in the full
    // layout.
    const size_t start = first * static_cast<size_t>(stride);
    glVertexAttribPointer(GLProgram::VERTEX_ATTRIB_POSITION, flat ? 2 : 3, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<void*>(start + offsetof(V3F_C4B_T2F, vertices)));
    glVertexAttribPointer(GLProgram::VERTEX_ATTRIB_COLOR, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride,
                          reinterpret_cast<void*>(start + offsetof(V3F_C4B_T2F, colors) - less));
    glVertexAttribPointer(GLProgram::VERTEX_ATTRIB_TEX_COORD, 2, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<void*>(start + offsetof(V3F_C4B_T2F, texCoords) - less));
}

// `flags` is the complete set wanted, not an addition. From 0x7 to 0x5 only array 1 is disabled;
// the others match the record and cost nothing.
void enableVertexAttribs(uint32_t flags) {
    if (g_contextCurrent && glEnableVertexAttribArray && glDisableVertexAttribArray) {
        // After raw GL the sixteen arrays the record tracks are set whole, once.
        const bool whole = g_attribsUnsure;
        g_attribsUnsure = false;
        for (unsigned i = 0; i < 16; ++i) {
            const uint32_t bit = 1u << i;
            if (!whole && (flags & bit) == (g_enabledAttribs & bit)) continue;
            if (flags & bit)
                glEnableVertexAttribArray(i);
            else
                glDisableVertexAttribArray(i);
            ++g_counts.attribArrays;
        }
    }
    // Bits above 15 are cut off, since the loop never sends them and the record must not claim
    // they are on.
    g_enabledAttribs = flags & 0xFFFFu;
}

uint32_t getEnabledVertexAttribs() { return g_enabledAttribs; }

void setVertexAttribArray(unsigned int index, bool enabled) {
    // The record has sixteen bits, so higher arrays go straight to GL each time. Lower ones change
    // one bit of the recorded set and send the result: array 3 on top of 0x7 asks for 0xF.
    if (index >= 16) {
        if (g_contextCurrent) {
            if (enabled)
                glEnableVertexAttribArray(index);
            else
                glDisableVertexAttribArray(index);
        }
        return;
    }
    const uint32_t bit = 1u << index;
    enableVertexAttribs(enabled ? (g_enabledAttribs | bit) : (g_enabledAttribs & ~bit));
}

// Gives the counters themselves, not a copy, so a caller can reset them as well as read them. They
// count calls sent to GL, not requests the record answered.
CallCounts& callCounts() { return g_counts; }

} // namespace GL
} // namespace cc
