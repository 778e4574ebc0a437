// LuaStack pushes of tagged values: scalars, nested maps and lists, objects.
#include "bridge/LuaStack.h"

#include <gtest/gtest.h>

#include "engine/base/AutoreleasePool.h"
#include "engine/scene/Node.h"

#include <tolua++.h>

namespace {

// Gives each test a LuaStack of its own. A test pushes C++ values through the stack, then lets Lua
// code inspect the result by way of eval, so the checks cover what a script would see.
class TaggedPushTest : public ::testing::Test {
protected:
    void SetUp() override {
        stack = LuaStack::createFresh();
        // Pairs with the release in TearDown, so the fixture holds its own reference for the whole
        // test.
        stack->retain();
        L = stack->state();
    }
    void TearDown() override {
        stack->release();
        // Comes after the release, so objects that a test left in the pool are gone before the
        // next test starts.
        cc::AutoreleasePool::getInstance()->clear();
    }
    // Stores the top value as global `v` and evaluates `expr` to a string.
    std::string eval(const std::string& expr) {
        // Takes the value off the stack, so a test must push again before the next eval. The final
        // settop also drops anything that lay below it.
        lua_setglobal(L, "v");
        EXPECT_EQ(luaL_dostring(L, ("return tostring(" + expr + ")").c_str()), 0) << lua_tostring(L, -1);
        std::string s = lua_tostring(L, -1);
        lua_settop(L, 0);
        return s;
    }
    LuaStack* stack = nullptr;
    lua_State* L = nullptr;
};

TEST_F(TaggedPushTest, Scalars) {
    struct Row {
        const char* name;
        LuaTaggedValue value;
        const char* expected;
    } rows[] = {
        {"int", LuaTaggedValue::fromInt(-12), "-12"},
        {"float", LuaTaggedValue::fromFloat(0.25f), "0.25"},
        {"bool", LuaTaggedValue::fromBool(true), "true"},
        {"string ends at NUL", LuaTaggedValue::fromString(std::string("ab\0cd", 5)), "ab"},
        {"null C string", LuaTaggedValue::fromCString(nullptr), ""},
    };
    for (const Row& r : rows) {
        stack->pushTaggedValue(r.value);
        // Holds for every row because eval empties the stack at the end of the previous one.
        ASSERT_EQ(lua_gettop(L), 1) << r.name;
        EXPECT_EQ(eval("v"), r.expected) << r.name;
    }
}

TEST_F(TaggedPushTest, NestedMapsAndLists) {
    LuaTaggedValueList list;
    list.push_back(LuaTaggedValue::fromInt(1));
    list.push_back(LuaTaggedValue::fromString("two"));
    LuaTaggedValueMap inner;
    inner["deep"] = LuaTaggedValue::fromBool(false);
    list.push_back(LuaTaggedValue::fromMap(inner));
    LuaTaggedValueMap map;
    map["b"] = LuaTaggedValue::fromInt(2);
    map["a"] = LuaTaggedValue::fromList(list);
    map["ab"] = LuaTaggedValue::fromFloat(1.5f);
    stack->pushTaggedValueMap(map);
    ASSERT_EQ(lua_gettop(L), 1);
    // The boolean goes through tostring because Lua's .. operator accepts only strings and
    // numbers.
    EXPECT_EQ(eval("#v.a .. ':' .. v.a[1] .. v.a[2] .. ':' .. tostring(v.a[3].deep) .. ':' .. v.ab .. ':' .. v.b"),
              "3:1two:false:1.5:2");
    stack->pushTaggedValueList(LuaTaggedValueList());
    // An empty list must still arrive as a table, since # on nil would raise an error.
    EXPECT_EQ(eval("#v"), "0");
}

TEST_F(TaggedPushTest, ObjectsArriveAsTheirLuaClass) {
    tolua_open(L);
    tolua_usertype(L, "cc.Node");
    tolua_module(L, nullptr, 0);
    tolua_beginmodule(L, nullptr);
    tolua_cclass(L, "Node", "cc.Node", "", nullptr);
    tolua_endmodule(L);

    cc::Node* node = cc::Node::create();
    // Keeps the node alive until the tagged value has gone out of scope at the inner closing
    // brace.
    node->retain();
    {
        const LuaTaggedValue value = LuaTaggedValue::fromObject(node, "cc.Node");
        stack->pushTaggedValue(value);
        stack->pushRefObject(node, "cc.Node");
        ASSERT_EQ(lua_gettop(L), 2);
        // Raw equality ignores metamethods, so it proves that both pushes gave the same userdata.
        EXPECT_TRUE(lua_rawequal(L, 1, 2));
        lua_settop(L, 1);
        EXPECT_EQ(eval("tolua.type(v)"), "cc.Node");
    }
    node->release();
    cc::AutoreleasePool::getInstance()->clear();
}

} // namespace
