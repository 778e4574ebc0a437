// The two type-name maps that give every registered class its Lua name, and their lookup by type identity.
#include "bridge/LuaTypeNames.h"
#include <atomic>
#include <cstdint>

namespace {

// Counts changes of the maps and openings of Lua states; a cached lookup of an
// older count is resolved again.
std::atomic<unsigned> s_generation{1};
// Counts changes of the maps alone.
std::atomic<unsigned> s_mapChanges{0};

void touch() {
    s_mapChanges.fetch_add(1, std::memory_order_acq_rel);
    s_generation.fetch_add(1, std::memory_order_acq_rel);
}

// Direct-mapped by the type_info's address; one per thread, as the Lua states are.
constexpr size_t kPushTypeSlots = 256;
// Initial-exec: a push reads it without a call into the dynamic loader.
__attribute__((tls_model("initial-exec"))) thread_local LuaPushType t_pushTypes[kPushTypeSlots];

} // namespace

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

LuaPushType& lua_push_type_of(const std::type_info& type) {
    const unsigned generation = s_generation.load(std::memory_order_acquire);
    LuaPushType& slot = t_pushTypes[(reinterpret_cast<uintptr_t>(&type) >> 4) & (kPushTypeSlots - 1)];
    if (slot.type != &type || slot.generation != generation) {
        slot = LuaPushType{};
        slot.type = &type;
        slot.luaName = lua_find_type_by_rtti(type.name());
        slot.generation = generation;
    }
    return slot;
}

void lua_push_types_new_state() { s_generation.fetch_add(1, std::memory_order_acq_rel); }

unsigned lua_type_map_changes() { return s_mapChanges.load(std::memory_order_acquire); }

unsigned lua_push_types_generation() { return s_generation.load(std::memory_order_acquire); }
