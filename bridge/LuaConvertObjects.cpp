// Object arguments: the usertype check, element checks of object arrays and the Node forwarders.
#include "bridge/LuaValueConverters.h"
#include "bridge/internal/ConvertUtil.h"

bool lua_is_usertype_or_nil(lua_State* L, int lo, const char* type, int def) {
    if (!L) return false;
    if (!bridge_detail::hasValueAt(L, lo)) return def != 0;
    // tolua++'s checks push temporaries and need an absolute index.
    lo = bridge_detail::absIndex(L, lo);
    if (lua_isnil(L, lo)) return true;
    tolua_Error err;
    return type && tolua_isusertype(L, lo, type, 0, &err) != 0;
}

bool lua_element_is_object_of(lua_State* L, const char* luaType) {
    if (lua_type(L, -1) != LUA_TUSERDATA) return false;
    tolua_Error err;
    return tolua_isusertype(L, lua_gettop(L), luaType, 0, &err) != 0;
}

namespace bridge_detail {

bool push_registered_object(lua_State* L, cc::Ref* object) {
    const char* luaType = lua_find_type_by_typeid(lua_rtti_of(object));
    if (!luaType) return false;
    // A class entered in the map but not registered in this state pushes nil; leave it out.
    if (lua_push_ref_object(L, object->_ID, &object->_luaID, object, luaType) == 0) return true;
    lua_pop(L, 1);
    return false;
}

} // namespace bridge_detail

bool lua_read_Node(lua_State* L, int lo, const char* type, cc::Node** outValue) {
    return lua_read_object<cc::Node>(L, lo, type, outValue, "");
}

void lua_push_Node(lua_State* L, const char* type, cc::Node* node) { lua_push_object<cc::Node>(L, type, node); }
