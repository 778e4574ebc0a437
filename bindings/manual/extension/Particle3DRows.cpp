// Hand-written rows of the 3D particle systems: cc.ParticleSystem3D:getParticlePool and
// getActiveDataList of "cc.ParticlePool" (a type that no unit registers).
#include "bindings/manual/extension/lua_extension_bindings.h"

// The rows join here with the particle systems.
void extend_extension_ParticleSystem3D(lua_State*) {}
void extend_extension_ParticlePool(lua_State*) {}
