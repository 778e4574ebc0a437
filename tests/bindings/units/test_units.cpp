// Generated units beside the core unit: a unit that registers into "cc" below a core class, one into "ccexp", and the new row shapes seen from Lua.
#include "bindings_cc.h"
#include "bindings_probe.h"
#include "bindings_probeexp.h"
#include "engine/base/AutoreleasePool.h"
#include <gtest/gtest.h>
#include <lua.hpp>
#include <string>

namespace {

// Builds a fresh Lua state with the three units registered, runs chunks in it and tears it down,
// so tests share no Lua globals. The checks themselves are mostly Lua asserts inside the chunks:
// run() turns a failed assert or a row's own error into a string, and the C++ side compares that
// string and then looks at the stack height.
struct State {
    lua_State* L = luaL_newstate();
    State() {
        luaL_openlibs(L);
        lua_open_ref_maps(L);
        // The core unit goes first because cc.UnitProbe is registered below its cc.Node, and both
        // later units use rows inherited from core classes.
        register_cc_bindings(L);
        register_probe_bindings(L);
        register_probeexp_bindings(L);
    }
    ~State() {
        // The state closes before the pool is drained, so objects from create() still have their
        // pool reference while Lua finalizes the wrappers.
        lua_close(L);
        cc::AutoreleasePool::getInstance()->clear();
    }
    // Runs a chunk; "" when it ran, else its error message.
    std::string run(const char* chunk) {
        if (luaL_dostring(L, chunk) == 0) return "";
        // The text is copied before the pop, since Lua may free the string once it has left the
        // stack.
        std::string message = lua_tostring(L, -1);
        lua_pop(L, 1);
        return message;
    }
};

TEST(GeneratedUnits, ClassesLandInTheModulesOtherUnitsOwn) {
    State s;
    // setLevel is chained into getLevel, which works because the row of a void method returns the
    // object itself.
    EXPECT_EQ(s.run("local p = cc.UnitProbe:create()\n"
                    "assert(tolua.type(p) == 'cc.UnitProbe')\n"
                    "p:setTag(4)  -- a row of the core unit's cc.Node\n"
                    "assert(p:getTag() == 4)\n"
                    "assert(cc.Node.getTag(p) == 4)\n"
                    "local g = ccexp.Gauge:create()\n"
                    "assert(tolua.type(g) == 'ccexp.Gauge')\n"
                    "g:retain(); g:release()  -- rows of cc.Ref\n"
                    "assert(g:setLevel(123456):getLevel() == 123456)\n"),
              "");
    EXPECT_EQ(lua_gettop(s.L), 0);
}

// The weigh cases show which defaults the wrapper fills in: weigh(1) is 1 + 10 * 0.5 + 100 * 7, so
// b defaults to 0.5 and c to 7, while weigh(1, 2, 3) gives 1 + 20 + 300 = 321. For save, three
// arguments with 1 choose the enum form and .jpg, and two arguments with a boolean choose the form
// that ends in .png.
TEST(GeneratedUnits, RowShapes) {
    State s;
    // (what, chunk, the error it raises or "")
    struct Case {
        const char* name;
        const char* chunk;
        // Compared with the end of the real message, so trailing spaces and newlines in these
        // texts count.
        const char* error;
    } cases[] = {
        {"const char* or nil: nil is a null pointer", "local p = cc.UnitProbe:create(); assert(p:preload(nil):getPath() == '(none)')", ""},
        {"const char* or nil: a string", "local p = cc.UnitProbe:create(); assert(p:preload('a.ogg'):getPath() == 'a.ogg')", ""},
        {"const char*: nil is the empty string", "local p = cc.UnitProbe:create(); p:renameTo('x'); assert(p:renameTo(nil):getPath() == '')", ""},
        {"engine names in the texts", "cc.UnitProbe:create():renameTo()", "cc.UnitProbe:rename has wrong number of arguments: 0, was expecting 1 \n"},
        {"record in and out",
         "local p = cc.UnitProbe:create(); p:setMaterial({density = 2, restitution = 0.5, friction = 0.25})\n"
         "local m = p:getMaterial(); assert(m.density == 2 and m.restitution == 0.5 and m.friction == 0.25)",
         ""},
        {"record from a non-table", "cc.UnitProbe:create():setMaterial(5)", "invalid arguments in function 'lua_cc_probe_UnitProbe_setMaterial'"},
        {"output pointer: nil gives the engine no place to write", "assert(cc.UnitProbe:create():readPoint('a', nil) == false)", ""},
        {"output pointer: a table is no cc.Vec2", "cc.UnitProbe:create():readPoint('a', {x = 1, y = 2})",
         "invalid arguments in function 'lua_cc_probe_UnitProbe_readPoint'"},
        {"cast per overload: enum form", "assert(cc.UnitProbe:create():save('s', 1, true) == 's.jpg:flip')", ""},
        {"cast per overload: bool form", "assert(cc.UnitProbe:create():save('s', true) == 's.png:flip')", ""},
        {"alternatives end in the smallest count of the last", "cc.UnitProbe:create():save('s', 'x')",
         "cc.UnitProbe:save has wrong number of arguments: 2, was expecting 2 \n"},
        {"defaults by position", "local p = cc.UnitProbe:create()\n"
                                 "assert(p:weigh(1) == 1 + 5 + 700)\n"
                                 "assert(p:weigh(1, 2) == 1 + 20 + 700)\n"
                                 "assert(p:weigh(1, 2, 3) == 321)",
         ""},
        {"optional tail: too many", "cc.UnitProbe:create():weigh(1, 2, 3, 4)", "cc.UnitProbe:weigh has wrong number of arguments: 4, was expecting 1 \n"},
        {"static row of a unit", "cc.UnitProbe:create(1)", "cc.UnitProbe:create has wrong number of arguments: 1, was expecting 0\n "},
        {"long argument", "assert(ccexp.Gauge:create():setLevel('12'):getLevel() == 12)", ""},
    };
    // The cases run in one state, so each chunk creates its own objects and keeps them in locals.
    for (const auto& c : cases) {
        // The texts are the rows' own; a position prefix depends on how Lua reached the row.
        const std::string error = s.run(c.chunk), want = c.error;
        // The size test comes first because the unsigned subtraction would wrap for a message
        // shorter than the expected one. The last condition is needed because an empty text is a
        // suffix of anything: without it, a case that expects no error would pass on any error.
        EXPECT_TRUE(error.size() >= want.size() && error.compare(error.size() - want.size(), want.size(), want) == 0 &&
                    (want.empty() == error.empty()))
            << c.name << ": " << error;
        // Checked after each case, so a value left on the stack is reported under the name of the
        // chunk that left it.
        EXPECT_EQ(lua_gettop(s.L), 0) << c.name;
    }
}

} // namespace
