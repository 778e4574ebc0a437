// Binary packing for Lua: string.pack and string.unpack under a format of one-letter codes.
#pragma once
#include <cstddef>

struct lua_State;

// Registers string.pack and string.unpack into the table `string`; returns no results.
int lua_pack_open(lua_State* L);

// string.pack(format, values...) -> bytes
int lua_string_pack(lua_State* L);
// string.unpack(data, format [, init]) -> next position, values...
int lua_string_unpack(lua_State* L);

// Raises the argument error for a character that is no code; never returns.
int lua_pack_bad_code(lua_State* L, char code);
// True for ">" only: the machine is little-endian.
bool lua_pack_needs_swap(char mark);
void lua_pack_swap_bytes(bool swap, unsigned char* bytes, size_t width);
