// Hand-written pieces the studio unit's generated rows call: the animation-information record's converters.
#pragma once
#include "engine/studio/Studio.h"
#include <lua.hpp>

// A table {name = string, startIndex = number, endIndex = number}; a missing field reads
// as the empty name or 0. The end callback is neither read nor pushed. Anything but a
// table gives false and leaves the record as it was.
bool lua_read_AnimationInfo(lua_State* L, int lo, cc::studio::AnimationInfo* outValue, const char* funcName = "");
void lua_push_AnimationInfo(lua_State* L, const cc::studio::AnimationInfo& value);
