// The hand-written tile rows shared by the layers of "cc" and "ccexp" (getTileGIDAt).
#pragma once
#include "bindings/runtime/BindingRuntime.h"
#include "bridge/LuaValueConverters.h"
#include "engine/tilemaps/TileMaps.h"
#include <lua.hpp>

// layer:getTileGIDAt(coordinate[, flags]): the GID and the tile's flip bits (0 with one
// argument); no values when an argument does not read.
template <class Layer>
int bind_tile_gid_at(lua_State* L, const BindClass& cls, const char* bindingName, const char* messageName) {
    const int argc = lua_gettop(L) - 1;
    // The count first: a call with nothing at all (argc -1) is a count error.
    if (argc != 1 && argc != 2) return bind_count_error(L, BIND_COUNT_METHOD, messageName, argc, 1);
    auto* self = bind_self<Layer>(L, cls, bindingName);
    if (argc == 1) {
        cc::Vec2 pos;
        if (!lua_read_Vec2(L, 2, &pos, messageName)) return 0;
        lua_pushnumber(L, static_cast<int32_t>(self->getTileGIDAt(pos)));
        lua_pushnumber(L, 0);
        return 2;
    }
    cc::Vec2 pos;
    int flags = 0;
    if (!lua_read_Vec2(L, 2, &pos, messageName) || !lua_read_int32(L, 3, &flags, messageName)) return 0;
    auto tileFlags = static_cast<cc::TMXTileFlags>(flags);
    const uint32_t gid = self->getTileGIDAt(pos, &tileFlags);
    lua_pushnumber(L, gid);
    lua_pushnumber(L, static_cast<int32_t>(tileFlags));
    return 2;
}
