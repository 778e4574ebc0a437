// The reference-map and type-name operations the Lua stack relies on, declared in one place.
#pragma once
#include "bridge/LuaRefMaps.h"
#include "bridge/LuaTypeNames.h"
