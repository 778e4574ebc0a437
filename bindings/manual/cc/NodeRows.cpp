// cc.Node rows that take Lua functions, return two numbers or accept either of two argument shapes.
#include "bindings/manual/cc/ManualRows.h"
#include "bindings/runtime/BindingRuntime.h"
#include "bindings_cc.h"
#include "bridge/LuaEngine.h"
#include "bridge/LuaRefMaps.h"
#include "bridge/ScriptHandlerMgr.h"
#include "engine/scene/Node.h"

namespace {

cc::Node* node_self(lua_State* L, const char* bindingName) {
    return bind_self<cc::Node>(L, bind_class_cc_Node, bindingName);
}

// @lua cc.Node:registerScriptHandler(handler: function) -> nothing
// @does Hands the node's life events to one function (a second registration replaces the first).
// @calls handler(event) with event "enter", "exit", "enterTransitionFinish", "exitTransitionStart"
//    or "cleanup" as the node enters and leaves the running scene; its return value is ignored.
int registerScriptHandler(lua_State* L) {
    auto* self = node_self(L, "lua_cc_Node_registerScriptHandler");
    const int argc = lua_gettop(L) - 1;
    if (argc != 1) return lua_raise_error(L, MANUAL_COUNT_PLAIN, "cc.Node:registerScriptHandler", argc, 1);
    const int handler = lua_ref_function(L, 2);
    ScriptHandlerMgr::getInstance()->registerScriptHandler(self, handler, ScriptHandlerKind::NodeLifecycleHandler);
    return 0;
}

// @lua cc.Node:unregisterScriptHandler() -> nothing
// @does Lets go of the function given to registerScriptHandler.
int unregisterScriptHandler(lua_State* L) {
    auto* self = node_self(L, "lua_cc_Node_unregisterScriptHandler");
    const int argc = lua_gettop(L) - 1;
    if (argc != 0) return lua_raise_error(L, MANUAL_COUNT_PLAIN, "cc.Node:unregisterScriptHandler", argc, 0);
    ScriptHandlerMgr::getInstance()->unregisterScriptHandler(self, ScriptHandlerKind::NodeLifecycleHandler);
    return 0;
}

// @lua cc.Node:scheduleUpdateWithPriorityLua(handler: function, priority: int) -> nothing
// @does Calls a function every frame while the node runs; lower priorities run first.
// @calls handler(dt) with the frame's time step in seconds; its return value is ignored.
int scheduleUpdateWithPriorityLua(lua_State* L) {
    auto* self = node_self(L, "lua_cc_Node_scheduleUpdateWithPriorityLua");
    const int argc = lua_gettop(L) - 1;
    if (argc != 2) return lua_raise_error(L, MANUAL_COUNT_PLAIN, "cc.Node:scheduleUpdateWithPriorityLua", argc, 2);
    const int handler = lua_ref_function(L, 2);
    int priority = 0;
    if (lua_read_int32(L, 3, &priority, "cc.Node:scheduleUpdateWithPriorityLua"))
        self->scheduleUpdateWithPriorityLua(handler, priority);
    else if (handler != 0)
        lua_remove_function_ref(L, handler); // nothing was scheduled that would own it
    return 0;
}

// @lua cc.Node:unscheduleUpdate() -> nothing
// @does Stops the node's per-frame update.
int unscheduleUpdate(lua_State* L) {
    auto* self = node_self(L, "lua_cc_Node_unscheduleUpdate");
    const int argc = lua_gettop(L) - 1;
    if (argc != 0) return lua_raise_error(L, MANUAL_COUNT_PLAIN, "cc.Node:unscheduleUpdate", argc, 0);
    self->unscheduleUpdate();
    return 0;
}

// @lua cc.Node:getPosition() -> x: number, y: number
// @does The node's position in its parent's space, as two numbers.
int getPosition(lua_State* L) {
    auto* self = node_self(L, "lua_cc_Node_getPosition");
    const int argc = lua_gettop(L) - 1;
    if (argc > 2)
        return lua_raise_error(L, "%s function in Node has wrong number of arguments: %d, was expecting %d\n",
                               "cc.Node:getPosition", argc, 0);
    float x = static_cast<float>(tolua_tonumber(L, 2, 0));
    float y = static_cast<float>(tolua_tonumber(L, 3, 0));
    self->getPosition(&x, &y);
    lua_pushnumber(L, x);
    lua_pushnumber(L, y);
    return 2;
}

// One argument read as the record, or two numbers for its two fields; false when a read fails.
template <class T>
bool read_record_or_pair(lua_State* L, int argc, bool (*reader)(lua_State*, int, T*, const char*), T* out,
                         const char* name) {
    if (argc == 1) return reader(L, 2, out, name);
    double first = 0, second = 0;
    if (!lua_read_number(L, 2, &first, name) || !lua_read_number(L, 3, &second, name)) return false;
    *out = T(static_cast<float>(first), static_cast<float>(second));
    return true;
}

// @lua cc.Node:setContentSize(size: Size) -> self
// @lua cc.Node:setContentSize(width: number, height: number) -> self
// @does Sets the node's own size in points (what its anchor point and bounding box are measured on).
int setContentSize(lua_State* L) {
    auto* self = node_self(L, "lua_cc_Node_setContentSize");
    const int argc = lua_gettop(L) - 1;
    if (argc != 1 && argc != 2) return lua_raise_error(L, BIND_COUNT_METHOD, "cc.Node:setContentSize", argc, 1);
    cc::Size size;
    if (!read_record_or_pair(L, argc, lua_read_Size, &size, "cc.Node:setContentSize")) return 0;
    self->setContentSize(size);
    lua_settop(L, 1);
    return 1;
}

// @lua cc.Node:setAnchorPoint(point: Vec2) -> self
// @lua cc.Node:setAnchorPoint(x: number, y: number) -> self
// @does Sets the point of the node that its position places, as a fraction of its size: (0, 0)
//    the bottom left, (0.5, 0.5) the middle.
int setAnchorPoint(lua_State* L) {
    auto* self = node_self(L, "lua_cc_Node_setAnchorPoint");
    const int argc = lua_gettop(L) - 1;
    if (argc != 1 && argc != 2) return lua_raise_error(L, BIND_COUNT_METHOD, "cc.Node:setAnchorPoint", argc, 1);
    cc::Vec2 point;
    if (!read_record_or_pair(L, argc, lua_read_Vec2, &point, "cc.Node:setAnchorPoint")) return 0;
    self->setAnchorPoint(point);
    lua_settop(L, 1);
    return 1;
}

// (name, fn): fn receives each node found and stops the walk by returning true
// or a non-zero number; it is released when the walk ends.
// @lua cc.Node:enumerateChildren(name: string, handler: function) -> self
// @does Walks the descendants that a path of names finds: levels separated by "/", each a
//    regular expression for the names of that level ("//" first searches the whole tree, ".." is the parent).
// @calls handler(node) for each node found; true (or a non-zero number) stops the walk.
int enumerateChildren(lua_State* L) {
    auto* self = node_self(L, "lua_cc_Node_enumerateChildren");
    const int argc = lua_gettop(L) - 1;
    if (argc != 2) return lua_raise_error(L, BIND_COUNT_METHOD, "enumerateChildren", argc, 2);
    const char* name = tolua_tostring(L, 2, nullptr);
    const int handler = lua_ref_function(L, 3);
    LuaEngine* engine = LuaEngine::getInstance();
    LuaStack* stack = engine ? engine->stack() : nullptr;
    if (stack && handler != 0) {
        lua_State* state = stack->state();
        self->enumerateChildren(name ? name : "", [&](cc::Node* node) {
            lua_push_ref_object(state, node->_ID, &node->_luaID, node, "cc.Node");
            return stack->callHandler(handler, 1) != 0;
        });
    }
    if (handler != 0) {
        if (engine)
            engine->releaseHandler(handler);
        else
            lua_remove_function_ref(L, handler);
    }
    lua_settop(L, 1);
    return 1;
}

// @lua cc.Node:setAdditionalTransform(transform: AffineTransform) -> self
// @lua cc.Node:setAdditionalTransform(matrix: Mat4) -> self
// @does Applies a transform after the node's own position, rotation and scale.
int setAdditionalTransform(lua_State* L) {
    auto* self = node_self(L, "lua_cc_Node_setAdditionalTransform");
    const int argc = lua_gettop(L) - 1;
    if (argc == 1) {
        cc::AffineTransform affine;
        cc::Mat4 matrix;
        if (lua_read_AffineTransform(L, 2, &affine, "cc.Node:setAdditionalTransform")) {
            self->setAdditionalTransform(affine);
            lua_settop(L, 1);
            return 1;
        }
        if (lua_read_Mat4(L, 2, &matrix, "cc.Node:setAdditionalTransform")) {
            self->setAdditionalTransform(&matrix);
            lua_settop(L, 1);
            return 1;
        }
    }
    return lua_raise_error(L, BIND_COUNT_METHOD, "cc.Node:setAdditionalTransform", argc, 1);
}

// @lua cc.Node:setRotationQuat(rotation: Quaternion) -> self
// @does Sets the node's 3D rotation from a quaternion {x, y, z, w}.
int setRotationQuat(lua_State* L) {
    auto* self = node_self(L, "lua_cc_Node_setRotationQuat");
    const int argc = lua_gettop(L) - 1;
    cc::Quaternion quat;
    if (argc != 1 || !lua_read_Quaternion(L, 2, &quat, "cc.Node:setRotationQuat"))
        return lua_raise_error(L, BIND_COUNT_METHOD, "cc.Node:setRotationQuat", argc, 1);
    self->setRotationQuat(quat);
    lua_settop(L, 1);
    return 1;
}

const ManualRow kRows[] = {
    {"registerScriptHandler", registerScriptHandler},
    {"unregisterScriptHandler", unregisterScriptHandler},
    {"scheduleUpdateWithPriorityLua", scheduleUpdateWithPriorityLua},
    {"unscheduleUpdate", unscheduleUpdate},
    {"getPosition", getPosition},
    {"setContentSize", setContentSize},
    {"setAnchorPoint", setAnchorPoint},
    {"enumerateChildren", enumerateChildren},
    {"setAdditionalTransform", setAdditionalTransform},
    {"setRotationQuat", setRotationQuat},
};

} // namespace

void extend_cc_Node(lua_State* L) { extend_class(L, "cc.Node", kRows); }
