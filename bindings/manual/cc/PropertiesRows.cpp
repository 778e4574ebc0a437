// cc.Properties:createNonRefCounted: a property file read into an object that its Lua
// value owns (the ".collector" row frees it when Lua collects the value).
#include "bindings/manual/cc/ManualRows.h"
#include "bindings/runtime/BindingRuntime.h"
#include "bridge/LuaRefMaps.h"
#include "bridge/LuaValueConverters.h"
#include "engine/files/Properties.h"

namespace {

// cc.Properties:createNonRefCounted(url): "file" or "file#id/id..."; nil (with the reader's
// one log line) for a missing or malformed file.
int createNonRefCounted(lua_State* L) {
    const int argc = lua_gettop(L) - 1;
    if (argc != 1) return bind_count_error(L, BIND_COUNT_STATIC, "cc.Properties:createNonRefCounted", argc, 1);
    std::string url;
    if (!lua_read_string(L, 2, &url, "cc.Properties:createNonRefCounted"))
        return bind_invalid_arguments(L, "lua_cc_Properties_createNonRefCounted");
    cc::Properties* properties = cc::Properties::createNonRefCounted(url);
    lua_push_object(L, "cc.Properties", properties);
    if (!properties) return 1;
    if (lua_isnil(L, -1)) {
        delete properties;  // no class to own it
        return 1;
    }
    tolua_register_gc(L, lua_gettop(L));
    return 1;
}

const ManualRow kPropertiesRows[] = {
    {"createNonRefCounted", createNonRefCounted},
};

} // namespace

void extend_cc_Properties(lua_State* L) {
    extend_class(L, "cc.Properties", kPropertiesRows);
    bind_set_collector(L, "cc.Properties", bind_collect<cc::Properties>);
}
