// Hand-written rows of the physics3d unit: bodies and shapes from tables, the ray cast,
// collision callbacks reaching Lua handlers, and the scene's 3d world.
#include "bindings/manual/physics3d/ManualRows.h"

#include "bindings/manual/cc/ManualRows.h"
#include "bindings/runtime/BindingRuntime.h"
#include "bindings_physics3d.h"
#include "bridge/LuaEngine.h"
#include "bridge/LuaRefMaps.h"
#include "bridge/LuaStack.h"
#include "bridge/LuaTypeNames.h"
#include "bridge/LuaValueConverters.h"
#include "bridge/ScriptHandlerMgr.h"
#include "engine/scene/Camera.h"
#include "engine/scene/Node.h"
#include "engine/three_d/PhysicsSprite3D.h"

#include <tolua++.h>

#define COUNT_SPACED "%s has wrong number of arguments: %d, was expecting %d \n"
#define COUNT_STATIC_ONE "%s has wrong number of arguments: %d, was expecting %d\n "
#define COUNT_PLAIN "%s has wrong number of arguments: %d, was expecting %d"

namespace {

// @lua static cc.Physics3DComponent:create([object: cc.Physics3DObject[, translate: Vec3[, rotate: Quaternion]]]) -> cc.Physics3DComponent
// @does A component that ties a 3D physics object to its node, offset by translate and rotate.
int component_create(lua_State* L) {
    const int argc = lua_gettop(L) - 1;
    cc::Physics3DComponent* component = nullptr;
    if (argc == 0) {
        component = cc::Physics3DComponent::create();
    } else if (argc >= 1 && argc <= 3) {
        cc::Physics3DObject* obj = nullptr;
        cc::Vec3 translate;
        cc::Quaternion rot(0, 0, 0, 0);
        bool ok = lua_read_object(L, 2, "cc.Physics3DObject", &obj, "cc.Physics3DComponent:create");
        ok = ok && (argc < 2 || lua_read_Vec3(L, 3, &translate, "cc.Physics3DComponent:create"));
        ok = ok && (argc < 3 || lua_read_Quaternion(L, 4, &rot, "cc.Physics3DComponent:create"));
        if (!ok) return bind_count_error(L, COUNT_PLAIN, "cc.Physics3DComponent:create", argc, 0);
        component = cc::Physics3DComponent::create(obj, translate, rot);
    } else {
        return bind_count_error(L, COUNT_PLAIN, "cc.Physics3DComponent:create", argc, 0);
    }
    lua_push_object(L, "cc.Physics3DComponent", component);
    return 1;
}

// @lua static cc.Physics3DRigidBody:create(description: table) -> cc.Physics3DRigidBody
// @does A rigid body from {mass, shape (a cc.Physics3DShape), localInertia, originalTransform,
//    disableSleep}; mass 0 makes it static.
int rigidbody_create(lua_State* L) {
    const int argc = lua_gettop(L) - 1;
    if (argc != 1) return bind_count_error(L, COUNT_STATIC_ONE, "cc.Physics3DRigidBody:create", argc, 1);
    cc::Physics3DRigidBodyDes des;
    if (!lua_read_Physics3DRigidBodyDes(L, 2, &des, "cc.Physics3DRigidBody:create"))
        return bind_invalid_arguments(L, "lua_cc_physics3d_Physics3DRigidBody_create");
    lua_push_object(L, "cc.Physics3DRigidBody", cc::Physics3DRigidBody::create(&des));
    return 1;
}

// createMesh(points, triangleCount): refused when the count asks for more points than given.
// @lua static cc.Physics3DShape:createMesh(points: array of Vec3, triangleCount: int) -> cc.Physics3DShape
// @does A triangle mesh shape from three points per triangle (static bodies only).
int shape_createMesh(lua_State* L) {
    const int argc = lua_gettop(L) - 1;
    if (argc != 2) return bind_count_error(L, COUNT_STATIC_ONE, "cc.Physics3DShape:createMesh", argc, 2);
    std::vector<cc::Vec3> points;
    int triangles = 0;
    if (!lua_read_Vec3_vector(L, 2, &points, "cc.Physics3DShape:createMesh") ||
        !lua_read_int32(L, 3, &triangles, "cc.Physics3DShape:createMesh") || triangles < 0 ||
        static_cast<size_t>(triangles) * 3 > points.size())
        return bind_invalid_arguments(L, "lua_cc_physics3d_Physics3DShape_createMesh");
    lua_push_object(L, "cc.Physics3DShape", cc::Physics3DShape::createMesh(points.data(), triangles));
    return 1;
}

// createHeightfield(width, length, heights, scale, min, max, useFloat, flipEdges[, diamond]):
// refused when the heights are fewer than width * length.
// @lua static cc.Physics3DShape:createHeightfield(width: int, length: int, heights: array of number, heightScale: number, minHeight: number, maxHeight: number, useFloat: bool, flipEdges: bool[, diamondPattern: bool]) -> cc.Physics3DShape
// @does A height-field shape of width × length heights, row by row.
int shape_createHeightfield(lua_State* L) {
    const int argc = lua_gettop(L) - 1;
    if (argc != 8 && argc != 9)
        return bind_count_error(L, COUNT_STATIC_ONE, "cc.Physics3DShape:createHeightfield", argc, 8);
    const char* name = "cc.Physics3DShape:createHeightfield";
    int width = 0, length = 0;
    std::vector<float> heights;
    double scale = 0, minH = 0, maxH = 0;
    bool useFloat = false, flip = false, diamond = false;
    bool ok = lua_read_int32(L, 2, &width, name) && lua_read_int32(L, 3, &length, name) &&
              lua_read_float_vector(L, 4, &heights, name) && lua_read_number(L, 5, &scale, name) &&
              lua_read_number(L, 6, &minH, name) && lua_read_number(L, 7, &maxH, name) &&
              lua_read_bool(L, 8, &useFloat, name) && lua_read_bool(L, 9, &flip, name) &&
              (argc == 8 || lua_read_bool(L, 10, &diamond, name));
    ok = ok && width > 0 && length > 0 && static_cast<size_t>(width) * static_cast<size_t>(length) <= heights.size();
    if (!ok) return bind_invalid_arguments(L, "lua_cc_physics3d_Physics3DShape_createHeightfield");
    lua_push_object(L, "cc.Physics3DShape",
                    cc::Physics3DShape::createHeightfield(width, length, heights.data(), float(scale), float(minH),
                                                          float(maxH), useFloat, flip, diamond));
    return 1;
}

// @lua static cc.Physics3DShape:createCompoundShape(parts: array of table) -> cc.Physics3DShape
// @does A shape made of other shapes, each part {shape, transform} (a cc.Physics3DShape and a Mat4).
int shape_createCompoundShape(lua_State* L) {
    const int argc = lua_gettop(L) - 1;
    if (argc != 1) return bind_count_error(L, COUNT_STATIC_ONE, "cc.Physics3DShape:createCompoundShape", argc, 1);
    std::vector<std::pair<cc::Physics3DShape*, cc::Mat4>> shapes;
    if (lua_istable(L, 2)) {
        cc::Physics3DShape* shape = nullptr;
        cc::Mat4 m;
        const int n = static_cast<int>(lua_objlen(L, 2));
        for (int i = 1; i <= n; ++i) {
            lua_rawgeti(L, 2, i);
            if (lua_istable(L, -1)) {
                const int entry = lua_gettop(L);
                lua_rawgeti(L, entry, 1);
                cc::Physics3DShape* read = nullptr;
                if (!lua_isnil(L, -1) && lua_read_object(L, lua_gettop(L), "cc.Physics3DShape", &read) && read)
                    shape = read;
                lua_pop(L, 1);
                lua_rawgeti(L, entry, 2);
                lua_read_Mat4(L, lua_gettop(L), &m);
                lua_pop(L, 1);
                shapes.emplace_back(shape, m);  // a pair without a shape is skipped by the engine
            }
            lua_pop(L, 1);
        }
    }
    lua_push_object(L, "cc.Physics3DShape", cc::Physics3DShape::createCompoundShape(shapes));
    return 1;
}

// @lua cc.Physics3DWorld:rayCast(from: Vec3, to: Vec3[, hit: table]) -> found: bool, hit: table
// @does The first object the segment meets: hit = {hitPosition, hitNormal, hitObj}.
int world_rayCast(lua_State* L) {
    auto* world = bind_self<cc::Physics3DWorld>(L, bind_class_cc_Physics3DWorld, "lua_cc_physics3d_Physics3DWorld_rayCast");
    const int argc = lua_gettop(L) - 1;
    if (argc != 3) return bind_count_error(L, COUNT_SPACED, "cc.Physics3DWorld:rayCast", argc, 3);
    cc::Physics3DWorld::HitResult hit;
    cc::Vec3 from, to;
    if (!lua_read_Vec3(L, 2, &from, "cc.Physics3DWorld:rayCast") || !lua_read_Vec3(L, 3, &to, "cc.Physics3DWorld:rayCast"))
        return bind_invalid_arguments(L, "lua_cc_physics3d_Physics3DWorld_rayCast");
    lua_read_HitResult(L, 4, &hit);
    const bool found = world->rayCast(from, to, &hit);
    lua_pushboolean(L, found);
    lua_push_HitResult(L, hit);
    return 2;
}

// @lua cc.Physics3DObject:setCollisionCallback(handler: function) -> nothing
// @does Calls a function while the object touches another, during the world's step.
// @calls handler(info): info = {objA, objB, collisionPointList = {{localPositionOnA,
//    worldPositionOnA, localPositionOnB, worldPositionOnB, worldNormalOnB}, ...}} (the list is
//    left out when there are no points). Its return value is ignored.
int object_setCollisionCallback(lua_State* L) {
    auto* obj = bind_self<cc::Physics3DObject>(L, bind_class_cc_Physics3DObject,
                                               "lua_cc_physics3d_Physics3DObject_setCollisionCallback");
    const int argc = lua_gettop(L) - 1;
    if (argc != 1) return bind_count_error(L, COUNT_SPACED, "cc.Physics3DObject:setCollisionCallback", argc, 1);
    const int handler = lua_ref_function(L, 2);
    // Runs on the main thread, inside the world's step, where the Lua state lives.
    obj->setCollisionCallback([handler](const cc::Physics3DCollisionInfo& info) {
        if (!handler) return;
        LuaEngine* engine = LuaEngine::getInstance();
        LuaStack* stack = engine ? engine->stack() : nullptr;
        lua_State* S = stack ? stack->state() : nullptr;
        if (!S) return;
        lua_push_Physics3DCollisionInfo(S, info);
        stack->callHandler(handler, 1);
    });
    if (handler) ScriptHandlerMgr::getInstance()->registerCustomHandler(obj, handler);
    return 0;
}

// create(model, description[, translate[, rotate]])
// @lua static cc.PhysicsSprite3D:create(model: string, description: table[, translate: Vec3[, rotate: Quaternion]]) -> cc.PhysicsSprite3D
// @does A 3D model with a rigid body (the description as cc.Physics3DRigidBody:create) that moves it.
int sprite_create(lua_State* L) {
    const int argc = lua_gettop(L) - 1;
    if (argc < 2 || argc > 4) return bind_count_error(L, COUNT_STATIC_ONE, "cc.PhysicsSprite3D:create", argc, 2);
    const char* name = "cc.PhysicsSprite3D:create";
    std::string path;
    cc::Physics3DRigidBodyDes des;
    cc::Vec3 translate;
    cc::Quaternion rot(0, 0, 0, 0);
    bool ok = lua_read_string(L, 2, &path, name) && lua_read_Physics3DRigidBodyDes(L, 3, &des, name) &&
              (argc < 3 || lua_read_Vec3(L, 4, &translate, name)) &&
              (argc < 4 || lua_read_Quaternion(L, 5, &rot, name));
    if (!ok) return bind_invalid_arguments(L, "lua_cc_physics3d_PhysicsSprite3D_create");
    lua_push_object(L, "cc.PhysicsSprite3D", cc::PhysicsSprite3D::create(path, &des, translate, rot));
    return 1;
}

// @lua cc.Scene:getPhysics3DWorld() -> cc.Physics3DWorld or nil
// @does The scene's 3D physics world (a scene made with createWithPhysics has one).
int scene_getPhysics3DWorld(lua_State* L) {
    tolua_Error err;
    if (!tolua_isusertype(L, 1, "cc.Scene", 0, &err)) return bind_invalid_arguments(L, "lua_cc_Scene_getPhysics3DWorld");
    auto* scene = static_cast<cc::Scene*>(tolua_tousertype(L, 1, nullptr));
    if (!scene) return bind_invalid_arguments(L, "lua_cc_Scene_getPhysics3DWorld");
    const int argc = lua_gettop(L) - 1;
    if (argc != 0) return bind_count_error(L, COUNT_PLAIN, "cc.Scene:getPhysics3DWorld", argc, 0);
    lua_push_object(L, "cc.Physics3DWorld", scene->getPhysics3DWorld());
    return 1;
}

// scene:setPhysics3DDebugCamera(camera): the camera the world's debug drawing is seen
// through; nil gives the default camera back. A value that is no camera is refused (it
// would be taken for one).
// @lua cc.Scene:setPhysics3DDebugCamera(camera: cc.Camera or nil) -> nothing
// @does The camera through which the 3D physics debug drawing is seen (nil: the default camera).
int scene_setPhysics3DDebugCamera(lua_State* L) {
    tolua_Error err;
    if (!tolua_isusertype(L, 1, "cc.Scene", 0, &err)) return bind_invalid_arguments(L, "lua_cc_Scene_setPhysics3DDebugCamera");
    auto* scene = static_cast<cc::Scene*>(tolua_tousertype(L, 1, nullptr));
    if (!scene) return bind_invalid_arguments(L, "lua_cc_Scene_setPhysics3DDebugCamera");
    const int argc = lua_gettop(L) - 1;
    if (argc != 1) return bind_count_error(L, COUNT_SPACED, "cc.Scene:setPhysics3DDebugCamera", argc, 1);
    if (!lua_isnil(L, 2) && !tolua_isusertype(L, 2, "cc.Camera", 0, &err))
        return bind_invalid_arguments(L, "lua_cc_Scene_setPhysics3DDebugCamera");
    scene->setPhysics3DDebugCamera(static_cast<cc::Camera*>(tolua_tousertype(L, 2, nullptr)));
    return 0;
}

} // namespace

int extend_physics3d_bindings(lua_State* L) {
    if (!L) return 0;
    static const ManualRow sprite[] = {{"create", sprite_create}};
    static const ManualRow rigidBody[] = {{"create", rigidbody_create}};
    static const ManualRow component[] = {{"create", component_create}};
    static const ManualRow world[] = {{"rayCast", world_rayCast}};
    static const ManualRow shape[] = {{"createMesh", shape_createMesh},
                                      {"createHeightfield", shape_createHeightfield},
                                      {"createCompoundShape", shape_createCompoundShape}};
    static const ManualRow object[] = {{"setCollisionCallback", object_setCollisionCallback}};
    static const ManualRow scene[] = {{"getPhysics3DWorld", scene_getPhysics3DWorld},
                                      {"setPhysics3DDebugCamera", scene_setPhysics3DDebugCamera}};
    extend_class(L, "cc.PhysicsSprite3D", sprite);
    extend_class(L, "cc.Physics3DRigidBody", rigidBody);
    extend_class(L, "cc.Physics3DComponent", component);
    extend_class(L, "cc.Physics3DWorld", world);
    extend_class(L, "cc.Physics3DShape", shape);
    extend_class(L, "cc.Physics3DObject", object);
    extend_class(L, "cc.Scene", scene);
    return 1;
}
