// The two type-name maps that give every registered class its Lua name, and their lookup by type identity.
#include "bridge/LuaTypeNames.h"
#include <atomic>
#include <cstdint>

namespace {

// Counts changes of the maps alone.
std::atomic<unsigned> s_mapChanges{0};

void touch() {
    s_mapChanges.fetch_add(1, std::memory_order_acq_rel);
    lua_push_types_detail::generation.fetch_add(1, std::memory_order_acq_rel);
}

} // namespace

// Counts changes of the maps and openings of Lua states; a cached lookup of an
// older count is resolved again.
std::atomic<unsigned> lua_push_types_detail::generation{1};
__thread __attribute__((tls_model("initial-exec"))) LuaPushType lua_push_types_detail::slots[kSlots];

LuaTypeNameMap lua_type_by_rtti_name;
LuaTypeNameMap lua_type_by_class_name;

std::string& LuaTypeNameMap::operator[](const std::string& key) {
    touch();
    return Base::operator[](key);
}

void LuaTypeNameMap::clear() noexcept {
    touch();
    Base::clear();
}

LuaTypeNameMap::size_type LuaTypeNameMap::erase(const std::string& key) {
    touch();
    return Base::erase(key);
}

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

LuaPushType& lua_push_types_detail::resolve(LuaPushType& slot, const std::type_info& type, unsigned generation) {
    slot = LuaPushType{};
    slot.type = &type;
    slot.luaName = lua_find_type_by_rtti(type.name());
    slot.generation = generation;
    return slot;
}

void lua_push_types_new_state() { lua_push_types_detail::generation.fetch_add(1, std::memory_order_acq_rel); }

unsigned lua_type_map_changes() { return s_mapChanges.load(std::memory_order_acquire); }

