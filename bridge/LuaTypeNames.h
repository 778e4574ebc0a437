// The two type-name maps that give every registered class its Lua name, and object pushing by dynamic class.
#pragma once
#include <lua.hpp>
#include "engine/base/Ref.h"
#include <atomic>
#include <cstdint>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <unordered_map>

// A name map whose every change (through these members) is counted, so that
// the lookups cached by type identity are dropped when it changes.
class LuaTypeNameMap : public std::unordered_map<std::string, std::string> {
    using Base = std::unordered_map<std::string, std::string>;

public:
    std::string& operator[](const std::string& key);
    void clear() noexcept;
    size_type erase(const std::string& key);
};

// Run-time type name of a native class (typeid's name) -> Lua class name ("cc.Sprite").
extern LuaTypeNameMap lua_type_by_rtti_name;
// Class name within its module ("Sprite") -> Lua class name ("cc.Sprite").
extern LuaTypeNameMap lua_type_by_class_name;

// What a class registration enters in both maps; a later registration wins.
void lua_register_type_names(const char* rttiName, const char* className, const char* luaName);

template <class T>
void lua_register_class_type(const char* className, const char* luaName) {
    lua_register_type_names(typeid(T).name(), className, luaName);
}

// The Lua class name registered for a run-time type name, or null.
const char* lua_find_type_by_rtti(const char* rttiName);

// The Lua class name of a native class, resolved once per class and found again
// by the identity of its type_info (no string hashing). Valid until the maps
// change or a Lua state opens.
// Plain data (zero when value-initialized), so that the per-thread cache below
// needs no initialization guard.
struct LuaPushType {
    const std::type_info* type;
    const char* luaName;  // null: the class is not registered
    unsigned generation;
};
namespace lua_push_types_detail {
extern std::atomic<unsigned> generation;
// Direct-mapped by the type_info's address; one per thread, as the Lua states are.
constexpr size_t kSlots = 256;
// Initial-exec: a push reads it without a call into the dynamic loader; __thread:
// without the guard call that an extern thread_local costs.
extern __thread __attribute__((tls_model("initial-exec"))) LuaPushType slots[kSlots];
LuaPushType& resolve(LuaPushType& slot, const std::type_info& type, unsigned generation);
} // namespace lua_push_types_detail

// Inline: every push of an engine object asks, and a hit is two compares.
inline LuaPushType& lua_push_type_of(const std::type_info& type) {
    using namespace lua_push_types_detail;
    const unsigned current = generation.load(std::memory_order_acquire);
    LuaPushType& slot = slots[(reinterpret_cast<uintptr_t>(&type) >> 4) & (kSlots - 1)];
    if (slot.type == &type && slot.generation == current) return slot;
    return resolve(slot, type, current);
}
inline const char* lua_find_type_by_typeid(const std::type_info& type) { return lua_push_type_of(type).luaName; }
// Counts changes of the maps and openings of Lua states: what a thread caches
// per state is valid while this stays the same.
inline unsigned lua_push_types_generation() {
    return lua_push_types_detail::generation.load(std::memory_order_acquire);
}
// Counts changes of the maps alone.
unsigned lua_type_map_changes();
// Drops what is cached per state: a Lua state opened (and may sit where a closed one was).
void lua_push_types_new_state();

// The dynamic type of an object; classes without virtual functions carry no
// run-time type and are named by their static type.
template <class T>
const std::type_info& lua_rtti_of(const T* object) {
    if constexpr (std::is_polymorphic_v<T>)
        return typeid(*object);
    else
        return typeid(T);
}

// Run-time type name of an object's dynamic class.
template <class T>
const char* lua_rtti_name_of(const T* object) {
    return lua_rtti_of(object).name();
}

// The Lua class name registered for the static type T itself, or null.
template <class T>
const char* lua_registered_type_of() {
    return lua_find_type_by_rtti(typeid(std::remove_cv_t<T>).name());
}

// Lua class name of an object's dynamic class, the fallback when that class is
// not registered, null for a null object.
template <class T>
const char* lua_type_name_of(T* object, const char* fallback) {
    if (!object) return nullptr;
    const char* found = lua_find_type_by_typeid(lua_rtti_of(object));
    return found ? found : fallback;
}

