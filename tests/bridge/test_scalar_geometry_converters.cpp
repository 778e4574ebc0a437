// Readers and pushers of scalars and geometry shapes: accept and reject cases, defaults, integer rules, stack heights.
#include "LuaTestState.h"
#include "ReaderHarness.h"
#include "bridge/LuaValueConverters.h"
#include <climits>

using namespace bridge_test;

namespace {

// Feeds Lua expressions to the readers that turn a stack slot into a C++ value, and runs the
// matching pushers the other way. Most tests hand checkRows a list of rows: a label, a Lua
// expression or nullptr for a missing argument, whether the read must succeed, and what the output
// must hold afterwards. The last argument of checkRows is the value the output starts with, so a
// rejecting row normally expects that same value back. Round trips and array reads use the
// fixture's state L directly and count on checkRows leaving its stack empty.
class ScalarGeometry : public LuaTest {};

// The output starts as true, so the nil row proves that nil is accepted and written as false,
// while an absent argument is refused and leaves true. Lua's truthiness plays no part: 0 and
// 'true' both count as true in a Lua condition but are refused here.
TEST_F(ScalarGeometry, Bool) {
    checkRows<bool>(L, reader(lua_read_bool),
                    {
                        {"nil reads false", "nil", true, false},
                        {"true", "true", true, true},
                        {"false", "false", true, false},
                        {"a number is no boolean", "0", false, true},
                        {"a string is no boolean", "'true'", false, true},
                        {"absent argument", nullptr, false, true},
                    },
                    true);
}

// Strings go through Lua's usual number conversion, so '3.25' passes and 'x' does not. Unlike the
// bool reader this one refuses nil, and a refusal leaves the starting -1.
TEST_F(ScalarGeometry, Number) {
    checkRows<double>(L, reader(lua_read_number),
                      {
                          {"number", "2.5", true, 2.5},
                          {"numeric string", "'3.25'", true, 3.25},
                          {"text", "'x'", false, -1},
                          {"table", "{}", false, -1},
                          {"nil", "nil", false, -1},
                          {"absent", nullptr, false, -1},
                      },
                      -1.0);
}

// Values inside the 32-bit range are truncated toward zero, so -2147483648.9 still fits as
// -2147483648. Values outside it, with NaN and infinity, become INT_MIN instead of wrapping: 3e9
// would wrap to -1294967296. Those reads still report success, so a caller cannot tell such an
// INT_MIN from a real one.
TEST_F(ScalarGeometry, SignedIntegerRule) {
    const std::vector<ReadRow<int>> rows = {
        {"just below 2^31", "2147483647.9", true, 2147483647},
        {"2^31", "2147483648", true, INT_MIN},
        {"just below -2^31", "-2147483648.9", true, INT_MIN},
        {"3e9", "3e9", true, INT_MIN},
        {"numeric string", "'42'", true, 42},
        {"negative truncates toward zero", "-2.7", true, -2},
        {"NaN", "0/0", true, INT_MIN},
        {"infinity", "1/0", true, INT_MIN},
        {"boolean", "true", false, 7},
        {"nil", "nil", false, 7},
        {"absent", nullptr, false, 7},
    };
    checkRows<int>(L, reader(lua_read_int32), rows, 7);
    // The int rows are reused for long and ssize_t, which holds both readers to the 32-bit rule
    // even where the type has 64 bits: 2^31 must come back as -2147483648, not as 2147483648.
    std::vector<ReadRow<long>> longRows;
    for (const auto& row : rows) longRows.push_back({row.name, row.lua, row.ok, row.expected});
    checkRows<long>(L, reader(lua_read_long), longRows, 7L);
    std::vector<ReadRow<ssize_t>> ssizeRows;
    for (const auto& row : rows) ssizeRows.push_back({row.name, row.lua, row.ok, row.expected});
    checkRows<ssize_t>(L, reader(lua_read_ssize), ssizeRows, ssize_t(7));
}

TEST_F(ScalarGeometry, WideAndUnsignedIntegers) {
    // The limit moves to 64 bits here. 2^53 comes through exactly, while 1e19 lies above the
    // largest long long, about 9.22e18, and gives LLONG_MIN with success, as NaN does.
    checkRows<long long>(L, reader(lua_read_long_long),
                         {
                             {"2^53", "2^53", true, 9007199254740992LL},
                             {"-1.5", "-1.5", true, -1},
                             {"1e19 is out of range", "1e19", true, LLONG_MIN},
                             {"NaN", "0/0", true, LLONG_MIN},
                         },
                         0LL);
    // Unsigned reads wrap by keeping the low 32 bits of a wider integer: -1 gives 4294967295 and
    // 2^32 gives 0. 3e9 must survive whole, so this reader cannot share the signed one's
    // conversion, which turns it into INT_MIN.
    checkRows<unsigned int>(L, reader(lua_read_uint32),
                            {
                                {"-1", "-1", true, 4294967295u},
                                {"2^32", "4294967296", true, 0u},
                                {"3e9 fits", "3e9", true, 3000000000u},
                                {"text", "'x'", false, 9u},
                            },
                            9u);
    // size_t follows the 32-bit unsigned rule too: -1 gives 4294967295 even where size_t has 64
    // bits, not the largest size_t.
    checkRows<size_t>(L, reader(lua_read_size_t), {{"-1", "-1", true, 4294967295u}, {"nil", "nil", false, 9u}},
                      size_t(9));
    // Only the low 16 bits remain: 70000 - 65536 = 4464, and 65536 itself becomes 0.
    checkRows<uint16_t>(L, reader(lua_read_uint16),
                        {
                            {"70000", "70000", true, 4464},
                            {"65536", "65536", true, 0},
                            {"-1", "-1", true, 65535},
                        },
                        uint16_t(9));
    // The output type is uint16_t, yet just 8 bits of the number are kept: 300 - 256 = 44, and -1
    // gives 255 rather than 65535. 1e10 is a multiple of 256, so its low byte is 0.
    checkRows<uint16_t>(L, reader(lua_read_ubyte),
                        {
                            {"300", "300", true, 44},
                            {"-1", "-1", true, 255},
                            {"256", "256", true, 0},
                            {"beyond 32 bits", "1e10", true, 0},
                            {"table", "{}", false, 9},
                        },
                        uint16_t(9));
}

// Numbers and nil are accepted besides strings, with nil clearing the output. Booleans and tables
// are refused and leave "start" in place. The embedded zero needs the length-taking std::string
// constructor on the expected side, since a plain literal would end after 'a'.
TEST_F(ScalarGeometry, String) {
    checkRows<std::string>(L, reader(lua_read_string),
                           {
                               {"number becomes its text", "12", true, "12"},
                               {"nil is empty", "nil", true, ""},
                               {"embedded zero kept", "'a\\0b'", true, std::string("a\0b", 3)},
                               {"boolean", "true", false, "start"},
                               {"table", "{}", false, "start"},
                               {"absent", nullptr, false, "start"},
                           },
                           std::string("start"));
    // The number's slot now holds its text.
    lua_pushnumber(L, 12);
    std::string out;
    ASSERT_TRUE(lua_read_string(L, 1, &out));
    // Reading a number as a string converts the stack slot itself, so a caller that checks the
    // slot's type after the read sees a string. Test the type first where the difference matters.
    EXPECT_EQ(lua_type(L, 1), LUA_TSTRING);
}

TEST_F(ScalarGeometry, PointsSizesRects) {
    // The start is -1 in both fields, a value no accepting row expects, so a field that reads as 0
    // was really written and not just left over.
    const cc::Vec2 p0(-1, -1);
    // A table is enough for success: a missing or non-numeric field reads 0 instead of failing the
    // read. The table's own fields win over __index, and __index is asked just for what they lack,
    // so {x = 1} over {x = 8, y = 5} gives (1, 5). Non-string keys and longer names such as 'xx'
    // must not be mistaken for a field.
    checkRows<cc::Vec2>(L, reader(lua_read_Vec2),
                        {
                            {"only x", "{x = 1}", true, {1, 0}},
                            {"numeric string and boolean", "{x = '2.5', y = true}", true, {2.5f, 0}},
                            {"text field reads 0", "{x = 'abc', y = 3}", true, {0, 3}},
                            {"__index takes part", "setmetatable({}, {__index = {x = 4, y = 5}})", true, {4, 5}},
                            // The walk over the table's own entries and where it hands over to lookups by name.
                            {"own field before __index, the other from it",
                             "setmetatable({x = 1}, {__index = {x = 8, y = 5}})", true, {1, 5}},
                            {"__index function supplies the absent field",
                             "setmetatable({x = 1}, {__index = function(_, k) return k == 'y' and 9 or nil end})", true,
                             {1, 9}},
                            {"a metatable without __index", "setmetatable({y = 2}, {})", true, {0, 2}},
                            {"keys of other kinds and lengths skipped", "{[1] = 7, xx = 8, [true] = 9, y = 2}", true, {0, 2}},
                            {"fields behind many other entries",
                             "(function() local t = {x = 6, y = 7} for i = 1, 50 do t[i] = i t['k' .. i] = i end "
                             "return t end)()",
                             true, {6, 7}},
                            {"number", "5", false, p0},
                            {"nil", "nil", false, p0},
                            {"absent", nullptr, false, p0},
                        },
                        p0);
    // A table without z is still a valid Vec3, and z is overwritten with 0 instead of keeping the
    // starting 9.
    checkRows<cc::Vec3>(L, reader(lua_read_Vec3), {{"2d point", "{x = 1, y = 2}", true, {1, 2, 0}}}, cc::Vec3(9, 9, 9));
    checkRows<cc::Vec4>(L, reader(lua_read_Vec4), {{"w", "{w = 3}", true, {0, 0, 0, 3}}}, cc::Vec4(9, 9, 9, 9));
    // An empty table gives four zeros, w included, so the result is not the identity rotation.
    checkRows<cc::Quaternion>(L, reader(lua_read_Quaternion), {{"empty", "{}", true, {0, 0, 0, 0}}},
                              cc::Quaternion(9, 9, 9, 9));
    checkRows<cc::Size>(L, reader(lua_read_Size),
                        {{"size", "{width = 3, height = 4}", true, {3, 4}}, {"string", "'x'", false, {9, 9}}},
                        cc::Size(9, 9));
    checkRows<cc::Rect>(L, reader(lua_read_Rect), {{"rect", "{x = 1, y = 2, width = 3, height = 4}", true, {1, 2, 3, 4}}},
                        cc::Rect(9, 9, 9, 9));
}

// Byte channels keep the low 8 bits and do not clamp: 300 - 256 = 44, and -1 gives 255. A missing
// r, g or b reads 0, but the default for alpha depends on the type: 255 for Color4B and 0 for
// Color4F.
TEST_F(ScalarGeometry, Colours) {
    checkRows<cc::Color3B>(L, reader(lua_read_Color3B),
                           {
                               {"channels keep low 8 bits", "{r = 300, g = -1}", true, {44, 255, 0}},
                               {"non-table", "1", false, {9, 9, 9}},
                           },
                           cc::Color3B(9, 9, 9));
    checkRows<cc::Color4B>(L, reader(lua_read_Color4B),
                           {
                               {"alpha defaults to 255", "{r = 300, g = -1}", true, {44, 255, 0, 255}},
                               {"alpha given", "{a = 7}", true, {0, 0, 0, 7}},
                               {"alpha from __index, not its default", "setmetatable({r = 1}, {__index = {a = 7}})",
                                true, {1, 0, 0, 7}},
                               {"alpha absent behind __index: its default",
                                "setmetatable({r = 1}, {__index = {g = 2}})", true, {1, 2, 0, 255}},
                           },
                           cc::Color4B(9, 9, 9, 9));
    // Float channels are taken as they are, with no scaling from 0..255 and no limit, so 300 and
    // -1 pass through.
    checkRows<cc::Color4F>(L, reader(lua_read_Color4F),
                           {{"floats, alpha defaults to 0", "{r = 300, g = -1}", true, {300, -1, 0, 0}}},
                           cc::Color4F(9, 9, 9, 9));
    cc::BlendFunc blend;
    blend.src = 9;
    blend.dst = 9;
    cc::BlendFunc expected;
    expected.src = 1;
    expected.dst = 771;
    // A negative factor wraps to 4294967295. The missing dst reads 0, although a default-built
    // BlendFunc has dst 771, so the reader overwrites a field even when the table lacks it.
    cc::BlendFunc wrapped;
    wrapped.src = 4294967295u;
    wrapped.dst = 0;
    checkRows<cc::BlendFunc>(L, reader(lua_read_BlendFunc),
                             {
                                 {"factors", "{src = 1, dst = 771}", true, expected},
                                 {"negative wraps", "{src = -1}", true, wrapped},
                                 {"nil", "nil", false, blend},
                             },
                             blend);
}

// The readers keep their keys' strings in each state: a second state, a coroutine of the
// first and a state opened after another closed each read the same fields.
TEST_F(ScalarGeometry, RecordKeysKeptPerState) {
    // Reads one colour from the top of the given state and pops it, leaving that state's stack as
    // it was. The 9s in the output would show up in the comparison if a channel were not written.
    auto readIn = [](lua_State* state, const char* lua) {
        cc::Color4B out(9, 9, 9, 9);
        EXPECT_TRUE(pushExpression(state, lua));
        EXPECT_TRUE(lua_read_Color4B(state, -1, &out));
        lua_pop(state, 1);
        return out;
    };
    EXPECT_EQ(readIn(L, "{r = 1, g = 2}"), cc::Color4B(1, 2, 0, 255));
    // This state has no standard library opened, so its expressions must stay plain table
    // constructors. setmetatable is available only through L and its coroutine.
    lua_State* other = luaL_newstate();
    EXPECT_EQ(readIn(other, "{b = 3, a = 4}"), cc::Color4B(0, 0, 3, 4));
    // The coroutine has its own stack but shares the registry of L. Its value stays on the stack
    // of L until the read is over, because nothing else keeps it from being collected.
    lua_State* thread = lua_newthread(L);
    EXPECT_EQ(readIn(thread, "setmetatable({}, {__index = {r = 5}})"), cc::Color4B(5, 0, 0, 255));
    lua_pop(L, 1);
    // The close must come before the next luaL_newstate. The new state may then get the old one's
    // address, which would expose key strings remembered by address alone.
    lua_close(other);
    lua_State* later = luaL_newstate();
    EXPECT_EQ(readIn(later, "{g = 6}"), cc::Color4B(0, 6, 0, 255));
    // A second record type in the same state checks that the keys kept for colours do not get in
    // the way of x and y.
    cc::Vec2 point;
    ASSERT_TRUE(pushExpression(later, "{x = 7, y = 8}"));
    EXPECT_TRUE(lua_read_Vec2(later, -1, &point));
    EXPECT_EQ(point, cc::Vec2(7, 8));
    lua_close(later);
}

// Unlike the point and colour readers, this one needs all of its fields. It writes each as it
// goes, in the order a, b, c, d, tx, ty, so a failed read can leave the output half changed:
// without ty the first five are new and ty keeps its 9. A value that is no table changes nothing.
TEST_F(ScalarGeometry, AffineTransform) {
    cc::AffineTransform start;
    start.a = start.b = start.c = start.d = start.tx = start.ty = 9;
    cc::AffineTransform full;
    full.a = 1, full.b = 2, full.c = 3, full.d = 4, full.tx = 5, full.ty = 6;
    cc::AffineTransform partial = full;
    partial.ty = 9;
    checkRows<cc::AffineTransform>(L, reader(lua_read_AffineTransform),
                                   {
                                       {"all six", "{a = 1, b = 2, c = 3, d = 4, tx = 5, ty = 6}", true, full},
                                       {"without ty: fields before it written", "{a = 1, b = 2, c = 3, d = 4, tx = 5}",
                                        false, partial},
                                       {"not a table", "'a'", false, start},
                                   },
                                   start);
}

// The table must have exactly 16 elements, and any other length leaves the output untouched.
// Length alone is not enough, since a 16-byte string has length 16 as well. Element i + 1 in Lua
// lands in m[i], so the text at position 3 becomes a zero in m[2].
TEST_F(ScalarGeometry, Mat4) {
    cc::Mat4 start;
    cc::Mat4 sequence;
    for (int i = 0; i < 16; ++i) sequence.m[i] = static_cast<float>(i + 1);
    cc::Mat4 withZero = sequence;
    withZero.m[2] = 0;
    checkRows<cc::Mat4>(L, reader(lua_read_Mat4),
                        {
                            {"16 numbers", "{1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16}", true, sequence},
                            {"a text element reads 0", "{1,2,'x',4,5,6,7,8,9,10,11,12,13,14,15,16}", true, withZero},
                            {"15 numbers", "{1,2,3,4,5,6,7,8,9,10,11,12,13,14,15}", false, start},
                            {"17 numbers", "{1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17}", false, start},
                            {"a 16-byte string", "'0123456789abcdef'", false, start},
                        },
                        start);
    // Round trip through Lua.
    lua_push_Mat4(L, sequence);
    cc::Mat4 back;
    EXPECT_TRUE(lua_read_Mat4(L, 1, &back));
    EXPECT_EQ(back, sequence);
    EXPECT_EQ(lua_gettop(L), 1);
}

TEST_F(ScalarGeometry, PointArraysAndVectors) {
    // The null pointer and the -1 are markers that show whether the reader wrote to its outputs.
    struct Array {
        cc::Vec2* points = nullptr;
        int count = -1;
    };
    auto readArray = [](lua_State* L, int lo, Array* out) { return lua_read_Vec2_array(L, lo, &out->points, &out->count); };
    for (const char* lua : {"{}", "{{x = 1}, 5}", "3"}) {
        SCOPED_TRACE(lua);
        lua_settop(L, 0);
        ASSERT_TRUE(pushExpression(L, lua));
        Array out;
        bool ok = readArray(L, 1, &out);
        // Of the three inputs only the empty table succeeds, and even then neither output is
        // written. Callers must therefore initialise both and not take success to mean a valid
        // pointer or count. One element that is no table fails the whole read, with no array
        // handed out.
        EXPECT_EQ(ok, std::string(lua) == "{}");
        EXPECT_EQ(out.points, nullptr);
        EXPECT_EQ(out.count, -1);
        EXPECT_EQ(lua_gettop(L), 1);
    }
    lua_settop(L, 0);
    ASSERT_TRUE(pushExpression(L, "{{x = 1, y = 2}, {y = 3}}"));
    Array out;
    ASSERT_TRUE(readArray(L, 1, &out));
    ASSERT_EQ(out.count, 2);
    EXPECT_EQ(out.points[0], cc::Vec2(1, 2));
    EXPECT_EQ(out.points[1], cc::Vec2(0, 3));
    // On success the caller owns the array and frees it with delete[]. The push comes first
    // because it reads the points, and the Lua table is still complete after the array is gone.
    lua_push_Vec2_array(L, out.points, out.count);
    delete[] out.points;
    EXPECT_EQ(lua_objlen(L, -1), 2u);

    using V2 = std::vector<cc::Vec2>;
    // The vector reader differs from the array reader in two ways: it appends to what the vector
    // already holds, so {5, 5} stays in front, and it skips the 7 instead of failing. Clear the
    // vector first if old elements are unwanted.
    checkRows<V2>(L, reader(lua_read_Vec2_vector),
                  {
                      {"non-tables skipped, appended", "{{x = 1}, 7, {y = 2}}", true, V2{{5, 5}, {1, 0}, {0, 2}}},
                      {"no table", "7", false, V2{{5, 5}}},
                      {"absent", nullptr, false, V2{{5, 5}}},
                  },
                  V2{{5, 5}});
    using V3 = std::vector<cc::Vec3>;
    checkRows<V3>(L, reader(lua_read_Vec3_vector), {{"z defaults", "{{x = 1}}", true, V3{{1, 0, 0}}}}, V3{});
    lua_push_Vec3_vector(L, V3{{1, 2, 3}});
    ASSERT_TRUE(pushExpression(L, "nil"));
    lua_pop(L, 1);
    V3 back;
    EXPECT_TRUE(lua_read_Vec3_vector(L, 1, &back));
    EXPECT_EQ(back, (V3{{1, 2, 3}}));
}

// Each pusher must add exactly one value, a table without a metatable, whose fields are then
// checked from Lua. The numbers used are exact in both float and double, so comparing with == is
// sound.
TEST_F(ScalarGeometry, PushersBuildPlainTablesWithOneValue) {
    struct Case {
        const char* name;
        std::function<void()> push;
        const char* check; // Lua expression over `t`
    };
    const std::vector<Case> cases = {
        {"Vec2", [&] { lua_push_Vec2(L, {1, 2}); }, "t.x == 1 and t.y == 2"},
        {"Vec3", [&] { lua_push_Vec3(L, {1, 2, 3}); }, "t.z == 3"},
        {"Vec4", [&] { lua_push_Vec4(L, {1, 2, 3, 4}); }, "t.w == 4"},
        {"Quaternion", [&] { lua_push_Quaternion(L, {1, 2, 3, 4}); }, "t.x == 1 and t.w == 4"},
        {"Size", [&] { lua_push_Size(L, {3, 4}); }, "t.width == 3 and t.height == 4"},
        {"Rect", [&] { lua_push_Rect(L, {1, 2, 3, 4}); }, "t.x == 1 and t.y == 2 and t.width == 3 and t.height == 4"},
        {"Color3B", [&] { lua_push_Color3B(L, {255, 0, 7}); }, "t.r == 255 and t.g == 0 and t.b == 7"},
        {"Color4B", [&] { lua_push_Color4B(L, {1, 2, 3, 255}); }, "t.a == 255"},
        {"Color4F", [&] { lua_push_Color4F(L, {0.5f, 0, 0, 1}); }, "t.r == 0.5 and t.a == 1"},
        {"BlendFunc", [&] { lua_push_BlendFunc(L, cc::BlendFunc{}); }, "t.src == 1 and t.dst == 771"},
        {"AffineTransform", [&] { lua_push_AffineTransform(L, cc::AffineTransform::IDENTITY); },
         "t.a == 1 and t.d == 1 and t.tx == 0"},
        {"Mat4", [&] { lua_push_Mat4(L, cc::Mat4::IDENTITY); }, "#t == 16 and t[1] == 1 and t[2] == 0 and t[16] == 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        lua_settop(L, 0);
        c.push();
        ASSERT_EQ(lua_gettop(L), 1);
        // lua_getmetatable pushes nothing when there is no metatable, so the pushed table is still
        // on top for lua_setglobal to take.
        EXPECT_FALSE(lua_getmetatable(L, 1));
        lua_setglobal(L, "t");
        EXPECT_EQ(eval(c.check), "true");
    }
    // A null state pushes nothing and reads nothing.
    lua_push_Vec2(nullptr, {1, 2});
    cc::Vec2 p;
    EXPECT_FALSE(lua_read_Vec2(nullptr, 1, &p));
}

} // namespace
