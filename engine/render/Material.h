// Render states, techniques, passes and materials read from material files.
#pragma once
#include "engine/base/Vector.h"
#include "engine/files/Properties.h"
#include "engine/render/GLProgram.h"
#include "engine/render/GLState.h"
#include "engine/render/Texture2D.h"
#include <string>

namespace cc {

class Pass;
class Technique;
class Material;

// How vertex data reaches a pass's program; scripts only pass it along.
class VertexAttribBinding : public Ref {};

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

// One drawing pass: a program state and its render state.
class Pass : public RenderState {
public:
    static Pass* create(Technique* technique);
    static Pass* createWithGLProgramState(Technique* technique, GLProgramState* state);
    ~Pass() override;
    GLProgramState* getGLProgramState() const { return _programState; }
    void setGLProgramState(GLProgramState* state);
    void setVertexAttribBinding(VertexAttribBinding* binding);
    VertexAttribBinding* getVertexAttributeBinding() const { return _vertexAttribBinding; }
    // Uses the pass's program with `modelView` as its u_MVPMatrix, its attribute bindings
    // (when asked) and its uniforms, then the render states from the topmost owner down to
    // the pass (the material's, the technique's, the pass's own: the nearer state wins),
    // keeping the GL state in force before. Without a context nothing is sent.
    void bind(const Mat4& modelView);
    void bind(const Mat4& modelView, bool bindAttributes);
    using RenderState::bind;
    // Puts back the GL state kept by the first bind since the last unbind (blending and its
    // function, depth test, write and function, face culling, the front face, the program,
    // the textures and buffers, as the state layer's record had them: nothing is asked of
    // GL); nothing when none is kept.
    void unbind();
    // Drops a kept state without putting it back (a drawing that binds the pass starts
    // from the state in force then).
    void forgetKeptState() { _kept.valid = false; }
    bool hasKeptState() const { return _kept.valid; }
    Pass* clone() const;
    uint32_t getHash() const;
    Technique* getTechnique() const { return _technique; }
    void setTechnique(Technique* technique) { _technique = technique; }

private:
    friend class Material;
    friend class RenderState;
    Pass() = default;
    // Reads the GL state that bind changes, unless a state is kept already.
    void keepGLState();
    struct KeptGLState {
        bool valid = false;
        GL::DrawState state;
    } _kept;
    GLProgramState* _programState = nullptr;
    VertexAttribBinding* _vertexAttribBinding = nullptr;
    Technique* _technique = nullptr;  // the owner; not retained
};

// A named list of passes of one material.
class Technique : public RenderState {
public:
    static Technique* create(Material* material);
    static Technique* createWithGLProgramState(Material* material, GLProgramState* state);
    ~Technique() override;
    void addPass(Pass* pass);
    ssize_t getPassCount() const { return static_cast<ssize_t>(_passes.size()); }
    // Null for an index outside 0 .. getPassCount() - 1.
    Pass* getPassByIndex(ssize_t index) const;
    const Vector<Pass*>& getPasses() const { return _passes; }
    std::string getName() const { return _name; }
    void setName(const std::string& name) { _name = name; }
    Technique* clone() const;
    Material* getMaterial() const { return _material; }
    void setMaterial(Material* material) { _material = material; }

private:
    Technique() = default;
    Vector<Pass*> _passes;
    Material* _material = nullptr;  // the owner; not retained
};

// A named set of techniques, one of them current. A material file is a property file
// (docs/formats/material.md):
//
//   material <name>
//   {
//       version = 1                 (optional; another version is refused)
//       renderState { ... }         (optional, here and in a technique: what every pass below takes)
//       technique <name>            (one or more; the first is current)
//       {
//           pass <name>             (one or more)
//           {
//               shader              vertexShader, fragmentShader and defines name the program;
//               {                   other properties are uniforms (a number, or 2 to 4 numbers
//                   ...             separated by commas); a "sampler <uniform>" namespace
//               }                   gives a texture: path, mipmap, wrapS, wrapT, minFilter, magFilter
//               renderState { blend = true ... }
//           }
//       }
//   }
//
// A model's mesh drawn with a material whose current technique has passes draws once per
// pass, with the pass's program (see MeshCommand for what the programs are fed).
class Material : public RenderState {
public:
    // Null, with a log line, for a file that cannot be read or is no material, or that names a
    // shader or texture lying outside its own folder, the search paths and the writable folder.
    static Material* createWithFilename(const std::string& path);
    static Material* createWithProperties(Properties* properties);
    // One technique with one pass on that program state.
    static Material* createWithGLStateProgram(GLProgramState* state);
    ~Material() override;

    virtual Material* clone() const;
    std::string getName() const { return _name; }
    void setName(const std::string& name) { _name = name; }
    ssize_t getTechniqueCount() const { return static_cast<ssize_t>(_techniques.size()); }
    // Null for an index outside 0 .. getTechniqueCount() - 1.
    Technique* getTechniqueByIndex(ssize_t index) const;
    Technique* getTechniqueByName(const std::string& name) const;
    const Vector<Technique*>& getTechniques() const { return _techniques; }
    // Makes the technique of that name current (unknown names leave it as it is).
    void setTechnique(const std::string& name);
    Technique* getTechnique() const { return _current; }
    void addTechnique(Technique* technique);

    // Copies the render state and the techniques (the current one kept current) into `copy`.
    void copyInto(Material* copy) const;

protected:
    Material() = default;

private:
    // `file` names the file the properties were read from ("" for properties given directly):
    // the files the material names must lie beside it or below the search paths.
    static Material* fromProperties(Properties* properties, const std::string& file);
    bool parse(Properties* root);
    bool parseTechnique(Properties* properties);
    bool parsePass(Technique* technique, Properties* properties);
    Vector<Technique*> _techniques;
    Technique* _current = nullptr;
    std::string _file; // while reading: the file read, or ""
};

} // namespace cc
