// cc.Camera:unproject: a window point (and depth) back into the world, with the
// window's size or with a viewport size and a point to fill.
#include "bindings/manual/cc/ManualRows.h"
#include "bindings/runtime/BindingRuntime.h"
#include "bindings_cc.h"
#include "engine/scene/Camera.h"

namespace {

// @lua cc.Camera:unproject(windowPoint: Vec3) -> Vec3
// @lua cc.Camera:unproject(viewport: Size, windowPoint: Vec3, out: Vec3) -> Vec3
// @does The world point under a window point (x, y in pixels, z the depth from 0 near to 1 far),
//    in the window's or the given viewport's size.
int unproject(lua_State* L) {
    auto* self = bind_self<cc::Camera>(L, bind_class_cc_Camera, "lua_cc_Camera_unproject");
    const int argc = lua_gettop(L) - 1;
    if (argc == 1) {
        cc::Vec3 src;
        if (!lua_read_Vec3(L, 2, &src, "cc.Camera:unproject")) return bind_invalid_arguments(L, "lua_cc_Camera_unproject");
        lua_push_Vec3(L, self->unproject(src));
        return 1;
    }
    if (argc == 3) {
        cc::Size viewport;
        cc::Vec3 src, dst;
        if (!lua_read_Size(L, 2, &viewport, "cc.Camera:unproject") || !lua_read_Vec3(L, 3, &src, "cc.Camera:unproject") ||
            !lua_read_Vec3(L, 4, &dst, "cc.Camera:unproject"))
            return 0;
        self->unproject(viewport, &src, &dst);
        lua_push_Vec3(L, dst);
        return 1;
    }
    return bind_count_error(L, BIND_COUNT_METHOD, "cc.Camera:unproject", argc, 3);
}

const ManualRow kCameraRows[] = {
    {"unproject", unproject},
};

} // namespace

void extend_cc_Camera(lua_State* L) { extend_class(L, "cc.Camera", kCameraRows); }
