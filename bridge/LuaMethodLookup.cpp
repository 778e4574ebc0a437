// One-step method lookup for tolua++ classes: flattened row tables, peer-aware metatables and their upkeep.
#include "bridge/LuaMethodLookup.h"
#include <cstring>
#include <tolua++.h>

namespace {

// Registry keys (their addresses): class metatable -> its lookup table; class
// metatable -> its peer-aware metatable; the class metatables whose lookup table
// holds rows.
const char kLookupTables = 0;
const char kPeerMetatables = 0;
const char kFilledTables = 0;

// Bound on metatable chains, so that a script that makes a metatable its own
// ancestor cannot hang a lookup.
constexpr int kMaxChain = 128;

// tolua++'s index event, kept for classes with properties.
lua_CFunction s_stockIndex = nullptr;

// Pushes registry[&key], creating the table when `create` is set; returns whether a table was pushed.
bool pushKeyedTable(lua_State* L, const char* key, bool create) {
    lua_pushlightuserdata(L, const_cast<char*>(key));
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (lua_istable(L, -1)) return true;
    lua_pop(L, 1);
    if (!create) return false;
    lua_newtable(L);
    lua_pushlightuserdata(L, const_cast<char*>(key));
    lua_pushvalue(L, -2);
    lua_rawset(L, LUA_REGISTRYINDEX);
    return true;
}

int absIndex(lua_State* L, int index) {
    return (index < 0 && index > LUA_REGISTRYINDEX) ? lua_gettop(L) + index + 1 : index;
}

// Pushes the lookup table of the class metatable at `mt`, or nothing (false).
bool pushLookupTable(lua_State* L, int mt) {
    mt = absIndex(L, mt);
    if (!pushKeyedTable(L, &kLookupTables, false)) return false;
    lua_pushvalue(L, mt);
    lua_rawget(L, -2);
    lua_remove(L, -2);
    if (lua_istable(L, -1)) return true;
    lua_pop(L, 1);
    return false;
}

bool hasTableField(lua_State* L, int table, const char* name) {
    lua_pushstring(L, name);
    lua_rawget(L, table);
    const bool found = lua_istable(L, -1);
    lua_pop(L, 1);
    return found;
}

// Whether the class at `mt` or one of its bases holds C++ properties, which
// tolua++'s own event reads with the object in hand.
bool chainHasProperties(lua_State* L, int mt) {
    lua_pushvalue(L, mt);
    for (int depth = 0; depth < kMaxChain; ++depth) {
        const int level = lua_gettop(L);
        if (hasTableField(L, level, ".get") || hasTableField(L, level, ".geti")) {
            lua_pop(L, 1);
            return true;
        }
        if (!lua_getmetatable(L, level)) break;
        lua_remove(L, level);
    }
    lua_pop(L, 1);
    return false;
}

// Whether the class metatable at `mt` is `ancestor` or derives from it.
bool chainContains(lua_State* L, int mt, int ancestor) {
    lua_pushvalue(L, mt);
    for (int depth = 0; depth < kMaxChain; ++depth) {
        if (lua_rawequal(L, -1, ancestor)) {
            lua_pop(L, 1);
            return true;
        }
        if (!lua_getmetatable(L, -1)) break;
        lua_remove(L, -2);
    }
    lua_pop(L, 1);
    return false;
}

void clearTable(lua_State* L, int table) {
    lua_pushnil(L);
    while (lua_next(L, table) != 0) {
        lua_pop(L, 1);
        lua_pushvalue(L, -1);
        lua_pushnil(L);
        lua_rawset(L, table);
    }
}

// Points the class's `__index` at its lookup table, or back at tolua++'s event
// when the chain has properties.
void chooseIndex(lua_State* L, int mt, int lookup) {
    lua_pushstring(L, "__index");
    if (s_stockIndex && chainHasProperties(L, mt))
        lua_pushcfunction(L, s_stockIndex);
    else
        lua_pushvalue(L, lookup);
    lua_rawset(L, mt);
}

bool usesLookupTable(lua_State* L, int mt, int lookup) {
    lua_pushstring(L, "__index");
    lua_rawget(L, mt);
    const bool uses = lua_rawequal(L, -1, lookup) != 0;
    lua_pop(L, 1);
    return uses;
}

// __index of a lookup table (upvalue 1: the class metatable): finds the name up
// the class chain as tolua++ does for a method and keeps what it found when it is a
// binding's row (a C function). A script's own value is found again on every use: a
// script that replaces a row on the class table that holds it, or puts the row back,
// sets a key already there, which raises no assignment event, so nothing would drop
// a kept copy (every class below would keep the replacement).
int lookupMiss(lua_State* L) {
    // tolua++ reads numeric keys of an object only through operator[] rows.
    if (lua_isnumber(L, 2)) return 0;
    const int mt = lua_upvalueindex(1);
    lua_pushvalue(L, mt);
    for (int depth = 0; depth < kMaxChain; ++depth) {
        lua_pushvalue(L, 2);
        lua_rawget(L, -2);
        if (!lua_isnil(L, -1)) {
            if (!lua_iscfunction(L, -1)) return 1;
            lua_pushvalue(L, 2);
            lua_pushvalue(L, -2);
            lua_rawset(L, 1);
            if (pushKeyedTable(L, &kFilledTables, true)) {
                lua_pushvalue(L, mt);
                lua_pushboolean(L, 1);
                lua_rawset(L, -3);
                lua_pop(L, 1);
            }
            return 1;
        }
        lua_pop(L, 1);
        if (!lua_getmetatable(L, -1)) break;
        lua_remove(L, -2);
    }
    return 0;
}

// __index of a peer-aware metatable (upvalues: class metatable, lookup table):
// the object's own fields first, then the class's rows.
int peerIndex(lua_State* L) {
    lua_settop(L, 2);
    if (lua_type(L, 1) == LUA_TUSERDATA) {
        lua_getfenv(L, 1);
        if (lua_istable(L, -1) && !lua_rawequal(L, -1, LUA_REGISTRYINDEX)) {
            lua_pushvalue(L, 2);
            lua_gettable(L, -2);
            if (!lua_isnil(L, -1)) return 1;
        }
        lua_settop(L, 2);
    }
    lua_pushstring(L, "__index");
    lua_rawget(L, lua_upvalueindex(1));
    if (lua_istable(L, -1)) {
        lua_pushvalue(L, 2);
        lua_gettable(L, -2);
        return 1;
    }
    // The class went back to tolua++'s event (it gained properties); that event reads the peer itself.
    if (lua_isfunction(L, -1)) {
        lua_pushvalue(L, 1);
        lua_pushvalue(L, 2);
        lua_call(L, 2, 1);
        return 1;
    }
    return 0;
}

// What a peer-aware metatable shares with its class metatable: the events (but
// `__index`), the collector and the light-userdata marks of the bindings.
bool sharedWithPeerMetatable(lua_State* L, int key) {
    if (lua_type(L, key) == LUA_TLIGHTUSERDATA) return true;
    if (lua_type(L, key) != LUA_TSTRING) return false;
    const char* name = lua_tostring(L, key);
    if (std::strcmp(name, "__index") == 0) return false;
    return std::strncmp(name, "__", 2) == 0 || std::strcmp(name, ".collector") == 0;
}

// Pushes the peer-aware metatable of the class metatable at `mt` (with lookup
// table at `lookup`), making it at first use.
void pushPeerMetatable(lua_State* L, int mt, int lookup) {
    pushKeyedTable(L, &kPeerMetatables, true);
    const int peers = lua_gettop(L);
    lua_pushvalue(L, mt);
    lua_rawget(L, peers);
    if (lua_istable(L, -1)) {
        lua_remove(L, peers);
        return;
    }
    lua_pop(L, 1);
    lua_newtable(L);
    const int peer = lua_gettop(L);
    lua_pushnil(L);
    while (lua_next(L, mt) != 0) {
        if (sharedWithPeerMetatable(L, -2)) {
            lua_pushvalue(L, -2);
            lua_insert(L, -2);
            lua_rawset(L, peer);
        } else {
            lua_pop(L, 1);
        }
    }
    lua_pushstring(L, "__index");
    lua_pushvalue(L, mt);
    lua_pushvalue(L, lookup);
    lua_pushcclosure(L, peerIndex, 2);
    lua_rawset(L, peer);
    // Scripts asking for the object's metatable still get its class.
    lua_pushstring(L, "__metatable");
    lua_pushvalue(L, mt);
    lua_rawset(L, peer);
    // Walks up the chain (backups, setters) continue at the class.
    lua_pushvalue(L, mt);
    lua_setmetatable(L, peer);
    // Same type name, and the class itself among its supers, so that every type
    // test, re-push and collector check takes it for the class.
    lua_pushvalue(L, peer);
    lua_pushvalue(L, mt);
    lua_rawget(L, LUA_REGISTRYINDEX);
    const bool named = lua_isstring(L, -1) != 0;
    lua_rawset(L, LUA_REGISTRYINDEX);
    lua_pushstring(L, "tolua_super");
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (named && lua_istable(L, -1)) {
        const int super = lua_gettop(L);
        lua_newtable(L);
        const int supers = lua_gettop(L);
        lua_pushvalue(L, mt);
        lua_rawget(L, super);
        if (lua_istable(L, -1)) {
            lua_pushnil(L);
            while (lua_next(L, -2) != 0) {
                lua_pushvalue(L, -2);
                lua_insert(L, -2);
                lua_rawset(L, supers);
            }
        }
        lua_pop(L, 1);
        lua_pushvalue(L, mt);
        lua_rawget(L, LUA_REGISTRYINDEX);
        lua_pushboolean(L, 1);
        lua_rawset(L, supers);
        lua_pushvalue(L, peer);
        lua_pushvalue(L, supers);
        lua_rawset(L, super);
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    lua_pushvalue(L, mt);
    lua_pushvalue(L, peer);
    lua_rawset(L, peers);
    lua_remove(L, peers);
}

// tolua.setpeer as tolua++ has it (upvalue 1), then the move to the peer-aware metatable.
int setPeerAndAdopt(lua_State* L) {
    lua_settop(L, 2);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_pushvalue(L, 1);
    lua_pushvalue(L, 2);
    lua_call(L, 2, 0);
    lua_lookup_adopt_peer(L, 1);
    return 0;
}

} // namespace

void lua_lookup_install_class(lua_State* L, const char* type) {
    if (!L || !type) return;
    const int top = lua_gettop(L);
    luaL_getmetatable(L, type);
    if (!lua_istable(L, -1)) {
        lua_settop(L, top);
        return;
    }
    const int mt = lua_gettop(L);
    lua_pushstring(L, "__index");
    lua_rawget(L, mt);
    if (!s_stockIndex && lua_iscfunction(L, -1)) s_stockIndex = lua_tocfunction(L, -1);
    lua_pop(L, 1);
    if (!pushLookupTable(L, mt)) {
        pushKeyedTable(L, &kLookupTables, true);
        lua_newtable(L);
        lua_createtable(L, 0, 1);
        lua_pushstring(L, "__index");
        lua_pushvalue(L, mt);
        lua_pushcclosure(L, lookupMiss, 1);
        lua_rawset(L, -3);
        lua_setmetatable(L, -2);
        lua_pushvalue(L, mt);
        lua_pushvalue(L, -2);
        lua_rawset(L, -4);
        lua_remove(L, -2);
    }
    chooseIndex(L, mt, mt + 1);
    lua_settop(L, top);
}

void lua_lookup_class_changed(lua_State* L, int index) {
    if (!L || !lua_istable(L, index)) return;
    const int top = lua_gettop(L);
    const int changed = absIndex(L, index);
    if (!pushLookupTable(L, changed)) {
        lua_settop(L, top);
        return;
    }
    lua_pop(L, 1);
    // A class that gains properties takes its subclasses back to tolua++'s event.
    if (chainHasProperties(L, changed) && pushKeyedTable(L, &kLookupTables, false)) {
        const int tables = lua_gettop(L);
        lua_pushnil(L);
        while (lua_next(L, tables) != 0) {
            if (chainContains(L, lua_gettop(L) - 1, changed)) chooseIndex(L, lua_gettop(L) - 1, lua_gettop(L));
            lua_pop(L, 1);
        }
    }
    lua_settop(L, top);
    // Only lookup tables that hold rows can be stale.
    if (!pushKeyedTable(L, &kFilledTables, false)) return;
    const int filled = lua_gettop(L);
    lua_pushnil(L);
    while (lua_next(L, filled) != 0) {
        lua_pop(L, 1);
        const int mt = lua_gettop(L);
        if (chainContains(L, mt, changed)) {
            if (pushLookupTable(L, mt)) {
                clearTable(L, lua_gettop(L));
                lua_pop(L, 1);
            }
            lua_pushvalue(L, mt);
            lua_pushnil(L);
            lua_rawset(L, filled);
        }
    }
    lua_settop(L, top);
}

void lua_lookup_adopt_peer(lua_State* L, int index) {
    if (!L || lua_type(L, index) != LUA_TUSERDATA) return;
    const int top = lua_gettop(L);
    const int object = absIndex(L, index);
    lua_getfenv(L, object);
    const bool hasPeer = lua_istable(L, -1) && !lua_rawequal(L, -1, LUA_REGISTRYINDEX);
    lua_pop(L, 1);
    if (!hasPeer || !lua_getmetatable(L, object)) return;
    const int mt = lua_gettop(L);
    if (pushLookupTable(L, mt) && usesLookupTable(L, mt, mt + 1)) {
        pushPeerMetatable(L, mt, mt + 1);
        lua_setmetatable(L, object);
    }
    lua_settop(L, top);
}

void tolua_wrap_module_function(lua_State* L, const char* name, lua_CFunction wrapper) {
    lua_pushstring(L, name);
    lua_rawget(L, -2);
    if (lua_iscfunction(L, -1) && lua_tocfunction(L, -1) != wrapper) {
        lua_pushcclosure(L, wrapper, 1);
        lua_pushstring(L, name);
        lua_insert(L, -2);
        lua_rawset(L, -3);
    } else {
        lua_pop(L, 1);
    }
}

void lua_lookup_open(lua_State* L) {
    if (!L) return;
    lua_pushstring(L, "tolua");
    lua_rawget(L, LUA_GLOBALSINDEX);
    if (lua_istable(L, -1)) tolua_wrap_module_function(L, "setpeer", setPeerAndAdopt);
    lua_pop(L, 1);
}

// The link also wraps tolua_endmodule (a class's rows were registered); tolua_pushusertype's
// wrapper is in bridge/LuaRefMaps.cpp.
extern "C" {
void __real_tolua_endmodule(lua_State* L);

void __wrap_tolua_endmodule(lua_State* L) {
    lua_lookup_class_changed(L, -1);
    __real_tolua_endmodule(L);
}
}
