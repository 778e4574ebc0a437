// The verify bridge that the generated cc.AssetsManagerEx:setVerifyCallback calls (the
// extenders of the two hand-written rows are declared in lua_extension_bindings.h).
#pragma once
#include "engine/assets/AssetsManager.h"
#include "engine/assets/AssetsManagerEx.h"
#include <lua.hpp>

// Argument 2 (a function) as the manager's verify callback. Its handler is recorded for the
// manager, so it is released with the manager or when a later call replaces it.
cc::extension::AssetsManagerEx::VerifyCallback lua_extension_verify_bridge(lua_State* L,
                                                                           cc::extension::AssetsManagerEx* manager);
