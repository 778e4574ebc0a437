// The one-step method lookup on classes registered by hand: inherited rows, properties, peers, changes at run time.
#include "bridge/LuaMethodLookup.h"
#include "bridge/LuaRefMaps.h"
#include <gtest/gtest.h>
#include <lua.hpp>
#include <string>
#include <tolua++.h>

namespace {

struct Thing {
    int value = 0;
};

// Takes self from argument 1 without checking its class. The rows and accessors dereference the
// result at once, so they must be called on a live object.
Thing* thingAt(lua_State* L) { return static_cast<Thing*>(tolua_tousertype(L, 1, nullptr)); }

int rowValue(lua_State* L) {
    lua_pushnumber(L, thingAt(L)->value);
    return 1;
}

int rowKind(lua_State* L) {
    lua_pushstring(L, "native");
    return 1;
}

int getValue(lua_State* L) {
    lua_pushnumber(L, thingAt(L)->value);
    return 1;
}

int setValue(lua_State* L) {
    thingAt(L)->value = static_cast<int>(lua_tonumber(L, 2));
    return 0;
}

int s_collected = 0;
// Runs only for objects handed to tolua_register_gc. The count lets a test see how many objects
// Lua has destroyed.
int collectThing(lua_State* L) {
    ++s_collected;
    delete static_cast<Thing*>(tolua_tousertype(L, 1, nullptr));
    return 0;
}

// Base <- Mid <- Leaf <- Deep with rows on Base; Props (a property "value") <- PropsChild.
class MethodLookup : public ::testing::Test {
protected:
    void SetUp() override {
        L = luaL_newstate();
        luaL_openlibs(L);
        lua_open_ref_maps(L);
        tolua_module(L, nullptr, 0);
        tolua_beginmodule(L, nullptr);
        // Creates the metatables by name first, because the tolua_cclass calls below refer to
        // classes and their bases by these names.
        for (const char* type : {"Base", "Mid", "Leaf", "Deep", "Props", "PropsChild"}) tolua_usertype(L, type);
        tolua_cclass(L, "Base", "Base", "", collectThing);
        tolua_beginmodule(L, "Base");
        tolua_function(L, "value", rowValue);
        tolua_function(L, "kind", rowKind);
        tolua_endmodule(L);
        // Mid, Leaf and Deep get no rows of their own, so whatever they answer has to come from
        // Base.
        tolua_cclass(L, "Mid", "Mid", "Base", collectThing);
        tolua_cclass(L, "Leaf", "Leaf", "Mid", collectThing);
        tolua_cclass(L, "Deep", "Deep", "Leaf", collectThing);
        // No collector here: the tests use Props and PropsChild for objects on the C++ stack,
        // which Lua must not delete.
        tolua_cclass(L, "Props", "Props", "", nullptr);
        tolua_beginmodule(L, "Props");
        tolua_variable(L, "value", getValue, setValue);
        tolua_function(L, "kind", rowKind);
        tolua_endmodule(L);
        tolua_cclass(L, "PropsChild", "PropsChild", "Props", nullptr);
        tolua_endmodule(L);
        // The counter is shared by the whole file, and lua_close in TearDown collects leftover
        // objects, which raises it after a test has ended.
        s_collected = 0;
    }
    void TearDown() override { lua_close(L); }

    // Pushes a new Thing owned by Lua as `type` and names it `global`.
    void make(const char* global, const char* type, int value) {
        Thing* thing = new Thing{value};
        tolua_pushusertype(L, thing, type);
        // Hands ownership to Lua: collectThing deletes the object when its userdata is collected,
        // or at the latest in lua_close.
        tolua_register_gc(L, lua_gettop(L));
        lua_setglobal(L, global);
    }
    // Unlike make, registers nothing for collection. The caller still owns the object and must
    // keep it alive while Lua uses it.
    Thing* keep(const char* global, const char* type, Thing* thing) {
        tolua_pushusertype(L, thing, type);
        lua_setglobal(L, global);
        return thing;
    }

    // Runs `code` (which returns one value) and gives that value as text.
    std::string eval(const std::string& code) {
        // The code lands inside tostring(...), so it must be an expression. Tests that need
        // statements wrap them in a function and call it on the spot. Both paths pop their one
        // result, which keeps the stack level.
        if (luaL_dostring(L, ("return tostring(" + code + ")").c_str()) != 0) {
            std::string err = lua_tostring(L, -1);
            lua_pop(L, 1);
            return "error: " + err;
        }
        std::string result = lua_tostring(L, -1);
        lua_pop(L, 1);
        return result;
    }

    lua_State* L = nullptr;
};

TEST_F(MethodLookup, InheritedRowsAreFoundAndClassTablesStayPure) {
    make("deep", "Deep", 7);
    const struct {
        const char* code;
        const char* expected;
    } cases[] = {
        {"deep:value()", "7"},
        {"deep:value()", "7"},  // again, from the lookup table
        {"rawget(Deep, 'value')", "nil"},
        {"Deep.value == Base.value", "true"},
        {"Base.value(deep)", "7"},
        {"deep.nothing", "nil"},
        {"deep[1]", "nil"},
        {"tolua.type(deep)", "Deep"},
    };
    // The order matters: the rawget on Deep follows two successful lookups, so a nil there shows
    // that finding an inherited row did not copy it into the class table.
    for (const auto& c : cases) EXPECT_EQ(eval(c.code), c.expected) << c.code;
}

TEST_F(MethodLookup, RowsAddedOrReplacedAtRunTimeAreFoundAtOnce) {
    make("deep", "Deep", 7);
    make("leaf", "Leaf", 3);
    // Looks the rows up on both classes before anything changes, so the later checks would catch a
    // stale result. The sum is 7 + 3.
    ASSERT_EQ(eval("deep:value() + leaf:value()"), "10");
    ASSERT_EQ(eval("deep:kind()"), "native");
    // Added on the base after the rows were cached, on a middle class, and registered from C.
    EXPECT_EQ(eval("(function() function Base:twice() return 2 * self:value() end return deep:twice() end)()"), "14");
    EXPECT_EQ(eval("(function() function Mid:kind() return 'script' end return deep:kind() end)()"), "script");
    // The change on Mid is visible through Leaf but must not be written into Leaf's own table.
    EXPECT_EQ(eval("rawget(Leaf, 'kind')"), "nil");
    // Reopens the global module and then Leaf. Each tolua_beginmodule leaves a table on the stack
    // that its tolua_endmodule removes, so the calls have to stay balanced.
    tolua_module(L, nullptr, 0);
    tolua_beginmodule(L, nullptr);
    tolua_beginmodule(L, "Leaf");
    tolua_function(L, "kind", rowValue);
    tolua_endmodule(L);
    tolua_endmodule(L);
    // Leaf is nearer to Deep than Mid is, so its new row hides the script function. That row is
    // rowValue, hence 7 for deep and 3 for leaf.
    EXPECT_EQ(eval("deep:kind()"), "7");
    EXPECT_EQ(eval("leaf:kind()"), "3");
    // Still reaches rowKind, although Mid's own kind is a script function by now.
    EXPECT_EQ(eval("tolua.getcfunction(Mid, 'kind')(deep)"), "native");
}

TEST_F(MethodLookup, PropertiesReadAndWriteThroughTheirAccessors) {
    Thing props{4}, child{6};
    keep("props", "Props", &props);
    keep("child", "PropsChild", &child);
    EXPECT_EQ(eval("props.value"), "4");
    EXPECT_EQ(eval("child.value"), "6");
    EXPECT_EQ(eval("child:kind()"), "native");
    EXPECT_EQ(eval("(function() child.value = 9 return child.value end)()"), "9");
    // Shows that the assignment went through setValue into the C++ object and did not just create
    // a Lua field that hides the property.
    EXPECT_EQ(child.value, 9);
    // No class declares note, so the write becomes a field of this one object, while value still
    // reads 9 through its accessor.
    EXPECT_EQ(eval("(function() child.note = 'x' return child.note .. child.value end)()"), "x9");
    EXPECT_EQ(child.value, 9);

    // A class that gains a property after its rows were cached reads it too.
    make("deep", "Deep", 5);
    ASSERT_EQ(eval("deep:value()"), "5");
    tolua_module(L, nullptr, 0);
    tolua_beginmodule(L, nullptr);
    tolua_beginmodule(L, "Mid");
    // Uses the same accessors as the value property, so writing 8 to amount below must show up in
    // deep:value().
    tolua_variable(L, "amount", getValue, setValue);
    tolua_endmodule(L);
    tolua_endmodule(L);
    EXPECT_EQ(eval("deep.amount"), "5");
    EXPECT_EQ(eval("(function() deep.amount = 8 return deep:value() end)()"), "8");
}

TEST_F(MethodLookup, FieldsOfAnObjectComeBeforeItsRows) {
    make("deep", "Deep", 7);
    // A second object of the same class shows that a field set on one does not leak to the other.
    make("other", "Deep", 1);
    ASSERT_EQ(eval("deep:value()"), "7");
    EXPECT_EQ(eval("(function() deep.value = function() return 'own' end return deep:value() end)()"), "own");
    EXPECT_EQ(eval("other:value()"), "1");
    EXPECT_EQ(eval("deep:kind()"), "native");
    EXPECT_EQ(eval("getmetatable(deep) == Deep"), "true");
    EXPECT_EQ(eval("tolua.type(deep)"), "Deep");
    EXPECT_EQ(eval("tolua.iskindof(deep, 'Base')"), "true");
    lua_getglobal(L, "deep");
    // Fixes an absolute index, since -1 would point at another value once a temporary is pushed.
    const int at = lua_gettop(L);  // tolua++'s tests push temporaries
    tolua_Error err;
    EXPECT_TRUE(tolua_isusertype(L, at, "Mid", 0, &err));
    EXPECT_TRUE(tolua_isusertype(L, at, "Deep", 0, &err));
    EXPECT_FALSE(tolua_isusertype(L, at, "Props", 0, &err));
    lua_pop(L, 1);
    // Assigning nil removes the object's own field, so the lookup reaches the row on Base again
    // and gives 7.
    EXPECT_EQ(eval("(function() deep.value = nil return deep:value() end)()"), "7");

    // tolua.setpeer, and a re-push under a base class or a cast keep the peer in front.
    EXPECT_EQ(eval("(function() tolua.setpeer(other, {kind = function() return 'peer' end}) return other:kind() end)()"),
              "peer");
    EXPECT_EQ(eval("tolua.cast(other, 'Base'):kind()"), "peer");
    // The peer holds only kind, so value still comes from the class rows.
    EXPECT_EQ(eval("other:value()"), "1");
}

TEST_F(MethodLookup, ObjectsWithPeersAreCollectedByTheirClassCollector) {
    make("deep", "Deep", 7);
    make("plain", "Leaf", 2);
    ASSERT_EQ(eval("(function() deep.field = 1 return deep.field end)()"), "1");
    // Drops the last references, then collects. One object has a peer table and the other has
    // none; the count of exactly 2 means each was collected once.
    luaL_dostring(L, "deep = nil plain = nil collectgarbage() collectgarbage()");
    EXPECT_EQ(s_collected, 2);
}

TEST_F(MethodLookup, ACastToADerivedClassMovesThePeerAlong) {
    Thing thing{5};
    keep("thing", "Base", &thing);
    ASSERT_EQ(eval("(function() thing.tag = 'mine' return thing.tag end)()"), "mine");
    // Pushes the same address under a more derived class. The existing userdata must become a Deep
    // and keep its tag field, so the variable thing sees the change too.
    tolua_pushusertype(L, &thing, "Deep");
    lua_setglobal(L, "again");
    EXPECT_EQ(eval("rawequal(thing, again)"), "true");
    EXPECT_EQ(eval("tolua.type(again)"), "Deep");
    EXPECT_EQ(eval("again.tag"), "mine");
    EXPECT_EQ(eval("again:value()"), "5");
}

} // namespace
