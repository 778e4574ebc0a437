// Hand-written pieces of the 3d unit: the terrain-description reader and the extenders
// that install_3d_module runs after the generated registration.
#pragma once
#include "engine/three_d/Animation3D.h"
#include "engine/three_d/Model.h"
#include "engine/three_d/Scenery.h"
#include <lua.hpp>

// The terrain description table at `lo` into `out` (whose constructor has run); false
// when the value is no table or lists more detail maps than a terrain has.
bool lua_read_TerrainData(lua_State* L, int lo, cc::Terrain::TerrainData* out, const char* funcName = "");

void extend_3d_Sprite3D(lua_State* L);
void extend_3d_Terrain(lua_State* L);
void extend_3d_Bundle3D(lua_State* L);
// "cc.AABB", "cc.OBB" and "cc.Ray" with their fields, into module "cc".
int register_3d_geometry_bindings(lua_State* L);
