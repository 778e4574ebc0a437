// Registration of "cc.GLNode", "cc.DrawPrimitives" and the global module "gl".
#include "bindings/manual/gl/GLNode.h"
#include "bindings/manual/gl/GlRows.h"
#include "bridge/LuaCoreRegistrars.h"
#include "bridge/LuaRefMaps.h"
#include "bridge/LuaTypeNames.h"
#include "bridge/ScriptHandlerMgr.h"

#include <tolua++.h>

namespace {

int fail(lua_State* L, const char* text, tolua_Error* err) {
    lua_raise_check_error(L, text, err);
    return 0;
}

int collect_GLNode(lua_State* L) {
    auto* node = static_cast<cc::GLNode*>(tolua_tousertype(L, 1, nullptr));
    delete node;
    return 0;
}

// @lua static cc.GLNode:create() -> cc.GLNode
// @does A node whose drawing is a Lua function (registerScriptDrawHandler) making gl and
//    cc.DrawPrimitives calls.
int glnode_create(lua_State* L) {
    tolua_Error err;
    if (!tolua_isusertable(L, 1, "cc.GLNode", 0, &err) || !tolua_isnoobj(L, 2, &err))
        return fail(L, "#ferror in function 'create'.", &err);
    auto* node = new cc::GLNode();
    node->autorelease();
    lua_push_ref_object(L, node->_ID, &node->_luaID, node, "cc.GLNode");
    return 1;
}

// @lua cc.GLNode:setShaderProgram(program: cc.GLProgram) -> nothing
// @does Sets the node's GL program (as setGLProgram).
int glnode_setShaderProgram(lua_State* L) {
    tolua_Error err;
    if (!tolua_isusertype(L, 1, "cc.GLNode", 0, &err) || !tolua_isusertype(L, 2, "cc.GLProgram", 0, &err) ||
        !tolua_isnoobj(L, 3, &err))
        return fail(L, "#ferror in function 'setShaderProgram'.", &err);
    auto* node = static_cast<cc::GLNode*>(tolua_tousertype(L, 1, nullptr));
    auto* program = static_cast<cc::GLProgram*>(tolua_tousertype(L, 2, nullptr));
    if (!node) return fail(L, "invalid 'self' in function 'setShaderProgram'", nullptr);
    node->setGLProgram(program);
    return 0;
}

// @lua cc.GLNode:registerScriptDrawHandler(handler: function) -> nothing
// @does Draws the node with a Lua function each frame, in its place among the scene's commands.
// @calls handler(transform, 0) while the renderer draws: the node's model-view matrix as 16
//    numbers (also loaded for cc.DrawPrimitives) and 0. Its return value is ignored.
int glnode_registerScriptDrawHandler(lua_State* L) {
    tolua_Error err;
    // nil is no function: the function check alone fills the record the error is made from.
    if (!tolua_isusertype(L, 1, "cc.GLNode", 0, &err) || !lua_check_function_arg(L, 2, "LUA_FUNCTION", 0, &err) ||
        !tolua_isnoobj(L, 3, &err))
        return fail(L, "#ferror in function 'registerScriptDrawHandler'.", &err);
    auto* node = static_cast<cc::GLNode*>(tolua_tousertype(L, 1, nullptr));
    if (!node) return 0;
    const int handler = lua_ref_function(L, 2);
    ScriptHandlerMgr::getInstance()->registerScriptHandler(node, handler, ScriptHandlerKind::GLNodeDrawHandler);
    return 0;
}

// @lua cc.GLNode:unregisterScriptDrawHandler() -> nothing
// @does Lets go of the draw function.
int glnode_unregisterScriptDrawHandler(lua_State* L) {
    tolua_Error err;
    if (!tolua_isusertype(L, 1, "cc.GLNode", 0, &err) || !tolua_isnoobj(L, 2, &err))
        return fail(L, "#ferror in function 'unregisterScriptDrawHandler'.", &err);
    auto* node = static_cast<cc::GLNode*>(tolua_tousertype(L, 1, nullptr));
    if (node) ScriptHandlerMgr::getInstance()->unregisterScriptHandler(node, ScriptHandlerKind::GLNodeDrawHandler);
    return 0;
}

} // namespace

// @class cc.GLNode A node drawn by a Lua function with the gl module (docs/drawing.md).
// @class cc.DrawPrimitives Immediate drawing of points, lines and shapes, for cc.GLNode draw handlers.
int register_gl_bindings(lua_State* L) {
    tolua_open(L);
    tolua_usertype(L, "cc.GLNode");
    tolua_module(L, nullptr, 0);
    tolua_beginmodule(L, nullptr);
    tolua_module(L, "cc", 0);
    tolua_beginmodule(L, "cc");
    tolua_cclass(L, "GLNode", "cc.GLNode", "cc.Node", collect_GLNode);
    // In the type maps too, so that a GL node pushed as a child (getChildren) is one.
    lua_register_class_type<cc::GLNode>("GLNode", "cc.GLNode");
    tolua_beginmodule(L, "GLNode");
    tolua_function(L, "create", glnode_create);
    tolua_function(L, "setShaderProgram", glnode_setShaderProgram);
    tolua_endmodule(L);
    tolua_module(L, "DrawPrimitives", 0);
    tolua_beginmodule(L, "DrawPrimitives");
    registerDrawPrimitivesRows(L);
    tolua_endmodule(L);
    tolua_endmodule(L);
    tolua_module(L, "gl", 0);
    tolua_beginmodule(L, "gl");
    registerGlScalarRows(L);
    registerGlDataRows(L);
    tolua_endmodule(L);
    tolua_endmodule(L);
    return 1;
}

int extend_gl_GLNode(lua_State* L) {
    if (!L) return 0;
    lua_pushstring(L, "cc.GLNode");
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (lua_istable(L, -1)) {
        lua_pushstring(L, "registerScriptDrawHandler");
        lua_pushcfunction(L, glnode_registerScriptDrawHandler);
        lua_rawset(L, -3);
        lua_pushstring(L, "unregisterScriptDrawHandler");
        lua_pushcfunction(L, glnode_unregisterScriptDrawHandler);
        lua_rawset(L, -3);
    }
    lua_pop(L, 1);
    return 1;
}
