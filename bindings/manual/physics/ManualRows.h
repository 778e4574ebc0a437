// What the physics unit's generated rows push beyond the bridge's converters.
#pragma once
#include "bridge/LuaValueConverters.h"
#include "engine/physics/Physics.h"

// A contact without such data gives nil (the converter would push nothing).
inline void physics_push_contact_data(lua_State* L, const cc::PhysicsContactData* data) {
    if (data)
        lua_push_PhysicsContactData(L, data);
    else
        lua_pushnil(L);
}

// The native body handle has no Lua type: scripts get nil.
inline void physics_push_native_handle(lua_State* L, const cpBody*) { lua_pushnil(L); }

// The hand-written rows that hand Lua functions to the engine: the world's queries and
// scene, and the contact listener's registerScriptHandler (ContactRows.cpp).
void extend_physics_world_rows(lua_State* L);
void extend_physics_contact_listener(lua_State* L);
