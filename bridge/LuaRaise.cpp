#include "bridge/LuaRaise.h"

#include <cstdarg>
#include <cstdio>
#include <string>

namespace {

// Pushes the formatted text; the buffer of a long text is gone before the caller raises.
void pushFormatted(lua_State* L, const char* format, va_list args) {
    char small[512];
    va_list copy;
    va_copy(copy, args);
    const int n = std::vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    if (n < 0) {
        lua_pushstring(L, format);
    } else if (static_cast<size_t>(n) < sizeof small) {
        lua_pushlstring(L, small, static_cast<size_t>(n));
    } else {
        std::string text(static_cast<size_t>(n) + 1, '\0');
        std::vsnprintf(&text[0], text.size(), format, args);
        lua_pushlstring(L, text.data(), static_cast<size_t>(n));
    }
}

[[noreturn]] void raiseTop(lua_State* L) {
    lua_error(L);
    __builtin_unreachable();
}

} // namespace

int lua_raise_error(lua_State* L, const char* format, ...) {
    va_list args;
    va_start(args, format);
    pushFormatted(L, format, args);
    va_end(args);
    raiseTop(L);
}

int lua_raise_check_error(lua_State* L, const char* text, const tolua_Error* err) {
    if (!text) text = "";
    if (text[0] != '#' || (text[1] != 'f' && text[1] != 'v')) {
        lua_pushstring(L, text);
        raiseTop(L);
    }
    const int index = err ? err->index : 0;
    const bool array = err && err->array;
    // A check of the stack top names it relative to the top (-1).
    const int top = lua_gettop(L);
    const int slot = index < 0 && index >= -top ? top + index + 1 : index;
    // tolua++'s own name of the value (a class name for an object); it leaves the name on the stack.
    const char* provided = (slot >= 1 && slot <= top) ? tolua_typename(L, slot) : "[no object]";
    if (!provided) provided = "[no object]";
    const char* expected = err && err->type ? err->type : "[no object]";
    const char* of = array ? "array of " : "";
    if (text[1] == 'f')
        lua_raise_error(L, "%s\n     argument #%d is %s'%s'; %s'%s' expected.\n", text + 2, index, of, provided, of,
                        expected);
    lua_raise_error(L, "%s\n     value is %s'%s'; %s'%s' expected.\n", text + 2, of, provided, of, expected);
}
