// The program cache and its built-in programs.
#include "engine/render/GLProgramCache.h"
#include "engine/render/GLProgramState.h"
#include "engine/render/GLState.h"

#include <string>

namespace cc {

// Keeps programs under string keys and makes the built-in ones on demand. Each built-in starts as
// an empty GLProgram under its key; the first lookup by that key writes its GLSL from a row of
// flags, then compiles and links it. Row i of the table, _builtins[i] and _made[i] speak of the
// same program. Callers may keep what a lookup gave them and compare version() to learn when to
// look again, so a change to what a key names has to raise the counter.
const char* const GLProgramCache::POSITION_TEXTURE_COLOR = "position_texture_color";
const char* const GLProgramCache::POSITION_TEXTURE_COLOR_NO_MVP = "position_texture_color_no_mvp";
const char* const GLProgramCache::POSITION_COLOR = "position_color";
const char* const GLProgramCache::POSITION_TEXTURE = "position_texture";
const char* const GLProgramCache::POSITION_TEXTURE_UCOLOR = "position_texture_ucolor";
const char* const GLProgramCache::POSITION_UCOLOR = "position_ucolor";

namespace {

GLProgramCache* s_sharedCache = nullptr;
unsigned int s_cacheVersion = 0;

struct BuiltinProgram {
    const char* key;
    bool mvp, texture, colorAttribute, colorUniform;
};

// The order matters: kTintedSlot and kUntintedSlot below are positions in this table, and its
// length must equal that of _builtins and _made.
const BuiltinProgram kBuiltins[] = {
    {GLProgramCache::POSITION_TEXTURE_COLOR, true, true, true, false},
    {GLProgramCache::POSITION_TEXTURE_COLOR_NO_MVP, false, true, true, false},
    {GLProgramCache::POSITION_COLOR, true, false, true, false},
    {GLProgramCache::POSITION_TEXTURE, true, true, false, false},
    {GLProgramCache::POSITION_TEXTURE_UCOLOR, true, true, false, true},
    {GLProgramCache::POSITION_UCOLOR, true, false, false, true},
};

// GLSL 1.20 sources of a built-in program.
void builtinSources(const BuiltinProgram& p, std::string* vertex, std::string* fragment) {
    *vertex = "#version 120\nattribute vec4 a_position;\n";
    *fragment = "#version 120\n";
    // The fragment colour grows as text: position_texture_ucolor replaces vec4(1.0) by u_color and
    // ends as u_color * texture2D(u_texture0, v_texCoord), while position_texture keeps the white
    // factor.
    std::string colour = "vec4(1.0)";
    if (p.mvp) *vertex += "uniform mat4 u_MVPMatrix;\n";
    if (p.colorAttribute) {
        *vertex += "attribute vec4 a_color;\nvarying vec4 v_color;\n";
        *fragment += "varying vec4 v_color;\n";
        colour = "v_color";
    }
    if (p.colorUniform) {
        *fragment += "uniform vec4 u_color;\n";
        colour = "u_color";
    }
    if (p.texture) {
        *vertex += "attribute vec2 a_texCoord;\nvarying vec2 v_texCoord;\n";
        *fragment += "uniform sampler2D u_texture0;\nvarying vec2 v_texCoord;\n";
        colour += " * texture2D(u_texture0, v_texCoord)";
    }
    *vertex += std::string("void main() {\n    gl_Position = ") + (p.mvp ? "u_MVPMatrix * a_position" : "a_position") + ";\n";
    if (p.colorAttribute) *vertex += "    v_color = a_color;\n";
    if (p.texture) *vertex += "    v_texCoord = a_texCoord;\n";
    *vertex += "}\n";
    *fragment += "void main() {\n    gl_FragColor = " + colour + ";\n}\n";
}

void buildBuiltin(GLProgram* program, const BuiltinProgram& p) {
    std::string vertex, fragment;
    builtinSources(p, &vertex, &fragment);
    if (program->initWithByteArrays(vertex.c_str(), fragment.c_str()) && program->link()) program->updateUniforms();
}

constexpr size_t kBuiltinCount = sizeof kBuiltins / sizeof kBuiltins[0];
// The slots in kBuiltins of position_texture_color and of its untinted counterpart.
constexpr size_t kTintedSlot = 0, kUntintedSlot = 3;

} // namespace

// Const because getGLProgram is, hence the mutable slots. The pending mark goes before the build
// is tried, so a lookup does not try a failed build again.
void GLProgramCache::buildBuiltinSlot(size_t index) const {
    BuiltinSlot& slot = _builtins[index];
    if (slot.pending) {
        slot.pending = false;
        --_pendingBuiltins;
    }
    auto it = _programs.find(kBuiltins[index].key);
    if (it == _programs.end()) return;
    buildBuiltin(it->second, kBuiltins[index]);
    // Without a context the slot is marked 0, which prepareBuiltinPrograms takes as stale once a
    // context exists. A build that failed on a context still records it, and
    // prepareBuiltinPrograms does not repeat it there.
    slot.generation = GL::hasContext() ? GL::contextGeneration() : 0;
}

GLProgramCache* GLProgramCache::getInstance() {
    if (!s_sharedCache) {
        s_sharedCache = new GLProgramCache();
        s_sharedCache->loadDefaultGLPrograms();
    }
    return s_sharedCache;
}

unsigned int GLProgramCache::version() { return s_cacheVersion; }

void GLProgramCache::destroyInstance() {
    ++s_cacheVersion;
    // Shared states hold references to programs, so they go together with the cache; otherwise the
    // next cache would make new programs while the old states kept the old ones alive.
    GLProgramState::dropSharedStates();
    if (s_sharedCache) s_sharedCache->release();
    s_sharedCache = nullptr;
}

GLProgramCache::~GLProgramCache() {
    for (auto& entry : _programs) entry.second->release();
}

void GLProgramCache::loadDefaultGLPrograms() {
    static_assert(sizeof _builtins / sizeof _builtins[0] == kBuiltinCount, "one slot per built-in program");
    ++s_cacheVersion;
    for (size_t i = 0; i < kBuiltinCount; ++i) {
        if (_programs.count(kBuiltins[i].key)) continue;
        _programs[kBuiltins[i].key] = _made[i] = new GLProgram();
        // Counted only when the slot was not already waiting, so _pendingBuiltins stays equal to
        // the number of pending slots.
        if (!_builtins[i].pending) ++_pendingBuiltins;
        _builtins[i] = BuiltinSlot{true, 0};
    }
}

void GLProgramCache::reloadDefaultGLPrograms() {
    loadDefaultGLPrograms();  // the missing ones come back, to be built when asked for
    for (size_t i = 0; i < kBuiltinCount; ++i)
        if (!_builtins[i].pending) buildBuiltinSlot(i);
}

void GLProgramCache::prepareBuiltinPrograms() {
    if (!GL::hasContext()) return;
    for (size_t i = 0; i < kBuiltinCount; ++i) {
        if (_builtins[i].pending || _builtins[i].generation == GL::contextGeneration()) continue;
        ++s_cacheVersion;
        buildBuiltinSlot(i);
    }
}

void GLProgramCache::reloadDefaultGLProgramsRelativeToLights() { reloadDefaultGLPrograms(); }

void GLProgramCache::addGLProgram(GLProgram* program, const std::string& key) {
    ++s_cacheVersion;
    auto it = _programs.find(key);
    // The same program under its own key changes nothing, so a built-in still waiting stays
    // waiting.
    if (it != _programs.end() && it->second == program) return;
    if (program) program->retain();
    // A built-in program given another program under its key is no longer built when asked for.
    for (size_t i = 0; i < kBuiltinCount; ++i) {
        if (key != kBuiltins[i].key) continue;
        _made[i] = nullptr;
        if (_builtins[i].pending) {
            _builtins[i].pending = false;
            --_pendingBuiltins;
        }
    }
    if (it != _programs.end()) {
        it->second->release();
        _programs.erase(it);
    }
    if (program) _programs[key] = program;
}

GLProgram* GLProgramCache::getGLProgram(const std::string& key) const {
    auto it = _programs.find(key);
    if (it == _programs.end()) return nullptr;
    // Once no slot waits, a lookup costs just the map search. The first build does not raise the
    // version, since the key goes on naming the same object.
    if (_pendingBuiltins > 0)
        for (size_t i = 0; i < kBuiltinCount; ++i)
            if (_builtins[i].pending && key == kBuiltins[i].key) {
                buildBuiltinSlot(i);
                break;
            }
    return it->second;
}

GLProgram* GLProgramCache::untintedCounterpart(const GLProgram* program) const {
    // Compared by address with what this cache made, as a key alone could name a replacement. The
    // result goes through getGLProgram because that is what triggers a pending build.
    if (!program || program != _made[kTintedSlot] || !_made[kUntintedSlot]) return nullptr;
    return getGLProgram(POSITION_TEXTURE);
}

} // namespace cc
