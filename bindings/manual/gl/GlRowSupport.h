// Shared checks and conversions of the "gl" and "cc.DrawPrimitives" rows.
#pragma once
#include "bridge/LuaRaise.h"
#include <lua.hpp>
#include <tolua++.h>

#include <cstdint>

namespace glrows {

// Checks the arguments from index 1 against `shape`, one letter each: n number, s string,
// t table, T optional table, b boolean, N optional number; then that nothing follows.
// The first failure raises "#ferror in function '<errorName>'." with the check's record.
void checkArgs(lua_State* L, const char* shape, const char* errorName);
// Raises the row's error text with the given check record.
[[noreturn]] void raiseArgError(lua_State* L, const char* errorName, tolua_Error* err);

// Raises a Lua error naming the row when no OpenGL context is current; otherwise makes the
// texture unit the script chose active again. Rows set the state the engine's state layer
// follows (binds, switches, blending, depth, faces, stencil, scissor, masks, viewport) through
// it, so its record stays true.
void requireContext(lua_State* L, const char* row);
// The texture unit scripts chose (glActiveTexture), from 0.
unsigned int scriptTextureUnit();
// glActiveTexture for scripts: a unit the context has becomes the scripts' unit.
void selectScriptTextureUnit(lua_State* L, const char* row, uint32_t unitEnum);
// Raises a Lua error naming the row when a GL entry point was not loaded.
void requireEntry(lua_State* L, bool loaded, const char* row, const char* entry);

// Conversions that never overflow: out-of-range and non-finite numbers give 0.
int64_t toInt64(double value);
inline uint32_t toU32(double value) { return static_cast<uint32_t>(toInt64(value)); }
inline int32_t toI32(double value) { return static_cast<int32_t>(static_cast<uint32_t>(toInt64(value))); }
inline uint8_t toU8(double value) { return static_cast<uint8_t>(toInt64(value) & 0xFF); }

inline double num(lua_State* L, int index) { return tolua_tonumber(L, index, 0); }
inline uint32_t u32(lua_State* L, int index) { return toU32(num(L, index)); }
inline int32_t i32(lua_State* L, int index) { return toI32(num(L, index)); }
inline float f32(lua_State* L, int index) { return static_cast<float>(num(L, index)); }

template <typename T>
bool loaded(T* entry) { return entry != nullptr; }

} // namespace glrows
