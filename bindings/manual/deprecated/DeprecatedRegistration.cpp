// The compatibility layer's registration (old classes and matrix functions) and the
// tolua.cast replacement that also takes old and plain class names.
#include "bindings/manual/deprecated/LegacyRows.h"
#include "bindings_deprecated.h"
#include "bridge/LuaCoreRegistrars.h"
#include "bridge/LuaRefMaps.h"
#include "bridge/LuaTypeNames.h"
#include "engine/legacy/LegacyContainers.h"
#include <cstring>
#include <string>
#include <typeinfo>

namespace {

// Old names that are types in their own right (registered under exactly these names)
// or builder classes, which keep their two letters.
constexpr const char* kKeptPrefixNames[] = {"CCBAnimationManager", "CCString", "CCPoint", "CCRect", "CCSize",
                                            "CCArray"};

bool drops_old_prefix(const char* name) {
    if (std::strncmp(name, "CC", 2) != 0) return false;
    for (const char* kept : kKeptPrefixNames)
        if (std::strstr(name, kept)) return false;
    return true;
}

// A class name of the maps ("Sprite") becomes its Lua type ("cc.Sprite"); any other
// name is taken as it is.
std::string lua_type_for(const std::string& name) {
    auto found = lua_type_by_class_name.find(name);
    return found == lua_type_by_class_name.end() ? name : found->second;
}

// True when the Lua type `have` is `target` or has it among its bases.
bool type_is_a(lua_State* L, const char* have, const char* target) {
    if (std::strcmp(have, target) == 0) return true;
    bool isA = false;
    luaL_getmetatable(L, have);
    lua_pushstring(L, "tolua_super");
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (lua_istable(L, -2) && lua_istable(L, -1)) {
        lua_pushvalue(L, -2);
        lua_rawget(L, -2);
        if (lua_istable(L, -1)) {
            lua_getfield(L, -1, target);
            isA = lua_toboolean(L, -1) != 0;
            lua_pop(L, 1);
        }
        lua_pop(L, 1);
    }
    lua_pop(L, 2);
    return isA;
}

// An engine object may be seen as its own class or one of its bases only: tolua++
// would otherwise give its one userdata the rows of an unrelated class, whose calls
// would treat the object as something it is not. The class is the object's dynamic
// class when that is registered, else the type it reached Lua under.
bool cast_fits_engine_object(lua_State* L, cc::Ref* object, const char* target) {
    if (std::strncmp(target, "const ", 6) == 0) target += 6;
    // The old containers reach Lua as "cc.Ref" (their classes are in no type map).
    if (std::strcmp(target, "CCString") == 0) return dynamic_cast<cc::__String*>(object) != nullptr;
    if (std::strcmp(target, "CCArray") == 0) return dynamic_cast<cc::__Array*>(object) != nullptr;
    const char* have = lua_find_type_by_typeid(typeid(*object));
    std::string pushedAs;
    if (!have) {
        pushedAs = tolua_typename(L, 1);
        lua_pop(L, 1);
        have = pushedAs.c_str();
    }
    return type_is_a(L, have, target);
}

// The object at index 1 under the Lua type `type`; nil when there is no object, the
// type is not registered or the object is an engine object of another class.
int cast_to(lua_State* L, const std::string& type) {
    void* object = lua_islightuserdata(L, 1) ? lua_touserdata(L, 1) : tolua_tousertype(L, 1, nullptr);
    if (!object || type.empty() || !tolua_has_class(L, type.c_str())) {
        lua_pushnil(L);
        return 1;
    }
    if (cc::Ref* engineObject = lua_to_ref_object(L, 1)) {
        if (!cast_fits_engine_object(L, engineObject, type.c_str())) {
            lua_pushnil(L);
            return 1;
        }
    }
    tolua_pushusertype(L, object, type.c_str());
    return 1;
}

// @lua tolua.cast(object: userdata, type: string) -> object or nil
// @does The same object seen as another class: a Lua type ("cc.Sprite"), an engine class name
//    ("Sprite") or an old one ("CCSprite"). nil when the object is not of that class or one
//    derived from it (an engine object is never given the rows of an unrelated class).
int cast_replacement(lua_State* L) {
    const char* name = tolua_tostring(L, 2, nullptr);
    if (!name) {
        lua_pushnil(L);
        return 1;
    }
    // An old name ("CCSprite") is the engine class name behind two letters.
    if (drops_old_prefix(name)) return cast_to(L, lua_type_for(name + 2));
    return cast_to(L, lua_type_for(name));
}

} // namespace

void extend_deprecated_tolua(lua_State* L) {
    lua_getglobal(L, "_G");
    if (lua_istable(L, -1)) {
        lua_getfield(L, -1, "tolua");
        if (lua_istable(L, -1)) {
            lua_pushstring(L, "cast");
            lua_pushcfunction(L, cast_replacement);
            lua_rawset(L, -3);
        }
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
}

int register_deprecated_bindings(lua_State* L) {
    tolua_open(L);
    tolua_module(L, nullptr, 0);
    tolua_beginmodule(L, nullptr);
    register_legacy_value_classes(L);
    register_legacy_CCArray(L);
    register_legacy_CCString(L);
    register_deprecated_labels(L);  // cc.LabelBMFont, cc.LabelTTF (generated: bindings/deprecated)
    register_legacy_matrix_functions(L);
    tolua_endmodule(L);
    return 0;
}

int extend_deprecated_bindings(lua_State* L) {
    if (!L) return 0;
    extend_deprecated_tolua(L);
    return 0;
}
