// Hand-written rows of cc.Sprite3D, cc.Terrain and cc.Bundle3D.
#include "bindings/manual/three_d/ManualRows.h"

#include "bindings/manual/cc/ManualRows.h"
#include "bindings/runtime/BindingRuntime.h"
#include "bindings_three_d.h"
#include "bridge/LuaEngine.h"
#include "bridge/LuaRefMaps.h"
#include "bridge/LuaStack.h"
#include "bridge/LuaTypeNames.h"
#include "bridge/LuaValueConverters.h"

#include <tolua++.h>

namespace {

#define COUNT_SPACED "%s has wrong number of arguments: %d, was expecting %d \n"
#define COUNT_STATIC_ONE "%s has wrong number of arguments: %d, was expecting %d\n "
#define COUNT_STATIC_OVERLOADS "%s has wrong number of arguments: %d, was expecting %d"

// setBlendFunc(source, destination) as two numbers; any other form is the generated row's (a BlendFunc table).
// @lua cc.Sprite3D:setBlendFunc(blend: BlendFunc) -> self
// @lua cc.Sprite3D:setBlendFunc(src: int, dst: int) -> self
// @does Sets how the model's pixels mix with what is below.
int sprite3d_setBlendFunc(lua_State* L) {
    tolua_Error err;
    if (!tolua_isusertype(L, 1, "cc.Sprite3D", 0, &err) || lua_gettop(L) - 1 != 2)
        return lua_cc_3d_Sprite3D_setBlendFunc(L);
    auto* sprite = bind_self<cc::Sprite3D>(L, bind_class_cc_Sprite3D, "cc.Sprite3D:setBlendFunc");
    int src = 0, dst = 0;
    if (!lua_read_int32(L, 2, &src, "cc.Sprite3D:setBlendFunc") || !lua_read_int32(L, 3, &dst, "cc.Sprite3D:setBlendFunc"))
        return 0;
    cc::BlendFunc blend;
    blend.src = static_cast<unsigned int>(src);
    blend.dst = static_cast<unsigned int>(dst);
    sprite->setBlendFunc(blend);
    lua_settop(L, 1);
    return 1;
}

// The sprite's own box: a plain value Lua does not own, valid while the sprite lives.
// @lua cc.Sprite3D:getAABB() -> cc.AABB
// @does The model's bounding box in its parent's space (valid while the sprite lives).
int sprite3d_getAABB(lua_State* L) {
    auto* sprite = bind_self<cc::Sprite3D>(L, bind_class_cc_Sprite3D, "lua_cc_3d_Sprite3D_getAABB");
    const int argc = lua_gettop(L) - 1;
    if (argc != 0) return bind_count_error(L, COUNT_SPACED, "cc.Sprite3D:getAABB", argc, 0);
    const cc::AABB& box = sprite->getAABB();
    tolua_pushusertype(L, const_cast<cc::AABB*>(&box), "cc.AABB");
    return 1;
}

// createAsync(model, function) | (model, texture, function): the function hears the sprite (or nil).
// @lua static cc.Sprite3D:createAsync(model: string, handler: function) -> cc.Sprite3D
// @lua static cc.Sprite3D:createAsync(model: string, texture: string, handler: function) -> cc.Sprite3D
// @does Reads a model file (glTF or OBJ, docs/models.md) on a worker thread and makes its sprite
//    on the main thread; the row gives back the class table.
// @calls handler(sprite) once, at a frame, with the new cc.Sprite3D (nil when the model could
//    not be read); its return value is ignored.
int sprite3d_createAsync(lua_State* L) {
    const int argc = lua_gettop(L) - 1;
    std::string model, texture;
    const bool read = (argc == 2 || argc == 3) && lua_read_string(L, 2, &model, "cc.Sprite3D:createAsync") &&
                      (argc == 2 || lua_read_string(L, 3, &texture, "cc.Sprite3D:createAsync"));
    if (!read) return bind_count_error(L, COUNT_STATIC_OVERLOADS, "cc.Sprite3D:createAsync", argc, 3);
    const int handler = lua_ref_function(L, argc + 1);
    auto callback = [handler](cc::Sprite3D* sprite, void*) {
        LuaEngine* engine = LuaEngine::getInstance();
        LuaStack* stack = engine ? engine->stack() : nullptr;
        lua_State* S = stack ? stack->state() : nullptr;
        if (!S || !handler) return;
        lua_push_object(S, "cc.Sprite3D", sprite);
        stack->callHandler(handler, 1);
    };
    if (argc == 2)
        cc::Sprite3D::createAsync(model, callback, nullptr);
    else
        cc::Sprite3D::createAsync(model, texture, callback, nullptr);
    lua_settop(L, 1);
    return 1;
}

// @lua static cc.Terrain:create(data: table[, crackFix: int]) -> cc.Terrain
// @does A terrain from a height map: data = {_heightMapSrc, _alphaMapSrc, _detailMaps = {{_detailMapSrc,
//    _detailMapSize}, ...} (at most 4), _chunkSize, _mapHeight (2), _mapScale (0.1),
//    _detailMapAmount, _skirtHeightRatio (1)}; crackFix 1 raises the lower chunk's edges (the default), 0 adds skirts.
int terrain_create(lua_State* L) {
    const int argc = lua_gettop(L) - 1;
    if (argc != 1 && argc != 2) return bind_count_error(L, COUNT_STATIC_ONE, "cc.Terrain:create", argc, 1);
    cc::Terrain::TerrainData data;
    int fix = static_cast<int>(cc::Terrain::CrackFixedType::INCREASE_LOWER);
    if (!lua_read_TerrainData(L, 2, &data, "cc.Terrain:create") ||
        (argc == 2 && !lua_read_int32(L, 3, &fix, "cc.Terrain:create")))
        return bind_invalid_arguments(L, "lua_cc_3d_Terrain_create");
    cc::Terrain* terrain = cc::Terrain::create(data, static_cast<cc::Terrain::CrackFixedType>(fix));
    lua_push_object(L, "cc.Terrain", terrain);
    return 1;
}

// getHeight(Vec2) | (Vec2, point array) | (x, z) | (x, z, Vec3): the height, and the
// normal where the form asks for it.
// @lua cc.Terrain:getHeight(point: Vec2) -> number
// @lua cc.Terrain:getHeight(x: number, z: number) -> number
// @lua cc.Terrain:getHeight(x: number, z: number, normal: Vec3) -> height: number, normal: Vec3
// @does The terrain's height at a point of the ground plane, and with a third argument also the
//    surface normal there.
int terrain_getHeight(lua_State* L) {
    constexpr const char* name = "cc.Terrain:getHeight";
    auto* terrain = bind_self<cc::Terrain>(L, bind_class_cc_Terrain, "lua_cc_3d_Terrain_getHeight");
    const int argc = lua_gettop(L) - 1;
    cc::Vec2 point;
    double x = 0, z = 0;
    if (argc == 1 && lua_read_Vec2(L, 2, &point, name)) {
        lua_pushnumber(L, terrain->getHeight(point, nullptr));
        return 1;
    }
    if (argc == 2) {
        cc::Vec3* normal = nullptr;
        if (lua_read_Vec2(L, 2, &point, name) && lua_read_object<cc::Vec3>(L, 3, "cc.Vec3", &normal, name)) {
            // Only nil converts to a point array: there is no normal to fill or push.
            lua_pushnumber(L, terrain->getHeight(point, normal));
            if (!normal) return 1;
            lua_push_Vec3(L, *normal);
            return 2;
        }
        if (lua_read_number(L, 2, &x, name) && lua_read_number(L, 3, &z, name)) {
            lua_pushnumber(L, terrain->getHeight(static_cast<float>(x), static_cast<float>(z), nullptr));
            return 1;
        }
    }
    cc::Vec3 normal;
    if (argc == 3 && lua_read_number(L, 2, &x, name) && lua_read_number(L, 3, &z, name) &&
        lua_read_Vec3(L, 4, &normal, name)) {
        lua_pushnumber(L, terrain->getHeight(static_cast<float>(x), static_cast<float>(z), &normal));
        lua_push_Vec3(L, normal);
        return 2;
    }
    return bind_count_error(L, COUNT_SPACED, name, argc, 2);
}

// @lua static cc.Bundle3D:getTrianglesList(file: string) -> array of Vec3
// @does Every triangle of a model file as three points each, for physics meshes.
int bundle3d_getTrianglesList(lua_State* L) {
    const int argc = lua_gettop(L) - 1;
    if (argc != 1) return bind_count_error(L, COUNT_STATIC_ONE, "cc.Bundle3D:getTrianglesList", argc, 1);
    std::string path;
    if (!lua_read_string(L, 2, &path, "cc.Bundle3D:getTrianglesList"))
        return bind_invalid_arguments(L, "lua_cc_3d_Bundle3D_getTrianglesList");
    lua_push_Vec3_vector(L, cc::Bundle3D::getTrianglesList(path));
    return 1;
}

} // namespace

void extend_3d_Sprite3D(lua_State* L) {
    static const ManualRow rows[] = {
        {"setBlendFunc", sprite3d_setBlendFunc}, {"getAABB", sprite3d_getAABB}, {"createAsync", sprite3d_createAsync}};
    extend_class(L, "cc.Sprite3D", rows);
}

void extend_3d_Terrain(lua_State* L) {
    static const ManualRow rows[] = {{"create", terrain_create}, {"getHeight", terrain_getHeight}};
    extend_class(L, "cc.Terrain", rows);
}

void extend_3d_Bundle3D(lua_State* L) {
    static const ManualRow rows[] = {{"getTrianglesList", bundle3d_getTrianglesList}};
    extend_class(L, "cc.Bundle3D", rows);
}
