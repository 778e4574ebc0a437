// __Array and __Dictionary converters: boxed scalars, nested containers, registered objects, no extra references.
#include "LuaTestState.h"
#include "bridge/LuaValueConverters.h"

using namespace bridge_test;

namespace {

// Drives the converters between Lua tables and the __Array and __Dictionary containers in both
// directions against a live Lua state. The push tests build a container in C++, store the pushed
// value in a Lua global and inspect it with eval; the read tests build a table with run and check
// the boxed elements that come back. The core classes have to be registered after the base SetUp
// has created the state, so that nodes cross as cc.Node. Containers made with create() belong to
// the autorelease pool that TearDown drains, which is why a container that holds itself is emptied
// by hand before a test ends.
class Legacy : public LuaTest {
protected:
    void SetUp() override {
        LuaTest::SetUp();
        registerCoreClasses();
    }
};

TEST_F(Legacy, PushArrayAndDictionary) {
    auto* node = new cc::Node();
    auto* inner = cc::__Dictionary::create();
    inner->setObject(cc::__Bool::create(true), "flag");
    inner->setObject(cc::__Float::create(0.5f), "half");
    auto* array = cc::__Array::create();
    array->addObject(cc::__String::create("text"));
    array->addObject(node);
    array->addObject(cc::__Integer::create(7));
    array->addObject(new bridge_test::UnregisteredNode()); // no Lua form: takes no index
    // Gives up the reference that came from new, so the array is the only owner left.
    array->getLastObject()->release();
    array->addObject(inner);
    array->addObject(cc::__Double::create(2.5));
    // Taken after the array has retained the node, so a later difference can only come from the
    // push.
    const unsigned nodeRefs = node->getReferenceCount();

    lua_push_RefArray(L, array);
    ASSERT_EQ(lua_gettop(L), 1);
    lua_setglobal(L, "a");
    // Six objects went in but the length is 5: the skipped one leaves no hole, so the dictionary
    // moves up to a[4] and the double to a[5].
    EXPECT_EQ(eval("#a == 5 and a[1] == 'text' and tolua.type(a[2]) == 'cc.Node' and a[3] == 7 and "
                   "a[4].flag == true and a[4].half == 0.5 and a[5] == 2.5"),
              "true");
    EXPECT_EQ(node->getReferenceCount(), nodeRefs) << "the push takes no reference";

    auto* dictionary = cc::__Dictionary::create();
    dictionary->setObject(array, "list");
    dictionary->setObject(node, "node");
    const unsigned withDictionary = node->getReferenceCount();
    lua_push_RefDictionary(L, dictionary);
    lua_setglobal(L, "d");
    // The same node reached through two containers must be one userdata, not two equal wrappers.
    EXPECT_EQ(eval("#d.list == 5 and rawequal(d.node, a[2])"), "true");
    EXPECT_EQ(node->getReferenceCount(), withDictionary);

    // An array that holds itself is cut at the nesting bound.
    array->addObject(array);
    lua_push_RefArray(L, array);
    EXPECT_EQ(lua_gettop(L), 1);
    // While the array holds itself its count cannot fall to zero, and draining the pool would not
    // free it.
    array->removeObject(array);
    // The earlier table is still on the stack; had the null push added nothing, index -1 would
    // find that table and its length would not be 0.
    lua_push_RefArray(L, nullptr);
    EXPECT_EQ(lua_objlen(L, -1), 0u);
    node->release();
}

// A container that holds itself twice must not be expanded once per path (two to
// the power of the bound): the push ends at the first element past the bound, and
// every container on the way keeps what it held before that element.
TEST_F(Legacy, ContainersHoldingThemselvesTwiceEndAtTheBound) {
    // The order matters: 1 comes before the cycle and survives at each level, while the second
    // self entry and "after" come behind the stop and must not appear.
    auto* array = cc::__Array::create();
    array->addObject(cc::__Integer::create(1));
    array->addObject(array);
    array->addObject(array);
    array->addObject(cc::__String::create("after"));
    auto* dictionary = cc::__Dictionary::create();
    dictionary->setObject(dictionary, "a");
    dictionary->setObject(dictionary, "b");

    lua_push_RefArray(L, array);
    lua_setglobal(L, "a");
    lua_push_RefDictionary(L, dictionary);
    lua_setglobal(L, "d");
    EXPECT_EQ(lua_gettop(L), 0);
    // Each level holds 1 and the next level; the innermost level holds only 1.
    EXPECT_EQ(eval("(function() local t, n = a, 1 while #t == 2 and t[1] == 1 do t, n = t[2], n + 1 end "
                   "return n .. ' ' .. #t .. ' ' .. tostring(t[1]) end)()"),
              "100 1 1");
    // Each level holds one of the two keys; the innermost level is empty.
    EXPECT_EQ(eval("(function() local t, n = d, 1 while true do local k, v = next(t) "
                   "if not k then break end if next(t, k) then return 'two keys' end t, n = v, n + 1 end "
                   "return n end)()"),
              "100");

    // The cycles are broken by hand so that the pool can free the containers.
    array->removeAllObjects();
    dictionary->removeAllObjects();
}

TEST_F(Legacy, ReadArray) {
    auto* node = cc::Node::create();
    lua_push_object(L, "cc.Node", node);
    lua_setglobal(L, "n");
    ASSERT_EQ(run("t = {'s', true, 3, n, {1, 2}, {k = 'v'}, print}"), "");
    lua_getglobal(L, "t");
    cc::__Array* array = nullptr;
    ASSERT_TRUE(lua_read_RefArray(L, 1, &array));
    EXPECT_EQ(lua_gettop(L), 1);
    ASSERT_NE(array, nullptr);
    // The table has seven entries; the function print has no boxed form and is dropped without
    // failing the read.
    ASSERT_EQ(array->count(), 6);
    EXPECT_EQ(dynamic_cast<cc::__String*>(array->getObjectAtIndex(0))->str(), "s");
    EXPECT_TRUE(dynamic_cast<cc::__Bool*>(array->getObjectAtIndex(1))->getValue());
    // Inside a table even a whole number is boxed as __Double, unlike the __Integer made from a
    // direct argument in ArgumentsToArray.
    EXPECT_EQ(dynamic_cast<cc::__Double*>(array->getObjectAtIndex(2))->getValue(), 3.0);
    EXPECT_EQ(array->getObjectAtIndex(3), node);
    EXPECT_EQ(dynamic_cast<cc::__Array*>(array->getObjectAtIndex(4))->count(), 2);
    auto* nested = dynamic_cast<cc::__Dictionary*>(array->getObjectAtIndex(5));
    ASSERT_NE(nested, nullptr);
    EXPECT_EQ(dynamic_cast<cc::__String*>(nested->objectForKey("k"))->str(), "v");

    // A marker address that is only compared, never dereferenced. It shows that an empty table
    // reports success without writing the output, so a caller has to initialise its pointer.
    cc::__Array* untouched = reinterpret_cast<cc::__Array*>(0x10);
    lua_newtable(L);
    EXPECT_TRUE(lua_read_RefArray(L, 2, &untouched)) << "empty table";
    EXPECT_EQ(untouched, reinterpret_cast<cc::__Array*>(0x10));
    lua_pushnumber(L, 1);
    EXPECT_FALSE(lua_read_RefArray(L, 3, &untouched));

    ASSERT_EQ(run("loop = {1} loop[2] = loop"), "");
    lua_getglobal(L, "loop");
    // Reading a table that holds itself fails, whereas pushing such an array cuts it and goes on.
    EXPECT_FALSE(lua_read_RefArray(L, 4, &untouched));
    EXPECT_EQ(lua_gettop(L), 4);
}

TEST_F(Legacy, ReadDictionary) {
    ASSERT_EQ(run("t = {a = 1, [2] = 'two', [true] = 'skipped', nested = {x = {}}}"), "");
    lua_getglobal(L, "t");
    cc::__Dictionary* dictionary = nullptr;
    ASSERT_TRUE(lua_read_RefDictionary(L, 1, &dictionary));
    ASSERT_NE(dictionary, nullptr);
    // Four entries give three: the boolean key is skipped, and the number key 2 is stored as the
    // string "2".
    EXPECT_EQ(dictionary->count(), 3u);
    EXPECT_EQ(dynamic_cast<cc::__String*>(dictionary->objectForKey("2"))->str(), "two");
    auto* nested = dynamic_cast<cc::__Dictionary*>(dictionary->objectForKey("nested"));
    ASSERT_NE(nested, nullptr);
    EXPECT_EQ(nested->objectForKey("x"), nullptr) << "a table that yields no dictionary is left out";

    ASSERT_EQ(run("only = {[true] = 1}"), "");
    lua_getglobal(L, "only");
    // With its only key skipped the read still succeeds, but here the output, non-null until now,
    // is overwritten with null.
    EXPECT_TRUE(lua_read_RefDictionary(L, 2, &dictionary));
    EXPECT_EQ(dictionary, nullptr);
    EXPECT_EQ(lua_gettop(L), 2);
}

TEST_F(Legacy, ArgumentsToArray) {
    auto* node = cc::Node::create();
    lua_pushstring(L, "receiver");
    lua_pushnumber(L, 3e9);
    lua_pushstring(L, "x");
    lua_push_object(L, "cc.Node", node);
    lua_pushboolean(L, 1);
    cc::__Array* array = nullptr;
    // The count 4 leaves out the receiver at index 1. The trailing boolean yields no element,
    // hence three objects and still true.
    EXPECT_TRUE(lua_read_args_to_RefArray(L, 4, &array));
    ASSERT_EQ(array->count(), 3);
    // 3e9 is above the 32-bit maximum of 2147483647 and comes out as INT32_MIN.
    EXPECT_EQ(dynamic_cast<cc::__Integer*>(array->getObjectAtIndex(0))->getValue(), INT32_MIN);
    EXPECT_EQ(array->getObjectAtIndex(2), node);

    lua_settop(L, 1);
    lua_pushnumber(L, 1);
    lua_pushlightuserdata(L, node);
    lua_pushnumber(L, 2);
    // The light userdata ends the read, so the 2 behind it is not reached.
    EXPECT_FALSE(lua_read_args_to_RefArray(L, 3, &array));
    EXPECT_EQ(array->count(), 1) << "what was read before the stop";
    EXPECT_FALSE(lua_read_args_to_RefArray(L, 0, &array));
}

} // namespace
