// Conversions between Lua values and engine values: readers lua_read_<Type> and pushers lua_push_<Type>.
//
// Readers take (L, stack index, output, calling binding's name), return whether
// they stored a value, raise no Lua error of their own and leave the stack as
// they found it. Pushers push exactly one value (none with a null state).
#pragma once
#include "bridge/LuaRefMaps.h"
#include "bridge/LuaTypeNames.h"
#include "engine/base/Map.h"
#include "engine/render/FontTypes.h"
#include "engine/render/GLProgram.h"
#include "engine/legacy/LegacyContainers.h"
#include "engine/scene/Node.h"
#include "engine/physics/Physics.h"
#include "engine/render/Texture2D.h"
#include "engine/base/Types.h"
#include "engine/base/Value.h"
#include "engine/base/Vector.h"
#include <cstdint>
#include <map>
#include <string>
#include <sys/types.h>
#include <vector>

// ---- Scalars ----------------------------------------------------------------

bool lua_read_bool(lua_State* L, int lo, bool* outValue, const char* funcName = "");
bool lua_read_number(lua_State* L, int lo, double* outValue, const char* funcName = "");
bool lua_read_int32(lua_State* L, int lo, int* outValue, const char* funcName = "");
bool lua_read_long(lua_State* L, int lo, long* outValue, const char* funcName = "");
bool lua_read_ssize(lua_State* L, int lo, ssize_t* outValue, const char* funcName = "");
bool lua_read_long_long(lua_State* L, int lo, long long* outValue, const char* funcName = "");
bool lua_read_uint32(lua_State* L, int lo, unsigned int* outValue, const char* funcName = "");
bool lua_read_size_t(lua_State* L, int lo, size_t* outValue, const char* funcName = "");
bool lua_read_uint16(lua_State* L, int lo, uint16_t* outValue, const char* funcName = "");
bool lua_read_ubyte(lua_State* L, int lo, uint16_t* outValue, const char* funcName = "");
bool lua_read_string(lua_State* L, int lo, std::string* outValue, const char* funcName = "");

// ---- Value records ----------------------------------------------------------

// The readers and pushers of the records that cross as tables of named fields (points,
// sizes, rectangles, colours, blend functions, transforms, font, shader, vertex and
// physics records), written by tools/bindgen from bridge/ValueRecords.records. A reader
// takes only a table (nil and the rest give false and leave the record as it was); a
// field that is missing, or of another kind, reads as its default. Integers follow the
// scalar readers' rule (bridge/internal/ConvertUtil.h).
#include "bridge/ValueRecords.h"

// ---- Arrays of points -----------------------------------------------------------

// A new Vec2[] the caller frees with delete[]; an empty table leaves both outputs as they were.
bool lua_read_Vec2_array(lua_State* L, int lo, cc::Vec2** points, int* numPoints, const char* funcName = "");
void lua_push_Vec2_array(lua_State* L, const cc::Vec2* points, int count);
bool lua_read_Vec2_vector(lua_State* L, int lo, std::vector<cc::Vec2>* ret, const char* funcName = "");
bool lua_read_Vec3_vector(lua_State* L, int lo, std::vector<cc::Vec3>* ret, const char* funcName = "");
void lua_push_Vec3_vector(lua_State* L, const std::vector<cc::Vec3>& values);

// ---- Value, maps and vectors ------------------------------------------------

bool lua_read_Value(lua_State* L, int lo, cc::Value* ret, const char* funcName = "");
bool lua_read_ValueMap(lua_State* L, int lo, cc::ValueMap* ret, const char* funcName = "");
bool lua_read_ValueMapIntKey(lua_State* L, int lo, cc::ValueMapIntKey* ret, const char* funcName = "");
bool lua_read_ValueVector(lua_State* L, int lo, cc::ValueVector* ret, const char* funcName = "");
// Reads the call arguments 2 .. argc + 1 (1 is the receiver).
bool lua_read_args_to_ValueVector(lua_State* L, int argc, cc::ValueVector* ret);

void lua_push_Value(lua_State* L, const cc::Value& value);
void lua_push_ValueMap(lua_State* L, const cc::ValueMap& map);
void lua_push_ValueMapIntKey(lua_State* L, const cc::ValueMapIntKey& map);
void lua_push_ValueVector(lua_State* L, const cc::ValueVector& vector);

bool lua_read_string_vector(lua_State* L, int lo, std::vector<std::string>* ret, const char* funcName = "");
bool lua_read_float_vector(lua_State* L, int lo, std::vector<float>* ret, const char* funcName = "");
bool lua_read_int_vector(lua_State* L, int lo, std::vector<int>* ret, const char* funcName = "");
bool lua_read_ushort_vector(lua_State* L, int lo, std::vector<unsigned short>* ret, const char* funcName = "");
void lua_push_string_vector(lua_State* L, const std::vector<std::string>& values);
void lua_push_float_vector(lua_State* L, const std::vector<float>& values);
void lua_push_int_vector(lua_State* L, const std::vector<int>& values);
void lua_push_ushort_vector(lua_State* L, const std::vector<unsigned short>& values);
bool lua_read_string_map(lua_State* L, int lo, std::map<std::string, std::string>* ret, const char* funcName = "");
void lua_push_string_map(lua_State* L, const std::map<std::string, std::string>& values);

// ---- Legacy containers (__Array, __Dictionary) ---------------------------------

// Tables of the container's contents; registered objects are pushed through the
// reference maps without taking a reference.
void lua_push_RefArray(lua_State* L, cc::__Array* array);
void lua_push_RefDictionary(lua_State* L, cc::__Dictionary* dictionary);
// Outputs are new autoreleased containers; the caller retains what it keeps.
bool lua_read_RefArray(lua_State* L, int lo, cc::__Array** outValue, const char* funcName = "");
bool lua_read_RefDictionary(lua_State* L, int lo, cc::__Dictionary** outValue, const char* funcName = "");
// Reads the call arguments 2 .. argc + 1 into a new autoreleased array.
bool lua_read_args_to_RefArray(lua_State* L, int argc, cc::__Array** outValue);

// ---- Engine records read or pushed otherwise -------------------------------------

bool lua_read_V3F_C4B_T2F_vector(lua_State* L, int lo, std::vector<cc::V3F_C4B_T2F>* ret, const char* funcName = "");
// A null record pushes nil.
void lua_push_PhysicsContactData(lua_State* L, const cc::PhysicsContactData* data);

// ---- Object arguments and object collections ----------------------------------

// True for an absent optional argument, nil, or an object of `type` or a subtype
// (a table instance is replaced by its userdata in its stack slot).
bool lua_is_usertype_or_nil(lua_State* L, int lo, const char* type, int def);

// nil gives true and a null pointer; an absent argument or another type gives false.
template <class T>
bool lua_read_object(lua_State* L, int lo, const char* type, T** outValue, const char* funcName = "") {
    if (!L || !outValue) return false;
    if (lua_gettop(L) < (lo < 0 ? -lo : lo)) return false;
    if (lo < 0 && lo > LUA_REGISTRYINDEX) lo = lua_gettop(L) + lo + 1;
    if (!lua_is_usertype_or_nil(L, lo, type, 0)) return false;
    *outValue = static_cast<T*>(tolua_tousertype(L, lo, nullptr));
    return true;
}

// Whether the value on top of the stack is a full userdata of class `luaType` or a subclass.
bool lua_element_is_object_of(lua_State* L, const char* luaType);

// Appends the live objects of T's Lua class (or a subclass) in the array at
// `lo` to the vector, which retains them. Other elements are skipped.
template <class T>
bool lua_read_object_vector(lua_State* L, int lo, cc::Vector<T*>* ret, const char* funcName = "") {
    if (!L || !ret) return false;
    if (lo < 0 && lo > LUA_REGISTRYINDEX) lo = lua_gettop(L) + lo + 1;
    if (lo > lua_gettop(L) || !lua_istable(L, lo)) return false;
    // Without a Lua class for T no element can be proven to be a T.
    const char* luaType = lua_registered_type_of<T>();
    const size_t n = lua_objlen(L, lo);
    for (size_t i = 1; i <= n; ++i) {
        lua_pushinteger(L, static_cast<lua_Integer>(i));
        lua_gettable(L, lo);
        if (luaType && lua_element_is_object_of(L, luaType)) {
            if (T* object = static_cast<T*>(tolua_tousertype(L, lua_gettop(L), nullptr))) ret->pushBack(object);
        }
        lua_pop(L, 1);
    }
    return true;
}

namespace bridge_detail {
// Pushes an object whose run-time class is registered; false (nothing pushed) otherwise.
bool push_registered_object(lua_State* L, cc::Ref* object);
} // namespace bridge_detail

// A new array of the elements whose run-time class is registered, without gaps (of a
// cc::Vector or a node's list of children).
template <class List>
void lua_push_object_vector(lua_State* L, const List& values) {
    if (!L) return;
    lua_createtable(L, static_cast<int>(values.size()), 0);
    int index = 1;
    for (auto* object : values) {
        if (!object) continue;
        lua_pushinteger(L, index);
        if (bridge_detail::push_registered_object(L, object)) {
            lua_rawset(L, -3);
            ++index;
        } else {
            lua_pop(L, 1);
        }
    }
}

// A new table of the entries whose object's run-time class is registered.
template <class T>
void lua_push_object_map(lua_State* L, const cc::Map<std::string, T*>& values) {
    if (!L) return;
    lua_createtable(L, 0, static_cast<int>(values.size()));
    for (const auto& entry : values) {
        if (!entry.second) continue;
        lua_pushlstring(L, entry.first.data(), entry.first.size());
        if (bridge_detail::push_registered_object(L, entry.second))
            lua_rawset(L, -3);
        else
            lua_pop(L, 1);
    }
}

bool lua_read_Node(lua_State* L, int lo, const char* type, cc::Node** outValue);
void lua_push_Node(lua_State* L, const char* type, cc::Node* node);
