// The extension unit's hand-written additions, in the order the installer runs them.
#include "bindings/manual/extension/lua_extension_bindings.h"

int extend_extension_bindings(lua_State* L) {
    extend_extension_Control(L);
    extend_extension_AssetsManager(L);
    extend_extension_ScrollView(L);
    extend_extension_TableView(L);
    // cc.Manifest has no hand-written row: its registry entry is looked at and left alone.
    lua_pushstring(L, "cc.Manifest");
    lua_rawget(L, LUA_REGISTRYINDEX);
    lua_pop(L, 1);
    extend_extension_EventListenerAssetsManagerEx(L);
    extend_extension_ParticleSystem3D(L);
    extend_extension_ParticlePool(L);
    return 0;
}
