// Converters of scalars and of geometry shapes (points, sizes, rectangles, colours, matrices).
#include "bridge/LuaValueConverters.h"
#include "bridge/internal/ConvertUtil.h"

using namespace bridge_detail;

namespace {

// A number or a numeric string at an existing index.
bool readNumber(lua_State* L, int lo, double* out) {
    if (!L || !out || !hasValueAt(L, lo)) return false;
    tolua_Error err;
    if (!tolua_isnumber(L, lo, 0, &err)) return false;
    *out = tolua_tonumber(L, lo, 0);
    return true;
}

// t[key] of the table at the absolute index `lo` as a float: what fieldFloat
// gives with its default of 0 (nil and non-numbers read as 0, numeric strings
// convert, metamethods take part), in one call to Lua less.
float fieldOrZero(lua_State* L, int lo, const char* key) {
    lua_getfield(L, lo, key);
    const float value = static_cast<float>(lua_tonumber(L, -1));
    lua_pop(L, 1);
    return value;
}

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
    return readInteger(L, lo, outValue, [](double d) { return static_cast<uint16_t>(static_cast<uint64_t>(toInt64(d))); });
}

bool lua_read_ubyte(lua_State* L, int lo, uint16_t* outValue, const char*) {
    return readInteger(L, lo, outValue, [](double d) { return static_cast<uint16_t>(toInt32(d) & 0xff); });
}

bool lua_read_string(lua_State* L, int lo, std::string* outValue, const char*) {
    if (!L || !outValue || !hasValueAt(L, lo)) return false;
    tolua_Error err;
    if (!tolua_isstring(L, lo, 0, &err)) return false;
    if (lua_isnil(L, lo)) {
        outValue->clear();
        return true;
    }
    size_t len = 0;
    const char* text = lua_tolstring(L, lo, &len); // a number becomes its text in its slot
    outValue->assign(text, len);
    return true;
}

bool lua_read_Vec2(lua_State* L, int lo, cc::Vec2* outValue, const char*) {
    if (!tableAt(L, &lo, outValue)) return false;
    outValue->x = fieldOrZero(L, lo, "x");
    outValue->y = fieldOrZero(L, lo, "y");
    return true;
}

bool lua_read_Vec3(lua_State* L, int lo, cc::Vec3* outValue, const char*) {
    if (!tableAt(L, &lo, outValue)) return false;
    outValue->x = fieldOrZero(L, lo, "x");
    outValue->y = fieldOrZero(L, lo, "y");
    outValue->z = fieldOrZero(L, lo, "z");
    return true;
}

// Vec4 and Quaternion share the shape x, y, z, w.
template <class T>
bool readXYZW(lua_State* L, int lo, T* outValue) {
    if (!tableAt(L, &lo, outValue)) return false;
    outValue->x = fieldOrZero(L, lo, "x");
    outValue->y = fieldOrZero(L, lo, "y");
    outValue->z = fieldOrZero(L, lo, "z");
    outValue->w = fieldOrZero(L, lo, "w");
    return true;
}

template <class T>
void pushXYZW(lua_State* L, const T& value) {
    if (!L) return;
    lua_createtable(L, 0, 4);
    setNumber(L, "x", value.x);
    setNumber(L, "y", value.y);
    setNumber(L, "z", value.z);
    setNumber(L, "w", value.w);
}

bool lua_read_Vec4(lua_State* L, int lo, cc::Vec4* outValue, const char*) { return readXYZW(L, lo, outValue); }

bool lua_read_Quaternion(lua_State* L, int lo, cc::Quaternion* outValue, const char*) {
    return readXYZW(L, lo, outValue);
}

bool lua_read_Size(lua_State* L, int lo, cc::Size* outValue, const char*) {
    if (!tableAt(L, &lo, outValue)) return false;
    outValue->width = fieldOrZero(L, lo, "width");
    outValue->height = fieldOrZero(L, lo, "height");
    return true;
}

bool lua_read_Rect(lua_State* L, int lo, cc::Rect* outValue, const char*) {
    if (!tableAt(L, &lo, outValue)) return false;
    outValue->origin.x = fieldOrZero(L, lo, "x");
    outValue->origin.y = fieldOrZero(L, lo, "y");
    outValue->size.width = fieldOrZero(L, lo, "width");
    outValue->size.height = fieldOrZero(L, lo, "height");
    return true;
}

bool lua_read_Tex2F(lua_State* L, int lo, cc::Tex2F* outValue, const char*) {
    if (!tableAt(L, &lo, outValue)) return false;
    outValue->u = fieldOrZero(L, lo, "u");
    outValue->v = fieldOrZero(L, lo, "v");
    return true;
}

bool lua_read_Color3B(lua_State* L, int lo, cc::Color3B* outValue, const char*) {
    if (!tableAt(L, &lo, outValue)) return false;
    outValue->r = fieldByte(L, lo, "r", 0);
    outValue->g = fieldByte(L, lo, "g", 0);
    outValue->b = fieldByte(L, lo, "b", 0);
    return true;
}

bool lua_read_Color4B(lua_State* L, int lo, cc::Color4B* outValue, const char*) {
    if (!tableAt(L, &lo, outValue)) return false;
    outValue->r = fieldByte(L, lo, "r", 0);
    outValue->g = fieldByte(L, lo, "g", 0);
    outValue->b = fieldByte(L, lo, "b", 0);
    outValue->a = fieldByte(L, lo, "a", 255);
    return true;
}

bool lua_read_Color4F(lua_State* L, int lo, cc::Color4F* outValue, const char*) {
    if (!tableAt(L, &lo, outValue)) return false;
    outValue->r = fieldOrZero(L, lo, "r");
    outValue->g = fieldOrZero(L, lo, "g");
    outValue->b = fieldOrZero(L, lo, "b");
    outValue->a = fieldOrZero(L, lo, "a");
    return true;
}

bool lua_read_BlendFunc(lua_State* L, int lo, cc::BlendFunc* outValue, const char*) {
    if (!tableAt(L, &lo, outValue)) return false;
    outValue->src = toUInt32(fieldNumber(L, lo, "src", 0));
    outValue->dst = toUInt32(fieldNumber(L, lo, "dst", 0));
    return true;
}

bool lua_read_AffineTransform(lua_State* L, int lo, cc::AffineTransform* outValue, const char*) {
    if (!tableAt(L, &lo, outValue)) return false;
    static const char* const keys[] = {"a", "b", "c", "d", "tx", "ty"};
    float* fields[] = {&outValue->a, &outValue->b, &outValue->c, &outValue->d, &outValue->tx, &outValue->ty};
    for (int i = 0; i < 6; ++i) {
        pushField(L, lo, keys[i]);
        if (lua_isnil(L, -1)) {
            lua_pop(L, 1);
            return false;
        }
        *fields[i] = static_cast<float>(lua_tonumber(L, -1));
        lua_pop(L, 1);
    }
    return true;
}

bool lua_read_Mat4(lua_State* L, int lo, cc::Mat4* outValue, const char*) {
    if (!tableAt(L, &lo, outValue)) return false;
    if (lua_objlen(L, lo) != 16) return false;
    for (int i = 1; i <= 16; ++i) {
        lua_pushinteger(L, i);
        lua_gettable(L, lo);
        outValue->m[i - 1] = lua_isnumber(L, -1) ? static_cast<float>(lua_tonumber(L, -1)) : 0.0f;
        lua_pop(L, 1);
    }
    return true;
}

void lua_push_Vec2(lua_State* L, const cc::Vec2& value) {
    if (!L) return;
    lua_createtable(L, 0, 2);
    setNumber(L, "x", value.x);
    setNumber(L, "y", value.y);
}

void lua_push_Vec3(lua_State* L, const cc::Vec3& value) {
    if (!L) return;
    lua_createtable(L, 0, 3);
    setNumber(L, "x", value.x);
    setNumber(L, "y", value.y);
    setNumber(L, "z", value.z);
}

void lua_push_Vec4(lua_State* L, const cc::Vec4& value) { pushXYZW(L, value); }
void lua_push_Quaternion(lua_State* L, const cc::Quaternion& value) { pushXYZW(L, value); }

void lua_push_Size(lua_State* L, const cc::Size& value) {
    if (!L) return;
    lua_createtable(L, 0, 2);
    setNumber(L, "width", value.width);
    setNumber(L, "height", value.height);
}

void lua_push_Rect(lua_State* L, const cc::Rect& value) {
    if (!L) return;
    lua_createtable(L, 0, 4);
    setNumber(L, "x", value.origin.x);
    setNumber(L, "y", value.origin.y);
    setNumber(L, "width", value.size.width);
    setNumber(L, "height", value.size.height);
}

void lua_push_Color3B(lua_State* L, const cc::Color3B& value) {
    if (!L) return;
    lua_createtable(L, 0, 3);
    setNumber(L, "r", value.r);
    setNumber(L, "g", value.g);
    setNumber(L, "b", value.b);
}

void lua_push_Color4B(lua_State* L, const cc::Color4B& value) {
    if (!L) return;
    lua_createtable(L, 0, 4);
    setNumber(L, "r", value.r);
    setNumber(L, "g", value.g);
    setNumber(L, "b", value.b);
    setNumber(L, "a", value.a);
}

void lua_push_Color4F(lua_State* L, const cc::Color4F& value) {
    if (!L) return;
    lua_createtable(L, 0, 4);
    setNumber(L, "r", value.r);
    setNumber(L, "g", value.g);
    setNumber(L, "b", value.b);
    setNumber(L, "a", value.a);
}

void lua_push_BlendFunc(lua_State* L, const cc::BlendFunc& value) {
    if (!L) return;
    lua_createtable(L, 0, 2);
    setNumber(L, "src", value.src);
    setNumber(L, "dst", value.dst);
}

void lua_push_AffineTransform(lua_State* L, const cc::AffineTransform& value) {
    if (!L) return;
    lua_createtable(L, 0, 6);
    setNumber(L, "a", value.a);
    setNumber(L, "b", value.b);
    setNumber(L, "c", value.c);
    setNumber(L, "d", value.d);
    setNumber(L, "tx", value.tx);
    setNumber(L, "ty", value.ty);
}

void lua_push_Mat4(lua_State* L, const cc::Mat4& value) {
    if (!L) return;
    lua_createtable(L, 16, 0);
    for (int i = 0; i < 16; ++i) {
        lua_pushinteger(L, i + 1);
        lua_pushnumber(L, value.m[i]);
        lua_rawset(L, -3);
    }
}

bool lua_read_Vec2_array(lua_State* L, int lo, cc::Vec2** points, int* numPoints, const char*) {
    if (!points || !numPoints || !tableAt(L, &lo, points)) return false;
    const size_t n = lua_objlen(L, lo);
    if (n == 0) return true;
    if (n > static_cast<size_t>(INT32_MAX)) return false;
    cc::Vec2* array = new cc::Vec2[n];
    for (size_t i = 1; i <= n; ++i) {
        lua_pushinteger(L, static_cast<lua_Integer>(i));
        lua_gettable(L, lo);
        tolua_Error err;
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
        lua_pushinteger(L, index++);
        lua_push_Vec3(L, value);
        lua_rawset(L, -3);
    }
}
