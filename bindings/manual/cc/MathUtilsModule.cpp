// The module "utils" inside "cc" and the global matrix and vector functions on plain tables.
#include "bindings/manual/cc/ManualRows.h"
#include "bindings/runtime/BindingRuntime.h"
#include "bridge/LuaCoreRegistrars.h"
#include "bridge/LuaEngine.h"
#include "bridge/LuaRefMaps.h"
#include "bridge/LuaStack.h"
#include "bridge/LuaValueConverters.h"
#include "engine/base/MatrixMath.h"
#include "engine/scene/Node.h"
#include "engine/scene/ScreenUtils.h"

#include <tolua++.h>

namespace {

// ---- cc.utils ----

cc::Node* nodeAt(lua_State* L, int index, const char* function) {
    tolua_Error error;
    if (lua_isnoneornil(L, index) || !tolua_isusertype(L, index, "cc.Node", 0, &error)) {
        lua_raise_error(L, "%s: argument %d is not a cc.Node", function, index);
        return nullptr;
    }
    return static_cast<cc::Node*>(tolua_tousertype(L, index, nullptr));
}

// @lua cc.utils:captureScreen(handler: function, file: string) -> nothing
// @does Saves the next drawn frame as a PNG or JPEG file (by its ending) in the writable folder
//    (or at an absolute path). A file name that is no string is the empty name.
// @calls handler(saved, path) once, after the frame is drawn: whether the file was written and
//    its full path. Its return value is ignored. A handler that is no function is not called
//    (the frame is saved all the same).
int utils_captureScreen(lua_State* L) {
    // A value that is no function gives handler id 0: the frame is still saved, and nobody is told.
    const int handler = lua_ref_function(L, 2);
    // A name that is no string is the empty name (the writable folder itself), never a null one.
    const std::string name = bind_to_string(L, 3);
    if (handler == 0) {
        cc::utils::captureScreen(nullptr, name);
        return 0;
    }
    cc::utils::captureScreen(
        [handler](bool saved, const std::string& path) {
            LuaEngine* engine = LuaEngine::existingInstance();
            LuaStack* stack = engine ? engine->stack() : nullptr;
            if (!stack) return;
            lua_State* S = stack->state();
            lua_pushboolean(S, saved);
            lua_pushlstring(S, path.data(), path.size());
            stack->callHandler(handler, 2);
            engine->releaseHandler(handler);
        },
        name);
    return 0;
}

void pushNode(lua_State* L, cc::Node* node) {
    lua_push_ref_object(L, node->_ID, &node->_luaID, node, "cc.Node");
}

// @lua cc.utils:findChildren(node: cc.Node, name: string) -> array of cc.Node
// @does The descendants of node that a path of names finds (as cc.Node:enumerateChildren).
int utils_findChildren(lua_State* L) {
    cc::Node* node = nodeAt(L, 2, "cc.utils.findChildren");
    const std::vector<cc::Node*> found = cc::utils::findChildren(*node, tolua_tostring(L, 3, ""));
    lua_createtable(L, static_cast<int>(found.size()), 0);
    int index = 1;
    for (cc::Node* child : found) {
        lua_pushinteger(L, index++);
        pushNode(L, child);
        lua_rawset(L, -3);
    }
    return 1;
}

// @lua cc.utils.findChild(node: cc.Node, name: string) -> cc.Node or nil
// @does The first descendant of node that a path of names finds (note the dot: node is the first argument).
int utils_findChild(lua_State* L) {
    cc::Node* node = nodeAt(L, 1, "cc.utils.findChild");
    cc::Node* found = cc::utils::findChild(node, tolua_tostring(L, 2, ""));
    if (found)
        pushNode(L, found);
    else
        lua_pushnil(L);
    return 1;
}

// ---- global matrix functions: a wrong count or an unreadable argument returns nothing ----

// @lua mat4_getInversed(m: Mat4) -> Mat4
// @does The inverse of a matrix (a 16-number table, column by column); a singular one comes back unchanged.
int mat4_getInversed(lua_State* L) {
    cc::Mat4 m;
    if (!lua_read_Mat4(L, 1, &m, "mat4_getInversed")) return 0;
    cc::Mat4 inverse;
    // A singular matrix has no inverse: it comes back unchanged.
    lua_push_Mat4(L, cc::matrix::inverse(m, &inverse) ? inverse : m);
    return 1;
}

bool readNumbers(lua_State* L, int first, int count, float* out) {
    for (int i = 0; i < count; ++i) {
        if (!lua_isnumber(L, first + i)) return false;
        out[i] = static_cast<float>(lua_tonumber(L, first + i));
    }
    return true;
}

// @lua mat4_transformVector(m: Mat4, v: Vec4[, out: Vec4]) -> Vec4
// @lua mat4_transformVector(m: Mat4, x: number, y: number, z: number, w: number[, out: Vec3]) -> Vec3
// @does The vector multiplied by the matrix (the out argument is not written). Nothing for unreadable arguments.
int mat4_transformVector(lua_State* L) {
    const int argc = lua_gettop(L);
    cc::Mat4 m;
    if (argc == 2 || argc == 3) {
        cc::Vec4 v;
        if (!lua_read_Mat4(L, 1, &m, "mat4_transformVector") || !lua_read_Vec4(L, 2, &v, "mat4_transformVector"))
            return 0;
        lua_push_Vec4(L, cc::matrix::transform(m, v));
        return 1;
    }
    if (argc == 5 || argc == 6) {
        float n[4];
        if (!lua_read_Mat4(L, 1, &m, "mat4_transformVector") || !readNumbers(L, 2, 4, n)) return 0;
        const cc::Vec4 r = cc::matrix::transform(m, cc::Vec4(n[0], n[1], n[2], n[3]));
        lua_push_Vec3(L, cc::Vec3(r.x, r.y, r.z));
        return 1;
    }
    return 0;
}

// @lua mat4_decompose(m: Mat4, scale: Vec3 or nil, rotation: Quaternion or nil, translation: Vec3 or nil) -> table
// @does The matrix's parts {scale = , rotation = , translation = }: each part asked for (a table
//    given in its place) is filled in, the others are nil.
int mat4_decompose(lua_State* L) {
    cc::Mat4 m;
    if (!lua_read_Mat4(L, 1, &m, "mat4_decompose")) return 0;
    cc::Vec3 scale, translation;
    cc::Quaternion rotation;
    const bool wantScale = !lua_isnoneornil(L, 2), wantRotation = !lua_isnoneornil(L, 3),
               wantTranslation = !lua_isnoneornil(L, 4);
    if (!wantScale && !wantRotation && !wantTranslation) return 0;
    if ((wantScale && !lua_read_Vec3(L, 2, &scale, "mat4_decompose")) ||
        (wantRotation && !lua_read_Quaternion(L, 3, &rotation, "mat4_decompose")) ||
        (wantTranslation && !lua_read_Vec3(L, 4, &translation, "mat4_decompose")))
        return 0;
    cc::matrix::decompose(m, wantScale ? &scale : nullptr, wantRotation ? &rotation : nullptr,
                          wantTranslation ? &translation : nullptr);
    // Sets result[key] to the part, or nil when it was not requested.
    auto setPart = [L](const char* key, bool wanted, auto push) {
        lua_pushstring(L, key);
        if (wanted)
            push();
        else
            lua_pushnil(L);
        lua_rawset(L, -3);
    };
    lua_createtable(L, 0, 3);
    setPart("scale", wantScale, [&] { lua_push_Vec3(L, scale); });
    setPart("rotation", wantRotation, [&] { lua_push_Quaternion(L, rotation); });
    setPart("translation", wantTranslation, [&] { lua_push_Vec3(L, translation); });
    return 1;
}

// @lua mat4_multiply(a: Mat4, b: Mat4) -> Mat4
// @does The product a × b.
int mat4_multiply(lua_State* L) {
    cc::Mat4 a, b;
    if (!lua_read_Mat4(L, 1, &a, "mat4_multiply") || !lua_read_Mat4(L, 2, &b, "mat4_multiply")) return 0;
    lua_push_Mat4(L, a * b);
    return 1;
}

// @lua mat4_translate(m: Mat4, t: Vec3) -> Mat4
// @does The matrix moved by t.
int mat4_translate(lua_State* L) {
    cc::Mat4 m;
    cc::Vec3 t;
    if (lua_gettop(L) != 2 || !lua_read_Mat4(L, 1, &m, "mat4_translate") || !lua_read_Vec3(L, 2, &t, "mat4_translate"))
        return 0;
    cc::matrix::translate(&m, t);
    lua_push_Mat4(L, m);
    return 1;
}

// @lua mat4_createRotationZ(m: Mat4, angle: number) -> Mat4
// @does A rotation about the z axis by angle radians (the matrix argument is only read, not used).
int mat4_createRotationZ(lua_State* L) {
    cc::Mat4 m;
    if (lua_gettop(L) != 2 || !lua_read_Mat4(L, 1, &m, "mat4_createRotationZ")) return 0;
    lua_push_Mat4(L, cc::matrix::createRotationZ(static_cast<float>(lua_tonumber(L, 2))));
    return 1;
}

// @lua mat4_setIdentity(m: Mat4) -> Mat4
// @does The identity matrix.
int mat4_setIdentity(lua_State* L) {
    cc::Mat4 m;
    if (lua_gettop(L) != 1 || !lua_read_Mat4(L, 1, &m, "mat4_setIdentity")) return 0;
    lua_push_Mat4(L, cc::Mat4::IDENTITY);
    return 1;
}

// @lua mat4_createTranslation(t: Vec3) -> Mat4
// @lua mat4_createTranslation(x: number, y: number, z: number) -> Mat4
// @does A translation matrix.
int mat4_createTranslation(lua_State* L) {
    const int argc = lua_gettop(L);
    cc::Vec3 t;
    if (argc == 3)
        t = cc::Vec3(static_cast<float>(lua_tonumber(L, 1)), static_cast<float>(lua_tonumber(L, 2)),
                     static_cast<float>(lua_tonumber(L, 3)));
    else if (argc != 1 || !lua_read_Vec3(L, 1, &t, "mat4_createTranslation"))
        return 0;
    lua_push_Mat4(L, cc::matrix::createTranslation(t));
    return 1;
}

// @lua mat4_createRotation(q: Quaternion) -> Mat4
// @lua mat4_createRotation(axis: Vec3, angle: number) -> Mat4
// @does A rotation matrix from a quaternion, or about an axis by angle radians.
int mat4_createRotation(lua_State* L) {
    const int argc = lua_gettop(L);
    if (argc == 1) {
        cc::Quaternion q;
        if (!lua_read_Quaternion(L, 1, &q, "mat4_createRotation")) return 0;
        lua_push_Mat4(L, cc::matrix::createRotation(q));
        return 1;
    }
    cc::Vec3 axis;
    float angle = 0;
    if (argc != 2 || !lua_read_Vec3(L, 1, &axis, "mat4_createRotation") || !readNumbers(L, 2, 1, &angle)) return 0;
    lua_push_Mat4(L, cc::matrix::createRotation(axis, angle));
    return 1;
}

// @lua vec3_cross(a: Vec3, b: Vec3[, out: Vec3]) -> Vec3
// @does The cross product a × b (the out argument is not written).
int vec3_cross(lua_State* L) {
    const int argc = lua_gettop(L);
    cc::Vec3 a, b, dst;
    if ((argc != 2 && argc != 3) || !lua_read_Vec3(L, 1, &a, "vec3_cross") || !lua_read_Vec3(L, 2, &b, "vec3_cross") ||
        (argc == 3 && !lua_read_Vec3(L, 3, &dst, "vec3_cross")))
        return 0;
    lua_push_Vec3(L, cc::Vec3::cross(a, b));
    return 1;
}

} // namespace

// @class cc.utils Screen captures and finding nodes by name.
int register_utils_bindings(lua_State* L) {
    if (!L) return 0;
    tolua_open(L);
    tolua_module(L, nullptr, 0);
    tolua_beginmodule(L, nullptr);
    tolua_module(L, "cc", 0);
    tolua_beginmodule(L, "cc");
    tolua_module(L, "utils", 0);
    tolua_beginmodule(L, "utils");
    tolua_function(L, "captureScreen", utils_captureScreen);
    tolua_function(L, "findChildren", utils_findChildren);
    tolua_function(L, "findChild", utils_findChild);
    tolua_endmodule(L);
    tolua_endmodule(L);
    tolua_endmodule(L);
    return 0;
}

int register_math_bindings(lua_State* L) {
    if (!L) return 0;
    tolua_module(L, nullptr, 0);
    tolua_beginmodule(L, nullptr);
    tolua_function(L, "mat4_getInversed", mat4_getInversed);
    tolua_function(L, "mat4_transformVector", mat4_transformVector);
    tolua_function(L, "mat4_decompose", mat4_decompose);
    tolua_function(L, "mat4_multiply", mat4_multiply);
    tolua_function(L, "mat4_translate", mat4_translate);
    tolua_function(L, "mat4_createRotationZ", mat4_createRotationZ);
    tolua_function(L, "mat4_setIdentity", mat4_setIdentity);
    tolua_function(L, "mat4_createTranslation", mat4_createTranslation);
    tolua_function(L, "mat4_createRotation", mat4_createRotation);
    tolua_function(L, "vec3_cross", vec3_cross);
    tolua_endmodule(L);
    return 0;
}
