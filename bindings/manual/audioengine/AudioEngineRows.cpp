// Hand-written pieces of module "ccexp": the three fields of a profile as Lua variables
// and the finish callback row, which hands a sound's end to a Lua function once.
#include "bindings/manual/audioengine/ManualRows.h"
#include "bindings/manual/cc/ManualRows.h"
#include "bridge/LuaEngine.h"
#include "bridge/LuaRefMaps.h"
#include "bridge/LuaStack.h"
#include "bridge/LuaValueConverters.h"
#include "engine/audio/AudioEngine.h"

#include <cmath>
#include <memory>
#include <string>
#include <tolua++.h>

using cc::experimental::AudioEngine;
using cc::experimental::AudioProfile;

namespace {

constexpr const char* kProfileType = "ccexp.AudioProfile";

AudioProfile* profileSelf(lua_State* L, const char* variable) {
    tolua_Error err;
    AudioProfile* self = tolua_isusertype(L, 1, kProfileType, 0, &err)
                             ? static_cast<AudioProfile*>(tolua_tousertype(L, 1, nullptr))
                             : nullptr;
    if (!self) lua_raise_error(L, "invalid 'self' in accessing variable '%s'", variable);
    return self;
}

// The setters act only on (profile, value); a value that is no number counts as 0.
bool setterCall(lua_State* L) { return lua_gettop(L) == 2; }
double numberOf(lua_State* L) { return lua_isnumber(L, 2) ? lua_tonumber(L, 2) : 0.0; }

int profile_getName(lua_State* L) {
    AudioProfile* self = profileSelf(L, "name");
    lua_pushstring(L, self->name.c_str()); // up to the first zero byte
    return 1;
}

int profile_setName(lua_State* L) {
    AudioProfile* self = profileSelf(L, "name");
    // A value with no text (neither string nor number) leaves the name as it was.
    if (setterCall(L) && lua_isstring(L, 2)) self->name = lua_tostring(L, 2);
    return 0;
}

int profile_getMaxInstances(lua_State* L) {
    lua_pushnumber(L, (lua_Number)profileSelf(L, "maxInstances")->maxInstances);
    return 1;
}

int profile_setMaxInstances(lua_State* L) {
    AudioProfile* self = profileSelf(L, "maxInstances");
    if (!setterCall(L)) return 0;
    // Truncated toward zero and kept to its low 32 bits: -1 reads back as 4294967295. Values
    // no 64-bit integer holds (infinities, NaN, huge numbers) store 0 rather than overflow.
    double value = std::trunc(numberOf(L));
    int64_t whole = std::isfinite(value) && std::fabs(value) < 9.2e18 ? (int64_t)value : 0;
    self->maxInstances = (unsigned int)((uint64_t)whole & 0xFFFFFFFFu);
    return 0;
}

int profile_getMinDelay(lua_State* L) {
    lua_pushnumber(L, profileSelf(L, "minDelay")->minDelay);
    return 1;
}

int profile_setMinDelay(lua_State* L) {
    AudioProfile* self = profileSelf(L, "minDelay");
    if (setterCall(L)) self->minDelay = numberOf(L);
    return 0;
}

// One registration's handler: called at most once, and released when called or when the
// engine drops the callback unheard, so a function is never kept past its sound.
struct FinishHandler {
    int handler = 0;
    ~FinishHandler() { release(); }
    void release() {
        if (!handler) return;
        if (LuaEngine* engine = LuaEngine::existingInstance()) engine->releaseHandler(handler);
        handler = 0;
    }
};

// @lua static ccexp.AudioEngine:setFinishCallback(audioID: int, handler: function) -> nothing
// @does Calls a function once when a playing sound (play2d's id) reaches its end; an id that
//    names no sound registers nothing.
// @calls handler(audioID, file) with the sound's id and its file; its return value is ignored.
int audio_setFinishCallback(lua_State* L) {
    int argc = lua_gettop(L) - 1;
    const char* row = "ccexp.AudioEngine:setFinishCallback";
    if (argc != 2) return lua_raise_error(L, "%s has wrong number of arguments: %d, was expecting %d\n ", row, argc, 2);
    int audioID = AudioEngine::INVALID_AUDIO_ID;
    // An id that does not convert names no sound: nothing is registered.
    if (!lua_read_int32(L, 2, &audioID, row)) return 0;
    if (AudioEngine::getState(audioID) == AudioEngine::AudioState::ERROR) return 0;
    auto holder = std::make_shared<FinishHandler>();
    holder->handler = lua_ref_function(L, 3);
    AudioEngine::setFinishCallback(audioID, [holder](int id, const std::string& text) {
        std::string copy = text;
        int handler = holder->handler;
        if (!handler) return;
        LuaEngine* engine = LuaEngine::existingInstance();
        LuaStack* stack = engine ? engine->stack() : nullptr;
        if (stack && stack->state()) {
            stack->pushInteger(id);
            stack->pushCString(copy.c_str());
            stack->callHandler(handler, 2);
        }
        holder->release();
    });
    return 0;
}

void addVariables(lua_State* L) {
    lua_pushstring(L, kProfileType);
    lua_rawget(L, LUA_REGISTRYINDEX);
    bool registered = lua_istable(L, -1);
    lua_pop(L, 1);
    if (!registered) return;
    tolua_module(L, nullptr, 0);
    tolua_beginmodule(L, nullptr);
    tolua_module(L, "ccexp", 0);
    tolua_beginmodule(L, "ccexp");
    tolua_beginmodule(L, "AudioProfile");
    tolua_variable(L, "name", profile_getName, profile_setName);
    tolua_variable(L, "maxInstances", profile_getMaxInstances, profile_setMaxInstances);
    tolua_variable(L, "minDelay", profile_getMinDelay, profile_setMinDelay);
    tolua_endmodule(L);
    tolua_endmodule(L);
    tolua_endmodule(L);
}

} // namespace

int extend_audioengine_bindings(lua_State* L) {
    addVariables(L);
    static const ManualRow rows[] = {{"setFinishCallback", audio_setFinishCallback}};
    extend_class(L, "ccexp.AudioEngine", rows);
    return 1;
}
