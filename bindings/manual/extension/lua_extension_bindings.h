// The entries of the extension unit (module "cc"): the generated register-all and the
// hand-written extenders that its installer runs afterwards, in their fixed order.
#pragma once
#include <lua.hpp>

int register_extension_bindings(lua_State* L); // generated: bindings/extension
// The nine steps of hand-written rows, each through the class's registry entry (a class
// that is not registered is skipped); returns 0.
int extend_extension_bindings(lua_State* L);

// One extender per class, in the order extend_extension_bindings runs them.
void extend_extension_Control(lua_State* L);              // registerControlEventHandler, unregisterControlEventHandler
void extend_extension_AssetsManager(lua_State* L);        // setDelegate
void extend_extension_ScrollView(lua_State* L);           // setDelegate, registerScriptHandler, unregisterScriptHandler
void extend_extension_TableView(lua_State* L);            // setDelegate, setDataSource, create, (un)registerScriptHandler
void extend_extension_EventListenerAssetsManagerEx(lua_State* L); // create
void extend_extension_ParticleSystem3D(lua_State* L);     // getParticlePool
void extend_extension_ParticlePool(lua_State* L);         // getActiveDataList of "cc.ParticlePool"
