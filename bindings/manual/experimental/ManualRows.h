// Hand-written pieces of the experimental unit (module "ccexp").
#pragma once
#include <lua.hpp>

// Adds getTileGIDAt to "ccexp.TMXLayer" after the generated registration.
int extend_experimental_bindings(lua_State* L);
void extend_experimental_TMXLayer(lua_State* L);
