// Physics rows that take or give plain arrays of points, the body's joint list and the debug-draw keys.
#include "bindings/manual/cc/ManualRows.h"
#include "bindings/manual/physics/ManualRows.h"
#include "bindings/runtime/BindingRuntime.h"
#include "bindings_physics.h"
#include "engine/base/Log.h"

#include <memory>

namespace {

using cc::Vec2;

// A point array read from Lua; freed on every path out of the row.
struct Points {
    Vec2* data = nullptr;
    int count = 0;
    ~Points() { delete[] data; }
};

// Reads the array at `index`; no array (not a table, a bad element, an empty table) writes
// the precondition log. False only when the read failed.
bool read_points(lua_State* L, int index, Points* out, const char* luaName, const char* bindingName, int line) {
    const bool ok = lua_read_Vec2_array(L, index, &out->data, &out->count, luaName);
    if (!ok) {
        out->data = nullptr;
        out->count = 0;
    }
    if (!out->data) {
        cc::log("lua: ERROR: File %s: Line: %d, Function: %s", __FILE__, line, bindingName);
        cc::log("Invalid Native Object");
    }
    return ok;
}

int static_argc(lua_State* L) { return lua_gettop(L) - 1; }

bool read_material(lua_State* L, int argc, int position, cc::PhysicsMaterial* out, const char* luaName) {
    if (argc < position) return true;
    *out = cc::PhysicsMaterial{};
    return lua_read_PhysicsMaterial(L, position + 1, out, luaName);
}

bool read_float(lua_State* L, int argc, int position, float* out, const char* luaName) {
    if (argc < position) return true;
    double value = 0;
    if (!lua_read_number(L, position + 1, &value, luaName)) return false;
    *out = static_cast<float>(value);
    return true;
}

bool read_vec2(lua_State* L, int argc, int position, Vec2* out, const char* luaName) {
    return argc < position || lua_read_Vec2(L, position + 1, out, luaName);
}

// The factories over a point array: (points[, material[, offset or border]]).
template <class Result, class Make>
int point_factory(lua_State* L, const char* row, const char* luaName, const char* bindingName, const char* pushAs,
                  const cc::PhysicsMaterial& defaultMaterial, Make make) {
    const int argc = static_argc(L);
    if (argc < 1 || argc > 3) return bind_count_error(L, BIND_COUNT_STATIC, row, argc, 2);
    Points points;
    bool ok = read_points(L, 2, &points, luaName, bindingName, __LINE__);
    cc::PhysicsMaterial material = defaultMaterial;
    ok = read_material(L, argc, 2, &material, luaName) && ok;
    Result* result = nullptr;
    if (!make(L, argc, ok, points, material, &result)) return 0;
    lua_push_object(L, pushAs, result);
    return 1;
}

// @lua static cc.PhysicsBody:createPolygon(points: array of Vec2[, material: PhysicsMaterial[, offset: Vec2]]) -> cc.PhysicsBody
// @does A dynamic body of a convex polygon (points counter-clockwise, in points); the material
//    is {density, restitution, friction} (numbers.md, Physics material).
int body_createPolygon(lua_State* L) {
    static const char* const name = "cc.PhysicsBody:createPolygon";
    return point_factory<cc::PhysicsBody>(
        L, "createPolygon", name, "lua_cc_physics_PhysicsBody_createPolygon", "cc.PhysicsBody", cc::PHYSICSBODY_MATERIAL_DEFAULT,
        [](lua_State* L, int argc, bool ok, const Points& p, const cc::PhysicsMaterial& m, cc::PhysicsBody** out) {
            Vec2 offset;
            if (!read_vec2(L, argc, 3, &offset, name) || !ok) return false;
            *out = cc::PhysicsBody::createPolygon(p.data, p.count, m, offset);
            return true;
        });
}

// The edge factories: (points[, material[, border]]), border 1 by default.
template <class Result>
int edge_factory(lua_State* L, const char* row, const char* luaName, const char* bindingName, const char* pushAs,
                 const cc::PhysicsMaterial& defaultMaterial,
                 Result* (*create)(const Vec2*, int, const cc::PhysicsMaterial&, float)) {
    return point_factory<Result>(L, row, luaName, bindingName, pushAs, defaultMaterial,
                                 [&](lua_State* L, int argc, bool ok, const Points& p, const cc::PhysicsMaterial& m, Result** out) {
                                     float border = 1.0f;
                                     if (!read_float(L, argc, 3, &border, luaName) || !ok) return false;
                                     *out = create(p.data, p.count, m, border);
                                     return true;
                                 });
}

// @lua static cc.PhysicsBody:createEdgeChain(points: array of Vec2[, material: PhysicsMaterial[, border: number]]) -> cc.PhysicsBody
// @does A static body of connected segments through the points, border points thick (1).
int body_createEdgeChain(lua_State* L) {
    return edge_factory<cc::PhysicsBody>(L, "createEdgeChain", "cc.PhysicsBody:createEdgeChain",
                                         "lua_cc_physics_PhysicsBody_createEdgeChain", "cc.PhysicsBody",
                                         cc::PHYSICSBODY_MATERIAL_DEFAULT, &cc::PhysicsBody::createEdgeChain);
}

// @lua static cc.PhysicsBody:createEdgePolygon(points: array of Vec2[, material: PhysicsMaterial[, border: number]]) -> cc.PhysicsBody
// @does A static body of the closed outline through the points, border points thick (1).
int body_createEdgePolygon(lua_State* L) {
    return edge_factory<cc::PhysicsBody>(L, "createEdgePolygon", "cc.PhysicsBody:createEdgePolygon",
                                         "lua_cc_physics_PhysicsBody_createEdgePolygon", "cc.PhysicsBody",
                                         cc::PHYSICSBODY_MATERIAL_DEFAULT, &cc::PhysicsBody::createEdgePolygon);
}

// @lua static cc.PhysicsShapeEdgePolygon:create(points: array of Vec2[, material: PhysicsMaterial[, border: number]]) -> cc.PhysicsShapeEdgePolygon
// @does A closed outline shape through the points, to add to a body.
int edgePolygon_create(lua_State* L) {
    return edge_factory<cc::PhysicsShapeEdgePolygon>(L, "create", "cc.PhysicsShapeEdgePolygon:create",
                                                     "lua_cc_physics_PhysicsShapeEdgePolygon_create",
                                                     "cc.PhysicsShapeEdgePolygon", cc::PHYSICSSHAPE_MATERIAL_DEFAULT,
                                                     &cc::PhysicsShapeEdgePolygon::create);
}

// @lua static cc.PhysicsShapeEdgeChain:create(points: array of Vec2[, material: PhysicsMaterial[, border: number]]) -> cc.PhysicsShapeEdgeChain
// @does An open chain of segments through the points, to add to a body.
int edgeChain_create(lua_State* L) {
    return edge_factory<cc::PhysicsShapeEdgeChain>(L, "create", "cc.PhysicsShapeEdgeChain:create",
                                                   "lua_cc_physics_PhysicsShapeEdgeChain_create", "cc.PhysicsShapeEdgeChain",
                                                   cc::PHYSICSSHAPE_MATERIAL_DEFAULT, &cc::PhysicsShapeEdgeChain::create);
}

// @lua static cc.PhysicsShapePolygon:create(points: array of Vec2[, material: PhysicsMaterial[, offset: Vec2]]) -> cc.PhysicsShapePolygon
// @does A convex polygon shape, to add to a body.
int polygon_create(lua_State* L) {
    static const char* const name = "cc.PhysicsShapePolygon:create";
    return point_factory<cc::PhysicsShapePolygon>(
        L, "create", name, "lua_cc_physics_PhysicsShapePolygon_create", "cc.PhysicsShapePolygon",
        cc::PHYSICSSHAPE_MATERIAL_DEFAULT,
        [](lua_State* L, int argc, bool ok, const Points& p, const cc::PhysicsMaterial& m, cc::PhysicsShapePolygon** out) {
            Vec2 offset;
            if (!read_vec2(L, argc, 3, &offset, name) || !ok) return false;
            *out = cc::PhysicsShapePolygon::create(p.data, p.count, m, offset, 0);
            return true;
        });
}

// @lua static cc.PhysicsShape:recenterPoints(points: array of Vec2[, center: Vec2]) -> array of Vec2
// @does The points moved so that their centre lies at center (0, 0 by default).
int shape_recenterPoints(lua_State* L) {
    static const char* const name = "cc.PhysicsShape:recenterPoints";
    const int argc = static_argc(L);
    if (argc < 1 || argc > 2) return bind_count_error(L, BIND_COUNT_STATIC, "recenterPoints", argc, 2);
    Points points;
    bool ok = read_points(L, 2, &points, name, "lua_cc_physics_PhysicsShape_recenterPoints", __LINE__);
    Vec2 center;
    ok = read_vec2(L, argc, 2, &center, name) && ok;
    if (!ok) return 0;
    cc::PhysicsShape::recenterPoints(points.data, points.count, center);
    lua_push_Vec2_array(L, points.data, points.count);
    return 1;
}

// @lua static cc.PhysicsShape:getPolygonCenter(points: array of Vec2) -> Vec2
// @does The centre of the polygon's area.
// @lua static cc.PhysicsShape:getPolyonCenter(points: array of Vec2) -> Vec2
// @does The old, misspelt name of getPolygonCenter.
int shape_getPolygonCenter(lua_State* L) {
    const int argc = static_argc(L);
    if (argc != 1) return bind_count_error(L, BIND_COUNT_STATIC, "getPolygonCenter", argc, 2);
    Points points;
    if (!read_points(L, 2, &points, "cc.PhysicsShape:getPolygonCenter", "lua_cc_physics_PhysicsShape_getPolygonCenter",
                     __LINE__))
        return 0;
    lua_push_Vec2(L, cc::PhysicsShape::getPolygonCenter(points.data, points.count));
    return 1;
}

// @lua static cc.PhysicsShapePolygon:calculateArea(points: array of Vec2) -> number
// @does The polygon's area.
int polygon_calculateArea(lua_State* L) {
    const int argc = static_argc(L);
    if (argc != 1) return bind_count_error(L, BIND_COUNT_STATIC, "calculateArea", argc, 2);
    Points points;
    if (!read_points(L, 2, &points, "cc.PhysicsShapePolygon:calculateArea",
                     "lua_cc_physics_PhysicsShapePolygon_calculateArea", __LINE__))
        return 0;
    lua_pushnumber(L, cc::PhysicsShapePolygon::calculateArea(points.data, points.count));
    return 1;
}

// @lua static cc.PhysicsShapePolygon:calculateMoment(mass: number, points: array of Vec2) -> number
// @does The moment of inertia of a polygon of that mass about its origin.
int polygon_calculateMoment(lua_State* L) {
    static const char* const name = "cc.PhysicsShapePolygon:calculateMoment";
    const int argc = static_argc(L);
    if (argc != 2) return bind_count_error(L, BIND_COUNT_STATIC, "calculateMoment", argc, 3);
    float mass = 0;
    bool ok = read_float(L, argc, 1, &mass, name);
    Points points;
    ok = read_points(L, 3, &points, name, "lua_cc_physics_PhysicsShapePolygon_calculateMoment", __LINE__) && ok;
    if (!ok) return 0;
    lua_pushnumber(L, cc::PhysicsShapePolygon::calculateMoment(mass, points.data, points.count, Vec2(), 0));
    return 1;
}

// @lua cc.PhysicsBody:getJoints() -> array of cc.PhysicsJoint
// @does The joints the body takes part in.
int body_getJoints(lua_State* L) {
    const int argc = lua_gettop(L) - 1;
    if (argc != 0) return bind_count_error(L, BIND_COUNT_METHOD, "getJoints", argc, 0);
    auto* body = bind_self<cc::PhysicsBody>(L, bind_class_cc_PhysicsBody, "lua_cc_physics_PhysicsBody_getJoints");
    lua_newtable(L);
    int index = 0;
    for (cc::PhysicsJoint* joint : body->getJoints()) {
        if (!joint) continue;
        lua_push_object(L, "cc.PhysicsJoint", joint);
        lua_rawseti(L, -2, ++index);
    }
    return 1;
}

// getPoints of the polygon-like shapes: their points, as many as they have.
template <class Shape>
int shape_points(lua_State* L, const BindClass& cls, const char* bindingName) {
    const int argc = lua_gettop(L) - 1;
    if (argc != 0) return bind_count_error(L, BIND_COUNT_METHOD, "getPoints", argc, 1);
    auto* shape = bind_self<Shape>(L, cls, bindingName);
    const int count = shape->getPointsCount();
    std::unique_ptr<Vec2[]> points(new Vec2[count > 0 ? count : 1]);
    shape->getPoints(points.get());
    lua_push_Vec2_array(L, points.get(), count);
    return 1;
}

// @lua cc.PhysicsShapeBox:getPoints() -> array of Vec2
// @does The box's four corners in the body's space.
int box_getPoints(lua_State* L) {
    return shape_points<cc::PhysicsShapePolygon>(L, bind_class_cc_PhysicsShapeBox, "lua_cc_physics_PhysicsShapeBox_getPoints");
}
// @lua cc.PhysicsShapeEdgeBox:getPoints() -> array of Vec2
// @does The edge box's four corners in the body's space.
int edgeBox_getPoints(lua_State* L) {
    return shape_points<cc::PhysicsShapeEdgePolygon>(L, bind_class_cc_PhysicsShapeEdgeBox,
                                                     "lua_cc_physics_PhysicsShapeEdgeBox_getPoints");
}
// @lua cc.PhysicsShapePolygon:getPoints() -> array of Vec2
// @does The polygon's points in the body's space.
int polygon_getPoints(lua_State* L) {
    return shape_points<cc::PhysicsShapePolygon>(L, bind_class_cc_PhysicsShapePolygon,
                                                 "lua_cc_physics_PhysicsShapePolygon_getPoints");
}
// @lua cc.PhysicsShapeEdgePolygon:getPoints() -> array of Vec2
// @does The outline's points in the body's space.
int edgePolygon_getPoints(lua_State* L) {
    return shape_points<cc::PhysicsShapeEdgePolygon>(L, bind_class_cc_PhysicsShapeEdgePolygon,
                                                     "lua_cc_physics_PhysicsShapeEdgePolygon_getPoints");
}
// @lua cc.PhysicsShapeEdgeChain:getPoints() -> array of Vec2
// @does The chain's points in the body's space.
int edgeChain_getPoints(lua_State* L) {
    return shape_points<cc::PhysicsShapeEdgePolygon>(L, bind_class_cc_PhysicsShapeEdgeChain,
                                                     "lua_cc_physics_PhysicsShapeEdgeChain_getPoints");
}

// Sets the debug-draw keys as numbers into the world's class table.
void set_debug_draw_keys(lua_State* L) {
    static const struct {
        const char* name;
        int value;
    } keys[] = {{"DEBUGDRAW_NONE", cc::PhysicsWorld::DEBUGDRAW_NONE},
                {"DEBUGDRAW_SHAPE", cc::PhysicsWorld::DEBUGDRAW_SHAPE},
                {"DEBUGDRAW_JOINT", cc::PhysicsWorld::DEBUGDRAW_JOINT},
                {"DEBUGDRAW_CONTACT", cc::PhysicsWorld::DEBUGDRAW_CONTACT},
                {"DEBUGDRAW_ALL", cc::PhysicsWorld::DEBUGDRAW_ALL}};
    lua_pushstring(L, "cc.PhysicsWorld");
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (lua_istable(L, -1)) {
        for (const auto& key : keys) {
            lua_pushstring(L, key.name);
            lua_pushnumber(L, key.value);
            lua_rawset(L, -3);
        }
    }
    lua_pop(L, 1);
}

} // namespace

int extend_physics_bindings(lua_State* L) {
    if (!L) return 0;
    static const ManualRow body[] = {{"getJoints", body_getJoints},
                                     {"createPolygon", body_createPolygon},
                                     {"createEdgeChain", body_createEdgeChain},
                                     {"createEdgePolygon", body_createEdgePolygon}};
    static const ManualRow shape[] = {{"recenterPoints", shape_recenterPoints},
                                      {"getPolygonCenter", shape_getPolygonCenter},
                                      {"getPolyonCenter", shape_getPolygonCenter}};
    static const ManualRow box[] = {{"getPoints", box_getPoints}};
    static const ManualRow edgeBox[] = {{"getPoints", edgeBox_getPoints}};
    static const ManualRow polygon[] = {{"getPoints", polygon_getPoints},
                                        {"create", polygon_create},
                                        {"calculateArea", polygon_calculateArea},
                                        {"calculateMoment", polygon_calculateMoment}};
    static const ManualRow edgePolygon[] = {{"getPoints", edgePolygon_getPoints}, {"create", edgePolygon_create}};
    static const ManualRow edgeChain[] = {{"getPoints", edgeChain_getPoints}, {"create", edgeChain_create}};
    extend_class(L, "cc.PhysicsBody", body);
    extend_class(L, "cc.PhysicsShape", shape);
    extend_class(L, "cc.PhysicsShapeBox", box);
    extend_class(L, "cc.PhysicsShapeEdgeBox", edgeBox);
    extend_class(L, "cc.PhysicsShapePolygon", polygon);
    extend_class(L, "cc.PhysicsShapeEdgePolygon", edgePolygon);
    extend_class(L, "cc.PhysicsShapeEdgeChain", edgeChain);
    extend_physics_world_rows(L);
    set_debug_draw_keys(L);
    extend_physics_contact_listener(L);
    // During the stack's set-up the globals are the table scripts read it from.
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    tolua_constant(L, "PHYSICS_INFINITY", cc::PHYSICS_INFINITY);
    lua_pop(L, 1);
    return 0;
}
