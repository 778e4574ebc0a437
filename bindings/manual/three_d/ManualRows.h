// Hand-written pieces of the 3d unit: the extenders that install_3d_module runs after the
// generated registration (its records are in bindings/three_d/terrain.records).
#pragma once
#include "engine/three_d/Animation3D.h"
#include "engine/three_d/Bundle3D.h"
#include "engine/three_d/Sprite3D.h"
#include "engine/three_d/Scenery.h"
#include <lua.hpp>


void extend_3d_Sprite3D(lua_State* L);
void extend_3d_Terrain(lua_State* L);
void extend_3d_Bundle3D(lua_State* L);
// "cc.AABB", "cc.OBB" and "cc.Ray" with their fields, into module "cc".
int register_3d_geometry_bindings(lua_State* L);
