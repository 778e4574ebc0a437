// Raising a binding's error: the script sees exactly the text the row made.
//
// luaL_error under LuaJIT puts the position of the Lua function that called the row in
// front of the text ("[string "main.lua"]:2: "), so the same mistake read differently
// when a row was called from a function than when pcall called it directly. These push
// the text as it is and raise it; the traceback of the error still shows where the call was.
#pragma once
#include <lua.hpp>
#include <tolua++.h>

// Raises the printf-formatted text as the error value. Never returns; the int lets a row
// write `return lua_raise_error(...)`.
[[noreturn]] int lua_raise_error(lua_State* L, const char* format, ...) __attribute__((format(printf, 2, 3)));

// A failed tolua++-style check: a text beginning with "#f" (or "#v") is followed by what
// the record says, "\n     argument #2 is 'nil'; '[not function]' expected.\n" (or
// "value is ..."), the argument's type named as tolua++ names it; an index outside the
// stack, or a null record or expected type, is named "[no object]", never read. Any other
// text is raised as it is.
[[noreturn]] int lua_raise_check_error(lua_State* L, const char* text, const tolua_Error* err);
