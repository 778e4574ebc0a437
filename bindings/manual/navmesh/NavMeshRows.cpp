// Hand-written rows of the navmesh unit: the agent's move with its Lua callback and the
// scene's navigation mesh.
#include "bindings/manual/navmesh/ManualRows.h"

#include "bindings/manual/cc/ManualRows.h"
#include "bindings/runtime/BindingRuntime.h"
#include "bindings_navmesh.h"
#include "bridge/LuaEngine.h"
#include "bridge/LuaRefMaps.h"
#include "bridge/LuaStack.h"
#include "bridge/LuaTypeNames.h"
#include "bridge/LuaValueConverters.h"
#include "bridge/ScriptHandlerMgr.h"
#include "engine/scene/Camera.h"

#include <tolua++.h>

#define COUNT_SPACED "%s has wrong number of arguments: %d, was expecting %d \n"

namespace {

// @lua cc.NavMeshAgent:move(destination: Vec3[, handler: function]) -> self
// @does Sends the agent walking to a point of the navigation mesh.
// @calls handler(agent, elapsed) at every step of the scene while the agent moves (and at the
//    step it arrives): the cc.NavMeshAgent and the seconds since this move began. Its return
//    value is ignored; it may call move again.
int agent_move(lua_State* L) {
    auto* agent = bind_self<cc::NavMeshAgent>(L, bind_class_cc_NavMeshAgent, "lua_cc_navmesh_NavMeshAgent_move");
    const int argc = lua_gettop(L) - 1;
    if (argc != 1 && argc != 2) return bind_count_error(L, COUNT_SPACED, "cc.NavMeshAgent:move", argc, 1);
    cc::Vec3 destination;
    if (!lua_read_Vec3(L, 2, &destination, "cc.NavMeshAgent:move"))
        return bind_invalid_arguments(L, "lua_cc_navmesh_NavMeshAgent_move");
    if (argc == 1) {
        agent->move(destination);
    } else {
        const int handler = lua_ref_function(L, 3);
        // Runs on the main thread, inside the scene's step, where the Lua state lives.
        agent->move(destination, [handler](cc::NavMeshAgent* moved, float elapsed) {
            LuaEngine* engine = LuaEngine::getInstance();
            LuaStack* stack = engine ? engine->stack() : nullptr;
            lua_State* S = stack ? stack->state() : nullptr;
            if (!S || !handler) return;
            lua_push_object(S, "cc.NavMeshAgent", moved);
            tolua_pushnumber(S, elapsed);
            stack->callHandler(handler, 2);
        });
        // The id goes with the agent: the script engine releases it when the agent is destroyed.
        ScriptHandlerMgr::getInstance()->registerCustomHandler(agent, handler);
    }
    lua_settop(L, 1);
    return 1;
}

cc::Scene* scene_self(lua_State* L, const char* bindingName) {
    tolua_Error err;
    if (!tolua_isusertype(L, 1, "cc.Scene", 0, &err) || !tolua_tousertype(L, 1, nullptr)) {
        bind_invalid_arguments(L, bindingName);
        return nullptr;
    }
    return static_cast<cc::Scene*>(tolua_tousertype(L, 1, nullptr));
}

// A scene row that takes one object of `luaType` (nil clears) and hands back the scene.
// `P` is what the scene's setter takes (the object's own type, or the scene part it is).
template <class T, class P, void (cc::Scene::*Set)(P*)>
int scene_set(lua_State* L, const char* messageName, const char* bindingName, const char* luaType) {
    cc::Scene* scene = scene_self(L, bindingName);
    if (!scene) return 0;
    const int argc = lua_gettop(L) - 1;
    if (argc != 1) return bind_count_error(L, COUNT_SPACED, messageName, argc, 1);
    T* value = nullptr;
    if (!lua_read_object(L, 2, luaType, &value)) return bind_invalid_arguments(L, bindingName);
    (scene->*Set)(value);
    lua_settop(L, 1);
    return 1;
}

// @lua cc.Scene:setNavMeshDebugCamera(camera: cc.Camera or nil) -> self
// @does The camera through which the navigation mesh's debug drawing is seen (nil: every camera
//    that draws the scene).
int scene_setNavMeshDebugCamera(lua_State* L) {
    return scene_set<cc::Camera, cc::Camera, &cc::Scene::setNavMeshDebugCamera>(L, "cc.Scene:setNavMeshDebugCamera",
                                                                    "lua_cc_Scene_setNavMeshDebugCamera", "cc.Camera");
}

// @lua cc.Scene:setNavMesh(mesh: cc.NavMesh or nil) -> self
// @does Gives the scene a navigation mesh; agents on nodes of the scene walk on it.
int scene_setNavMesh(lua_State* L) {
    return scene_set<cc::NavMesh, cc::ScenePart, &cc::Scene::setNavMesh>(L, "cc.Scene:setNavMesh", "lua_cc_Scene_setNavMesh",
                                                          "cc.NavMesh");
}

// @lua cc.Scene:getNavMesh() -> cc.NavMesh or nil
// @does The scene's navigation mesh.
int scene_getNavMesh(lua_State* L) {
    cc::Scene* scene = scene_self(L, "lua_cc_Scene_getNavMesh");
    if (!scene) return 0;
    const int argc = lua_gettop(L) - 1;
    if (argc != 0) return bind_count_error(L, COUNT_SPACED, "cc.Scene:getNavMesh", argc, 0);
    lua_push_object(L, "cc.NavMesh", scene->getNavMesh());
    return 1;
}

} // namespace

int extend_navmesh_NavMeshAgent(lua_State* L) {
    if (!L) return 0;
    static const ManualRow agent[] = {{"move", agent_move}};
    static const ManualRow scene[] = {{"setNavMeshDebugCamera", scene_setNavMeshDebugCamera},
                                      {"setNavMesh", scene_setNavMesh},
                                      {"getNavMesh", scene_getNavMesh}};
    extend_class(L, "cc.NavMeshAgent", agent);
    extend_class(L, "cc.Scene", scene);
    return 0;
}
