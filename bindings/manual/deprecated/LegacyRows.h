// Pieces shared by the old interface's classes and functions (the CC-prefixed globals,
// the old labels, the matrix-stack functions and the cast replacement).
#pragma once
#include "bindings/runtime/BindingRuntime.h"
#include <lua.hpp>
#include <tolua++.h>
#include <sys/types.h>

// The registrars run by register_deprecated_bindings, in its order.
int register_legacy_value_classes(lua_State* L);  // CCPoint, CCRect, CCSize
int register_legacy_CCArray(lua_State* L);
int register_legacy_CCString(lua_State* L);
int register_legacy_matrix_functions(lua_State* L);
// Stores the cast replacement as tolua.cast.
void extend_deprecated_tolua(lua_State* L);

// The checks of one row, argument by argument from index 1, then nothing more: 'T' the
// class table of `classType`, 'R' a receiver of `receiverType`, 'a' a value of
// `classType`, 'o' an engine object, 'O' a "const CCObject" (which no registration
// makes: only nil passes), 'n' a number, 's' a string, 'b' an optional boolean. A
// failed check raises "#ferror in function '<row>'."; a nil receiver raises the
// receiver error.
void legacy_check_row(lua_State* L, const char* classType, const char* receiverType, const char* row, const char* args);

// An index or capacity argument truncated to an integer; a number no array can
// reach (NaN, infinities, beyond ±2^53) becomes -1, which every index check refuses.
ssize_t legacy_index_arg(lua_State* L, int lo);

// Sets the rows into the class table of `type` (registered just before), in their order.
void legacy_class_rows(lua_State* L, const char* type, const luaL_Reg* rows, size_t count);
template <size_t N>
void legacy_class_rows(lua_State* L, const char* type, const luaL_Reg (&rows)[N]) {
    legacy_class_rows(L, type, rows, N);
}

// The index error of the array rows: the index names no place in an array of `count` objects.
int legacy_index_error(lua_State* L, const char* row, lua_Number index, ssize_t count);
