// Hand-written pieces of the physics3d unit: the extenders that install_physics3d_module runs
// after the generated registration (its records are in bindings/physics3d/physics3d.records).
#pragma once
#include "engine/physics3d/Physics3D.h"
#include <lua.hpp>


// The eight rows added to the generated classes, and cc.Scene:getPhysics3DWorld and
// setPhysics3DDebugCamera.
int extend_physics3d_bindings(lua_State* L);
