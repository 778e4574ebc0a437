// Helpers shared by the converter sources: index checks, integer rules and field access.
#pragma once
#include <lua.hpp>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <string>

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

// The integer and number policy of every converter, scalar readers and record fields alike:
// a number becomes a float by rounding; a signed integer (and a byte) by the integer rule,
// truncation toward zero strictly inside the 32-bit range and INT_MIN for everything else
// (NaN and infinities too); an unsigned 32-bit value is the low 32 bits of the 64-bit
// truncation (a 16-bit one its low 16 bits); a byte the low 8 bits of the integer rule.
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
inline uint16_t toUInt16(double d) { return static_cast<uint16_t>(static_cast<uint64_t>(toInt64(d))); }
inline uint8_t toByte(double d) { return static_cast<uint8_t>(toInt32(d) & 0xff); }

// The value at `at` converted by that policy (lua_tonumber first: what is no number reads as 0).
inline float valueFloat(lua_State* L, int at) { return static_cast<float>(lua_tonumber(L, at)); }
inline int32_t valueInt32(lua_State* L, int at) { return toInt32(lua_tonumber(L, at)); }
inline uint32_t valueUInt32(lua_State* L, int at) { return toUInt32(lua_tonumber(L, at)); }
inline uint8_t valueByte(lua_State* L, int at) { return toByte(lua_tonumber(L, at)); }
// A string or number as text up to its first zero byte, as the engine keeps names.
inline std::string valueText(lua_State* L, int at) {
    const char* text = lua_tostring(L, at);
    return text ? std::string(text) : std::string();
}

// Pushes t[key] of the table at the absolute index `lo` (metamethods take part).
inline void pushField(lua_State* L, int lo, const char* key) {
    lua_pushstring(L, key);
    lua_gettable(L, lo);
}

// The generated record readers keep their fields' key strings in each Lua state: one table
// per generated source (its keys at places 1..count), made on first use and kept in the
// registry. A field is then read by a raw lookup of the kept string instead of making
// (hashing, interning) the key's string on every lookup.
//
// The source's KeptKeys remember, for the state that used them last, the registry slot of
// that state's table and the table's address: the common case is one lookup of an integer
// slot and a comparison. A value kept with the table clears them when the table goes (at the
// latest when its state closes), so no other state's value is ever taken for it.
struct KeptKeys {
    const char* const* keys;
    int count;
    int ref;
    const void* table;
};

// The table of `kept` in this state, found by the registry or made (the slow path).
int pushKeptKeysSlow(lua_State* L, KeptKeys& kept);

// Pushes the state's table of the kept keys; returns its absolute index.
inline int pushKeptKeys(lua_State* L, KeptKeys& kept) {
    if (kept.table) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, kept.ref);
        if (lua_topointer(L, -1) == kept.table) return lua_gettop(L);
        lua_pop(L, 1);
    }
    return pushKeptKeysSlow(L, kept);
}

// Whether the table at `lo` has a metatable (whose __index an absent field may reach).
inline bool hasMetatable(lua_State* L, int lo) {
    if (!lua_getmetatable(L, lo)) return false;
    lua_pop(L, 1);
    return true;
}

// Pushes t[key] of the table at the absolute index `lo`, the key being place `place` of the
// kept keys at `keys`: exactly what lua_getfield gives. A table without a metatable needs
// only the raw lookup; with one (`metatable`), an absent field is looked up the ordinary way
// (metamethods take part).
inline void pushKeptField(lua_State* L, int lo, int keys, int place, bool metatable) {
    lua_rawgeti(L, keys, place);
    lua_rawget(L, lo);
    if (metatable && lua_isnil(L, -1)) {
        lua_pop(L, 1);
        lua_rawgeti(L, keys, place);
        lua_gettable(L, lo);
    }
}

// t[key] as a number: `def` for nil, lua_tonumber (0 for non-numbers) otherwise.
inline double fieldNumber(lua_State* L, int lo, const char* key, double def) {
    pushField(L, lo, key);
    double value = lua_isnil(L, -1) ? def : lua_tonumber(L, -1);
    lua_pop(L, 1);
    return value;
}

// Reads entries 1..#t of the array at `at` that are tables into the record's places, each
// entry i into place i (entries of other kinds are skipped and keep their place). An
// array longer than the record's places is refused before anything is written past them.
template <class T, std::size_t N, class Read>
bool readRecordArray(lua_State* L, int at, T (&places)[N], Read read) {
    const std::size_t n = lua_objlen(L, at);
    if (n > N) return false;
    for (std::size_t i = 1; i <= n; ++i) {
        lua_pushinteger(L, static_cast<lua_Integer>(i));
        lua_gettable(L, at);
        if (lua_istable(L, -1)) read(L, lua_gettop(L), &places[i - 1], "");
        lua_pop(L, 1);
    }
    return true;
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

// A text field with its exact bytes.
inline void setText(lua_State* L, const char* key, const std::string& value) {
    lua_pushstring(L, key);
    lua_pushlstring(L, value.data(), value.size());
    lua_rawset(L, -3);
}

} // namespace bridge_detail
