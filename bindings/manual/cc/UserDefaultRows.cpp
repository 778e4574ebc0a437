// cc.UserDefault:getInstance: the store's one instance, pushed without a collector (the engine owns it).
#include "bindings/manual/cc/ManualRows.h"
#include "bindings/runtime/BindingRuntime.h"
#include "engine/EngineClasses.h"
#include "engine/files/UserDefault.h"

namespace {

// @lua static cc.UserDefault:getInstance() -> cc.UserDefault
// @does The store of the game's saved settings (UserDefault.xml in the writable folder).
int lua_cc_UserDefault_getInstance(lua_State* L) {
    const int argc = lua_gettop(L) - 1;
    if (argc != 0) return bind_count_error(L, MANUAL_COUNT_PLAIN, "cc.UserDefault:getInstance", argc, 0);
    lua_push_object(L, "cc.UserDefault", cc::UserDefault::getInstance());
    return 1;
}

} // namespace

void register_cc_UserDefault_instance_row(lua_State* L) {
    tolua_function(L, "getInstance", lua_cc_UserDefault_getInstance);
}
