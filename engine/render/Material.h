// Materials: named sets of techniques, each a list of passes, read from material files.
#pragma once
#include "engine/base/Vector.h"
#include "engine/files/Properties.h"
#include "engine/render/GLProgramState.h"
#include "engine/render/RenderState.h"
#include "engine/render/Texture2D.h"
#include <string>

namespace cc {

class Pass;
class Technique;
class Material;

// How vertex data reaches a pass's program; scripts only pass it along.
class VertexAttribBinding : public Ref {};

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
