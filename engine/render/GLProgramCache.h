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

    // The shared cache, with the built-in programs loaded when it is made.
    static GLProgramCache* getInstance();
    // Changes whenever a key may name another program or another shared state (programs
    // added, built again, the cache or the shared states dropped): a lookup by name made
    // under one version holds while it stays.
    static unsigned int version();
    static void destroyInstance();
    GLProgramCache() = default;
    ~GLProgramCache() override;

    void loadDefaultGLPrograms();
    // Builds the built-in programs again in place (after a context was lost or made).
    void reloadDefaultGLPrograms();
    // This engine has no lit programs: the same as reloadDefaultGLPrograms.
    void reloadDefaultGLProgramsRelativeToLights();
    void addGLProgram(GLProgram* program, const std::string& key);
    GLProgram* getGLProgram(const std::string& key) const;
    size_t getProgramCount() const { return _programs.size(); }

private:
    std::map<std::string, GLProgram*> _programs;
};

} // namespace cc
