// Render states: a texture, a parent state and a block of fixed-function states that a
// drawing applies (the base of passes, techniques and materials).
#pragma once
#include "engine/base/Ref.h"
#include "engine/base/Types.h"
#include "engine/render/GLState.h"
#include <cstdint>
#include <string>

namespace cc {

class Pass;
class Texture2D;

// A texture, a parent state whose values apply below this one's, and a block of
// fixed-function states (blending, culling, depth).
class RenderState : public Ref {
public:
    class StateBlock : public Ref {
    public:
        static StateBlock* create();
        // Sets one state by its name in a material file ("blend", "blendSrc", "blendDst",
        // "cullFace", "cullFaceSide", "depthTest", "depthWrite", "depthFunc", "frontFace");
        // false, with a log line, for an unknown name or value. Only the states set so
        // are applied: the others stay as the drawing has them.
        bool setState(const std::string& key, const std::string& value);
        StateBlock* clone() const;
        bool blend = false;
        BlendFunc blendFunc;
        bool cullFace = false;
        unsigned int cullFaceSide = 0x0405;  // back
        bool depthTest = false;
        bool depthWrite = false;
        unsigned int depthFunction = 0x0203;  // less or equal
        unsigned int frontFace = 0x0901;      // counter-clockwise
        uint32_t hash() const;
        // The states set, one bit each (see setState).
        enum Bit : uint32_t {
            BLEND = 1, BLEND_SRC = 2, BLEND_DST = 4, CULL_FACE = 8, CULL_FACE_SIDE = 16,
            FRONT_FACE = 32, DEPTH_TEST = 64, DEPTH_WRITE = 128, DEPTH_FUNC = 256
        };
        uint32_t getSetStates() const { return _set; }
        // Applies the states set to the current GL context (nothing without one).
        void apply() const;
        // Writes the states set over `state` (the others stay as `state` has them).
        void applyTo(GL::DrawState& state) const;

    private:
        uint32_t _set = 0;
    };

    // Nothing to set up in this engine: the default state block is made per state.
    static void initialize() {}
    ~RenderState() override;

    void setTexture(Texture2D* texture);
    Texture2D* getTexture() const { return _texture; }
    // A parent a script sets is retained (so it never dangles); a parent that would
    // make the chain a loop is refused. Techniques and passes point at their owners
    // without retaining them, and owners let go of that link when they are destroyed.
    void setParent(RenderState* parent);
    RenderState* getParent() const { return _parent; }
    // Up the parent chain from this state: the first state whose parent is `below`
    // or that has no parent; null when this state is `below`.
    RenderState* getTopmost(RenderState* below);
    // Applies this state's block (the states it sets) and its texture (on texture unit 0)
    // to the GL context for drawing with `pass`; the state in force before is kept by the
    // pass (when it keeps none yet), and Pass::unbind puts it back.
    virtual void bind(Pass* pass);
    std::string getName() const { return _name; }
    StateBlock* getStateBlock() const;

protected:
    RenderState() = default;
    void copyRenderStateInto(RenderState* other) const;
    // A draw state holding the state layer's record and setting nothing yet: what render
    // states set goes over it.
    static GL::DrawState drawStateOverRecord();
    bool _parentRetained = false;

public:
    // An owner (a technique for its passes, a material for its techniques) as the parent.
    void adoptBy(RenderState* owner);
    void leftBy(RenderState* owner);

protected:
    std::string _name;
    Texture2D* _texture = nullptr;
    RenderState* _parent = nullptr;
    mutable StateBlock* _state = nullptr;
    // This state's own texture (unit 0) and block, written over `state`.
    void applyOwnState(GL::DrawState& state) const;
    friend class Pass;
};

} // namespace cc
