// The rows of the global module "gl", of "cc.DrawPrimitives" and of "cc.GLNode".
#pragma once
#include <lua.hpp>

#include <cstdint>

// Add the rows to the module table being registered (between tolua_beginmodule/endmodule).
void registerGlScalarRows(lua_State* L);
void registerGlDataRows(lua_State* L);
void registerDrawPrimitivesRows(lua_State* L);

// Pixel storage set through gl.pixelStorei; the data rows size their checks with it.
void rememberPixelStore(uint32_t pname, int32_t value);
