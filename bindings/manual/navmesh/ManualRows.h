// Hand-written pieces of the navmesh unit: the extender that install_navmesh_module runs
// after the generated registration (its records are in bindings/navmesh/navmesh.records).
#pragma once
#include "engine/navmesh/NavMesh.h"

#include <lua.hpp>

// cc.NavMeshAgent:move, and the navigation-mesh rows of cc.Scene.
int extend_navmesh_NavMeshAgent(lua_State* L);
