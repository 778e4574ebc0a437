// Object and function reference maps of the Lua registry, and what the bridge adds to tolua++.
#pragma once
#include "bridge/LuaRaise.h"
#include "bridge/LuaTypeNames.h"
#include <lua.hpp>
#include <tolua++.h>
#include <type_traits>

namespace cc {
class Ref;
}

// Registry keys of the three maps.
#define LUA_REFID_PTR_MAPPING "toluafix_refid_ptr_mapping"
#define LUA_REFID_TYPE_MAPPING "toluafix_refid_type_mapping"
#define LUA_REFID_FUNCTION_MAPPING "toluafix_refid_function_mapping"
// Registry table that keeps the userdata of every live engine object reachable.
#define TOLUA_VALUE_ROOT "tolua_value_root"

// Last handler id handed out; ids are never reused.
extern int lua_function_ref_counter;

// Stores a new, empty table under each of the three map keys (replacing older ones).
void lua_open_ref_maps(lua_State* L);

// Pushes the one userdata of an engine object (nil for a null object or a Lua
// class that no registration created). Returns 0 when a userdata was pushed, -1
// for nil. The object is recorded in the maps at its first push.
int lua_push_ref_object(lua_State* L, unsigned int objectId, int* luaId, cc::Ref* object, const char* typeName);

// The engine object the value at `lo` stands for: the userdata the maps hold for a
// live engine object. Null for every other value (other userdata, a removed
// object's userdata, a userdata too small to hold a pointer).
cc::Ref* lua_to_ref_object(lua_State* L, int lo);

// The one rule for a native object that goes while Lua may still hold its userdata
// (`type` is its Lua class, or any class of its hierarchy): the userdata's pointer
// becomes null, so every row on it raises instead of reaching freed memory; its
// fields (its peer) go; it leaves the value root, tolua++'s collector list (its
// collection frees nothing) and its class's box (tolua++'s userdata table), so a later object at
// the same address gets a userdata of its own. 0 done; -3 no userdata stands for
// the object (never pushed, or collected); -1 a bad argument or a table entry that
// is no userdata.
int lua_detach_object(lua_State* L, void* object, const char* type);

// Forgets a destroyed engine object: its entries in the maps, then lua_detach_object
// under the Lua type the maps recorded. 0 done; -1 id 0 or inconsistent maps; -2
// unknown id; -3 Lua had already collected the userdata.
int lua_remove_ref_object(lua_State* L, int luaId);

// The references scripts hold on engine objects. A retain through a script row counts one for
// the object (lua_count_script_reference), and a release through one takes one back; a script
// can release only what it retained, so it never frees what the engine still uses. The counts
// go with the object (lua_remove_ref_object).
#define LUA_SCRIPT_REFERENCES "bridge_script_references"
void lua_count_script_reference(lua_State* L, cc::Ref* object);
// Takes one counted reference back: false, changing nothing, when the script holds none.
bool lua_take_script_reference(lua_State* L, cc::Ref* object);
// The references the script holds on the object.
unsigned int lua_script_references(lua_State* L, const cc::Ref* object);

// Marks the userdata at `lo` as an object made for the script that its Lua value does not
// own yet (a tolua++-style new row's): tolua.takeownership accepts only such objects (and those
// whose ownership tolua.releaseownership gave up), so that no script makes Lua free an object
// something else owns. Anything but a full userdata is ignored.
void lua_mark_made_for_script(lua_State* L, int lo);

// Keeps the function at the absolute index `lo` under a new handler id; 0 when it is no function.
int lua_ref_function(lua_State* L, int lo);
// Pushes the function kept under `refid`, or nil.
void lua_push_function_by_ref(lua_State* L, int refid);
void lua_remove_function_ref(lua_State* L, int refid);

// Argument checks in tolua++'s style.
int lua_check_function_arg(lua_State* L, int lo, const char* type, int def, tolua_Error* err);
int lua_check_table_arg(lua_State* L, int lo, const char* type, int def, tolua_Error* err);

// Writes the Lua stack to standard output.
void lua_dump_stack(lua_State* L, const char* label);

// Pushes the object's userdata kept in the value root, made as tolua++ makes one (or taken
// from tolua++'s class box when a row pushed the object before) and given the class
// tolua++ would give it on a push under `type`. The root is then the one table that maps
// the object to its userdata: tolua++'s pushes of the object (wrapped at the link) read it
// there. Pushes nil when `type` names no registered class.
void tolua_pushusertype_and_addtoroot(lua_State* L, void* value, const char* type);
// The root lets go of the object's userdata; while Lua holds it, it stays the object's
// (kept weakly in its class's box, as tolua++ keeps the userdata it makes).
void tolua_remove_value_from_root(lua_State* L, void* ptr);

// Pushes the table that holds the one userdata per object of class `type` (the
// class's own "tolua_ubox", else the registry's).
void tolua_push_ubox(lua_State* L, const char* type);

// True when the registry holds a class metatable under `type`.
bool tolua_has_class(lua_State* L, const char* type);

// Adds "getcfunction", "iskindof" and "isnull" to the module "tolua", creates the
// value root and installs the class assignment event that keeps ".backup" values.
// tolua_open runs this on every state (the link wraps it, see bridge/CMakeLists.txt).
void tolua_open_extras(lua_State* L);
// Installs the bridge's assignment event on the class metatable registered under `type`
// and on its const form. Every tolua_cclass runs this.
void tolua_install_class_events(lua_State* L, const char* type);

// Pushes exactly one value: nil for a null object, else the object under the Lua
// class of its dynamic class. Engine objects go through the reference maps (one
// userdata per object while it lives); other classes get a plain tolua++
// userdata that Lua does not own.
template <class T>
void lua_push_object(lua_State* L, const char* fallback, T* object) {
    using U = std::remove_cv_t<T>;
    if (!L) return;
    if (!object) {
        lua_pushnil(L);
        return;
    }
    U* target = const_cast<U*>(object);
    if constexpr (std::is_base_of_v<cc::Ref, U>) {
        lua_push_ref_object(L, target->_ID, &target->_luaID, target, fallback);
    } else {
        const char* name = lua_type_name_of(target, fallback);
        if (tolua_has_class(L, name))
            tolua_pushusertype(L, static_cast<void*>(target), name);
        else
            lua_pushnil(L);
    }
}
