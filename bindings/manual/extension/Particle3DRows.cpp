// Hand-written rows of the 3D particle systems: cc.ParticleSystem3D:create and
// getParticlePool, and getActiveDataList of "cc.ParticlePool" (a type that no unit registers).
#include "bindings/manual/cc/ManualRows.h"
#include "bindings/manual/extension/lua_extension_bindings.h"
#include "bindings/runtime/BindingRuntime.h"
#include "bindings_extension.h"
#include "bridge/LuaRefMaps.h"
#include "engine/particles/ParticleSystem3D.h"

#include <tolua++.h>

namespace {

// The pool has no Lua type: pushing it under "cc.ParticlePool" yields no value, so the
// script receives the particle system itself.
// @lua cc.ParticleSystem3D:getParticlePool() -> self
// @does The pool has no Lua class: the row gives back the particle system itself.
int getParticlePool(lua_State* L) {
    auto* self =
        bind_self<cc::ParticleSystem3D>(L, bind_class_cc_ParticleSystem3D, "lua_cc_extension_ParticleSystem3D_getParticlePool");
    const int argc = lua_gettop(L) - 1;
    if (argc != 0)
        return lua_raise_error(L, BIND_COUNT_METHOD, "cc.ParticleSystem3D:getParticlePool", argc, 0);
    // tolua++ would push a value of a type it has no metatable for; a push of an
    // unregistered type yields nothing instead, leaving the receiver on top.
    luaL_getmetatable(L, "cc.ParticlePool");
    const bool registered = !lua_isnil(L, -1);
    lua_pop(L, 1);
    if (registered) tolua_pushusertype(L, &self->getParticlePool(), "cc.ParticlePool");
    return 1;
}

// create(): a new system of this class. Without the row the inherited cc.Node:create
// answered, making a plain node.
// @lua static cc.ParticleSystem3D:create() -> cc.ParticleSystem3D
// @does An empty 3D particle system (cc.PUParticleSystem3D:create reads a particle script).
int create(lua_State* L) {
    const int argc = lua_gettop(L) - 1;
    if (argc != 0) return lua_raise_error(L, BIND_COUNT_METHOD, "cc.ParticleSystem3D:create", argc, 0);
    cc::ParticleSystem3D* system = cc::ParticleSystem3D::create();
    lua_push_ref_object(L, system->_ID, &system->_luaID, system, "cc.ParticleSystem3D");
    return 1;
}

const ManualRow kParticleSystem3DRows[] = {{"getParticlePool", getParticlePool}, {"create", create}};

} // namespace

void extend_extension_ParticleSystem3D(lua_State* L) { extend_class(L, "cc.ParticleSystem3D", kParticleSystem3DRows); }

// No unit registers "cc.ParticlePool" and no Lua form of a particle exists, so the pool's
// active-list row has no class to join: the step looks the type up and adds nothing.
void extend_extension_ParticlePool(lua_State* L) {
    lua_pushstring(L, "cc.ParticlePool");
    lua_rawget(L, LUA_REGISTRYINDEX);
    lua_pop(L, 1);
}
