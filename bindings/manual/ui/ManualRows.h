// Hand-written pieces of module "ccui" that its generated rows and registration call.
#pragma once
#include <lua.hpp>

namespace cc {
struct ResourceData;
}

// A resource record as one table: {type = <resource type>, file = <texture file>, plist = <sheet file>}.
void lua_push_ResourceData(lua_State* L, const cc::ResourceData& data);
