// The geometry value classes cc.AABB, cc.OBB and cc.Ray: fields copied in and out as
// {x, y, z} tables, objects made by `new` owned (and collected) by Lua.
#include "bindings/manual/three_d/ManualRows.h"

#include "bindings/manual/cc/ManualRows.h"
#include "bindings/runtime/BindingRuntime.h"
#include "bridge/LuaTypeNames.h"
#include "bridge/LuaValueConverters.h"

#include <memory>
#include <new>
#include <tolua++.h>

namespace {

#define COUNT_SPACED "%s has wrong number of arguments: %d, was expecting %d \n"

// The receiver of a value-class row: a live object of `luaType`, else a Lua error naming the row.
template <class T>
T* valueSelf(lua_State* L, const char* luaType, const char* row) {
    tolua_Error err;
    T* self = tolua_isusertype(L, 1, luaType, 0, &err) ? static_cast<T*>(tolua_tousertype(L, 1, nullptr)) : nullptr;
    if (!self) lua_raise_error(L, "invalid 'self' in function '%s'", row);
    return self;
}

template <class T>
int collectValue(lua_State* L) {
    delete static_cast<T*>(tolua_tousertype(L, 1, nullptr));
    return 0;
}

template <class T>
int pushOwned(lua_State* L, T* object, const char* luaType) {
    tolua_pushusertype(L, object, luaType);
    tolua_register_gc(L, lua_gettop(L));
    return 1;
}

// A Vec3 field: reading pushes a copy; assigning reads a table (missing keys give 0).
template <class T, cc::Vec3 T::*Field>
int getField(lua_State* L) {
    auto* self = static_cast<T*>(tolua_tousertype(L, 1, nullptr));
    if (!self) return lua_raise_error(L, "invalid 'self' in accessing a field");
    lua_push_Vec3(L, self->*Field);
    return 1;
}

template <class T, cc::Vec3 T::*Field>
int setField(lua_State* L) {
    auto* self = static_cast<T*>(tolua_tousertype(L, 1, nullptr));
    if (!self) return lua_raise_error(L, "invalid 'self' in accessing a field");
    cc::Vec3 value;
    if (lua_gettop(L) == 2 && lua_read_Vec3(L, 2, &value, "")) self->*Field = value;
    return 0;
}

// Reads the Vec3 tables at 2 .. 1 + n; false when one is no table.
bool readPoints(lua_State* L, cc::Vec3* out, int n, const char* name) {
    for (int i = 0; i < n; ++i)
        if (!lua_read_Vec3(L, 2 + i, &out[i], name)) return false;
    return true;
}

int countError(lua_State* L, const char* name, int argc, int expected) {
    return bind_count_error(L, COUNT_SPACED, name, argc, expected);
}

// The receiver of a row that takes exactly `expected` arguments (else the count error).
template <class T>
T* rowSelf(lua_State* L, const char* luaType, const char* row, int expected) {
    T* self = valueSelf<T>(L, luaType, row);
    const int argc = lua_gettop(L) - 1;
    if (argc != expected) countError(L, row, argc, expected);
    return self;
}

// ---- cc.AABB ----------------------------------------------------------------

// @lua static cc.AABB:new([min: Vec3, max: Vec3]) -> cc.AABB
// @does An axis-aligned box from its two corners (empty without them); the Lua value owns it.
//    Its corners are the fields _min and _max ({x, y, z} tables, copied in and out).
int aabb_new(lua_State* L) {
    const int argc = lua_gettop(L) - 1;
    cc::Vec3 p[2];
    if (argc == 0) return pushOwned(L, new cc::AABB(), "cc.AABB");
    if (argc == 2 && readPoints(L, p, 2, "cc.AABB:AABB")) return pushOwned(L, new cc::AABB(p[0], p[1]), "cc.AABB");
    return countError(L, "cc.AABB:AABB", argc, 0);
}

// @lua cc.AABB:reset() -> self
// @does Makes the box empty.
int aabb_reset(lua_State* L) {
    auto* self = rowSelf<cc::AABB>(L, "cc.AABB", "cc.AABB:reset", 0);
    self->reset();
    lua_settop(L, 1);
    return 1;
}

// @lua cc.AABB:set(min: Vec3, max: Vec3) -> nothing
// @does Sets the two corners.
int aabb_set(lua_State* L) {
    auto* self = rowSelf<cc::AABB>(L, "cc.AABB", "cc.AABB:set", 2);
    cc::Vec3 p[2];
    if (readPoints(L, p, 2, "cc.AABB:set")) self->set(p[0], p[1]);
    return 0;
}

// @lua cc.AABB:transform(m: Mat4) -> nothing
// @does Replaces the box by the axis-aligned box around it transformed by m.
int aabb_transform(lua_State* L) {
    auto* self = rowSelf<cc::AABB>(L, "cc.AABB", "cc.AABB:transform", 1);
    cc::Mat4 m;
    if (lua_read_Mat4(L, 2, &m, "cc.AABB:transform")) self->transform(m);
    return 0;
}

// @lua cc.AABB:getCenter() -> Vec3
// @does The box's centre.
int aabb_getCenter(lua_State* L) {
    auto* self = rowSelf<cc::AABB>(L, "cc.AABB", "cc.AABB:getCenter", 0);
    lua_push_Vec3(L, self->getCenter());
    return 1;
}

// @lua cc.AABB:isEmpty() -> bool
// @does Whether the box holds no point (min above max).
int aabb_isEmpty(lua_State* L) {
    auto* self = rowSelf<cc::AABB>(L, "cc.AABB", "cc.AABB:isEmpty", 0);
    lua_pushboolean(L, self->isEmpty());
    return 1;
}

// The point-array rows: no Lua value carries an engine point array (only nil
// converts), and the engine is never handed a missing array.
// @lua cc.AABB:getCorners(corners: nil) -> nothing
// @does Does nothing: it writes into an engine point array, which no Lua value carries.
int aabb_getCorners(lua_State* L) {
    auto* self = rowSelf<cc::AABB>(L, "cc.AABB", "cc.AABB:getCorners", 1);
    cc::Vec3* points = nullptr;
    if (lua_read_object<cc::Vec3>(L, 2, "cc.Vec3", &points, "cc.AABB:getCorners") && points) self->getCorners(points);
    return 0;
}

// @lua cc.AABB:updateMinMax(points: nil, count: int) -> nothing
// @does Does nothing: it reads an engine point array, which no Lua value carries.
int aabb_updateMinMax(lua_State* L) {
    auto* self = rowSelf<cc::AABB>(L, "cc.AABB", "cc.AABB:updateMinMax", 2);
    const cc::Vec3* points = nullptr;
    ssize_t count = 0;
    if (lua_read_object<const cc::Vec3>(L, 2, "cc.Vec3", &points, "cc.AABB:updateMinMax") &&
        lua_read_ssize(L, 3, &count, "cc.AABB:updateMinMax") && points)
        self->updateMinMax(points, count);
    return 0;
}

// @lua cc.AABB:containPoint(point: Vec3) -> bool
// @does Whether the point lies in the box.
int aabb_containPoint(lua_State* L) {
    auto* self = rowSelf<cc::AABB>(L, "cc.AABB", "cc.AABB:containPoint", 1);
    cc::Vec3 p;
    if (!lua_read_Vec3(L, 2, &p, "cc.AABB:containPoint")) return 0;
    lua_pushboolean(L, self->containPoint(p));
    return 1;
}

// ---- cc.OBB ----------------------------------------------------------------

// @lua static cc.OBB:new([box: cc.AABB]) -> cc.OBB
// @does An oriented box, empty or the same as an axis-aligned box; the Lua value owns it. Its
//    fields _center, _xAxis, _yAxis, _zAxis and _extents are {x, y, z} tables.
int obb_new(lua_State* L) {
    constexpr const char* name = "cc.OBB:OBB";
    const int argc = lua_gettop(L) - 1;
    if (argc == 0) return pushOwned(L, new cc::OBB(), "cc.OBB");
    if (argc == 1) {
        const cc::AABB* box = nullptr;
        if (lua_read_object<const cc::AABB>(L, 2, "cc.AABB", &box, name) && box)
            return pushOwned(L, new cc::OBB(*box), "cc.OBB");
    } else if (argc == 2) {
        const cc::Vec3* points = nullptr;
        int count = 0;
        if (lua_read_object<const cc::Vec3>(L, 2, "cc.Vec3", &points, name) && lua_read_int32(L, 3, &count, name) && points)
            return pushOwned(L, new cc::OBB(points, count), "cc.OBB");
    }
    return countError(L, name, argc, 2);
}

// @lua cc.OBB:reset() -> self
// @does Makes the box empty.
int obb_reset(lua_State* L) {
    auto* self = rowSelf<cc::OBB>(L, "cc.OBB", "cc.OBB:reset", 0);
    self->reset();
    lua_settop(L, 1);
    return 1;
}

// @lua cc.OBB:set(center: Vec3, xAxis: Vec3, yAxis: Vec3, zAxis: Vec3, extents: Vec3) -> nothing
// @does Sets the box's centre, axes and half sizes along them.
int obb_set(lua_State* L) {
    auto* self = rowSelf<cc::OBB>(L, "cc.OBB", "cc.OBB:set", 5);
    cc::Vec3 p[5];
    if (readPoints(L, p, 5, "cc.OBB:set")) self->set(p[0], p[1], p[2], p[3], p[4]);
    return 0;
}

// @lua cc.OBB:transform(m: Mat4) -> nothing
// @does Moves and turns the box by m.
int obb_transform(lua_State* L) {
    auto* self = rowSelf<cc::OBB>(L, "cc.OBB", "cc.OBB:transform", 1);
    cc::Mat4 m;
    if (lua_read_Mat4(L, 2, &m, "cc.OBB:transform")) self->transform(m);
    return 0;
}

// @lua cc.OBB:containPoint(point: Vec3) -> bool
// @does Whether the point lies in the box.
int obb_containPoint(lua_State* L) {
    auto* self = rowSelf<cc::OBB>(L, "cc.OBB", "cc.OBB:containPoint", 1);
    cc::Vec3 p;
    if (!lua_read_Vec3(L, 2, &p, "cc.OBB:containPoint")) return 0;
    lua_pushboolean(L, self->containPoint(p));
    return 1;
}

// @lua cc.OBB:intersects(other: cc.OBB) -> bool
// @does Whether the two boxes overlap.
int obb_intersects(lua_State* L) {
    auto* self = rowSelf<cc::OBB>(L, "cc.OBB", "cc.OBB:intersects", 1);
    const cc::OBB* other = nullptr;
    if (!lua_read_object<const cc::OBB>(L, 2, "cc.OBB", &other, "cc.OBB:intersects") || !other) return 0;
    lua_pushboolean(L, self->intersects(*other));
    return 1;
}

// getCorners(array): the engine writes eight corners, so the array must have room for
// them: an empty table (or no table) and one of fewer than eight entries are refused.
// @lua cc.OBB:getCorners(corners: array of Vec3) -> array of Vec3
// @does The box's eight corners (the array given must hold at least eight entries).
int obb_getCorners(lua_State* L) {
    auto* self = rowSelf<cc::OBB>(L, "cc.OBB", "cc.OBB:getCorners", 1);
    const size_t n = lua_istable(L, 2) ? lua_objlen(L, 2) : 0;
    if (n == 0) return lua_raise_error(L, "Table's len equal 0");
    if (n < 8) return lua_raise_error(L, "Table's len %d is less than the 8 corners of a box", static_cast<int>(n));
    std::unique_ptr<cc::Vec3[]> points(new (std::nothrow) cc::Vec3[n]);
    if (!points) return lua_raise_error(L, "Allocate cc::Vec3 array in the lua_cc_3d_OBB_getCorners failed!");
    for (size_t i = 0; i < n; ++i) {
        lua_rawgeti(L, 2, static_cast<int>(i + 1));
        if (lua_istable(L, -1)) lua_read_Vec3(L, lua_gettop(L), &points[i], "cc.OBB:getCorners");
        lua_pop(L, 1);
    }
    self->getCorners(points.get());
    lua_createtable(L, static_cast<int>(n), 0);
    for (size_t i = 0; i < n; ++i) {
        lua_push_Vec3(L, points[i]);
        lua_rawseti(L, -2, static_cast<int>(i + 1));
    }
    return 1;
}

// ---- cc.Ray ----------------------------------------------------------------

// @lua static cc.Ray:new([origin: Vec3, direction: Vec3]) -> cc.Ray
// @does A ray; the Lua value owns it. Its fields _origin and _direction are {x, y, z} tables.
int ray_new(lua_State* L) {
    const int argc = lua_gettop(L) - 1;
    cc::Vec3 p[2];
    if (argc == 0) return pushOwned(L, new cc::Ray(), "cc.Ray");
    if (argc == 2 && readPoints(L, p, 2, "cc.Ray:Ray")) return pushOwned(L, new cc::Ray(p[0], p[1]), "cc.Ray");
    return countError(L, "cc.Ray:Ray", argc, 0);
}

// @lua cc.Ray:set(origin: Vec3, direction: Vec3) -> nothing
// @does Sets the ray's origin and direction.
int ray_set(lua_State* L) {
    auto* self = rowSelf<cc::Ray>(L, "cc.Ray", "cc.Ray:set", 2);
    cc::Vec3 p[2];
    if (readPoints(L, p, 2, "cc.Ray:set")) self->set(p[0], p[1]);
    return 0;
}

// @lua cc.Ray:transform(m: Mat4) -> nothing
// @does Moves and turns the ray by m.
int ray_transform(lua_State* L) {
    auto* self = rowSelf<cc::Ray>(L, "cc.Ray", "cc.Ray:transform", 1);
    cc::Mat4 m;
    if (lua_read_Mat4(L, 2, &m, "cc.Ray:transform")) self->transform(m);
    return 0;
}

// intersects(obb) -> hit, distance (0 when the ray misses).
// @lua cc.Ray:intersects(box: cc.OBB) -> hit: bool, distance: number
// @does Whether the ray meets the box, and how far along it (0 when it misses).
int ray_intersects(lua_State* L) {
    auto* self = rowSelf<cc::Ray>(L, "cc.Ray", "cc.Ray:intersects", 1);
    const cc::OBB* box = nullptr;
    if (!lua_read_object<const cc::OBB>(L, 2, "cc.OBB", &box, "cc.Ray:intersects") || !box) return 0;
    float distance = 0;
    lua_pushboolean(L, self->intersects(*box, &distance));
    lua_pushnumber(L, distance);
    return 2;
}

struct Field {
    const char* name;
    lua_CFunction get, set;
};

template <class T, size_t F, size_t R>
void registerValueClass(lua_State* L, const char* shortName, const char* luaType, const Field (&fields)[F],
                        const ManualRow (&rows)[R]) {
    tolua_usertype(L, luaType);
    tolua_cclass(L, shortName, luaType, "", collectValue<T>);
    tolua_beginmodule(L, shortName);
    for (const Field& f : fields) tolua_variable(L, f.name, f.get, f.set);
    for (const ManualRow& row : rows) tolua_function(L, row.name, row.function);
    tolua_endmodule(L);
    lua_register_class_type<T>(shortName, luaType);
}

template <class T, cc::Vec3 T::*M>
constexpr Field field(const char* name) {
    return Field{name, getField<T, M>, setField<T, M>};
}

void register_3d_AABB(lua_State* L) {
    static const Field fields[] = {field<cc::AABB, &cc::AABB::_min>("_min"), field<cc::AABB, &cc::AABB::_max>("_max")};
    static const ManualRow rows[] = {{"new", aabb_new},           {"reset", aabb_reset},
                                     {"set", aabb_set},           {"transform", aabb_transform},
                                     {"getCenter", aabb_getCenter}, {"isEmpty", aabb_isEmpty},
                                     {"getCorners", aabb_getCorners}, {"updateMinMax", aabb_updateMinMax},
                                     {"containPoint", aabb_containPoint}};
    registerValueClass<cc::AABB>(L, "AABB", "cc.AABB", fields, rows);
}

void register_3d_OBB(lua_State* L) {
    static const Field fields[] = {field<cc::OBB, &cc::OBB::_center>("_center"), field<cc::OBB, &cc::OBB::_xAxis>("_xAxis"),
                                   field<cc::OBB, &cc::OBB::_yAxis>("_yAxis"), field<cc::OBB, &cc::OBB::_zAxis>("_zAxis"),
                                   field<cc::OBB, &cc::OBB::_extents>("_extents")};
    static const ManualRow rows[] = {{"new", obb_new},
                                     {"reset", obb_reset},
                                     {"set", obb_set},
                                     {"transform", obb_transform},
                                     {"containPoint", obb_containPoint},
                                     {"intersects", obb_intersects},
                                     {"getCorners", obb_getCorners}};
    registerValueClass<cc::OBB>(L, "OBB", "cc.OBB", fields, rows);
}

void register_3d_Ray(lua_State* L) {
    static const Field fields[] = {field<cc::Ray, &cc::Ray::_origin>("_origin"),
                                   field<cc::Ray, &cc::Ray::_direction>("_direction")};
    static const ManualRow rows[] = {
        {"new", ray_new}, {"set", ray_set}, {"transform", ray_transform}, {"intersects", ray_intersects}};
    registerValueClass<cc::Ray>(L, "Ray", "cc.Ray", fields, rows);
}

} // namespace

// @class cc.AABB An axis-aligned box in 3D space (a value the Lua side owns).
// @class cc.OBB An oriented box in 3D space (a value the Lua side owns).
// @class cc.Ray A ray in 3D space, for picking (a value the Lua side owns).
int register_3d_geometry_bindings(lua_State* L) {
    tolua_open(L);
    // Like the generated registrations: into the table on top of the stack, else the globals.
    const bool intoGlobals = !lua_istable(L, -1);
    if (intoGlobals) {
        tolua_module(L, nullptr, 0);
        tolua_beginmodule(L, nullptr);
    }
    tolua_module(L, "cc", 0);
    tolua_beginmodule(L, "cc");
    register_3d_AABB(L);
    register_3d_OBB(L);
    register_3d_Ray(L);
    tolua_endmodule(L);
    if (intoGlobals) tolua_endmodule(L);
    return 0;
}
