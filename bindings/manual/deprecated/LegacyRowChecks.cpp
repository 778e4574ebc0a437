// The argument checks, index conversions and row tables shared by CCArray and CCString.
#include "bindings/manual/deprecated/LegacyRows.h"
#include <cstdio>

// Walks `args` and the Lua stack in step, one letter per index. With "Rnb", index 1 must be the
// receiver, 2 a number, 3 a boolean or nothing, and 4 must be empty.
void legacy_check_row(lua_State* L, const char* classType, const char* receiverType, const char* row, const char* args) {
    tolua_Error err;
    int lo = 1;
    for (const char* c = args; *c; ++c, ++lo) {
        bool ok = false;
        switch (*c) {
        case 'T': ok = tolua_isusertable(L, lo, classType, 0, &err); break;
        case 'R': ok = tolua_isusertype(L, lo, receiverType, 0, &err); break;
        case 'a': ok = tolua_isusertype(L, lo, classType, 0, &err); break;
        case 'o': ok = tolua_isusertype(L, lo, "cc.Ref", 0, &err); break;
        case 'O': ok = tolua_isusertype(L, lo, "const CCObject", 0, &err); break;
        case 'n': ok = tolua_isnumber(L, lo, 0, &err); break;
        case 's': ok = tolua_isstring(L, lo, 0, &err); break;
        case 'b': ok = tolua_isboolean(L, lo, 1, &err); break;
        }
        if (!ok) bind_type_error(L, row, &err);
    }
    if (!tolua_isnoobj(L, lo, &err)) bind_type_error(L, row, &err);
    // tolua's usertype check lets nil through, so a nil receiver is caught here, before a row
    // calls a method on it.
    if (args[0] == 'R' && !tolua_tousertype(L, 1, nullptr)) lua_raise_error(L, "invalid 'self' in function '%s'", row);
}

ssize_t legacy_index_arg(lua_State* L, int lo) {
    const lua_Number value = tolua_tonumber(L, lo, 0);
    constexpr lua_Number kLargest = 9007199254740992.0;  // 2^53
    // Negated so that NaN, which fails both comparisons, also yields -1; casting such values to an
    // integer would be undefined.
    if (!(value >= -kLargest && value <= kLargest)) return -1;
    // The cast drops the fraction: 2.9 becomes 2.
    return static_cast<ssize_t>(value);
}

int legacy_index_error(lua_State* L, const char* row, lua_Number index, ssize_t count) {
    char text[48];
    // Formats the number as the script passed it, before truncation, so 7.5 is reported as 7.5.
    std::snprintf(text, sizeof text, "%.17g", static_cast<double>(index));
    return lua_raise_error(L, "index %s out of range in function '%s': the array holds %d objects", text, row,
                           static_cast<int>(count));
}

// The table that holds `type` must be on top of the Lua stack; tolua_endmodule pops the class
// table again.
void legacy_class_rows(lua_State* L, const char* type, const luaL_Reg* rows, size_t count) {
    tolua_beginmodule(L, type);
    for (size_t i = 0; i < count; ++i) tolua_function(L, rows[i].name, rows[i].func);
    tolua_endmodule(L);
}
