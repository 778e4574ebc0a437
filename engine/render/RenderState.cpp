// Render states: state blocks read from material files, and the chain of render states
// whose blocks and textures a drawing applies.
#include "engine/render/RenderState.h"
#include "engine/render/Material.h"
#include "engine/render/GLState.h"
#include "engine/render/Texture2D.h"
#include "engine/render/internal/NamedGLValues.h"
#include "engine/base/Log.h"

#include <GL/glew.h>
#include <string>

namespace cc {

namespace {

using detail::NamedEnum;
using detail::lookUp;

// One table serves both blendSrc and blendDst, so either key takes any of these names.
const NamedEnum kBlendFactors[] = {
    {"ZERO", GL_ZERO}, {"ONE", GL_ONE}, {"SRC_COLOR", GL_SRC_COLOR}, {"ONE_MINUS_SRC_COLOR", GL_ONE_MINUS_SRC_COLOR},
    {"DST_COLOR", GL_DST_COLOR}, {"ONE_MINUS_DST_COLOR", GL_ONE_MINUS_DST_COLOR}, {"SRC_ALPHA", GL_SRC_ALPHA},
    {"ONE_MINUS_SRC_ALPHA", GL_ONE_MINUS_SRC_ALPHA}, {"DST_ALPHA", GL_DST_ALPHA},
    {"ONE_MINUS_DST_ALPHA", GL_ONE_MINUS_DST_ALPHA}, {"SRC_ALPHA_SATURATE", GL_SRC_ALPHA_SATURATE},
};
const NamedEnum kFaces[] = {{"BACK", GL_BACK}, {"FRONT", GL_FRONT}, {"FRONT_AND_BACK", GL_FRONT_AND_BACK}};
const NamedEnum kWindings[] = {{"CCW", GL_CCW}, {"CW", GL_CW}};
const NamedEnum kDepthFunctions[] = {
    {"NEVER", GL_NEVER}, {"LESS", GL_LESS}, {"EQUAL", GL_EQUAL}, {"LEQUAL", GL_LEQUAL},
    {"GREATER", GL_GREATER}, {"NOTEQUAL", GL_NOTEQUAL}, {"GEQUAL", GL_GEQUAL}, {"ALWAYS", GL_ALWAYS},
};

// Takes exactly "true" or "false"; on other text `out` is not written, so the block's field keeps
// its earlier value.
bool parseBool(const std::string& value, bool* out) {
    if (value == "true") *out = true;
    else if (value == "false") *out = false;
    else return false;
    return true;
}

} // namespace

// The recorded values stay in the copy with their marks cleared, so a block that sets one value of
// a group can read the group's others from it.
GL::DrawState RenderState::drawStateOverRecord() {
    GL::DrawState state = GL::recordedDrawState();
    state.parts = 0;
    state.textureUnits = 0;
    return state;
}

// State blocks.

RenderState::StateBlock* RenderState::StateBlock::create() {
    auto* block = new StateBlock();
    // The caller gets an autoreleased block and must retain it to keep it.
    block->autorelease();
    return block;
}

// Each branch uses a comma expression to store the parse result and the state's bit together; an
// unknown key matches no branch and leaves `ok` false.
bool RenderState::StateBlock::setState(const std::string& key, const std::string& value) {
    bool ok = false;
    uint32_t bit = 0;
    if (key == "blend") ok = parseBool(value, &blend), bit = BLEND;
    else if (key == "blendSrc") ok = lookUp(kBlendFactors, value, &blendFunc.src), bit = BLEND_SRC;
    else if (key == "blendDst") ok = lookUp(kBlendFactors, value, &blendFunc.dst), bit = BLEND_DST;
    else if (key == "cullFace") ok = parseBool(value, &cullFace), bit = CULL_FACE;
    else if (key == "cullFaceSide") ok = lookUp(kFaces, value, &cullFaceSide), bit = CULL_FACE_SIDE;
    else if (key == "frontFace") ok = lookUp(kWindings, value, &frontFace), bit = FRONT_FACE;
    else if (key == "depthTest") ok = parseBool(value, &depthTest), bit = DEPTH_TEST;
    else if (key == "depthWrite") ok = parseBool(value, &depthWrite), bit = DEPTH_WRITE;
    else if (key == "depthFunc") ok = lookUp(kDepthFunctions, value, &depthFunction), bit = DEPTH_FUNC;
    // The bit is added only on success, and a failed call clears none: a state set earlier still
    // counts as set.
    if (!ok) cc::log("RenderState: no render state %s = %s", key.c_str(), value.c_str());
    else _set |= bit;
    return ok;
}

// Blending, faces and depth are each read from `state`, changed and written back whole, and a
// group with no bit set is not touched. With only blendDst = ONE over SRC_ALPHA,
// ONE_MINUS_SRC_ALPHA, the result is SRC_ALPHA, ONE.
void RenderState::StateBlock::applyTo(GL::DrawState& state) const {
    if (_set & (BLEND | BLEND_SRC | BLEND_DST)) {
        GL::Blending b = state.blending;
        if (_set & BLEND) b.on = blend;
        if (_set & (BLEND_SRC | BLEND_DST)) {
            // A factor the block leaves unset keeps the one in force; glBlendFunc's factors
            // hold for colour and alpha alike.
            const unsigned int src = _set & BLEND_SRC ? blendFunc.src : b.srcRGB;
            const unsigned int dst = _set & BLEND_DST ? blendFunc.dst : b.dstRGB;
            b.srcRGB = b.srcAlpha = src;
            b.dstRGB = b.dstAlpha = dst;
        }
        state.setBlending(b);
    }
    if (_set & (CULL_FACE | CULL_FACE_SIDE | FRONT_FACE)) {
        GL::Faces f = state.faces;
        if (_set & CULL_FACE) f.cull = cullFace;
        if (_set & CULL_FACE_SIDE) f.cullFace = cullFaceSide;
        if (_set & FRONT_FACE) f.frontFace = frontFace;
        state.setFaces(f);
    }
    if (_set & (DEPTH_TEST | DEPTH_WRITE | DEPTH_FUNC)) {
        GL::Depth d = state.depth;
        if (_set & DEPTH_TEST) d.test = depthTest;
        if (_set & DEPTH_WRITE) d.write = depthWrite;
        if (_set & DEPTH_FUNC) d.func = depthFunction;
        state.setDepth(d);
    }
}

void RenderState::StateBlock::apply() const {
    if (!GL::hasContext() || !_set) return;
    GL::DrawState state = drawStateOverRecord();
    applyTo(state);
    GL::applyDrawState(state);
}

RenderState::StateBlock* RenderState::StateBlock::clone() const {
    auto* copy = new StateBlock(*this);
    copy->autorelease();
    return copy;
}

// FNV-1a's offset basis and prime, mixing a 32-bit word at a time instead of a byte; the order of
// the list is part of the result.
uint32_t RenderState::StateBlock::hash() const {
    uint32_t h = 2166136261u;
    for (uint32_t v : {uint32_t(blend), blendFunc.src, blendFunc.dst, uint32_t(cullFace), cullFaceSide,
                       uint32_t(depthTest), uint32_t(depthWrite), depthFunction, frontFace})
        h = (h ^ v) * 16777619u;
    return h;
}

// Render states.

RenderState::~RenderState() {
    if (_texture) _texture->release();
    // A link made by adoptBy holds no reference, so only one made by setParent is released.
    if (_parent && _parentRetained) _parent->release();
    if (_state) _state->release();
}

void RenderState::setTexture(Texture2D* texture) { replaceRetained(_texture, texture); }

void RenderState::setParent(RenderState* parent) {
    // Walks up from the new parent: if A's parent is B, B.setParent(A) goes from A to B, finds
    // itself and changes nothing. A null parent skips the walk and clears the link.
    for (RenderState* at = parent; at; at = at->_parent)
        if (at == this) {
            cc::log("RenderState: a state cannot be its own ancestor");
            return;
        }
    // Retained before the old one is released, so that setting the same parent again cannot
    // destroy it in between.
    if (parent) parent->retain();
    if (_parent && _parentRetained) _parent->release();
    _parent = parent;
    _parentRetained = parent != nullptr;
}

// Takes no reference, since one in each direction would keep owner and child alive forever; the
// owner has to call leftBy before it goes.
void RenderState::adoptBy(RenderState* owner) {
    if (_parent && _parentRetained) _parent->release();
    _parent = owner;
    _parentRetained = false;
}

void RenderState::leftBy(RenderState* owner) {
    // A parent set since through setParent is retained and stays.
    if (_parent == owner && !_parentRetained) _parent = nullptr;
}

RenderState* RenderState::getTopmost(RenderState* below) {
    // Up the chain from this state to the first one whose parent is `below` or that has none.
    if (this == below) return nullptr;
    // With the chain this, P, Q: `below` = Q gives P, while null or a state outside the chain
    // gives Q. The loop returns at the chain's end at the latest.
    for (RenderState* at = this; at; at = at->_parent)
        if (at->_parent == below || !at->_parent) return at;
    return nullptr;
}

void RenderState::bind(Pass* pass) {
    if (!GL::hasContext()) return;
    // Must come before the state is applied, or the pass would keep the values set here instead of
    // those in force before.
    if (pass) pass->keepGLState();
    GL::DrawState state = drawStateOverRecord();
    // Only this state's texture and block go in; the parent chain is not walked here.
    applyOwnState(state);
    GL::applyDrawState(state);
}

void RenderState::applyOwnState(GL::DrawState& state) const {
    if (_texture) {
        _texture->prepareForDraw();
        state.setTexture(0, _texture->getName());
    }
    if (_state) _state->applyTo(state);
}

RenderState::StateBlock* RenderState::getStateBlock() const {
    if (!_state) {
        // Made on first request, with no bits set, so it applies nothing until setState is called.
        // The reference from `new` is this state's own, released in the destructor.
        _state = new StateBlock();
    }
    return _state;
}

void RenderState::copyRenderStateInto(RenderState* other) const {
    other->_name = _name;
    other->setTexture(_texture);
    // The copy retains the parent even where this state's own link does not.
    other->setParent(_parent);
    if (_state) {
        // The block is cloned, not shared, so a later setState on one state leaves the other
        // alone. Without a block here, `other` keeps the one it has.
        StateBlock* block = _state->clone();
        replaceRetained(other->_state, block);
    }
}

} // namespace cc
