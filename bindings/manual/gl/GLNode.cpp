/*
 * Drawing happens in two steps: draw queues the node's own command, and onDraw runs when that
 * command executes, passing the matrix to the Lua handler as a table.
 */
#include "bindings/manual/gl/GLNode.h"

#include "bridge/LuaEngine.h"
#include "bridge/LuaStack.h"
#include "bridge/ScriptHandlerMgr.h"
#include "engine/scene/Director.h"

namespace cc {

GLNode::GLNode() { _command.setOwner(this); }

GLNode::~GLNode() = default;

void GLNode::draw(Renderer* renderer, const Mat4& transform) {
    _command.init(getGlobalZOrder());
    // The matrix is copied into the lambda because the reference may be gone by the time the
    // command runs; the node is held only by raw pointer and must still be alive then.
    _command.func = [this, transform] { onDraw(transform); };
    renderer->addCommand(&_command);
}

void GLNode::onDraw(const Mat4& transform) {
    const int handler = ScriptHandlerMgr::getInstance()->findScriptHandler(this, ScriptHandlerKind::GLNodeDrawHandler);
    if (!handler) return;
    LuaStack* stack = LuaEngine::getInstance()->stack();
    if (!stack) return;
    lua_State* L = stack->state();
    // What the handler draws through cc.DrawPrimitives is placed by the node's transform.
    Director* director = Director::getInstance();
    // Both early returns come before this push, so it is always matched by the pop below.
    director->pushMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
    director->loadMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW, transform);
    lua_newtable(L);
    for (int i = 0; i < 16; ++i) {
        stack->pushFloatNumber(transform.m[i]);
        // Lua arrays start at 1: m[0] goes to entry 1 and m[15] to entry 16.
        lua_rawseti(L, -2, i + 1);
    }
    stack->pushInteger(0);  // the second argument handlers were written for
    stack->callHandler(handler, 2);
    stack->resetStack();
    director->popMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
}

} // namespace cc
