// Raising a row's error: the script gets exactly the text, whether a Lua function called the
// row or pcall did, and a tolua-style check record is described without reading what it
// does not hold.
#include "bridge/LuaRaise.h"
#include <gtest/gtest.h>
#include <string>

namespace bridge_test {
namespace {

int formatted(lua_State* L) { return lua_raise_error(L, "%s has %d of %s", "row", 3, "things"); }

int longText(lua_State* L) {
    const std::string part(700, 'x');
    return lua_raise_error(L, "long %s end", part.c_str());
}

int percentText(lua_State* L) { return lua_raise_check_error(L, "100% of 'row' %d", nullptr); }

// Argument 2 given as nil: the record names it.
int checkNil(lua_State* L) {
    tolua_Error err{2, 0, "[not function]"};
    return lua_raise_check_error(L, "#ferror in function 'row'.", &err);
}

// A check of the stack top, by its relative index.
int checkTop(lua_State* L) {
    lua_pushnumber(L, 1);
    tolua_Error err{-1, 0, "table"};
    return lua_raise_check_error(L, "#ferror in function 'row'.", &err);
}

int checkPastTop(lua_State* L) {
    tolua_Error err{9, 1, "number"};
    return lua_raise_check_error(L, "#ferror in function 'row'.", &err);
}

int checkEmptyRecord(lua_State* L) {
    tolua_Error err{0, 0, nullptr};
    return lua_raise_check_error(L, "#ferror in function 'row'.", &err);
}

int checkNoRecord(lua_State* L) { return lua_raise_check_error(L, "#ferror in function 'row'.", nullptr); }

int checkValue(lua_State* L) {
    tolua_Error err{1, 0, "string"};
    return lua_raise_check_error(L, "#verror in accessing 'field'.", &err);
}

struct Case {
    const char* name;
    lua_CFunction row;
    std::string text;
};

class RaiseTest : public ::testing::TestWithParam<Case> {};

// The error value of calling the row with (nil, nil) straight from pcall, and from a Lua function.
std::string raised(lua_State* L, lua_CFunction row, bool fromFunction) {
    lua_pushcfunction(L, row);
    lua_setglobal(L, "row");
    const char* chunk = fromFunction ? "local ok, e = pcall(function() row(nil, nil) end) return e"
                                     : "local ok, e = pcall(row, nil, nil) return e";
    EXPECT_EQ(luaL_loadstring(L, chunk), 0);
    EXPECT_EQ(lua_pcall(L, 0, 1, 0), 0);
    size_t length = 0;
    const char* text = lua_tolstring(L, -1, &length);
    std::string out = text ? std::string(text, length) : "<not a string>";
    lua_pop(L, 1);
    return out;
}

TEST_P(RaiseTest, TheScriptSeesExactlyTheText) {
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    for (bool fromFunction : {false, true})
        EXPECT_EQ(raised(L, GetParam().row, fromFunction), GetParam().text) << (fromFunction ? "from a function" : "direct");
    lua_close(L);
}

const char* kArgument = "error in function 'row'.\n     argument #";

INSTANTIATE_TEST_SUITE_P(
    Texts, RaiseTest,
    ::testing::Values(Case{"formatted", formatted, "row has 3 of things"},
                      Case{"long", longText, "long " + std::string(700, 'x') + " end"},
                      Case{"percent", percentText, "100% of 'row' %d"},
                      Case{"nil", checkNil, kArgument + std::string("2 is 'nil'; '[not function]' expected.\n")},
                      Case{"top", checkTop, kArgument + std::string("-1 is 'number'; 'table' expected.\n")},
                      Case{"pastTop", checkPastTop,
                           kArgument + std::string("9 is array of '[no object]'; array of 'number' expected.\n")},
                      Case{"emptyRecord", checkEmptyRecord,
                           kArgument + std::string("0 is '[no object]'; '[no object]' expected.\n")},
                      Case{"noRecord", checkNoRecord, kArgument + std::string("0 is '[no object]'; '[no object]' expected.\n")},
                      Case{"value", checkValue, "error in accessing 'field'.\n     value is 'nil'; 'string' expected.\n"}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

} // namespace
} // namespace bridge_test
