// The animation-information record between Lua tables and the engine.
#include "bindings/manual/studio/ManualRows.h"
#include "bridge/LuaValueConverters.h"

// Both directions use the same three keys; reading builds a fresh record and moves it over the
// target whole, so nothing the target held before is merged in.
bool lua_read_AnimationInfo(lua_State* L, int lo, cc::studio::AnimationInfo* outValue, const char*) {
    if (!L || !outValue || !lua_istable(L, lo)) return false;
    cc::studio::AnimationInfo info;
    lua_getfield(L, lo, "name");
    // For other types lua_tostring gives null, which must not reach the string; a number is
    // converted only in the stack's copy, not in the table.
    if (lua_type(L, -1) == LUA_TSTRING || lua_type(L, -1) == LUA_TNUMBER) {
        info.name = lua_tostring(L, -1); // up to its first zero byte, as the engine keeps names
    }
    // Keeps the stack level, so a negative lo still finds the table next time.
    lua_pop(L, 1);
    int* indices[] = {&info.startIndex, &info.endIndex};
    const char* keys[] = {"startIndex", "endIndex"};
    for (int i = 0; i < 2; ++i) {
        lua_getfield(L, lo, keys[i]);
        if (lua_isnumber(L, -1)) lua_read_int32(L, lua_gettop(L), indices[i]);
        lua_pop(L, 1);
    }
    *outValue = std::move(info);
    return true;
}

void lua_push_AnimationInfo(lua_State* L, const cc::studio::AnimationInfo& value) {
    if (!L) return;
    lua_newtable(L);
    lua_pushstring(L, "name");
    lua_pushstring(L, value.name.c_str());
    // Key and value lie above the table, hence -3.
    lua_rawset(L, -3);
    lua_pushstring(L, "startIndex");
    lua_pushinteger(L, value.startIndex);
    lua_rawset(L, -3);
    lua_pushstring(L, "endIndex");
    lua_pushinteger(L, value.endIndex);
    lua_rawset(L, -3);
}
