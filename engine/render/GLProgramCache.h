// The program cache: programs under string keys, with the built-in programs.
#pragma once
#include "engine/render/GLProgram.h"
#include <map>
#include <string>

namespace cc {

// Programs under string keys; the shared cache holds the built-in programs.
class GLProgramCache : public Ref {
public:
    // The built-in programs' keys.
    static const char* const POSITION_TEXTURE_COLOR;
    static const char* const POSITION_TEXTURE_COLOR_NO_MVP;
    static const char* const POSITION_COLOR;
    static const char* const POSITION_TEXTURE;
    static const char* const POSITION_TEXTURE_UCOLOR;
    static const char* const POSITION_UCOLOR;

    // The shared cache, with the built-in programs loaded when it is made. A built-in
    // program is compiled and linked when it is first asked for by name (a program nothing
    // asks for costs no compile), and built again in place for each new context after that.
    static GLProgramCache* getInstance();
    // Changes whenever a key may name another program or another shared state (programs
    // added, built again, the cache or the shared states dropped): a lookup by name made
    // under one version holds while it stays.
    static unsigned int version();
    static void destroyInstance();
    GLProgramCache() = default;
    ~GLProgramCache() override;

    // Adds the built-in programs that are missing, to be built when first asked for.
    void loadDefaultGLPrograms();
    // Builds the built-in programs asked for so far again in place (after a context was lost
    // or made); the others stay unbuilt until asked for.
    void reloadDefaultGLPrograms();
    // Builds the built-in programs asked for so far that were not built on the current
    // context (asked for while there was none, or built on another).
    void prepareBuiltinPrograms();
    // This engine has no lit programs: the same as reloadDefaultGLPrograms.
    void reloadDefaultGLProgramsRelativeToLights();
    void addGLProgram(GLProgram* program, const std::string& key);
    GLProgram* getGLProgram(const std::string& key) const;
    size_t getProgramCount() const { return _programs.size(); }
    // The program that draws what `program` draws for vertices of opaque white, without
    // carrying their colour to each pixel: position_texture for position_texture_color, when
    // both are still the built-ins this cache made (not programs put under their keys), built
    // when first asked for. Null for any other program.
    GLProgram* untintedCounterpart(const GLProgram* program) const;

private:
    // Whether a built-in program waits for its first lookup, and the context generation it
    // was last built on (0: not built).
    struct BuiltinSlot {
        bool pending = false;
        unsigned int generation = 0;
    };
    void buildBuiltinSlot(size_t index) const;

    std::map<std::string, GLProgram*> _programs;
    mutable BuiltinSlot _builtins[6];
    // The built-in programs this cache made, by slot; null once another program took the key.
    GLProgram* _made[6] = {};
    mutable size_t _pendingBuiltins = 0;
};

} // namespace cc
