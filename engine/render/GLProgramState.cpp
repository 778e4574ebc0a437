// Program states: uniform values by name and location with their kinds, attribute
// bindings, and applying them to the program on the GL context.
#include "engine/render/GLProgramState.h"
#include "engine/render/GLProgramCache.h"
#include "engine/render/GLState.h"
#include "engine/base/Log.h"
#include "engine/render/Texture2D.h"
#include "engine/base/MatrixMath.h"

#include <GL/glew.h>
#include <set>

namespace cc {

namespace {

// Kept for the whole process (never destroyed, so the states it holds stay reachable).
std::map<GLProgram*, GLProgramState*>& sharedStates() {
    static auto* states = new std::map<GLProgram*, GLProgramState*>();
    return *states;
}

// The states bound to each node, so that a node's destruction leaves none pointing at it.
std::map<Node*, std::set<GLProgramState*>>& statesByNode() {
    // Invariant: a state is in the set of a node exactly while its _node is that node, and no
    // empty set stays behind. Neither side owns the other.
    static std::map<Node*, std::set<GLProgramState*>> states;
    return states;
}

// Texture references are counted by hand: the texture setter and clone take them, this gives one
// back. Every slot about to be overwritten or destroyed goes through here.
void clearValue(UniformValue& value) {
    if (value.texture) value.texture->release();
    value = UniformValue();
}

GLProgramState::AutoBindingSource s_autoBindingSource = nullptr;

// The engine values a uniform can be bound to, by the names scripts give.
enum class EngineValue { MODEL_VIEW_PROJECTION, VIEW_PROJECTION, PROJECTION, MODEL_VIEW, VIEW, MODEL, TIME, NONE };

EngineValue engineValueNamed(const std::string& name) {
    static const std::pair<const char*, EngineValue> kNames[] = {
        {"MODEL_VIEW_PROJECTION_MATRIX", EngineValue::MODEL_VIEW_PROJECTION},
        {"VIEW_PROJECTION_MATRIX", EngineValue::VIEW_PROJECTION},
        {"PROJECTION_MATRIX", EngineValue::PROJECTION},
        {"MODEL_VIEW_MATRIX", EngineValue::MODEL_VIEW},
        {"VIEW_MATRIX", EngineValue::VIEW},
        {"MODEL_MATRIX", EngineValue::MODEL},
        {"TIME", EngineValue::TIME},
    };
    for (const auto& entry : kNames)
        if (name == entry.first) return entry.second;
    return EngineValue::NONE;
}

// The matrix a value names, from a draw's values (TIME has none).
Mat4 engineMatrix(EngineValue value, const AutoBindingValues& v) {
    switch (value) {
    case EngineValue::MODEL_VIEW_PROJECTION: return v.viewProjection * v.model;
    case EngineValue::VIEW_PROJECTION: return v.viewProjection;
    case EngineValue::PROJECTION: {
        // The projection alone: what is left of the view-projection once the view is undone.
        Mat4 undoView;
        // With viewProjection = P * V, multiplying by the inverse of V on the right leaves P. A
        // view that has no inverse cannot be undone, and the whole view-projection is given
        // instead.
        return matrix::inverse(v.view, &undoView) ? v.viewProjection * undoView : v.viewProjection;
    }
    case EngineValue::MODEL_VIEW: return v.view * v.model;
    case EngineValue::VIEW: return v.view;
    case EngineValue::MODEL: return v.model;
    default: return Mat4();
    }
}

// Checked when a binding is stored as well as when one is applied directly, so applyAutoBindings
// can rely on the names it finds in _autoBindings.
bool knownEngineValue(const std::string& uniformName, const std::string& name) {
    if (engineValueNamed(name) != EngineValue::NONE) return true;
    cc::log("GLProgramState: no engine value is named '%s'; the uniform '%s' is not bound", name.c_str(),
            uniformName.c_str());
    return false;
}

} // namespace

GLProgramState* GLProgramState::create(GLProgram* program) {
    if (!program) return nullptr;
    auto* state = new GLProgramState();
    state->setGLProgram(program);
    state->autorelease();
    return state;
}

GLProgramState* GLProgramState::getOrCreateWithGLProgram(GLProgram* program) {
    if (!program) return nullptr;
    auto& states = sharedStates();
    auto it = states.find(program);
    if (it != states.end()) return it->second;
    GLProgramState* state = create(program);
    // Keeps the state past the autorelease that create arranged. All who ask for this program get
    // this one object, so a uniform set through it shows for each of them; create or clone gives
    // separate values.
    state->retain();
    states[program] = state;
    return state;
}

GLProgramState* GLProgramState::getOrCreateWithGLProgramName(const std::string& name) {
    return getOrCreateWithGLProgram(GLProgramCache::getInstance()->getGLProgram(name));
}

GLProgramState* GLProgramState::getOrCreateWithGLProgramName(const std::string& name, Texture2D* texture) {
    GLProgramState* state = getOrCreateWithGLProgramName(name);
    if (state && texture) state->setUniformTexture(GLProgram::UNIFORM_NAME_TEXTURE0, texture);
    return state;
}

GLProgramState* GLProgramState::getOrCreateWithShaders(const std::string& vFile, const std::string& fFile,
                                                       const std::string& defines) {
    GLProgramCache* cache = GLProgramCache::getInstance();
    // Paths and defines all go into the key, as other defines make another program: a.vert, a.frag
    // and FOG give "a.vert+a.frag+FOG".
    const std::string key = vFile + "+" + fFile + "+" + defines;
    GLProgram* program = cache->getGLProgram(key);
    if (!program) {
        program = GLProgram::createWithFilenames(vFile, fFile, defines);
        // Cached even when compiling or linking failed, since createWithFilenames returns a
        // program in that case too; the same request then does not read the files again.
        cache->addGLProgram(program, key);
    }
    return getOrCreateWithGLProgram(program);
}

void GLProgramState::dropSharedStates() {
    // Swapped out first, so the shared map is already empty while the releases run and destructors
    // they set off cannot disturb the loop.
    std::map<GLProgram*, GLProgramState*> states;
    states.swap(sharedStates());
    for (auto& entry : states) entry.second->release();
}

void GLProgramState::forgetNode(Node* node) {
    auto& byNode = statesByNode();
    auto it = byNode.find(node);
    if (it == byNode.end()) return;
    // Written directly: setNodeBinding(nullptr) would erase from the very set this loop walks.
    for (GLProgramState* state : it->second) state->_node = nullptr;
    byNode.erase(it);
}

GLProgramState::~GLProgramState() {
    // Takes this state out of the node's set, or a later forgetNode would write to a destroyed
    // object.
    setNodeBinding(nullptr);
    for (auto& entry : _byName) clearValue(entry.second);
    for (auto& entry : _byLocation) clearValue(entry.second);
    if (_program) _program->release();
}

GLProgramState* GLProgramState::clone() const {
    auto* copy = new GLProgramState();
    copy->setGLProgram(_program);
    copy->_byName = _byName;
    copy->_byLocation = _byLocation;
    // Copying the maps copied bare texture pointers; each copy needs a reference of its own
    // because both destructors release.
    for (auto& entry : copy->_byName) if (entry.second.texture) entry.second.texture->retain();
    for (auto& entry : copy->_byLocation) if (entry.second.texture) entry.second.texture->retain();
    copy->_attribBindings = _attribBindings;
    copy->_autoBindings = _autoBindings;
    copy->_nextTextureUnit = _nextTextureUnit;
    copy->setNodeBinding(_node);
    copy->autorelease();
    return copy;
}

void GLProgramState::setGLProgram(GLProgram* program) { replaceRetained(_program, program); }

void GLProgramState::setNodeBinding(Node* node) {
    if (node == _node) return;
    auto& byNode = statesByNode();
    if (_node) {
        auto it = byNode.find(_node);
        if (it != byNode.end()) {
            it->second.erase(this);
            if (it->second.empty()) byNode.erase(it);
        }
    }
    _node = node;
    if (node) byNode[node].insert(this);
}

// Makes the entry when missing and empties it otherwise, so a uniform that held a texture and now
// takes a number keeps neither the texture nor its reference.
UniformValue& GLProgramState::slot(int location) {
    UniformValue& value = _byLocation[location];
    clearValue(value);
    return value;
}

UniformValue& GLProgramState::slot(const std::string& name) {
    UniformValue& value = _byName[name];
    clearValue(value);
    return value;
}

// One setter pair per kind: the location form and the name form store the same way.
#define GLSTATE_SETTERS(Setter, Type, KIND, ...)                          \
    void GLProgramState::Setter(int location, Type v) {                   \
        UniformValue& value = slot(location);                             \
        value.kind = UniformValue::Kind::KIND;                            \
        __VA_ARGS__;                                                      \
    }                                                                     \
    void GLProgramState::Setter(const std::string& name, Type v) {        \
        UniformValue& value = slot(name);                                 \
        value.kind = UniformValue::Kind::KIND;                            \
        __VA_ARGS__;                                                      \
    }

// Each kind fixes how many floats are stored, 1, 2, 3, 4 or 16, and sendUniform reads that many
// without checking. INT uses intValue and leaves floats empty.
GLSTATE_SETTERS(setUniformInt, int, INT, value.intValue = v)
GLSTATE_SETTERS(setUniformFloat, float, FLOAT, value.floats = {v})
GLSTATE_SETTERS(setUniformVec2, const Vec2&, VEC2, value.floats = {v.x, v.y})
GLSTATE_SETTERS(setUniformVec3, const Vec3&, VEC3, value.floats = {v.x, v.y, v.z})
GLSTATE_SETTERS(setUniformVec4, const Vec4&, VEC4, value.floats = {v.x, v.y, v.z, v.w})
GLSTATE_SETTERS(setUniformMat4, const Mat4&, MAT4, value.floats.assign(v.m, v.m + 16))
GLSTATE_SETTERS(setUniformTexture, Texture2D*, TEXTURE, value.texture = v; if (v) v->retain();
                value.intValue = _nextTextureUnit++)
#undef GLSTATE_SETTERS

template <class Key, class V>
void GLProgramState::setArray(const Key& key, UniformValue::Kind kind, ssize_t size, const V* pointer,
                              int components) {
    // Tested before slot(), which would already have cleared the old value. A size of 0 passes
    // even with a null pointer and stores an empty array, which sendUniform skips.
    if (size < 0 || (size > 0 && !pointer)) {
        cc::log("GLProgramState: %zd values were promised but none given; the uniform is left as it was",
                static_cast<ssize_t>(size));
        return;
    }
    UniformValue& value = slot(key);
    value.kind = kind;
    const float* first = reinterpret_cast<const float*>(pointer);
    if (size > 0) value.floats.assign(first, first + size * components);
}

// The last argument is the number of floats per element and must match the divisor sendUniform
// uses for the same kind.
void GLProgramState::setUniformFloatv(int l, ssize_t n, const float* p) { setArray(l, UniformValue::Kind::FLOAT_ARRAY, n, p, 1); }
void GLProgramState::setUniformFloatv(const std::string& s, ssize_t n, const float* p) { setArray(s, UniformValue::Kind::FLOAT_ARRAY, n, p, 1); }
void GLProgramState::setUniformVec2v(int l, ssize_t n, const Vec2* p) { setArray(l, UniformValue::Kind::VEC2_ARRAY, n, p, 2); }
void GLProgramState::setUniformVec2v(const std::string& s, ssize_t n, const Vec2* p) { setArray(s, UniformValue::Kind::VEC2_ARRAY, n, p, 2); }
void GLProgramState::setUniformVec3v(int l, ssize_t n, const Vec3* p) { setArray(l, UniformValue::Kind::VEC3_ARRAY, n, p, 3); }
void GLProgramState::setUniformVec3v(const std::string& s, ssize_t n, const Vec3* p) { setArray(s, UniformValue::Kind::VEC3_ARRAY, n, p, 3); }
void GLProgramState::setUniformVec4v(int l, ssize_t n, const Vec4* p) { setArray(l, UniformValue::Kind::VEC4_ARRAY, n, p, 4); }
void GLProgramState::setUniformVec4v(const std::string& s, ssize_t n, const Vec4* p) { setArray(s, UniformValue::Kind::VEC4_ARRAY, n, p, 4); }

// Finds only what was set by location; a value set by name for the same uniform is kept apart. The
// pointer is into the state's own map, and a later set for the same location changes what it
// shows.
const UniformValue* GLProgramState::getUniformValue(int location) const {
    auto it = _byLocation.find(location);
    return it == _byLocation.end() ? nullptr : &it->second;
}

const UniformValue* GLProgramState::getUniformValue(const std::string& name) const {
    auto it = _byName.find(name);
    return it == _byName.end() ? nullptr : &it->second;
}

// Kept first, then sent at once if it can be. With no context, linked program or array buffer yet,
// the binding waits for applyAttributes.
void GLProgramState::setVertexAttribPointer(const std::string& name, int size, unsigned int type, bool normalized,
                                           int stride, long offset) {
    auto& binding = _attribBindings[name] = AttribBinding{size, type, normalized, stride, offset};
    sendAttribPointer(name, binding);
}

void GLProgramState::sendAttribPointer(const std::string& name, const AttribBinding& binding) const {
    if (!GL::hasContext() || !_program || !_program->isLinked()) return;
    const int location = _program->getAttribLocation(name);
    if (location < 0 || location >= 16 || binding.size < 1 || binding.size > 4 || binding.stride < 0 || binding.offset < 0)
        return;
    // The offset is into the bound array buffer; with none bound GL would read it as an
    // address in this process, so nothing is sent.
    if (GL::boundArrayBuffer() == 0) return;
    // Adds one bit and leaves the others enabled: with 0 and 1 on (mask 3), location 2 gives 3 | 4
    // = 7.
    GL::enableVertexAttribs(GL::getEnabledVertexAttribs() | (1u << location));
    glVertexAttribPointer(static_cast<GLuint>(location), binding.size, binding.type,
                          binding.normalized ? GL_TRUE : GL_FALSE, binding.stride,
                          reinterpret_cast<const void*>(static_cast<intptr_t>(binding.offset)));
}

uint32_t GLProgramState::getVertexAttribsFlags() const {
    uint32_t flags = 0;
    if (!_program) return flags;
    for (const auto& binding : _attribBindings) {
        const int location = _program->getAttribLocation(binding.first);
        // Attributes at locations 0 and 2 give 1 | 4 = 5; a name the program does not have adds
        // nothing. The upper bound keeps the shift within 32 bits.
        if (location >= 0 && location < 32) flags |= 1u << location;
    }
    return flags;
}

// Stores just the name; the value is worked out afresh at each applyAutoBindings. An unknown name
// leaves an earlier binding in place.
void GLProgramState::setParameterAutoBinding(const std::string& uniformName, const std::string& autoBinding) {
    if (knownEngineValue(uniformName, autoBinding)) _autoBindings[uniformName] = autoBinding;
}

// Unlike setParameterAutoBinding, takes the engine value of this moment and stores it as an
// ordinary uniform, which does not follow later changes.
void GLProgramState::applyAutoBinding(const std::string& uniformName, const std::string& autoBinding) {
    if (!knownEngineValue(uniformName, autoBinding)) return;
    const EngineValue value = engineValueNamed(autoBinding);
    const AutoBindingValues now = currentAutoBindingValues();
    if (value == EngineValue::TIME)
        setUniformFloat(uniformName, now.time);
    else
        setUniformMat4(uniformName, engineMatrix(value, now));
}

// Sends straight to GL and stores nothing, so getUniformValue does not show these values.
// glUniform calls reach the program in use and this method does not call use(), so the caller must
// have made this program current.
void GLProgramState::applyAutoBindings(const AutoBindingValues& values) {
    if (_autoBindings.empty() || !_program || !_program->isLinked() || !GL::hasContext()) return;
    for (const auto& binding : _autoBindings) {
        const int location = _program->getUniformLocation(binding.first);
        if (location < 0) continue;
        const EngineValue value = engineValueNamed(binding.second);
        if (value == EngineValue::TIME) {
            glUniform1f(location, values.time);
        } else {
            const Mat4 m = engineMatrix(value, values);
            glUniformMatrix4fv(location, 1, GL_FALSE, m.m);
        }
    }
}

void GLProgramState::setAutoBindingSource(AutoBindingSource source) { s_autoBindingSource = source; }

AutoBindingValues GLProgramState::currentAutoBindingValues() {
    AutoBindingValues values;
    if (s_autoBindingSource) s_autoBindingSource(values);
    return values;
}

// The order counts: the program is put in use and given the built-in uniforms first, and the
// state's own follow, so a stored value for a built-in uniform wins.
void GLProgramState::apply(const Mat4& modelView) {
    applyGLProgram(modelView);
    applyAttributes(true);
    applyUniforms();
}

void GLProgramState::applyGLProgram(const Mat4& modelView) {
    ++_applied;
    if (!_program) return;
    _program->use();
    _program->setUniformsForBuiltins(modelView);
}

void GLProgramState::applyAttributes(bool applyAttribFlags) {
    // Replaces the enabled set by this state's attributes. When the flag is false,
    // sendAttribPointer still adds the ones it sends.
    if (applyAttribFlags) GL::enableVertexAttribs(getVertexAttribsFlags());
    for (const auto& binding : _attribBindings) sendAttribPointer(binding.first, binding.second);
}

void GLProgramState::sendUniform(int location, const UniformValue& value) const {
    // GL ignores a uniform at -1, but the texture case would still rebind a unit, so the way out
    // is here.
    if (location < 0) return;
    const float* f = value.floats.data();
    // A count of floats, not elements: a VEC2_ARRAY of 3 holds 6, and n / 2 hands GL 3 again.
    const GLsizei n = static_cast<GLsizei>(value.floats.size());
    switch (value.kind) {
    case UniformValue::Kind::INT: glUniform1i(location, value.intValue); break;
    case UniformValue::Kind::FLOAT: glUniform1f(location, f[0]); break;
    case UniformValue::Kind::VEC2: glUniform2fv(location, 1, f); break;
    case UniformValue::Kind::VEC3: glUniform3fv(location, 1, f); break;
    case UniformValue::Kind::VEC4: glUniform4fv(location, 1, f); break;
    case UniformValue::Kind::MAT4: glUniformMatrix4fv(location, 1, GL_FALSE, f); break;
    case UniformValue::Kind::FLOAT_ARRAY: if (n) glUniform1fv(location, n, f); break;
    case UniformValue::Kind::VEC2_ARRAY: if (n) glUniform2fv(location, n / 2, f); break;
    case UniformValue::Kind::VEC3_ARRAY: if (n) glUniform3fv(location, n / 3, f); break;
    case UniformValue::Kind::VEC4_ARRAY: if (n) glUniform4fv(location, n / 4, f); break;
    case UniformValue::Kind::TEXTURE:
        // intValue is both the unit bound and the number given to the sampler, so the two agree. A
        // null texture binds name 0 to the unit.
        GL::bindTexture2D(static_cast<unsigned int>(value.intValue), value.texture ? value.texture->getName() : 0);
        glUniform1i(location, value.intValue);
        break;
    }
}

void GLProgramState::applyUniforms() {
    if (!_program || !_program->isLinked() || !GL::hasContext()) return;
    _program->use();
    for (const auto& entry : _byLocation) sendUniform(entry.first, entry.second);
    // Names go last, so a uniform set both ways ends with the value set by name. Their locations
    // are looked up on each call, which keeps them right after the program is linked again.
    for (const auto& entry : _byName) sendUniform(_program->getUniformLocation(entry.first), entry.second);
}

} // namespace cc
