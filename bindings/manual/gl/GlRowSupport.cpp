/*
 * Guards that run before a gl row's own GL work, and the number conversion its arguments go
 * through. A row made with GL_ROW calls checkArgs, then requireContext, and requireEntry before
 * using a loaded function pointer. A failed guard leaves the row through a Lua error. The one
 * state kept here is the scripts' texture unit, which selectScriptTextureUnit changes and
 * requireContext puts back for each row.
 */
#include "bindings/manual/gl/GlRowSupport.h"

#include "engine/render/GLState.h"

#include <GL/glew.h>

#include <cmath>
#include <cstdio>

namespace glrows {

void raiseArgError(lua_State* L, const char* errorName, tolua_Error* err) {
    char text[160];
    std::snprintf(text, sizeof text, "#ferror in function '%s'.", errorName);
    lua_raise_check_error(L, text, err);
}

void checkArgs(lua_State* L, const char* shape, const char* errorName) {
    tolua_Error err;
    int index = 1;
    for (const char* c = shape; *c; ++c, ++index) {
        bool ok = true;
        switch (*c) {
        case 'n': ok = tolua_isnumber(L, index, 0, &err); break;
        case 'N': ok = tolua_isnumber(L, index, 1, &err); break;
        case 's': ok = tolua_isstring(L, index, 0, &err); break;
        case 't': ok = tolua_istable(L, index, 0, &err); break;
        case 'T': ok = tolua_istable(L, index, 1, &err); break;
        case 'b': ok = tolua_isboolean(L, index, 0, &err); break;
        // A letter not listed above accepts whatever is at its index, yet still uses up that
        // index.
        default: break;
        }
        if (!ok) raiseArgError(L, errorName, &err);
    }
    // The index is now one past the shape: "nn" leaves 3, so a third argument fails, and an empty
    // shape tests index 1.
    if (!tolua_isnoobj(L, index, &err)) raiseArgError(L, errorName, &err);
}

namespace {
// The texture unit scripts made active: the engine's own binds may have made another active
// since, so each row makes it active again before it runs.
unsigned int g_scriptUnit = 0;
}

void requireContext(lua_State* L, const char* row) {
    if (!cc::GL::hasContext()) lua_raise_error(L, "%s: no OpenGL context is current (the host runs headless)", row);
    cc::GL::selectTextureUnit(g_scriptUnit);
}

unsigned int scriptTextureUnit() { return g_scriptUnit; }

void selectScriptTextureUnit(lua_State* L, const char* row, uint32_t unitEnum) {
    const int units = cc::GL::maxTextureImageUnits();
    // With 16 units, GL_TEXTURE0 + 15 is taken and GL_TEXTURE0 + 16 is refused.
    if (unitEnum < GL_TEXTURE0 || unitEnum - GL_TEXTURE0 >= static_cast<uint32_t>(units)) {
        // GL refuses it (glGetError tells) and keeps the unit it has.
        requireEntry(L, glActiveTexture != nullptr, row, "glActiveTexture");
        glActiveTexture(unitEnum);
        cc::GL::selectTextureUnit(g_scriptUnit);
        return;
    }
    g_scriptUnit = unitEnum - GL_TEXTURE0;
    cc::GL::selectTextureUnit(g_scriptUnit);
}

void requireEntry(lua_State* L, bool isLoaded, const char* row, const char* entry) {
    if (!isLoaded) lua_raise_error(L, "%s: the OpenGL entry point %s is not available", row, entry);
}

int64_t toInt64(double value) {
    // The limits sit just inside the int64_t range (about 9.223e18), since casting a double beyond
    // it is undefined.
    if (!std::isfinite(value) || value >= 9.2e18 || value <= -9.2e18) return 0;
    // The cast drops the fraction: -1.9 gives -1, which toU32 then wraps to 4294967295.
    return static_cast<int64_t>(value);
}

} // namespace glrows
