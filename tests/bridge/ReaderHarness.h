// Runs a converter over rows of Lua inputs and checks the result, the output and the stack height in one place.
#pragma once
#include "LuaTestState.h"
#include <functional>
#include <string>
#include <vector>

namespace bridge_test {

// One reader case: a Lua expression (null for an absent argument), whether the
// read succeeds and the output expected afterwards (the untouched start value
// for failures).
template <class Out>
struct ReadRow {
    const char* name;
    const char* lua;
    bool ok;
    Out expected;
};

template <class Out>
using Reader = std::function<bool(lua_State*, int, Out*)>;

// Pushes the value of a Lua expression; false when it does not compile or run.
inline bool pushExpression(lua_State* L, const char* lua) {
    std::string chunk = std::string("return ") + lua;
    if (luaL_loadstring(L, chunk.c_str()) != 0 || lua_pcall(L, 0, 1, 0) != 0) {
        ADD_FAILURE() << "bad Lua expression " << lua << ": " << lua_tostring(L, -1);
        lua_pop(L, 1);
        return false;
    }
    return true;
}

// Reads `row.lua` with `read` starting from `start`; an argument below the value
// keeps the index away from 1, so absolute indices are exercised.
template <class Out, class Same>
void checkRows(lua_State* L, const Reader<Out>& read, const std::vector<ReadRow<Out>>& rows, const Out& start,
               Same same) {
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        lua_settop(L, 0);
        lua_pushstring(L, "receiver");
        int index = 2;
        if (row.lua && !pushExpression(L, row.lua)) continue;
        const int top = lua_gettop(L);
        Out out = start;
        const bool ok = read(L, index, &out);
        EXPECT_EQ(lua_gettop(L), top) << "stack height changed";
        EXPECT_EQ(ok, row.ok);
        EXPECT_TRUE(same(out, row.expected));
    }
    lua_settop(L, 0);
}

template <class Out>
void checkRows(lua_State* L, const Reader<Out>& read, const std::vector<ReadRow<Out>>& rows, const Out& start) {
    checkRows(L, read, rows, start, [](const Out& a, const Out& b) { return a == b; });
}

// Adapts a reader with the (L, index, out, functionName) form.
template <class Out>
Reader<Out> reader(bool (*fn)(lua_State*, int, Out*, const char*)) {
    return [fn](lua_State* L, int lo, Out* out) { return fn(L, lo, out, "test"); };
}

} // namespace bridge_test
