// Converters of scalars, matrices and arrays of points (the records of named fields are generated: ValueRecords.records).
#include "bridge/LuaValueConverters.h"
#include "bridge/internal/ConvertUtil.h"

using namespace bridge_detail;

namespace {

// A number or a numeric string at an existing index.
bool readNumber(lua_State* L, int lo, double* out) {
    // Refuses an absent value before any Lua or tolua++ call, so on every false return the
    // caller's output keeps what it held.
    if (!L || !out || !hasValueAt(L, lo)) return false;
    // A number is taken at once; tolua++'s test is for the rest (numeric strings).
    if (lua_type(L, lo) == LUA_TNUMBER) {
        *out = lua_tonumber(L, lo);
        return true;
    }
    tolua_Error err;
    if (!tolua_isnumber(L, lo, 0, &err)) return false;
    *out = tolua_tonumber(L, lo, 0);
    return true;
}

// Shared body of the integer readers: the value is first read as a double, then `convert` turns it
// into an integer and the cast fits that result to Out. Rounding and range handling therefore
// belong to `convert`; a new reader has to choose it with care, as the cast adds no check of its
// own. On failure `*out` is left alone.
template <class Out, class Convert>
bool readInteger(lua_State* L, int lo, Out* out, Convert convert) {
    double d;
    if (!out || !readNumber(L, lo, &d)) return false;
    *out = static_cast<Out>(convert(d));
    return true;
}


} // namespace

bool lua_read_bool(lua_State* L, int lo, bool* outValue, const char*) {
    if (!L || !outValue || !hasValueAt(L, lo)) return false;
    tolua_Error err;
    if (!tolua_isboolean(L, lo, 0, &err)) return false;
    *outValue = tolua_toboolean(L, lo, 0) != 0;
    return true;
}

bool lua_read_number(lua_State* L, int lo, double* outValue, const char*) { return readNumber(L, lo, outValue); }

bool lua_read_int32(lua_State* L, int lo, int* outValue, const char*) {
    return readInteger(L, lo, outValue, toInt32);
}

bool lua_read_long(lua_State* L, int lo, long* outValue, const char*) {
    return readInteger(L, lo, outValue, toInt32);
}

bool lua_read_ssize(lua_State* L, int lo, ssize_t* outValue, const char*) {
    return readInteger(L, lo, outValue, toInt32);
}

bool lua_read_long_long(lua_State* L, int lo, long long* outValue, const char*) {
    return readInteger(L, lo, outValue, toInt64);
}

bool lua_read_uint32(lua_State* L, int lo, unsigned int* outValue, const char*) {
    return readInteger(L, lo, outValue, toUInt32);
}

bool lua_read_size_t(lua_State* L, int lo, size_t* outValue, const char*) {
    return readInteger(L, lo, outValue, toUInt32);
}

bool lua_read_uint16(lua_State* L, int lo, uint16_t* outValue, const char*) {
    return readInteger(L, lo, outValue, toUInt16);
}

bool lua_read_ubyte(lua_State* L, int lo, uint16_t* outValue, const char*) {
    return readInteger(L, lo, outValue, toByte);
}

// Nil counts as a readable value and gives an empty string, while a slot without a value fails and
// leaves the output alone.
bool lua_read_string(lua_State* L, int lo, std::string* outValue, const char*) {
    if (!L || !outValue || !hasValueAt(L, lo)) return false;
    tolua_Error err;
    if (!tolua_isstring(L, lo, 0, &err)) return false;
    if (lua_isnil(L, lo)) {
        outValue->clear();
        return true;
    }
    // The length is taken along with the pointer so that text with zero bytes inside is copied
    // whole instead of ending at the first one.
    size_t len = 0;
    const char* text = lua_tolstring(L, lo, &len); // a number becomes its text in its slot
    outValue->assign(text, len);
    return true;
}

// A matrix is an array of 16 numbers in the engine's storage order.
bool lua_read_Mat4(lua_State* L, int lo, cc::Mat4* outValue, const char*) {
    // `lo` goes in by address so that tableAt can adjust it: the loop pushes keys before it uses
    // `lo`, and a negative index would then point at another slot.
    if (!tableAt(L, &lo, outValue)) return false;
    // Any other length fails before the matrix is touched.
    if (lua_objlen(L, lo) != 16) return false;
    for (int i = 1; i <= 16; ++i) {
        lua_pushinteger(L, i);
        lua_gettable(L, lo);
        // Lua counts from 1 and `m` from 0, so element 16 lands in m[15]. An entry that is no
        // number becomes 0 and does not fail the read.
        outValue->m[i - 1] = lua_isnumber(L, -1) ? static_cast<float>(lua_tonumber(L, -1)) : 0.0f;
        lua_pop(L, 1);
    }
    return true;
}

// Counterpart of lua_read_Mat4: leaves one new table on the stack, with m[0] at index 1 and m[15]
// at index 16.
void lua_push_Mat4(lua_State* L, const cc::Mat4& value) {
    if (!L) return;
    lua_createtable(L, 16, 0);
    for (int i = 0; i < 16; ++i) {
        lua_pushinteger(L, i + 1);
        lua_pushnumber(L, value.m[i]);
        lua_rawset(L, -3);
    }
}

// On success with a non-empty table the caller owns `*points` and must release it with delete[].
bool lua_read_Vec2_array(lua_State* L, int lo, cc::Vec2** points, int* numPoints, const char*) {
    if (!points || !numPoints || !tableAt(L, &lo, points)) return false;
    const size_t n = lua_objlen(L, lo);
    // An empty table succeeds without setting either output, so callers need to initialise both
    // beforehand.
    if (n == 0) return true;
    // The count is handed back as an int, so a longer table is refused before anything is
    // allocated.
    if (n > static_cast<size_t>(INT32_MAX)) return false;
    cc::Vec2* array = new cc::Vec2[n];
    for (size_t i = 1; i <= n; ++i) {
        lua_pushinteger(L, static_cast<lua_Integer>(i));
        lua_gettable(L, lo);
        tolua_Error err;
        // One element that is not a table fails the whole read. The element is popped and the
        // array freed first, and the outputs are still unset, so the caller has nothing to
        // release.
        if (!tolua_istable(L, -1, 0, &err)) {
            lua_pop(L, 1);
            delete[] array;
            return false;
        }
        lua_read_Vec2(L, lua_gettop(L), &array[i - 1]);
        lua_pop(L, 1);
    }
    *points = array;
    *numPoints = static_cast<int>(n);
    return true;
}

// Pushes one table whenever L is set: a null `points` or a count of zero or less gives an empty
// one.
void lua_push_Vec2_array(lua_State* L, const cc::Vec2* points, int count) {
    if (!L) return;
    lua_createtable(L, count > 0 ? count : 0, 0);
    for (int i = 0; points && i < count; ++i) {
        lua_pushinteger(L, i + 1);
        lua_push_Vec2(L, points[i]);
        lua_rawset(L, -3);
    }
}

namespace {

// Unlike lua_read_Vec2_array, this skips elements that are not tables, so the result can be
// shorter than the Lua array: {p, 5, q} adds two points. Points are appended, and what `ret`
// already held stays in front of them.
template <class T, bool (*Read)(lua_State*, int, T*, const char*)>
bool readPointVector(lua_State* L, int lo, std::vector<T>* ret) {
    if (!tableAt(L, &lo, ret)) return false;
    const size_t n = lua_objlen(L, lo);
    for (size_t i = 1; i <= n; ++i) {
        lua_pushinteger(L, static_cast<lua_Integer>(i));
        lua_gettable(L, lo);
        if (lua_istable(L, -1)) {
            T point;
            Read(L, lua_gettop(L), &point, "");
            ret->push_back(point);
        }
        lua_pop(L, 1);
    }
    return true;
}

} // namespace

bool lua_read_Vec2_vector(lua_State* L, int lo, std::vector<cc::Vec2>* ret, const char*) {
    return readPointVector<cc::Vec2, lua_read_Vec2>(L, lo, ret);
}

bool lua_read_Vec3_vector(lua_State* L, int lo, std::vector<cc::Vec3>* ret, const char*) {
    return readPointVector<cc::Vec3, lua_read_Vec3>(L, lo, ret);
}

void lua_push_Vec3_vector(lua_State* L, const std::vector<cc::Vec3>& values) {
    if (!L) return;
    lua_createtable(L, static_cast<int>(values.size()), 0);
    int index = 1;
    for (const auto& value : values) {
        // The key is pushed before the value because lua_rawset expects the value on top and the
        // key just below; it pops both, leaving the table on top for the next round.
        lua_pushinteger(L, index++);
        lua_push_Vec3(L, value);
        lua_rawset(L, -3);
    }
}
