// The two type-name maps that give every registered class its Lua name.
#include "bridge/LuaTypeNames.h"

std::unordered_map<std::string, std::string> lua_type_by_rtti_name;
std::unordered_map<std::string, std::string> lua_type_by_class_name;

void lua_register_type_names(const char* rttiName, const char* className, const char* luaName) {
    if (!luaName) return;
    if (rttiName) lua_type_by_rtti_name[rttiName] = luaName;
    if (className) lua_type_by_class_name[className] = luaName;
}

const char* lua_find_type_by_rtti(const char* rttiName) {
    if (!rttiName) return nullptr;
    auto it = lua_type_by_rtti_name.find(rttiName);
    return it == lua_type_by_rtti_name.end() ? nullptr : it->second.c_str();
}
