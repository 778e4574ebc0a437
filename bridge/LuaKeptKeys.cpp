// The record readers' key strings kept in each Lua state (bridge/internal/ConvertUtil.h, KeptKeys).
#include "bridge/internal/ConvertUtil.h"

namespace bridge_detail {

namespace {

// Place 0 of a kept table: a value collected with the table, at the latest when the state
// closes, which then clears the cache that names the table.
struct KeptWatch {
    KeptKeys* kept;
    const void* table;
    bool collected;
};

constexpr int kWatchPlace = 0;
// Place -1: the table's registry slot in its state.
constexpr int kRefPlace = -1;

int forgetKeptKeys(lua_State* L) {
    auto* watch = static_cast<KeptWatch*>(lua_touserdata(L, 1));
    if (!watch) return 0;
    watch->collected = true;
    if (watch->kept->table == watch->table) {
        watch->kept->table = nullptr;
        watch->kept->ref = LUA_NOREF;
    }
    return 0;
}

void makeKeptKeys(lua_State* L, KeptKeys& kept) {
    lua_createtable(L, kept.count, 2);
    const int table = lua_gettop(L);
    for (int i = 0; i < kept.count; ++i) {
        lua_pushstring(L, kept.keys[i]);
        lua_rawseti(L, table, i + 1);
    }
    auto* watch = static_cast<KeptWatch*>(lua_newuserdata(L, sizeof(KeptWatch)));
    *watch = KeptWatch{&kept, lua_topointer(L, table), false};
    lua_createtable(L, 0, 1);
    lua_pushcfunction(L, forgetKeptKeys);
    lua_setfield(L, -2, "__gc");
    lua_setmetatable(L, -2);
    lua_rawseti(L, table, kWatchPlace);
    lua_pushvalue(L, table);
    const int ref = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_pushinteger(L, ref);
    lua_rawseti(L, table, kRefPlace);
    lua_pushlightuserdata(L, &kept);
    lua_pushvalue(L, table);
    lua_rawset(L, LUA_REGISTRYINDEX);
}

} // namespace

int pushKeptKeysSlow(lua_State* L, KeptKeys& kept) {
    lua_pushlightuserdata(L, &kept);
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        makeKeptKeys(L, kept);
    }
    const int table = lua_gettop(L);
    // Remembered only while the table's watch lives: a reader called by a finalizer while
    // the state closes, after the watch has gone, finds the table the slow way.
    lua_rawgeti(L, table, kWatchPlace);
    const auto* watch = static_cast<const KeptWatch*>(lua_touserdata(L, -1));
    lua_rawgeti(L, table, kRefPlace);
    if (watch && !watch->collected && lua_isnumber(L, -1)) {
        kept.ref = static_cast<int>(lua_tointeger(L, -1));
        kept.table = lua_topointer(L, table);
    }
    lua_pop(L, 2);
    return table;
}

} // namespace bridge_detail
