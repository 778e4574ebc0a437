// kmGLPushMatrix, kmGLTranslatef, kmGLPopMatrix and kmGLLoadMatrix: the old global
// matrix-stack functions on the director's model-view stack, refused with an error
// when the stack has nothing to pop or no room to push.
#include "bindings/manual/deprecated/LegacyRows.h"
#include "engine/legacy/LegacyMatrixStack.h"

namespace {

// @lua kmGLPushMatrix() -> nothing
// @does Pushes a copy of the director's model-view matrix (an error when the stack is full).
int pushMatrix(lua_State* L) {
    tolua_Error err;
    if (!tolua_isnoobj(L, 1, &err)) return bind_type_error(L, "kmGLPushMatrix", &err);
    if (!cc::kmGLPushMatrix())
        return lua_raise_error(L, "kmGLPushMatrix: the matrix stack is full (%d matrices)",
                               static_cast<int>(cc::kLegacyMatrixStackLimit));
    return 0;
}

// @lua kmGLTranslatef(x: number, y: number, z: number) -> nothing
// @does Moves the current model-view matrix.
int translatef(lua_State* L) {
    tolua_Error err;
    if (!tolua_isnumber(L, 1, 0, &err) || !tolua_isnumber(L, 2, 0, &err) || !tolua_isnumber(L, 3, 0, &err) ||
        !tolua_isnoobj(L, 4, &err))
        return bind_type_error(L, "kmGLTranslatef", &err);
    cc::kmGLTranslatef(static_cast<float>(tolua_tonumber(L, 1, 0)), static_cast<float>(tolua_tonumber(L, 2, 0)),
                       static_cast<float>(tolua_tonumber(L, 3, 0)));
    return 0;
}

// @lua kmGLPopMatrix() -> nothing
// @does Pops the model-view matrix pushed last (an error when none was).
int popMatrix(lua_State* L) {
    tolua_Error err;
    if (!tolua_isnoobj(L, 1, &err)) return bind_type_error(L, "kmGLPopMatrix", &err);
    if (!cc::kmGLPopMatrix()) return lua_raise_error(L, "kmGLPopMatrix: no pushed matrix to pop");
    return 0;
}

// @lua kmGLLoadMatrix(m: Mat4) -> nothing
// @does Replaces the current model-view matrix with up to 16 numbers, column by column.
int loadMatrix(lua_State* L) {
    tolua_Error err;
    if (!tolua_istable(L, 1, 0, &err) || !tolua_isnoobj(L, 2, &err)) return bind_type_error(L, "kmGLLoadMatrix", &err);
    const size_t length = lua_objlen(L, 1);
    constexpr size_t kElements = sizeof(cc::Mat4::m) / sizeof(cc::Mat4::m[0]);
    if (length > kElements)
        return lua_raise_error(L, "kmGLLoadMatrix: a matrix has %d numbers, the table has %d", static_cast<int>(kElements),
                               static_cast<int>(length));
    cc::Mat4 matrix;
    for (size_t i = 0; i < length; ++i) {
        lua_rawgeti(L, 1, static_cast<int>(i + 1));
        // The element stays on the stack, so that the error names its type.
        if (!tolua_isnumber(L, -1, 0, &err)) {
            err.index = lua_gettop(L);
            return bind_type_error(L, "kmGLLoadMatrix", &err);
        }
        matrix.m[i] = static_cast<float>(lua_tonumber(L, -1));
        lua_pop(L, 1);
    }
    cc::kmGLLoadMatrix(matrix);
    return 0;
}

} // namespace

int register_legacy_matrix_functions(lua_State* L) {
    tolua_function(L, "kmGLPushMatrix", pushMatrix);
    tolua_function(L, "kmGLTranslatef", translatef);
    tolua_function(L, "kmGLPopMatrix", popMatrix);
    tolua_function(L, "kmGLLoadMatrix", loadMatrix);
    return 0;
}
