// Core registrars in the set-up order; each registers what its module has so far and
// is replaced by the module's own registrar when that module is built.
#include "bridge/LuaCoreRegistrars.h"
#include "bridge/ScriptScramble.h"
#include "bridge/ScriptHandlerMgr.h"

#include <tolua++.h>

#ifndef HOST_HAVE_CC_BINDINGS
// Module "cc" is generated (bindings/cc); this slot stands in while it is not built.
int register_cc_bindings(lua_State* L) {
    tolua_open(L);
    tolua_module(L, nullptr, 0);
    tolua_beginmodule(L, nullptr);
    tolua_module(L, "cc", 0);
    tolua_beginmodule(L, "cc");
    // The cc.FileUtils class registration adjusts the shared scramble table;
    // scripts written by the scramble tool expect the adjusted form.
    mask_script_table();
    tolua_endmodule(L);
    tolua_endmodule(L);
    return 1;
}
#endif

#ifndef HOST_HAVE_GL_BINDINGS
int register_gl_bindings(lua_State* L) { return 1; }
#endif

#ifndef HOST_HAVE_CC_BINDINGS
// The hand-written rows of "cc" (bindings/manual/cc) come with the generated module.
int extend_cc_bindings(lua_State* L) { return 0; }
#endif

#ifndef HOST_HAVE_CC_BINDINGS
// cc.utils and the matrix globals (bindings/manual/cc) come with the generated module.
int register_utils_bindings(lua_State* L) { return 0; }

int register_math_bindings(lua_State* L) { return 0; }
#endif

#ifndef HOST_HAVE_EXPERIMENTAL_BINDINGS
// Module "ccexp" is generated (bindings/experimental), its hand-written row in bindings/manual/experimental.
int register_experimental_bindings(lua_State* L) { return 1; }

int extend_experimental_bindings(lua_State* L) { return 0; }
#endif

#ifndef HOST_HAVE_GL_BINDINGS
int extend_gl_GLNode(lua_State* L) { return L ? 1 : 0; }
#endif

#ifndef HOST_HAVE_PHYSICS_BINDINGS
// The physics unit is generated (bindings/physics), its hand-written rows in
// bindings/manual/physics; these slots stand in while it is not built.
int register_physics_bindings(lua_State* L) { return 1; }

int extend_physics_bindings(lua_State* L) { return 0; }
#endif

#ifndef HOST_HAVE_DEPRECATED_BINDINGS
// The compatibility layer (bindings/manual/deprecated) comes with the generated module "cc".
int register_deprecated_bindings(lua_State* L) { return 0; }

int extend_deprecated_bindings(lua_State* L) { return 0; }
#endif

// register_script_handler_mgr_bindings: bridge/ScriptHandlerMgr.cpp
