// Hand-written pieces of the navmesh unit: the agent-parameter reader, the off-mesh link
// pusher and the extender that install_navmesh_module runs after the generated registration.
#pragma once
#include "engine/navmesh/NavMesh.h"

#include <lua.hpp>

// False, reading nothing, for a null state or record or a non-table; keys whose values are
// not numbers (or numeric strings) take the defaults, the two ranges from the radius.
bool lua_read_NavMeshAgentParam(lua_State* L, int lo, cc::NavMeshAgentParam* out, const char* funcName = "");
// A table {startPosition = {x, y, z}, endPosition = {x, y, z}} on top of the stack.
void lua_push_OffMeshLinkData(lua_State* L, const cc::OffMeshLinkData& data);

// cc.NavMeshAgent:move, and the navigation-mesh rows of cc.Scene.
int extend_navmesh_NavMeshAgent(lua_State* L);
