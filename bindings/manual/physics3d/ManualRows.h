// Hand-written pieces of the physics3d unit: the record readers and pushers and the
// extenders that install_physics3d_module runs after the generated registration.
#pragma once
#include "engine/physics3d/Physics3D.h"
#include <lua.hpp>

// Fails only for a non-table; keys that do not convert keep the description's defaults.
bool lua_read_Physics3DRigidBodyDes(lua_State* L, int lo, cc::Physics3DRigidBodyDes* out, const char* funcName = "");
// A non-table leaves the record as it is and succeeds.
bool lua_read_HitResult(lua_State* L, int lo, cc::Physics3DWorld::HitResult* out, const char* funcName = "");
void lua_push_HitResult(lua_State* L, const cc::Physics3DWorld::HitResult& value);
void lua_push_Physics3DCollisionInfo(lua_State* L, const cc::Physics3DCollisionInfo& info);

// The eight rows added to the generated classes, and cc.Scene:getPhysics3DWorld and
// setPhysics3DDebugCamera.
int extend_physics3d_bindings(lua_State* L);
