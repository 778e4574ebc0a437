// Hand-written rows of the assets managers: cc.AssetsManager:setDelegate and
// cc.EventListenerAssetsManagerEx:create.
#include "bindings/manual/extension/lua_extension_bindings.h"

// The rows join here with the assets managers.
void extend_extension_AssetsManager(lua_State*) {}
void extend_extension_EventListenerAssetsManagerEx(lua_State*) {}
