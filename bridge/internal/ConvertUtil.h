// Helpers shared by the converter sources: index checks, integer rules and field access.
#pragma once
#include <lua.hpp>
#include <climits>
#include <cstdint>

namespace bridge_detail {

// Relative indices become absolute so that temporaries pushed while reading do not shift them.
inline int absIndex(lua_State* L, int lo) {
    return (lo < 0 && lo > LUA_REGISTRYINDEX) ? lua_gettop(L) + lo + 1 : lo;
}

// Whether `lo` names a value on the stack (or a pseudo-index).
inline bool hasValueAt(lua_State* L, int lo) {
    if (lo <= LUA_REGISTRYINDEX) return true;
    const int top = lua_gettop(L);
    return lo > 0 ? lo <= top : (lo < 0 && -lo <= top);
}

// Common entry of every table reader: state, output and a table at `lo`,
// which becomes absolute.
inline bool tableAt(lua_State* L, int* lo, const void* out) {
    if (!L || !out || !hasValueAt(L, *lo)) return false;
    *lo = absIndex(L, *lo);
    return lua_istable(L, *lo);
}

// Truncation toward zero inside the 32-bit range; everything else (NaN too) is INT_MIN.
inline int32_t toInt32(double d) {
    if (d > -2147483649.0 && d < 2147483648.0) return static_cast<int32_t>(d);
    return INT32_MIN;
}

// Truncation toward zero inside the 64-bit range; everything else is INT64_MIN.
inline int64_t toInt64(double d) {
    if (d >= -9223372036854775808.0 && d < 9223372036854775808.0) return static_cast<int64_t>(d);
    return INT64_MIN;
}

inline uint32_t toUInt32(double d) { return static_cast<uint32_t>(static_cast<uint64_t>(toInt64(d))); }

// Pushes t[key] of the table at the absolute index `lo` (metamethods take part).
inline void pushField(lua_State* L, int lo, const char* key) {
    lua_pushstring(L, key);
    lua_gettable(L, lo);
}

// t[key] as a number: `def` for nil, lua_tonumber (0 for non-numbers) otherwise.
inline double fieldNumber(lua_State* L, int lo, const char* key, double def) {
    pushField(L, lo, key);
    double value = lua_isnil(L, -1) ? def : lua_tonumber(L, -1);
    lua_pop(L, 1);
    return value;
}

inline float fieldFloat(lua_State* L, int lo, const char* key, float def = 0) {
    return static_cast<float>(fieldNumber(L, lo, key, def));
}

inline uint8_t fieldByte(lua_State* L, int lo, const char* key, uint8_t def) {
    pushField(L, lo, key);
    uint8_t value = lua_isnil(L, -1) ? def : static_cast<uint8_t>(toInt32(lua_tonumber(L, -1)) & 0xff);
    lua_pop(L, 1);
    return value;
}

inline void setNumber(lua_State* L, const char* key, double value) {
    lua_pushstring(L, key);
    lua_pushnumber(L, value);
    lua_rawset(L, -3);
}

inline void setBool(lua_State* L, const char* key, bool value) {
    lua_pushstring(L, key);
    lua_pushboolean(L, value);
    lua_rawset(L, -3);
}

inline void setString(lua_State* L, const char* key, const char* value) {
    lua_pushstring(L, key);
    lua_pushstring(L, value);
    lua_rawset(L, -3);
}

} // namespace bridge_detail
