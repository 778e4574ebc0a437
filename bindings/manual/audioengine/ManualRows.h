// Hand-written pieces of the audio engine unit, run by its module installer after the
// generated registration.
#pragma once
#include "engine/audio/AudioEngine.h"
#include <lua.hpp>

// The profile's "name", "maxInstances" and "minDelay" variables and "setFinishCallback".
int extend_audioengine_bindings(lua_State* L);
