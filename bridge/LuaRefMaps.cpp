// Object and function reference maps of the Lua registry, and what the bridge adds to tolua++.
#include "bridge/LuaRefMaps.h"
#include "bridge/LuaMethodLookup.h"
#include "bridge/LuaTypeNames.h"
#include "engine/base/Ref.h"
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int lua_function_ref_counter = 0;

namespace {

// Metatable chains are walked with a bound so that a script that makes a
// metatable its own ancestor cannot hang the bridge.
constexpr int kMaxMetatableChain = 128;

// The class assignment event tolua++ installs; still used for userdata targets.
lua_CFunction s_stockNewIndex = nullptr;

void newRegistryTable(lua_State* L, const char* key) {
    lua_pushstring(L, key);
    lua_newtable(L);
    lua_rawset(L, LUA_REGISTRYINDEX);
}

// Pushes registry[key]; returns whether it is a table.
bool pushRegistryTable(lua_State* L, const char* key) {
    lua_pushstring(L, key);
    lua_rawget(L, LUA_REGISTRYINDEX);
    return lua_istable(L, -1);
}

int absIndex(lua_State* L, int lo) {
    return (lo < 0 && lo > LUA_REGISTRYINDEX) ? lua_gettop(L) + lo + 1 : lo;
}

// The value root is also kept under this address, so that it is found without hashing a string.
const char kValueRootKey = 0;
// The count of type-map changes when the state recorded its first object.
const char kFirstRecordKey = 0;

// Pushes the value root (or nothing: false).
bool pushValueRoot(lua_State* L) {
    lua_pushlightuserdata(L, const_cast<char*>(&kValueRootKey));
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (lua_istable(L, -1)) return true;
    lua_pop(L, 1);
    return false;
}

// The value root is kept under a registry number too (registry[&kValueRootRefKey] holds it),
// so that a re-push reads it from the registry's numbered slots: remembered per thread for the
// state used last, with the table's address, so that a value a script put in its place
// (through the debug library) is never taken for it.
const char kValueRootRefKey = 0;
struct RootSlot {
    const lua_State* state = nullptr;
    unsigned generation = 0;
    int ref = 0;
    const void* table = nullptr;
};
__attribute__((tls_model("initial-exec"))) thread_local RootSlot t_root;

// pushValueRoot, through the registry number (learnt again when the thread does not know it
// for L, or the slot holds another value).
bool pushValueRootByNumber(lua_State* L) {
    const unsigned generation = lua_push_types_generation();
    if (!pushValueRoot(L)) return false;
    lua_pushlightuserdata(L, const_cast<char*>(&kValueRootRefKey));
    lua_rawget(L, LUA_REGISTRYINDEX);
    int ref = static_cast<int>(lua_tointeger(L, -1));
    lua_pop(L, 1);
    lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
    const bool numbered = ref > 0 && lua_rawequal(L, -1, -2);
    lua_pop(L, 1);
    if (!numbered) {
        lua_pushvalue(L, -1);
        ref = luaL_ref(L, LUA_REGISTRYINDEX);
        lua_pushlightuserdata(L, const_cast<char*>(&kValueRootRefKey));
        lua_pushinteger(L, ref);
        lua_rawset(L, LUA_REGISTRYINDEX);
    }
    t_root = RootSlot{L, generation, ref, lua_topointer(L, -1)};
    return true;
}

// Pushes the value root's entry for `object` (nil when it has none); false, pushing
// nothing, when the state has no root. The root is the one table that maps a rooted
// object to its userdata: neither the registry nor tolua++'s class boxes hold a copy of
// the entry (each would cost a table slot per live object).
inline bool pushRootedEntry(lua_State* L, const void* object) {
    const bool known = t_root.state == L && t_root.generation == lua_push_types_generation();
    if (known) lua_rawgeti(L, LUA_REGISTRYINDEX, t_root.ref);
    if (!known || lua_topointer(L, -1) != t_root.table) {
        if (known) lua_pop(L, 1);
        if (!pushValueRootByNumber(L)) return false;
    }
    lua_pushlightuserdata(L, const_cast<void*>(object));
    lua_rawget(L, -2);
    lua_replace(L, -2);
    return true;
}

// Whether a re-push in `L` may take a rooted userdata as the class of its
// object's dynamic class without looking: no class was registered or renamed
// since the state recorded its first object, so every recorded object was pushed
// under the class of its dynamic type and a push never gives an object a class
// above the one it has. Remembered per thread for the state used last.
struct TrustCache {
    const lua_State* state = nullptr;
    unsigned generation = 0;
    bool trusted = false;
};
__attribute__((tls_model("initial-exec"))) thread_local TrustCache t_trust;

// classesTrusted when the thread does not know it for L.
__attribute__((noinline)) bool learnClassesTrusted(lua_State* L, unsigned generation) {
    lua_pushlightuserdata(L, const_cast<char*>(&kFirstRecordKey));
    lua_rawget(L, LUA_REGISTRYINDEX);
    const bool trusted = !lua_isnumber(L, -1) || static_cast<unsigned>(lua_tonumber(L, -1)) == lua_type_map_changes();
    lua_pop(L, 1);
    t_trust = TrustCache{L, generation, trusted};
    return trusted;
}

inline bool classesTrusted(lua_State* L) {
    const unsigned generation = lua_push_types_generation();
    if (t_trust.state == L && t_trust.generation == generation) return t_trust.trusted;
    return learnClassesTrusted(L, generation);
}

// Recently pushed objects, for the state this thread used last: each of
// kRecentSlots registry references (made at the state's first push, false when
// free) holds the rooted userdata of one object, chosen by the object's address,
// so that re-pushing it is one indexed registry read instead of a hashed one.
// A slot is emptied when its object leaves the root, so it never keeps a userdata
// alive that Lua could otherwise collect.
constexpr int kRecentSlots = 64;
const char kRecentRefsKey = 0;  // registry[&key]: the state's slot references, 1..kRecentSlots
struct RecentPushes {
    const lua_State* state = nullptr;
    unsigned generation = 0;
    int refs[kRecentSlots] = {};
    // The object whose userdata the slot holds (its class registered and the
    // state trusted: both hold for the whole generation), or null.
    const void* objects[kRecentSlots] = {};
    // The block of the userdata the slot holds: a value a script put there (through
    // the debug library) is never taken for it.
    const void* blocks[kRecentSlots] = {};
};
__attribute__((tls_model("initial-exec"))) thread_local RecentPushes t_recent;

int recentSlotOf(const void* object) {
    return static_cast<int>((reinterpret_cast<uintptr_t>(object) >> 4) & (kRecentSlots - 1));
}

// Pushes the table of L's slot references, making it (and the slots) at first use.
void pushRecentRefs(lua_State* L) {
    lua_pushlightuserdata(L, const_cast<char*>(&kRecentRefsKey));
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (lua_istable(L, -1)) return;
    lua_pop(L, 1);
    lua_createtable(L, kRecentSlots, 0);
    for (int i = 1; i <= kRecentSlots; ++i) {
        lua_pushboolean(L, 0);
        lua_pushinteger(L, luaL_ref(L, LUA_REGISTRYINDEX));
        lua_rawseti(L, -2, i);
    }
    lua_pushlightuserdata(L, const_cast<char*>(&kRecentRefsKey));
    lua_pushvalue(L, -2);
    lua_rawset(L, LUA_REGISTRYINDEX);
}

// Makes the thread's recent pushes those of L (which remembers nothing yet).
__attribute__((noinline)) void learnRecentOf(lua_State* L, unsigned generation) {
    pushRecentRefs(L);
    for (int i = 0; i < kRecentSlots; ++i) {
        lua_rawgeti(L, -1, i + 1);
        t_recent.refs[i] = static_cast<int>(lua_tointeger(L, -1));
        lua_pop(L, 1);
        t_recent.objects[i] = nullptr;
    }
    lua_pop(L, 1);
    t_recent.state = L;
    t_recent.generation = generation;
}

inline void useRecentOf(lua_State* L) {
    const unsigned generation = lua_push_types_generation();
    if (t_recent.state != L || t_recent.generation != generation) learnRecentOf(L, generation);
}

// Pushes the object's userdata from its recent slot; false (nothing pushed) when
// the slot holds another object or none.
bool pushRecent(lua_State* L, const void* object) {
    if (t_recent.state != L || t_recent.generation != lua_push_types_generation()) return false;
    const int slot = recentSlotOf(object);
    if (t_recent.objects[slot] != object) return false;
    // Only this file writes the slots, and a removal empties them (forgetRecent),
    // so a slot that still holds its block holds the object's live userdata.
    lua_rawgeti(L, LUA_REGISTRYINDEX, t_recent.refs[slot]);
    if (lua_touserdata(L, -1) == t_recent.blocks[slot]) return true;
    lua_pop(L, 1);
    t_recent.objects[slot] = nullptr;
    return false;
}

// Keeps the userdata on top (the object's rooted one) in the object's recent
// slot. Only `direct` objects are kept: their class is registered and the state
// trusted, so a re-push may take the userdata as is; for the others the push
// tests the userdata's class against the name the caller gives.
void rememberRecent(lua_State* L, const void* object, bool direct) {
    if (!direct) return;
    useRecentOf(L);
    const int slot = recentSlotOf(object);
    if (t_recent.objects[slot] == object) return;
    lua_pushvalue(L, -1);
    lua_rawseti(L, LUA_REGISTRYINDEX, t_recent.refs[slot]);
    t_recent.objects[slot] = object;
    t_recent.blocks[slot] = lua_touserdata(L, -1);
}

// Empties the object's recent slot in L if it holds the object's userdata,
// whichever state the thread used last.
void forgetRecent(lua_State* L, const void* object) {
    const int slot = recentSlotOf(object);
    int ref = 0;
    if (t_recent.state == L && t_recent.generation == lua_push_types_generation()) {
        ref = t_recent.refs[slot];
        if (t_recent.objects[slot] == object) t_recent.objects[slot] = nullptr;
    } else {
        lua_pushlightuserdata(L, const_cast<char*>(&kRecentRefsKey));
        lua_rawget(L, LUA_REGISTRYINDEX);
        if (lua_istable(L, -1)) {
            lua_rawgeti(L, -1, slot + 1);
            ref = static_cast<int>(lua_tointeger(L, -1));
            lua_pop(L, 1);
        }
        lua_pop(L, 1);
    }
    if (ref <= 0) return;
    lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
    const bool holds = lua_type(L, -1) == LUA_TUSERDATA && *static_cast<void**>(lua_touserdata(L, -1)) == object;
    lua_pop(L, 1);
    if (!holds) return;
    lua_pushboolean(L, 0);
    lua_rawseti(L, LUA_REGISTRYINDEX, ref);
}

// Makes the value root (unless the state has one) and keeps it under both keys.
void openValueRoot(lua_State* L) {
    if (pushValueRoot(L)) {
        lua_pop(L, 1);
        return;
    }
    if (!pushRegistryTable(L, TOLUA_VALUE_ROOT)) {
        lua_pop(L, 1);
        lua_newtable(L);
        lua_pushstring(L, TOLUA_VALUE_ROOT);
        lua_pushvalue(L, -2);
        lua_rawset(L, LUA_REGISTRYINDEX);
    }
    lua_pushlightuserdata(L, const_cast<char*>(&kValueRootKey));
    lua_insert(L, -2);
    lua_rawset(L, LUA_REGISTRYINDEX);
}

// Whether the metatable on top is registered under `type` (a class metatable or
// its peer-aware form).
bool metatableNamed(lua_State* L, const char* type) {
    lua_pushvalue(L, -1);
    lua_rawget(L, LUA_REGISTRYINDEX);
    const char* name = lua_tostring(L, -1);
    const bool same = name && std::strcmp(name, type) == 0;
    lua_pop(L, 1);
    return same;
}

// What tolua++ does to the userdata it finds again for a push under `type` (the userdata on
// top): it keeps its class when that class derives from `type` (or is its peer-aware
// form), else it takes `type`'s class (a more derived one, or a cast). Returns whether
// the metatable changed.
bool takeClassOfPush(lua_State* L, const char* type) {
    const int top = lua_gettop(L);
    bool kept = false;
    lua_pushstring(L, "tolua_super");
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (lua_istable(L, -1) && lua_getmetatable(L, top)) {
        lua_rawget(L, -2);
        if (lua_istable(L, -1)) {
            lua_pushstring(L, type);
            lua_rawget(L, -2);
            kept = lua_toboolean(L, -1) != 0;
        }
    }
    lua_settop(L, top);
    if (kept) return false;
    luaL_getmetatable(L, type);
    bool changes = lua_istable(L, -1);
    if (changes && lua_getmetatable(L, top)) {
        changes = !lua_rawequal(L, -1, -2);
        lua_pop(L, 1);
    }
    if (changes) lua_setmetatable(L, top);
    lua_settop(L, top);
    return changes;
}

// Pushes the box (tolua++'s "tolua_ubox") of the class of the userdata at `ud`, or nil.
// A peer-aware metatable is registered under its class's name.
void pushBoxOfClassOf(lua_State* L, int ud) {
    if (!lua_getmetatable(L, ud)) {
        lua_pushnil(L);
        return;
    }
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (lua_type(L, -1) == LUA_TSTRING) tolua_push_ubox(L, lua_tostring(L, -1));
    else lua_pushnil(L);
    lua_remove(L, -2);
}

// A push through tolua++ (a binding row, tolua.cast) of an object the value root holds:
// pushes the rooted userdata, treated as tolua++ treats one it finds in the class's box,
// when `type`'s class shares that box with the userdata's class (tolua++ would have found
// it there). False, pushing nothing, otherwise.
bool pushRootedForTolua(lua_State* L, void* value, const char* type) {
    if (!pushRootedEntry(L, value)) return false;
    if (lua_type(L, -1) != LUA_TUSERDATA) {
        lua_pop(L, 1);
        return false;
    }
    pushBoxOfClassOf(L, -1);
    luaL_getmetatable(L, type);
    bool shared = false;
    if (lua_istable(L, -1)) {
        lua_pop(L, 1);
        tolua_push_ubox(L, type);
        shared = lua_istable(L, -1) && lua_rawequal(L, -1, -2);
    }
    lua_pop(L, 2);
    if (!shared) {
        lua_pop(L, 1);
        return false;
    }
    if (takeClassOfPush(L, type)) lua_lookup_adopt_peer(L, -1);
    return true;
}

// Makes the userdata at `ud` stand for no object: its pointer null, its fields (peer) gone.
void emptyUserdata(lua_State* L, int ud) {
    ud = absIndex(L, ud);
    lua_pushvalue(L, LUA_REGISTRYINDEX);
    lua_setfenv(L, ud);
    *static_cast<void**>(lua_touserdata(L, ud)) = nullptr;
}

// Fast path of a repeated push: the rooted userdata already has the class
// `type`. Pushes it and returns true; otherwise leaves the stack as it was.
// `registered` says that `type` is the Lua class of the object's dynamic class;
// when `trusted` too (the state's classesTrusted) its userdata then needs no check.
bool pushRootedUserdataOfClass(lua_State* L, void* object, const char* type, bool registered, bool trusted) {
    if (!pushRootedEntry(L, object)) return false;
    if (lua_type(L, -1) == LUA_TUSERDATA) {
        if (registered && trusted) return true;
        if (lua_getmetatable(L, -1)) {
            const bool same = metatableNamed(L, type);
            lua_pop(L, 1);
            if (same) return true;
        }
    }
    lua_pop(L, 1);
    return false;
}

int raiseText(lua_State* L, const char* text) {
    // The error value is the text itself, without a position prefix.
    lua_pushstring(L, text);
    return lua_error(L);
}

// tolua.getcfunction(class or object, name): the value a script assignment replaced.
// @lua tolua.getcfunction(class: table or userdata, name: string) -> function or nil
// @does The row of that name a script assignment replaced on the class (kept in its ".backup" table).
int tolua_bnd_getcfunction(lua_State* L) {
    if (!lua_isstring(L, 2)) return raiseText(L, "Invalid argument #2 to getcfunction: string expected.");
    lua_tolstring(L, 2, nullptr); // a number key looks up its text, as for an assignment
    if (!lua_getmetatable(L, 1)) return raiseText(L, "Invalid argument #1 to getcfunction: class or object expected.");
    for (int depth = 0; depth < kMaxMetatableChain; ++depth) {
        lua_pushstring(L, ".backup");
        lua_rawget(L, -2);
        if (lua_istable(L, -1)) {
            lua_pushvalue(L, 2);
            lua_rawget(L, -2);
            if (!lua_isnil(L, -1)) return 1;
            lua_pop(L, 1);
        }
        lua_pop(L, 1);
        if (!lua_getmetatable(L, -1)) return 0;
        lua_remove(L, -2);
    }
    return 0;
}

// tolua.iskindof(class or object, class name): one boolean.
// @lua tolua.iskindof(object: userdata, type: string) -> bool
// @does Whether the object is of that Lua class or one derived from it.
int tolua_bnd_iskindof(lua_State* L) {
    const char* type = luaL_checkstring(L, 2);
    if (!lua_getmetatable(L, 1)) return raiseText(L, "Invalid argument #1 to iskindof: class or object expected.");
    lua_pop(L, 1);
    tolua_Error err;
    lua_pushboolean(L, tolua_isusertype(L, 1, type, 0, &err));
    return 1;
}

// tolua.isnull(value): true when the value stands for no native object. The
// stock library of this platform lacks it.
// @lua tolua.isnull(object: userdata) -> bool
// @does Whether the value stands for no live native object (a destroyed engine object reads true).
int tolua_bnd_isnull(lua_State* L) {
    bool isNull = true;
    switch (lua_type(L, 1)) {
    case LUA_TUSERDATA: {
        // A userdata too small for a pointer (newproxy()) holds no object at all.
        void** block = static_cast<void**>(lua_touserdata(L, 1));
        isNull = block == nullptr || lua_objlen(L, 1) < sizeof(void*) || *block == nullptr;
        break;
    }
    case LUA_TLIGHTUSERDATA:
        isNull = lua_touserdata(L, 1) == nullptr;
        break;
    case LUA_TTABLE:
        isNull = tolua_tousertype(L, 1, nullptr) == nullptr;
        break;
    default:
        break;
    }
    lua_pushboolean(L, isNull);
    return 1;
}

// The objects made for the script (a tolua++-style new row's, whose Lua value does not own them
// yet) and the ones whose ownership the script gave up: registry[&key] is a table with weak keys,
// userdata -> true. Only these may be handed to their Lua value again.
const char kMadeForScriptKey = 0;

void pushMadeForScript(lua_State* L) {
    lua_pushlightuserdata(L, const_cast<char*>(&kMadeForScriptKey));
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (lua_istable(L, -1)) return;
    lua_pop(L, 1);
    lua_newtable(L);
    lua_createtable(L, 0, 1);
    lua_pushstring(L, "__mode");
    lua_pushstring(L, "k");
    lua_rawset(L, -3);
    lua_setmetatable(L, -2);
    lua_pushlightuserdata(L, const_cast<char*>(&kMadeForScriptKey));
    lua_pushvalue(L, -2);
    lua_rawset(L, LUA_REGISTRYINDEX);
}

bool madeForScript(lua_State* L, int ud) {
    ud = absIndex(L, ud);
    pushMadeForScript(L);
    lua_pushvalue(L, ud);
    lua_rawget(L, -2);
    const bool made = lua_toboolean(L, -1) != 0;
    lua_pop(L, 2);
    return made;
}

// The object pointer of a full userdata that can hold one (null for anything else, or a
// userdata that stands for no object).
void* objectOfUserdata(lua_State* L, int lo) {
    if (lua_type(L, lo) != LUA_TUSERDATA || lua_objlen(L, lo) < sizeof(void*)) return nullptr;
    return *static_cast<void**>(lua_touserdata(L, lo));
}

// Whether tolua++'s collector list holds the object (its Lua value owns it).
bool ownedByLua(lua_State* L, void* object) {
    lua_pushstring(L, "tolua_gc");
    lua_rawget(L, LUA_REGISTRYINDEX);
    bool owned = false;
    if (lua_istable(L, -1)) {
        lua_pushlightuserdata(L, object);
        lua_rawget(L, -2);
        owned = !lua_isnil(L, -1);
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    return owned;
}

// tolua.takeownership(object): the object's Lua value frees it when Lua collects the value (the
// class's collector runs). Lua may own only what was made for the script and that nothing else
// holds: the engine's singletons, the engine objects (kept by their reference counts) and
// anything a getter hands out are refused, as a release past the script's own retains is;
// freeing them would leave their owners using freed memory.
// @lua tolua.takeownership(object: userdata) -> bool
// @does Makes Lua free the object when it collects its value. Only for an object made for the script that its Lua value does not own yet (one from Socket:new, or one whose ownership tolua.releaseownership gave up); true when taken, false for a value that stands for no object or one Lua owns already; any other object raises an error.
int tolua_bnd_takeownership(lua_State* L) {
    lua_settop(L, 1);
    void* object = objectOfUserdata(L, 1);
    if (!object || ownedByLua(L, object) || !lua_getmetatable(L, 1)) {
        lua_pushboolean(L, 0);
        return 1;
    }
    if (!madeForScript(L, 1))
        return lua_raise_error(L, "tolua.takeownership: this object was not made for the script (an engine singleton, an "
                                  "engine object or one something else holds); Lua cannot own and free it");
    lua_pushstring(L, ".collector");
    lua_rawget(L, -2);
    const bool collects = lua_isfunction(L, -1);
    lua_pop(L, 2);
    if (!collects)
        return lua_raise_error(L, "tolua.takeownership: objects of class %s have no collector; Lua cannot free them",
                               tolua_typename(L, 1));
    // As tolua++ does: a collection first, so that no userdata about to be collected still
    // stands for the address.
    lua_gc(L, LUA_GCCOLLECT, 0);
    lua_pushboolean(L, tolua_register_gc(L, 1));
    return 1;
}

// tolua.releaseownership(object) (tolua++'s, upvalue 1), for full userdata only (tolua++ reads
// an object pointer from any userdata); an object it gave up may be taken again.
// @lua tolua.releaseownership(object: userdata) -> bool
// @does Stops Lua from freeing the object when it collects its value; true when Lua owned it. The script may take it again with tolua.takeownership.
int tolua_bnd_releaseownership(lua_State* L) {
    lua_settop(L, 1);
    if (!objectOfUserdata(L, 1)) {
        lua_pushboolean(L, 0);
        return 1;
    }
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_pushvalue(L, 1);
    lua_call(L, 1, 1);
    if (lua_toboolean(L, -1)) lua_mark_made_for_script(L, 1);
    return 1;
}

// Class assignment event. On a class table it first keeps the value that the
// name resolved to up the metatable chain in the ".backup" table of the
// metatable where it was found (unless a backup for the name was met on the
// way), so that tolua.getcfunction finds the native row a script replaced.
int class_newindex_with_backup(lua_State* L) {
    if (lua_type(L, 1) != LUA_TTABLE) {
        const int results = s_stockNewIndex ? s_stockNewIndex(L) : 0;
        // A first field of its own gives the object a peer, read before its class's rows.
        lua_lookup_adopt_peer(L, 1);
        return results;
    }
    lua_settop(L, 3);

    // Static variables of a class keep their setters in ".set" tables.
    lua_pushvalue(L, 1);
    for (int depth = 0; depth < kMaxMetatableChain; ++depth) {
        lua_pushstring(L, ".set");
        lua_rawget(L, -2);
        if (lua_istable(L, -1)) {
            lua_pushvalue(L, 2);
            lua_rawget(L, -2);
            if (lua_iscfunction(L, -1)) {
                lua_pushvalue(L, 1);
                lua_pushvalue(L, 3);
                lua_call(L, 2, 0);
                return 0;
            }
            lua_pop(L, 1);
        }
        lua_pop(L, 1);
        if (!lua_getmetatable(L, -1)) break;
        lua_remove(L, -2);
    }
    lua_settop(L, 3);

    lua_pushvalue(L, 1); // level being searched
    for (int depth = 0; depth < kMaxMetatableChain; ++depth) {
        lua_pushstring(L, ".backup");
        lua_rawget(L, -2);
        if (lua_istable(L, -1)) {
            lua_pushvalue(L, 2);
            lua_rawget(L, -2);
            bool backedUp = !lua_isnil(L, -1);
            lua_pop(L, 1);
            if (backedUp) break;
        }
        lua_pop(L, 1);

        lua_pushvalue(L, 2);
        lua_rawget(L, -2); // level value
        if (!lua_isnil(L, -1)) {
            lua_pushstring(L, ".backup");
            lua_rawget(L, -3); // level value backup
            if (!lua_istable(L, -1)) {
                lua_pop(L, 1);
                lua_newtable(L);
                lua_pushstring(L, ".backup");
                lua_pushvalue(L, -2);
                lua_rawset(L, -5);
            }
            lua_pushvalue(L, 2);
            lua_pushvalue(L, -3);
            lua_rawset(L, -3);
            break;
        }
        lua_pop(L, 1);
        if (!lua_getmetatable(L, -1)) break;
        lua_remove(L, -2);
    }
    lua_settop(L, 3);
    lua_rawset(L, 1);
    lua_lookup_class_changed(L, 1);
    return 0;
}

void installNewIndex(lua_State* L, const char* registryKey) {
    luaL_getmetatable(L, registryKey);
    if (lua_istable(L, -1)) {
        lua_pushstring(L, "__newindex");
        lua_rawget(L, -2);
        lua_CFunction current = lua_tocfunction(L, -1);
        lua_pop(L, 1);
        if (current != class_newindex_with_backup) {
            if (current && !s_stockNewIndex) s_stockNewIndex = current;
            lua_pushstring(L, "__newindex");
            lua_pushcfunction(L, class_newindex_with_backup);
            lua_rawset(L, -3);
        }
    }
    lua_pop(L, 1);
}

} // namespace

void lua_open_ref_maps(lua_State* L) {
    if (!L) return;
    tolua_open(L);
    newRegistryTable(L, LUA_REFID_PTR_MAPPING);
    newRegistryTable(L, LUA_REFID_TYPE_MAPPING);
    newRegistryTable(L, LUA_REFID_FUNCTION_MAPPING);
}

void tolua_push_ubox(lua_State* L, const char* type) {
    luaL_getmetatable(L, type);
    if (lua_istable(L, -1)) {
        lua_pushstring(L, "tolua_ubox");
        lua_rawget(L, -2);
        lua_remove(L, -2);
        if (lua_istable(L, -1)) return;
    }
    lua_pop(L, 1);
    lua_pushstring(L, "tolua_ubox");
    lua_rawget(L, LUA_REGISTRYINDEX);
}

bool tolua_has_class(lua_State* L, const char* type) {
    if (!L || !type) return false;
    luaL_getmetatable(L, type);
    bool found = lua_istable(L, -1);
    lua_pop(L, 1);
    return found;
}

void tolua_pushusertype_and_addtoroot(lua_State* L, void* value, const char* type) {
    // The stock push indexes a missing metatable; an unregistered class gives nil.
    if (!value || !type) {
        lua_pushnil(L);
        return;
    }
    luaL_getmetatable(L, type);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        lua_pushnil(L);
        return;
    }
    const int mt = lua_gettop(L);
    if (!pushValueRoot(L)) {
        openValueRoot(L);
        pushValueRoot(L);
    }
    const int root = mt + 1;
    lua_pushlightuserdata(L, value);
    lua_rawget(L, root);
    if (lua_type(L, -1) == LUA_TUSERDATA) {
        lua_replace(L, mt);
        lua_settop(L, mt);
        if (takeClassOfPush(L, type)) lua_lookup_adopt_peer(L, -1);
        return;
    }
    lua_pop(L, 1);
    // The root holds the object's one entry; tolua++'s class box holds none. A userdata a
    // row pushed through tolua++ before the object was rooted stays the object's: it moves
    // from the box to the root.
    bool taken = false;
    tolua_push_ubox(L, type);
    if (lua_istable(L, -1)) {
        lua_pushlightuserdata(L, value);
        lua_rawget(L, -2);
        taken = lua_type(L, -1) == LUA_TUSERDATA;
        if (taken) {
            lua_pushlightuserdata(L, value);
            lua_pushnil(L);
            lua_rawset(L, -4);
        } else {
            lua_pop(L, 1);
        }
    }
    if (!taken) {
        // As tolua++ makes one: the pointer, the class, no peer.
        *static_cast<void**>(lua_newuserdata(L, sizeof(void*))) = value;
        lua_pushvalue(L, mt);
        lua_setmetatable(L, -2);
        lua_pushvalue(L, TOLUA_NOPEER);
        lua_setfenv(L, -2);
    }
    lua_pushlightuserdata(L, value);
    lua_pushvalue(L, -2);
    lua_rawset(L, root);
    lua_replace(L, mt);
    lua_settop(L, mt);
    if (taken && takeClassOfPush(L, type)) lua_lookup_adopt_peer(L, -1);
}

void tolua_remove_value_from_root(lua_State* L, void* ptr) {
    forgetRecent(L, ptr);
    if (!pushValueRoot(L)) return;
    lua_pushlightuserdata(L, ptr);
    lua_rawget(L, -2);
    if (lua_type(L, -1) == LUA_TUSERDATA) {
        // Lua may still hold it: it stays the object's userdata while it lives, kept (weakly)
        // in its class's box as tolua++ keeps the userdata it makes.
        pushBoxOfClassOf(L, -1);
        if (lua_istable(L, -1)) {
            lua_pushlightuserdata(L, ptr);
            lua_pushvalue(L, -3);
            lua_rawset(L, -3);
        }
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    lua_pushlightuserdata(L, ptr);
    lua_pushnil(L);
    lua_rawset(L, -3);
    lua_pop(L, 1);
}

int lua_push_ref_object(lua_State* L, unsigned int objectId, int* luaId, cc::Ref* object, const char* typeName) {
    if (!L) return -1;
    if (!object || !luaId) {
        lua_pushnil(L);
        return -1;
    }
    // A recent slot holds the rooted userdata of an object of a registered class
    // in a trusted state, which the push takes as is (see classesTrusted).
    if (*luaId != 0 && pushRecent(L, object)) return 0;
    LuaPushType& cached = lua_push_type_of(lua_rtti_of(object));
    const char* name = cached.luaName ? cached.luaName : typeName;
    const bool registered = cached.luaName != nullptr;
    if (*luaId != 0 && name) {
        const bool trusted = registered && classesTrusted(L);
        if (pushRootedUserdataOfClass(L, object, name, registered, trusted)) {
            rememberRecent(L, object, trusted);
            return 0;
        }
    }
    // Recording a class that no registration created would leave the removal
    // without a class table; such an object stays unknown to Lua.
    if (!tolua_has_class(L, name)) {
        lua_pushnil(L);
        return -1;
    }
    if (*luaId == 0) {
        *luaId = static_cast<int>(objectId);
        lua_pushlightuserdata(L, const_cast<char*>(&kFirstRecordKey));
        lua_rawget(L, LUA_REGISTRYINDEX);
        const bool first = lua_isnil(L, -1);
        lua_pop(L, 1);
        if (first) {
            lua_pushlightuserdata(L, const_cast<char*>(&kFirstRecordKey));
            lua_pushnumber(L, lua_type_map_changes());
            lua_rawset(L, LUA_REGISTRYINDEX);
        }
        if (pushRegistryTable(L, LUA_REFID_PTR_MAPPING)) {
            lua_pushinteger(L, static_cast<lua_Integer>(objectId));
            lua_pushlightuserdata(L, object);
            lua_rawset(L, -3);
        }
        lua_pop(L, 1);
        if (pushRegistryTable(L, LUA_REFID_TYPE_MAPPING)) {
            lua_pushinteger(L, static_cast<lua_Integer>(objectId));
            lua_pushstring(L, name);
            lua_rawset(L, -3);
        }
        lua_pop(L, 1);
    }
    tolua_pushusertype_and_addtoroot(L, object, name);
    if (lua_type(L, -1) == LUA_TUSERDATA) rememberRecent(L, object, registered && classesTrusted(L));
    return 0;
}

cc::Ref* lua_to_ref_object(lua_State* L, int lo) {
    if (!L || lua_type(L, lo) != LUA_TUSERDATA || lua_objlen(L, lo) < sizeof(void*)) return nullptr;
    lo = absIndex(L, lo);
    void* ptr = *static_cast<void**>(lua_touserdata(L, lo));
    if (!ptr) return nullptr;
    // Only lua_push_ref_object roots a userdata, and only for an engine object:
    // a userdata that is the root's entry for its pointer stands for that object.
    bool rooted = false;
    if (pushRegistryTable(L, TOLUA_VALUE_ROOT)) {
        lua_pushlightuserdata(L, ptr);
        lua_rawget(L, -2);
        rooted = lua_rawequal(L, -1, lo) != 0;
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    if (!rooted) return nullptr;
    auto* object = static_cast<cc::Ref*>(ptr);
    bool mapped = false;
    if (pushRegistryTable(L, LUA_REFID_PTR_MAPPING)) {
        lua_rawgeti(L, -1, object->_luaID);
        mapped = lua_touserdata(L, -1) == ptr;
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    return mapped ? object : nullptr;
}

int lua_remove_ref_object(lua_State* L, int luaId) {
    if (!L || luaId == 0) return -1;
    const int top = lua_gettop(L);

    if (!pushRegistryTable(L, LUA_REFID_PTR_MAPPING)) {
        lua_settop(L, top);
        return -2;
    }
    lua_rawgeti(L, -1, luaId);
    if (lua_isnil(L, -1)) {
        lua_settop(L, top);
        return -2;
    }
    void* ptr = lua_touserdata(L, -1);
    lua_pop(L, 1);
    lua_pushnil(L);
    lua_rawseti(L, -2, luaId);
    lua_settop(L, top);
    if (pushRegistryTable(L, LUA_SCRIPT_REFERENCES)) {
        lua_pushnil(L);
        lua_rawseti(L, -2, luaId);
    }
    lua_settop(L, top);

    if (!pushRegistryTable(L, LUA_REFID_TYPE_MAPPING)) {
        lua_settop(L, top);
        return -1;
    }
    lua_rawgeti(L, -1, luaId);
    if (!lua_isstring(L, -1)) {
        std::printf("[LUA ERROR] remove CCObject with NULL type, refid: %d, ptr: %p\n", luaId, ptr);
        lua_settop(L, top);
        return -1;
    }
    const char* type = lua_tostring(L, -1); // stays on the stack while used
    lua_pushnil(L);
    lua_rawseti(L, -3, luaId);

    const int detached = lua_detach_object(L, ptr, type);
    if (detached == -1)
        std::printf("[LUA ERROR] remove CCObject with NULL userdata, refid: %d, ptr: %p, type: %s\n", luaId, ptr, type);
    lua_settop(L, top);
    return detached;
}

int lua_detach_object(lua_State* L, void* object, const char* type) {
    if (!L || !object || !type) return -1;
    const int top = lua_gettop(L);
    int result = -3;
    // An engine object's userdata is the value root's entry.
    forgetRecent(L, object);
    if (pushValueRoot(L)) {
        lua_pushlightuserdata(L, object);
        lua_rawget(L, -2);
        if (lua_type(L, -1) == LUA_TUSERDATA) {
            emptyUserdata(L, -1);
            result = 0;
        }
        lua_pop(L, 1);
        lua_pushlightuserdata(L, object);
        lua_pushnil(L);
        lua_rawset(L, -3);
    }
    lua_settop(L, top);
    // tolua++'s collector list: a collection of the emptied userdata must not free the object again.
    lua_pushstring(L, "tolua_gc");
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (lua_istable(L, -1)) {
        lua_pushlightuserdata(L, object);
        lua_pushnil(L);
        lua_rawset(L, -3);
    }
    lua_settop(L, top);
    // Any other object's userdata is in its class's box, where tolua++ keeps it.
    tolua_push_ubox(L, type);
    if (!lua_istable(L, -1)) {
        lua_settop(L, top);
        return result;
    }
    lua_pushlightuserdata(L, object);
    lua_rawget(L, -2);
    const int kind = lua_type(L, -1);
    if (kind != LUA_TUSERDATA) {
        lua_settop(L, top);
        return kind == LUA_TNIL ? result : -1;
    }
    emptyUserdata(L, -1);
    lua_pop(L, 1);
    // A later object at the same address gets a userdata of its own.
    lua_pushlightuserdata(L, object);
    lua_pushnil(L);
    lua_rawset(L, -3);
    lua_settop(L, top);
    return 0;
}

namespace {

// Pushes the table of script references, made at its first use.
void pushScriptReferences(lua_State* L) {
    if (pushRegistryTable(L, LUA_SCRIPT_REFERENCES)) return;
    lua_pop(L, 1);
    lua_newtable(L);
    lua_pushstring(L, LUA_SCRIPT_REFERENCES);
    lua_pushvalue(L, -2);
    lua_rawset(L, LUA_REGISTRYINDEX);
}

// The key of an object's count: its id in the maps, or for an object Lua holds only as a plain
// user value (a request, say) its engine id, which is the same number and never reused.
int scriptReferenceKey(const cc::Ref* object) {
    return object->_luaID != 0 ? object->_luaID : static_cast<int>(object->_ID);
}

} // namespace

unsigned int lua_script_references(lua_State* L, const cc::Ref* object) {
    if (!L || !object) return 0;
    pushScriptReferences(L);
    lua_rawgeti(L, -1, scriptReferenceKey(object));
    const auto count = static_cast<unsigned int>(lua_tointeger(L, -1));
    lua_pop(L, 2);
    return count;
}

void lua_count_script_reference(lua_State* L, cc::Ref* object) {
    if (!L || !object) return;
    object->retain();
    const unsigned int count = lua_script_references(L, object);
    pushScriptReferences(L);
    lua_pushinteger(L, static_cast<lua_Integer>(count) + 1);
    lua_rawseti(L, -2, scriptReferenceKey(object));
    lua_pop(L, 1);
}

bool lua_take_script_reference(lua_State* L, cc::Ref* object) {
    const unsigned int count = lua_script_references(L, object);
    if (count == 0) return false;
    pushScriptReferences(L);
    if (count == 1) lua_pushnil(L);
    else lua_pushinteger(L, static_cast<lua_Integer>(count) - 1);
    lua_rawseti(L, -2, scriptReferenceKey(object));
    lua_pop(L, 1);
    return true;
}

void lua_mark_made_for_script(lua_State* L, int lo) {
    if (!L || lua_type(L, lo) != LUA_TUSERDATA) return;
    lo = absIndex(L, lo);
    pushMadeForScript(L);
    lua_pushvalue(L, lo);
    lua_pushboolean(L, 1);
    lua_rawset(L, -3);
    lua_pop(L, 1);
}

int lua_ref_function(lua_State* L, int lo) {
    if (!L) return 0;
    lo = absIndex(L, lo);
    if (!lua_isfunction(L, lo)) return 0;
    if (!pushRegistryTable(L, LUA_REFID_FUNCTION_MAPPING)) {
        lua_pop(L, 1);
        return 0;
    }
    const int refid = ++lua_function_ref_counter;
    lua_pushinteger(L, refid);
    lua_pushvalue(L, lo);
    lua_rawset(L, -3);
    lua_pop(L, 1);
    return refid;
}

void lua_push_function_by_ref(lua_State* L, int refid) {
    if (!L) return;
    if (!pushRegistryTable(L, LUA_REFID_FUNCTION_MAPPING)) {
        lua_pop(L, 1);
        lua_pushnil(L);
        return;
    }
    lua_rawgeti(L, -1, refid);
    lua_remove(L, -2);
}

void lua_remove_function_ref(lua_State* L, int refid) {
    if (!L) return;
    if (pushRegistryTable(L, LUA_REFID_FUNCTION_MAPPING)) {
        lua_pushnil(L);
        lua_rawseti(L, -2, refid);
    }
    lua_pop(L, 1);
}

int lua_check_function_arg(lua_State* L, int lo, const char* type, int def, tolua_Error* err) {
    if (lua_gettop(L) >= std::abs(lo) && lua_isfunction(L, lo)) return 1;
    if (err) {
        err->index = lo;
        err->array = 0;
        err->type = "[not function]";
    }
    return 0;
}

int lua_check_table_arg(lua_State* L, int lo, const char* type, int def, tolua_Error* err) {
    return tolua_istable(L, lo, def, err);
}

void lua_dump_stack(lua_State* L, const char* label) {
    const int top = lua_gettop(L);
    std::printf("Total [%d] in lua stack: %s\n", top, label ? label : "");
    for (int i = -1; i >= -top; --i) {
        switch (lua_type(L, i)) {
        case LUA_TBOOLEAN:
            std::printf("  [%02d] boolean %s\n", i, lua_toboolean(L, i) ? "true" : "false");
            break;
        case LUA_TNUMBER:
            std::printf("  [%02d] number %g\n", i, lua_tonumber(L, i));
            break;
        case LUA_TSTRING:
            std::printf("  [%02d] string %s\n", i, lua_tostring(L, i));
            break;
        default:
            std::printf("  [%02d] %s\n", i, lua_typename(L, lua_type(L, i)));
            break;
        }
    }
    std::printf("\n");
}

void tolua_install_class_events(lua_State* L, const char* type) {
    if (!L || !type) return;
    installNewIndex(L, type);
    installNewIndex(L, (std::string("const ") + type).c_str());
}

// @class tolua The binding library's object helpers (tolua++), with this host's additions.
// @lua tolua.type(value: any) -> string
// @does The value's Lua class name ("cc.Sprite"), or its Lua type.
// @lua tolua.getpeer(object: userdata) -> table or nil
// @does The table of the object's own Lua fields.
// @lua tolua.setpeer(object: userdata, peer: table or nil) -> nothing
// @does Gives the object a table of its own Lua fields (what an assignment obj.x = ... makes).
// @lua tolua.inherit(table: table, object: userdata) -> nothing
// @does Makes a Lua table answer the object's rows (a Lua class derived from a native one).
void tolua_open_extras(lua_State* L) {
    if (!L) return;
    lua_pushstring(L, "tolua");
    lua_rawget(L, LUA_GLOBALSINDEX);
    if (lua_istable(L, -1)) {
        lua_pushstring(L, "getcfunction");
        lua_pushcfunction(L, tolua_bnd_getcfunction);
        lua_rawset(L, -3);
        lua_pushstring(L, "iskindof");
        lua_pushcfunction(L, tolua_bnd_iskindof);
        lua_rawset(L, -3);
        lua_pushstring(L, "takeownership");
        lua_pushcfunction(L, tolua_bnd_takeownership);
        lua_rawset(L, -3);
        tolua_wrap_module_function(L, "releaseownership", tolua_bnd_releaseownership);
        lua_pushstring(L, "isnull");
        lua_rawget(L, -2);
        bool hasIsNull = !lua_isnil(L, -1);
        lua_pop(L, 1);
        if (!hasIsNull) {
            lua_pushstring(L, "isnull");
            lua_pushcfunction(L, tolua_bnd_isnull);
            lua_rawset(L, -3);
        }
    }
    lua_pop(L, 1);
    openValueRoot(L);
    lua_push_types_new_state();
    // Root classes inherit their assignment event from the common class.
    installNewIndex(L, "tolua_commonclass");
}

// The link wraps tolua_open and tolua_cclass (see bridge/CMakeLists.txt) so that
// every state and every class gets the additions, whoever registers them.
extern "C" {
void __real_tolua_open(lua_State* L);
void __real_tolua_cclass(lua_State* L, const char* lname, const char* name, const char* base, lua_CFunction col);

void __wrap_tolua_open(lua_State* L) {
    __real_tolua_open(L);
    tolua_open_extras(L);
    lua_lookup_open(L);
}

void __wrap_tolua_cclass(lua_State* L, const char* lname, const char* name, const char* base, lua_CFunction col) {
    __real_tolua_cclass(L, lname, name, base, col);
    tolua_install_class_events(L, name);
    lua_lookup_install_class(L, name);
}

// Every push through tolua++ from outside the library (binding rows, tolua.cast) comes
// here: an object the value root holds is its rooted userdata (tolua++'s box no longer has
// it); the rest is tolua++'s push, after which an object with a peer keeps its peer-aware
// metatable (a re-push may give it a class metatable again).
void __real_tolua_pushusertype(lua_State* L, void* value, const char* type);
void __wrap_tolua_pushusertype(lua_State* L, void* value, const char* type) {
    if (value && type && pushRootedForTolua(L, value, type)) return;
    __real_tolua_pushusertype(L, value, type);
    lua_lookup_adopt_peer(L, -1);
}
}
