// Value, ValueMap, ValueMapIntKey, ValueVector and standard container converters.
#include "LuaTestState.h"
#include "ReaderHarness.h"
#include "bridge/LuaValueConverters.h"
#include <climits>

using namespace bridge_test;
using cc::Value;
using cc::ValueMap;
using cc::ValueMapIntKey;
using cc::ValueVector;

namespace {

class ValueShapes : public LuaTest {};

// Wraps a list as a Value of vector kind, which keeps the nested expectations in the rows short.
Value vec(std::initializer_list<Value> values) { return Value(ValueVector(values)); }

TEST_F(ValueShapes, ValueByLuaType) {
    const Value untouched("start");
    // Each row gives a name, a Lua expression, the expected result and the expected output; the
    // last argument is what the output holds before the read. A table counts as an array once t[1]
    // is present, which is why {1, a = 2} loses its key a and {} comes out as a map. Values
    // without a counterpart return true and leave the output alone, so a caller can't tell them
    // from a successful read by the result.
    checkRows<Value>(L, reader(lua_read_Value),
                     {
                         {"array", "{1, 2, 3}", true, vec({Value(1.0), Value(2.0), Value(3.0)})},
                         {"map", "{a = 1}", true, Value(ValueMap{{"a", Value(1.0)}})},
                         {"empty table is a map", "{}", true, Value(ValueMap{})},
                         {"number key becomes text", "{[2] = 'x'}", true, Value(ValueMap{{"2", Value("x")}})},
                         {"t[1] makes an array, string keys dropped", "{1, a = 2}", true, vec({Value(1.0)})},
                         {"string", "'s'", true, Value("s")},
                         {"boolean", "false", true, Value(false)},
                         {"integer becomes double", "3", true, Value(3.0)},
                         {"nil leaves the output", "nil", true, untouched},
                         {"function leaves the output", "print", true, untouched},
                         {"absent leaves the output", nullptr, true, untouched},
                     },
                     untouched);
}

TEST_F(ValueShapes, VectorsAndMaps) {
    // The reader appends, so "old" stays in front of what was read. Clearing t[2] in a
    // four-element table leaves the length at 4, and the nil is passed over: 1, 3, 4. In the
    // nested row the inner {{}} has a table at [1], so it is an array, while the empty table
    // inside it is a map.
    checkRows<ValueVector>(L, reader(lua_read_ValueVector),
                           {
                               {"holes skipped up to the length Lua reports", "(function() local t = {1, 2, 3, 4} t[2] = nil return t end)()", true,
                                ValueVector{Value("old"), Value(1.0), Value(3.0), Value(4.0)}},
                               {"functions and userdata left out", "{print, 'x', io.stdout}", true,
                                ValueVector{Value("old"), Value("x")}},
                               {"nested map and array", "{{a = true}, {{}}}", true,
                                ValueVector{Value("old"), Value(ValueMap{{"a", Value(true)}}), vec({Value(ValueMap{})})}},
                               {"no table", "'x'", false, ValueVector{Value("old")}},
                           },
                           ValueVector{Value("old")});
    // Entries are merged into the existing map, and an equal key is overwritten. Number keys are
    // turned into text, 2.5 into "2.5", whereas a boolean key drops its entry without failing the
    // read.
    checkRows<ValueMap>(L, reader(lua_read_ValueMap),
                        {
                            {"function entry left out, others merged", "{a = print, b = 2}", true,
                             ValueMap{{"old", Value(1)}, {"b", Value(2.0)}}},
                            {"a later entry replaces", "{old = 'new'}", true, ValueMap{{"old", Value("new")}}},
                            {"number 2.5 key", "{[2.5] = 1}", true, ValueMap{{"old", Value(1)}, {"2.5", Value(1.0)}}},
                            {"boolean keys skipped", "{[true] = 1}", true, ValueMap{{"old", Value(1)}}},
                            {"no table", "7", false, ValueMap{{"old", Value(1)}}},
                        },
                        ValueMap{{"old", Value(1)}});
    // Number key 2 and string key "2" give one entry.
    ValueMap out;
    // The stack has to be empty here, because the read below addresses the table as index 1.
    ASSERT_TRUE(pushExpression(L, "{[2] = 'n', ['2'] = 's'}"));
    ASSERT_TRUE(lua_read_ValueMap(L, 1, &out));
    EXPECT_EQ(out.size(), 1u);
    // Which of 'n' and 's' survives depends on the order in which Lua walks the table, so only the
    // key is checked.
    EXPECT_EQ(out.count("2"), 1u);
}

TEST_F(ValueShapes, IntKeyMap) {
    // Text keys are converted by their leading digits: '12ab' gives 12, and 'x' has none and gives
    // 0. The number -2.5 loses its fraction and becomes -2. A key that doesn't fit an int, such as
    // 99999999999, lands on INT_MIN, so several such keys would share one entry.
    checkRows<ValueMapIntKey>(L, reader(lua_read_ValueMapIntKey),
                              {
                                  {"text and number keys", "{['5'] = 'a', [7] = 'b'}", true,
                                   ValueMapIntKey{{5, Value("a")}, {7, Value("b")}}},
                                  {"text without digits is 0", "{x = 1}", true, ValueMapIntKey{{0, Value(1.0)}}},
                                  {"leading digits", "{['12ab'] = 1, [-2.5] = 2}", true,
                                   ValueMapIntKey{{12, Value(1.0)}, {-2, Value(2.0)}}},
                                  {"outside 32 bits", "{['99999999999'] = 1}", true, ValueMapIntKey{{INT_MIN, Value(1.0)}}},
                                  {"no table", "nil", false, ValueMapIntKey{}},
                              },
                              ValueMapIntKey{});
}

TEST_F(ValueShapes, SelfContainingTablesFailCleanly) {
    // loop has a value at [1] and so takes the array path, while selfmap has just a string key and
    // takes the map path. Both need their own guard against endless recursion.
    ASSERT_EQ(run("loop = {1, 2}; loop[3] = loop; loop[4] = loop; selfmap = {}; selfmap.me = selfmap"), "");
    // From here on index 1 is loop and index 2 is selfmap.
    lua_getglobal(L, "loop");
    lua_getglobal(L, "selfmap");
    ValueVector vector{Value("kept")};
    EXPECT_FALSE(lua_read_ValueVector(L, 1, &vector));
    // The elements 1 and 2 come before the cycle and could be read, yet none of them may reach the
    // output when the read fails.
    EXPECT_EQ(vector, ValueVector{Value("kept")});
    ValueMap map{{"kept", Value(1)}};
    EXPECT_FALSE(lua_read_ValueMap(L, 2, &map));
    EXPECT_EQ(map, (ValueMap{{"kept", Value(1)}}));
    ValueMap empty;
    // Starting from an empty map shows that a partly built result isn't left behind either.
    EXPECT_FALSE(lua_read_ValueMap(L, 2, &empty));
    EXPECT_TRUE(empty.empty());
    Value value("kept");
    EXPECT_FALSE(lua_read_Value(L, 1, &value));
    EXPECT_EQ(value, Value("kept"));
    // A read that gives up several levels down still has to pop the keys and values it pushed on
    // the way.
    EXPECT_EQ(lua_gettop(L), 2);

    // Deep but finite nesting still reads.
    ASSERT_EQ(run("deep = {} local t = deep for i = 1, 50 do t.next = {} t = t.next end"), "");
    // The two earlier tables are still on the stack, so deep is index 3. Its 50 levels must not be
    // mistaken for a cycle.
    lua_getglobal(L, "deep");
    ValueMap deep;
    EXPECT_TRUE(lua_read_ValueMap(L, 3, &deep));
    EXPECT_EQ(lua_gettop(L), 3);
}

TEST_F(ValueShapes, ArgumentsToValueVector) {
    ASSERT_TRUE(pushExpression(L, "'receiver'"));
    ASSERT_TRUE(pushExpression(L, "5"));
    ASSERT_TRUE(pushExpression(L, "'x'"));
    ASSERT_TRUE(pushExpression(L, "{1}"));
    ValueVector out;
    // The count leaves out the receiver at index 1, so 3 reads the indices 2 to 4.
    EXPECT_TRUE(lua_read_args_to_ValueVector(L, 3, &out));
    EXPECT_EQ(out, (ValueVector{Value(5.0), Value("x"), vec({Value(1.0)})}));
    ValueVector none;
    // With no arguments the result is false, which a caller must not take for a bad argument type.
    EXPECT_FALSE(lua_read_args_to_ValueVector(L, 0, &none));
    EXPECT_EQ(lua_gettop(L), 4);
}

TEST_F(ValueShapes, PushersGiveOneValueEach) {
    // push leaves one value on the stack; check is a Lua expression about that value, which it
    // finds in the global t.
    struct Case {
        const char* name;
        std::function<void()> push;
        const char* check;
    };
    ValueMapIntKey intKeys{{12, Value("v")}, {-3, Value(true)}};
    // The empty Value sits in the middle, so a pusher that used the source index as the Lua index
    // would leave a hole at t[2].
    ValueVector mixed{Value(4), Value(), Value("s")};
    ValueMap nested{{"list", vec({Value(1.5f), Value(2.0)})}, {"empty", Value()}, {"b", Value(false)}};
    // 4000000000 is above INT_MAX and would come out negative if it passed through a signed 32-bit
    // int. Int keys are pushed as text, so t[12] is nil while t['12'] is found. An empty Value is
    // nil on its own but is left out inside a container.
    const std::vector<Case> cases = {
        {"empty value is nil", [&] { lua_push_Value(L, Value()); }, "t == nil"},
        {"integer", [&] { lua_push_Value(L, Value(7)); }, "t == 7"},
        {"byte and unsigned are numbers", [&] { lua_push_Value(L, Value(4000000000u)); }, "t == 4000000000"},
        {"string cut at zero byte", [&] { lua_push_Value(L, Value(std::string("ab\0c", 4))); }, "t == 'ab'"},
        {"vector without gaps", [&] { lua_push_ValueVector(L, mixed); }, "#t == 2 and t[1] == 4 and t[2] == 's'"},
        {"int keys are decimal texts", [&] { lua_push_ValueMapIntKey(L, intKeys); },
         "t['12'] == 'v' and t[12] == nil and t['-3'] == true"},
        {"map leaves out values without form", [&] { lua_push_ValueMap(L, nested); },
         "t.list[1] == 1.5 and t.list[2] == 2 and t.b == false and next(t, nil) ~= nil and rawget(t, 'empty') == nil"},
        {"value of a map", [&] { lua_push_Value(L, Value(nested)); }, "type(t.list) == 'table'"},
        {"value of an int-key map", [&] { lua_push_Value(L, Value(intKeys)); }, "t['12'] == 'v'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty stack, so a top of 1 proves that the pusher left one
        // value and nothing more. lua_setglobal then pops it.
        lua_settop(L, 0);
        c.push();
        ASSERT_EQ(lua_gettop(L), 1);
        lua_setglobal(L, "t");
        EXPECT_EQ(eval(c.check), "true");
    }
}

TEST_F(ValueShapes, StandardContainers) {
    using Strings = std::vector<std::string>;
    // Elements are appended after "0". The number 5 becomes the text "5" and the boolean is
    // skipped without failing the read.
    checkRows<Strings>(L, reader(lua_read_string_vector),
                       {
                           {"strings and numbers", "{'a', 5, true}", true, Strings{"0", "a", "5"}},
                           {"no table", "'a'", false, Strings{"0"}},
                           {"absent", nullptr, false, Strings{"0"}},
                       },
                       Strings{"0"});
    using Ints = std::vector<int>;
    // 1.9 is cut to 1, the text '2' counts as a number and 'x' is skipped. 3e9 is beyond the int
    // range and gives INT_MIN.
    checkRows<Ints>(L, reader(lua_read_int_vector), {{"integer rule", "{1.9, '2', 'x', 3e9}", true, Ints{1, 2, INT_MIN}}},
                    Ints{});
    using Floats = std::vector<float>;
    checkRows<Floats>(L, reader(lua_read_float_vector), {{"numbers", "{0.5, '1.5', {}}", true, Floats{0.5f, 1.5f}}},
                      Floats{});
    using UShorts = std::vector<unsigned short>;
    // Just the low 16 bits are kept: 70000 - 65536 = 4464, and -1 becomes 65535.
    checkRows<UShorts>(L, reader(lua_read_ushort_vector), {{"low 16 bits", "{70000, -1}", true, UShorts{4464, 65535}}},
                       UShorts{});
    using StringMap = std::map<std::string, std::string>;
    // The entry stays out when its key or its value is a boolean; numbers on either side become
    // text. The old "z" entry survives the merge.
    checkRows<StringMap>(L, reader(lua_read_string_map),
                         {
                             {"strings and numbers", "{a = 'b', [1] = 2, c = true, [false] = 'x'}", true,
                              StringMap{{"a", "b"}, {"1", "2"}, {"z", "old"}}},
                             {"no table", "1", false, StringMap{{"z", "old"}}},
                         },
                         StringMap{{"z", "old"}});

    lua_push_string_vector(L, {"a", "b"});
    lua_push_float_vector(L, {0.5f});
    lua_push_int_vector(L, {-1, 2});
    lua_push_ushort_vector(L, {65535});
    lua_push_string_map(L, {{"k", "v"}});
    ASSERT_EQ(lua_gettop(L), 5);
    // lua_setglobal takes the top value, so the names run against the order of the pushes: the map
    // was pushed last and is named first.
    for (const char* name : {"m", "u", "i", "f", "s"}) lua_setglobal(L, name);
    EXPECT_EQ(eval("s[2] == 'b' and f[1] == 0.5 and i[1] == -1 and #i == 2 and u[1] == 65535 and m.k == 'v'"), "true");
}

} // namespace
