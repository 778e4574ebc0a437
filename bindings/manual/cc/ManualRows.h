// Hand-written pieces of module "cc" that its generated rows and registration call.
#pragma once
#include "bridge/LuaChunkLoader.h"
#include <lua.hpp>
#include <string>

namespace cc {
class Node;
class Ref;
}

// Module functions "time" and "uncompress".
int lua_cc_time(lua_State* L);
int lua_cc_uncompress(lua_State* L);

// The text that cc.Node:getUserData shows: the extension component's custom
// property, else the node's user data as a zero-terminated string, else "".
std::string bind_node_user_data(cc::Node* node);

// cc.Ref:release: raises a Lua error instead of freeing an object that the
// autorelease pool still holds.
void bind_release_from_script(lua_State* L, cc::Ref* object);

// The hand-written action rows (create of CallFunc, Sequence, Spawn, the Bezier and
// spline actions; reverse of ActionCamera and GridAction), added to their class tables.
int extend_cc_actions(lua_State* L);
