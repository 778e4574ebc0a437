// Passes, techniques and materials, and reading materials from property files.
#include "engine/render/Material.h"
#include "engine/render/GLState.h"
#include "engine/render/TextureCache.h"
#include "engine/render/internal/NamedGLValues.h"
#include "engine/files/FileUtils.h"
#include "engine/base/Log.h"

#include <GL/glew.h>
#include <cstring>
#include <memory>

namespace cc {

namespace {

using detail::NamedEnum;
using detail::lookUp;

// Names are looked up here by samplerTexture for the keys wrapS and wrapT. Each GL value in this
// table and in kFilters is nonzero, so zero in a texture's parameters can stand for "not set".
const NamedEnum kWraps[] = {{"REPEAT", GL_REPEAT}, {"CLAMP_TO_EDGE", GL_CLAMP_TO_EDGE},
                            {"MIRRORED_REPEAT", GL_MIRRORED_REPEAT}};
const NamedEnum kFilters[] = {
    {"NEAREST", GL_NEAREST}, {"LINEAR", GL_LINEAR}, {"NEAREST_MIPMAP_NEAREST", GL_NEAREST_MIPMAP_NEAREST},
    {"LINEAR_MIPMAP_NEAREST", GL_LINEAR_MIPMAP_NEAREST}, {"NEAREST_MIPMAP_LINEAR", GL_NEAREST_MIPMAP_LINEAR},
    {"LINEAR_MIPMAP_LINEAR", GL_LINEAR_MIPMAP_LINEAR},
};

} // namespace

// Passes.

Pass* Pass::create(Technique* technique) {
    // The technique is only pointed to, and the pass is not put in its list: that takes addPass.
    // The pass is autoreleased, so one that nobody retains goes away with the pool.
    auto* pass = new Pass();
    pass->_technique = technique;
    pass->autorelease();
    return pass;
}

Pass* Pass::createWithGLProgramState(Technique* technique, GLProgramState* state) {
    Pass* pass = create(technique);
    pass->setGLProgramState(state);
    return pass;
}

Pass::~Pass() {
    if (_programState) _programState->release();
    if (_vertexAttribBinding) _vertexAttribBinding->release();
}

// The field holds a reference of its own, which the destructor gives back.
void Pass::setGLProgramState(GLProgramState* state) { replaceRetained(_programState, state); }

void Pass::setVertexAttribBinding(VertexAttribBinding* binding) { replaceRetained(_vertexAttribBinding, binding); }

void Pass::bind(const Mat4& modelView) { bind(modelView, true); }

void Pass::bind(const Mat4& modelView, bool bindAttributes) {
    if (!GL::hasContext()) return;
    // Must come before the program is applied, as the state kept includes the program in force.
    keepGLState();
    if (_programState) {
        _programState->applyGLProgram(modelView);
        if (bindAttributes) _programState->applyAttributes(true);
        _programState->applyUniforms();
    }
    // The owners' states first, so that the nearer ones win. setParent refuses loops; the
    // walk is bounded all the same.
    constexpr int kMaxChain = 64;
    // Filled from the pass upwards and applied backwards. For a pass in a technique in a material
    // the chain is pass 0, technique 1, material 2, and the states are applied 2, 1, 0, so a value
    // the pass sets overwrites the material's.
    const RenderState* chain[kMaxChain];
    int length = 0;
    for (const RenderState* at = this; at && length < kMaxChain; at = at->getParent()) chain[length++] = at;
    // The owners' states are gathered in this local value first; GL gets the combined result in
    // one call below, not each owner's state in turn.
    GL::DrawState state = drawStateOverRecord();
    while (length > 0) chain[--length]->applyOwnState(state);
    GL::applyDrawState(state);
}

void Pass::keepGLState() {
    // With a state kept already, a second bind before unbind leaves it alone. Otherwise it would
    // record the first bind's own state, and unbind could not return to what was there before the
    // pass.
    if (_kept.valid || !GL::hasContext()) return;
    // The record answers without asking GL.
    _kept.state = GL::knownDrawState();
    _kept.valid = true;
}

void Pass::unbind() {
    if (!_kept.valid) return;
    // Cleared first, so a second unbind does nothing and the next bind keeps the state afresh.
    _kept.valid = false;
    GL::applyDrawState(_kept.state);
}

// The copy gets its own program state but shares the attribute binding. It still names the
// original's technique without being in that technique's list; Technique::clone corrects the owner
// through addPass.
Pass* Pass::clone() const {
    Pass* copy = create(_technique);
    copyRenderStateInto(copy);
    if (_programState) {
        GLProgramState* state = _programState->clone();
        copy->setGLProgramState(state);
    }
    copy->setVertexAttribBinding(_vertexAttribBinding);
    return copy;
}

// Hashes the address of the program, not the program state, so passes that differ only in uniforms
// or textures hash alike, and the value means nothing in another run. The upper half of the
// address is folded into the lower: 0x00007f1234567890 gives 0x34567890 ^ 0x7f12 = 0x34560782,
// then times 31 plus the block's hash. A pass without a block counts as one with a default block.
uint32_t Pass::getHash() const {
    const uintptr_t program = reinterpret_cast<uintptr_t>(_programState ? _programState->getGLProgram() : nullptr);
    const uint32_t block = _state ? _state->hash() : StateBlock().hash();
    return (static_cast<uint32_t>(program) ^ static_cast<uint32_t>(program >> 32)) * 31u + block;
}

// Techniques.

Technique* Technique::create(Material* material) {
    auto* technique = new Technique();
    technique->_material = material;
    technique->autorelease();
    return technique;
}

Technique* Technique::createWithGLProgramState(Material* material, GLProgramState* state) {
    Technique* technique = create(material);
    technique->addPass(Pass::createWithGLProgramState(technique, state));
    return technique;
}

// A pass may be retained elsewhere and outlive its technique, so its unretained owner pointer has
// to be cleared. It is cleared only if it still points here, since a later addPass on another
// technique may have moved it. leftBy pairs with the adoptBy in addPass.
Technique::~Technique() {
    for (Pass* pass : _passes) {
        if (pass->getTechnique() == this) pass->setTechnique(nullptr);
        pass->leftBy(this);
    }
}

void Technique::addPass(Pass* pass) {
    if (!pass) return;
    pass->setTechnique(this);
    pass->adoptBy(this);
    _passes.pushBack(pass);
}

Pass* Technique::getPassByIndex(ssize_t index) const {
    // The range is checked before the list is touched; a negative index, or one equal to the
    // count, gives null.
    return index >= 0 && index < getPassCount() ? _passes.at(index) : nullptr;
}

Technique* Technique::clone() const {
    Technique* copy = create(_material);
    copyRenderStateInto(copy);
    // Each cloned pass arrives naming this technique as its owner, and addPass points it at the
    // copy.
    for (Pass* pass : _passes) copy->addPass(pass->clone());
    return copy;
}

// Materials.

Material* Material::createWithFilename(const std::string& path) {
    const std::string full = FileUtils::getInstance()->fullPathForFilename(path);
    // Falls back to the path as given when the lookup finds nothing. The properties are owned here
    // and deleted on return, so parsing must take from them all that the material needs later.
    std::unique_ptr<Properties> properties(Properties::createNonRefCounted(full.empty() ? path : full));
    if (!properties) {
        cc::log("Material: cannot read %s", path.c_str());
        return nullptr;
    }
    Material* material = fromProperties(properties.get(), full.empty() ? path : full);
    if (!material) cc::log("Material: %s holds no material", path.c_str());
    return material;
}

Material* Material::createWithProperties(Properties* properties) { return fromProperties(properties, ""); }

Material* Material::fromProperties(Properties* properties, const std::string& file) {
    if (!properties) return nullptr;
    auto* material = new Material();
    // Set before parsing, because parsePass judges the files the material names against it.
    material->_file = file;
    if (!material->parse(properties)) {
        // Until autorelease is called, the one reference is that of `new`, so this release deletes
        // the material along with the techniques read so far.
        material->release();
        return nullptr;
    }
    material->autorelease();
    return material;
}

Material* Material::createWithGLStateProgram(GLProgramState* state) {
    if (!state) return nullptr;
    auto* material = new Material();
    material->addTechnique(Technique::createWithGLProgramState(material, state));
    material->autorelease();
    return material;
}

Material::~Material() {
    // Same care as in ~Technique: a technique held elsewhere must not keep a pointer to a material
    // that is gone, and one since given to another material keeps its new owner.
    for (Technique* technique : _techniques) {
        if (technique->getMaterial() == this) technique->setMaterial(nullptr);
        technique->leftBy(this);
    }
}

namespace {

// The states of a "renderState" namespace into the block of `state`.
void readRenderState(RenderState* state, Properties* space) {
    // The walk goes by a cursor inside the properties, so it is put back to the start first.
    // getString without a key then reads the property just stepped to.
    space->rewind();
    while (const char* key = space->getNextProperty()) state->getStateBlock()->setState(key, space->getString());
}

} // namespace

bool Material::parse(Properties* root) {
    if (std::strcmp(root->getNamespace(), "material") != 0) {
        cc::log("Material: the properties are a \"%s\", not a material", root->getNamespace());
        return false;
    }
    _name = root->getId();
    // The format's version: 1 when the file does not say.
    const char* version = root->getString("version");
    // Compared as text: "1" passes, while "1.0" is refused just as "2" is.
    if (version && std::strcmp(version, "1") != 0) {
        cc::log("Material: %s is of version %s; this engine reads version 1", _name.c_str(), version);
        return false;
    }
    root->rewind();
    // Namespaces of other kinds are skipped without a word. One technique that fails makes the
    // whole material fail. A renderState may stand after the techniques, because owners' states
    // are combined at bind and not here.
    while (Properties* space = root->getNextNamespace()) {
        if (std::strcmp(space->getNamespace(), "renderState") == 0) readRenderState(this, space);
        else if (std::strcmp(space->getNamespace(), "technique") == 0 && !parseTechnique(space)) return false;
    }
    if (_techniques.empty()) {
        cc::log("Material: %s has no technique", _name.c_str());
        return false;
    }
    return true;
}

bool Material::parseTechnique(Properties* properties) {
    Technique* technique = Technique::create(this);
    technique->setName(properties->getId());
    properties->rewind();
    while (Properties* space = properties->getNextNamespace()) {
        if (std::strcmp(space->getNamespace(), "renderState") == 0) readRenderState(technique, space);
        else if (std::strcmp(space->getNamespace(), "pass") == 0 && !parsePass(technique, space)) return false;
    }
    // Added only once all its passes have been read; a technique given up halfway never enters the
    // list and is left to the autorelease pool.
    addTechnique(technique);
    return true;
}

namespace {

// A uniform value from a property: one number, or 2 to 4 separated by commas.
void setUniformFromText(GLProgramState* state, const std::string& name, const char* text) {
    Vec4 v4;
    Vec3 v3;
    Vec2 v2;
    char* end = nullptr;
    const double number = std::strtod(text, &end);
    // A single number must use up the whole text. "0.5" does; for "1, 0, 0" strtod stops at the
    // first comma, and the text goes on to the vector parsers, tried from four components down to
    // two.
    if (end != text && *end == '\0') state->setUniformFloat(name, static_cast<float>(number));
    else if (Properties::parseVec4(text, &v4)) state->setUniformVec4(name, v4);
    else if (Properties::parseVec3(text, &v3)) state->setUniformVec3(name, v3);
    else if (Properties::parseVec2(text, &v2)) state->setUniformVec2(name, v2);
    else cc::log("Material: the uniform %s = %s is no number or vector", name.c_str(), text);
}

// A file a material names (a shader, a texture) must lie in the material file's folder, below
// a search path or below the writable folder, as found through the search paths; one that
// lies elsewhere (an absolute path, a name climbing out with "..") is refused with one line
// before anything is read. A file that cannot be found is left to its reader to report.
bool insideSearchPaths(const char* name, const std::string& materialFile, const char* what, const std::string& owner) {
    std::string refusal;
    // Called only for the refusal it may write; the path it finds is not used.
    FileUtils::getInstance()->resolveReferencedPath(materialFile, name, FileUtils::ReferenceLookup::SearchPaths, &refusal);
    if (refusal.empty()) return true;
    cc::log("Material: %s '%s' of %s lies outside the search paths; the material is not read", what, name, owner.c_str());
    return false;
}

// On null the caller leaves that uniform unset and goes on with the pass. The texture comes from
// the shared cache, so the mipmaps and parameters set here also hold for its other users.
Texture2D* samplerTexture(Properties* sampler) {
    const char* path = sampler->getString("path");
    Texture2D* texture = path ? TextureCache::getShared()->addImage(path) : nullptr;
    if (!texture) {
        cc::log("Material: the sampler %s has no texture it can load", sampler->getId());
        return nullptr;
    }
    // Done before the filters are read, as the default for minFilter depends on whether the
    // texture has mipmaps.
    if (sampler->getBool("mipmap", false)) texture->generateMipmap();
    TexParams params = texture->getTexParameters();
    auto read = [&](const char* key, const auto& table, unsigned int* out, unsigned int fallback) {
        const char* value = sampler->getString(key);
        // When the key is missing or its name is not in the table, a nonzero value the texture
        // already has stays, and the fallback replaces only zero. Without wrapS in the file, a
        // texture set to GL_REPEAT keeps it, and one with 0 gets GL_CLAMP_TO_EDGE.
        if (!value || !lookUp(table, value, out)) *out = *out ? *out : fallback;
    };
    read("wrapS", kWraps, &params.wrapS, GL_CLAMP_TO_EDGE);
    read("wrapT", kWraps, &params.wrapT, GL_CLAMP_TO_EDGE);
    read("minFilter", kFilters, &params.minFilter, texture->hasMipmaps() ? GL_LINEAR_MIPMAP_NEAREST : GL_LINEAR);
    read("magFilter", kFilters, &params.magFilter, GL_LINEAR);
    texture->setTexParameters(params);
    return texture;
}

} // namespace

// The pass joins the technique only at the end, so each early return drops it whole. A missing or
// refused file ends the reading, while a texture that fails to load or a bad uniform value only
// costs that uniform.
bool Material::parsePass(Technique* technique, Properties* properties) {
    Pass* pass = Pass::create(technique);
    pass->_name = properties->getId();
    properties->rewind();
    while (Properties* space = properties->getNextNamespace()) {
        if (std::strcmp(space->getNamespace(), "renderState") == 0) {
            readRenderState(pass, space);
        } else if (std::strcmp(space->getNamespace(), "shader") == 0) {
            const char* vertex = space->getString("vertexShader");
            const char* fragment = space->getString("fragmentShader");
            if (!vertex || !fragment) {
                cc::log("Material: a shader of the pass %s lacks its vertexShader or fragmentShader", pass->_name.c_str());
                return false;
            }
            const std::string owner = "the pass " + pass->_name;
            if (!insideSearchPaths(vertex, _file, "the vertex shader", owner) ||
                !insideSearchPaths(fragment, _file, "the fragment shader", owner))
                return false;
            space->rewind();
            // First of two walks over the samplers: all paths are checked before the program is
            // created or a texture loaded. A sampler without a path is let through here and
            // reported by samplerTexture.
            while (Properties* sampler = space->getNextNamespace())
                if (std::strcmp(sampler->getNamespace(), "sampler") == 0) {
                    const char* path = sampler->getString("path");
                    if (path && !insideSearchPaths(path, _file, "the texture", "the sampler " + std::string(sampler->getId())))
                        return false;
                }
            GLProgramState* state = GLProgramState::create(
                GLProgram::createWithFilenames(vertex, fragment, space->getString("defines", "")));
            space->rewind();
            while (const char* key = space->getNextProperty()) {
                const std::string name = key;
                // Any other property is taken for a uniform, so a misspelt "define" would be sent
                // to setUniformFromText instead of reaching the program.
                if (name == "vertexShader" || name == "fragmentShader" || name == "defines") continue;
                setUniformFromText(state, name, space->getString());
            }
            space->rewind();
            while (Properties* sampler = space->getNextNamespace())
                if (std::strcmp(sampler->getNamespace(), "sampler") == 0)
                    if (Texture2D* texture = samplerTexture(sampler)) {
                        state->setUniformTexture(sampler->getId(), texture);
                        // The first texture that loads becomes the pass's own texture; later
                        // samplers only set their uniforms.
                        if (!pass->getTexture()) pass->setTexture(texture);
                    }
            pass->setGLProgramState(state);
        }
    }
    technique->addPass(pass);
    return true;
}

Material* Material::clone() const {
    auto* copy = new Material();
    copyInto(copy);
    copy->autorelease();
    return copy;
}

void Material::copyInto(Material* copy) const {
    copyRenderStateInto(copy);
    for (Technique* technique : _techniques) {
        Technique* techniqueCopy = technique->clone();
        techniqueCopy->setMaterial(copy);
        copy->addTechnique(techniqueCopy);
        // addTechnique has already made the first copy current if there was none. With techniques
        // A and B and B current, the copy starts on A's copy and moves to B's here.
        if (technique == _current) copy->_current = techniqueCopy;
    }
}

Technique* Material::getTechniqueByIndex(ssize_t index) const {
    return index >= 0 && index < getTechniqueCount() ? _techniques.at(index) : nullptr;
}

Technique* Material::getTechniqueByName(const std::string& name) const {
    // With two techniques of one name the first added is found; the other can be reached by index
    // only.
    for (Technique* technique : _techniques)
        if (technique->getName() == name) return technique;
    return nullptr;
}

void Material::setTechnique(const std::string& name) {
    if (Technique* technique = getTechniqueByName(name)) _current = technique;
}

void Material::addTechnique(Technique* technique) {
    if (!technique) return;
    technique->setMaterial(this);
    technique->adoptBy(this);
    _techniques.pushBack(technique);
    // The first technique added becomes current. `_current` holds no reference of its own: the
    // list keeps the technique alive.
    if (!_current) _current = technique;
}

} // namespace cc
