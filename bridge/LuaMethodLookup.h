// One-step method lookup for tolua++ classes: a flattened table of each class's own and inherited rows.
#pragma once
#include <lua.hpp>

// Every class metatable gets a lookup table as its `__index`: a row found up the
// class chain is kept there, so the next call finds it in one table lookup. A
// class whose chain carries `.get`/`.geti` properties keeps tolua++'s own event.
// Objects with fields of their own (a peer) move to a second, peer-aware
// metatable of their class, registered under the same type name.

// Installs the lookup on the class metatable registered under `type` (run by every tolua_cclass).
void lua_lookup_install_class(lua_State* L, const char* type);

// The table at `index` changed: when it is a class metatable, the rows kept for
// it and for every class derived from it are dropped and found again on use.
void lua_lookup_class_changed(lua_State* L, int index);

// Moves the userdata at `index` to the peer-aware metatable of its class when it
// carries a peer; anything else is left as it is.
void lua_lookup_adopt_peer(lua_State* L, int index);

// Replaces the C function `name` of the module table on top (tolua++'s own) by a closure of
// `wrapper` whose upvalue 1 is that function; a second call leaves the wrapper as it is.
void tolua_wrap_module_function(lua_State* L, const char* name, lua_CFunction wrapper);

// Wraps tolua.setpeer so that an object given a peer is found through it (run by every tolua_open).
void lua_lookup_open(lua_State* L);
