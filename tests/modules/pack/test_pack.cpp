// string.pack / string.unpack seen from Lua: bytes per code, round trips, short data and errors.
#include "modules/pack/lua_pack.h"
#include <gtest/gtest.h>
#include <lua.hpp>
#include <string>

namespace {

// Checks the Lua pack library by building small Lua chunks as text, running them in a fresh state
// and comparing the one string that comes back. The fixture defines two Lua helpers: hex makes
// binary output printable, and show joins several results with commas. The run method folds a Lua
// error into the same string, so rows for success and for failure are compared alike. Table rows
// are pasted into chunk text, so they hold Lua source and need Lua escapes, not raw bytes. The
// last test calls the byte-order helpers directly, with no Lua state.
bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class Pack : public ::testing::Test {
protected:
    void SetUp() override {
        L = luaL_newstate();
        luaL_openlibs(L);
        // Opened the way the game's scripts do: require of the preload "pack".
        lua_getglobal(L, "package");
        lua_getfield(L, -1, "preload");
        lua_pushcfunction(L, lua_pack_open);
        lua_setfield(L, -2, "pack");
        // Setting the field popped the function, so just the package and preload tables are left
        // to drop.
        lua_pop(L, 2);
        // The extra parentheses in the Lua code matter: around select they keep one argument
        // instead of the whole tail, and in hex they discard the match count that gsub returns
        // second. Counting with select('#') keeps nil results in the list.
        ASSERT_EQ(0, luaL_dostring(L, R"(
            require "pack"
            function show(...)
              local t = {}
              for i = 1, select('#', ...) do t[i] = tostring((select(i, ...))) end
              return table.concat(t, ",")
            end
            function hex(s) return (s:gsub(".", function(c) return string.format("%02x", c:byte()) end)) end
        )")) << lua_tostring(L, -1);
    }
    void TearDown() override { lua_close(L); }

    // Runs a chunk that returns one string; a Lua error comes back as "error: <message>".
    std::string run(const std::string& chunk) {
        // The starting height tells this chunk's results apart from older stack entries and is
        // restored at the end, so loops can call run many times on one state.
        const int top = lua_gettop(L);
        std::string out;
        if (luaL_dostring(L, chunk.c_str()) != 0) {
            out = std::string("error: ") + lua_tostring(L, -1);
        } else if (lua_gettop(L) > top) {
            // Numbers pass lua_isstring and are converted, while a nil or a table gives "?". Only
            // the first result is read, and the copy ends at a zero byte, which is why binary
            // results go through hex first. A chunk without results leaves the text empty.
            out = lua_isstring(L, top + 1) ? lua_tostring(L, top + 1) : "?";
        }
        lua_settop(L, top);
        return out;
    }

    lua_State* L = nullptr;
};

// The format is pasted between single quotes in the chunk, and the values follow it as further
// arguments.
struct PackRow {
    const char* format;
    const char* values;  // Lua expressions, comma separated
    const char* hex;
};

// Numbers are cut to their low bytes: 65537 is 0x10001, so H keeps 0x0001 and writes 01 00.
// Fractions are dropped toward zero, so -3.9 becomes -3, or fd. A count repeats the code, so A2
// takes two strings and b0 takes no value at all. The row "=h<h>h" expects the same bytes for =
// and <, which holds on a little-endian machine.
TEST_F(Pack, WritesTheBytesOfEveryCode) {
    const PackRow rows[] = {
        {"z", "'ab'", "616200"},
        {"z", "'a\\0b'", "61006200"},
        {"p", "'ab'", "026162"},
        {"P", "'ab'", "02006162"},
        {">P", "'ab'", "00026162"},
        {"a", "'ab'", "020000006162"},
        {">a", "''", "00000000"},
        {"A", "'ab'", "6162"},
        {"A2", "'ab', 'c'", "616263"},
        {"A", "12", "3132"},
        {"f", "1.5", "0000c03f"},
        {">f", "1.5", "3fc00000"},
        {"f", "0.1", "cdcccc3d"},
        {"d", "1.5", "000000000000f83f"},
        {"n", "-2", "00000000000000c0"},
        {">d", "1.5", "3ff8000000000000"},
        {"c", "-1", "ff"},
        {"c", "255", "ff"},
        {"b", "255", "ff"},
        {"b", "-1", "ff"},
        {"b", "3.9", "03"},
        {"b", "-3.9", "fd"},
        {"h", "-2", "feff"},
        {">H", "258", "0102"},
        {"H", "65537", "0100"},
        {"i", "-1", "ffffffff"},
        {"i", "'12'", "0c000000"},
        {"I", "-1", "ffffffff"},
        {"l", "1", "01000000"},
        {"L", "4294967295", "ffffffff"},
        {"=h<h>h", "1, 1, 1", "010001000001"},
        {">4i", "1", "00000001"},
        {"i,i", "1, 2", "0100000002000000"},
        {" i i ", "1, 2", "0100000002000000"},
        {"b3", "1, 2, 3", "010203"},
        {"b0b", "7", "07"},
        {"", "", ""},
        // Outside the integer range: saturated at 64 bits, then the low bytes; NaN stores 0.
        {"i", "1e300", "ffffffff"},
        {"I", "-1e300", "00000000"},
        {"i", "0/0", "00000000"},
        {"f", "1e300", "0000807f"},
    };
    for (const auto& r : rows) {
        // An empty value list must not leave a comma after the format, since that would be a Lua
        // syntax error.
        const std::string args = *r.values ? std::string(", ") + r.values : "";
        EXPECT_EQ(r.hex, run(std::string("return hex(string.pack('") + r.format + "'" + args + "))"))
            << "format " << r.format << " values " << r.values;
    }
}

// Two formats are needed because A stores no length: what one A packs must be read back with an
// explicit width, as in A3 for 'abc'.
struct RoundTrip {
    const char* packFormat;
    const char* unpackFormat;
    const char* values;
    const char* expected;  // show(string.unpack(...))
};

// The first number expected is the 1-based position after the data read. For "b,h i" the sizes are
// 1 + 2 + 4 = 7 bytes with no padding, so it is 8. The value 0.1 is used with d alone, as single
// precision would not give it back exactly.
TEST_F(Pack, EveryCodeRoundTrips) {
    const RoundTrip rows[] = {
        {"z", "z", "'hello'", "7,hello"},
        {"p", "p", "'hi'", "4,hi"},
        {"P", "P", "'hi'", "5,hi"},
        {">P", ">P", "'hi'", "5,hi"},
        {"a", "a", "'hi'", "7,hi"},
        {"A", "A3", "'abc'", "4,abc"},
        {"f", "f", "1.5", "5,1.5"},
        {"d", "d", "0.1", "9,0.1"},
        {"n", "n", "-2.5", "9,-2.5"},
        {"c", "c", "-128", "2,-128"},
        {"c", "c", "127", "2,127"},
        {"b", "b", "200", "2,200"},
        {"h", "h", "-30000", "3,-30000"},
        {"H", "H", "60000", "3,60000"},
        {"i", "i", "-2147483648", "5,-2147483648"},
        {"I", "I", "4294967295", "5,4294967295"},
        {"l", "l", "-5", "5,-5"},
        {"L", "L", "123456", "5,123456"},
        {">i", ">i", "-7", "5,-7"},
        {"<h>h=h", "<h>h=h", "1, 2, 3", "7,1,2,3"},
        {"b,h i", "b h,i", "1, 2, 3", "8,1,2,3"},
        {"z b2 P", "z b2 P", "'x', 9, 8, 'yz'", "9,x,9,8,yz"},
    };
    for (const auto& r : rows) {
        // The packed string is the first argument of unpack and the format the second, the reverse
        // of pack's order.
        EXPECT_EQ(r.expected, run(std::string("return show(string.unpack(string.pack('") + r.packFormat + "', " +
                                  r.values + "), '" + r.unpackFormat + "'))"))
            << "pack " << r.packFormat << " unpack " << r.unpackFormat;
    }
}

// The error test reuses this type differently: there the call is a complete expression, and the
// expected text is just a fragment of the message.
struct UnpackRow {
    const char* name;
    const char* call;  // the arguments of string.unpack
    const char* expected;
};

// Unpacking ends at the first item that does not fit and returns the position after the last
// complete one. In 'bP', b moves to 2, then P finds length 5 with two bytes left, so its length
// field is not consumed either and the result stays 2. A z that runs out of data still counts a
// terminator: 3 bytes + 1 gives position 5. "1," differs from "1" because an empty string was
// returned.
TEST_F(Pack, UnpackStopsCleanlyWhereTheDataEnds) {
    const UnpackRow rows[] = {
        {"empty format", "'abc', ''", "1"},
        {"init past the end", "'abc', 'b', 10", "10"},
        {"init at the end", "'abc', 'b', 4", "4"},
        {"init below 1 reads from the start", "'\\1\\2', 'b', -5", "2,1"},
        {"init selects the start", "'\\1\\2\\3', 'b2', 2", "4,2,3"},
        {"byte order marks", "'\\1\\0\\0\\1', '<h>h'", "5,1,1"},
        {"P longer than the data", "'\\1\\5\\0ab', 'bP'", "2,1"},
        {"a length field cut short", "'\\2\\0', 'a'", "1"},
        {"z stops at the first zero", "'ab\\0cd\\0', 'zz'", "7,ab,cd"},
        {"z without a zero takes the rest", "'abc', 'z'", "5,abc"},
        {"z after the end reads nothing", "'abc', 'zz'", "5,abc"},
        {"A alone takes one byte", "'abc', 'A'", "2,a"},
        {"A0 is empty", "'abc', 'A0'", "1,"},
        {"A longer than the data", "'abc', 'A4'", "1"},
        {"a large count over short data", "'\\1\\0\\0\\0\\2\\0\\0\\0\\3', 'i1000000'", "9,1,2"},
        {"a count beyond any size", "'ab', 'A99999999999999999999'", "1"},
        {"half a number", "'\\1\\2\\3', 'hh'", "3,513"},
        {"stops before a later bad code", "'', 'bx'", "1"},
        {"count after a mark is ignored", "'\\0\\0\\0\\1', '>4i'", "5,1"},
        {"unsigned and signed bytes", "'\\255\\255', 'bc'", "3,255,-1"},
        {"f widened from single", "'\\0\\0\\128\\127', 'f'", "5,inf"},
    };
    for (const auto& r : rows)
        EXPECT_EQ(r.expected, run(std::string("return show(string.unpack(") + r.call + "))")) << r.name;
}

// The 7000 bytes plus the leading position make 7001 results. The larger request has to end in a
// Lua error that run can report.
TEST_F(Pack, ManyValuesFitTheStackOrFailClearly) {
    EXPECT_EQ("7001", run("return tostring(select('#', string.unpack(string.rep('\\1', 7000), 'b7000')))"));
    EXPECT_PRED2(contains, run("return string.unpack(string.rep('\\1', 100000), 'b100000')"),
                 "too many results to unpack");
}

// Argument numbers count the format as #1, so the second value is #3. Bad codes are reported as
// argument #1 in unpack too, although its format comes second. The length limits are the largest
// values that fit p's one-byte and P's two-byte length.
TEST_F(Pack, BadInputRaisesClearErrors) {
    const UnpackRow rows[] = {
        {"bad code in pack", "string.pack('ix', 1)", "bad argument #1 to 'pack' (bad code `x')"},
        {"bad code in unpack names argument 1", "string.unpack('abc', 'bx')", "bad argument #1 to 'unpack' (bad code `x')"},
        {"digit without a code", "string.pack('5i', 1)", "bad code `5'"},
        {"digit after a separator", "string.pack('i 2', 1)", "bad code `2'"},
        {"missing value", "string.pack('ii', 1)", "bad argument #3 to 'pack' (number expected, got no value)"},
        {"wrong type", "string.pack('i', {})", "bad argument #2 to 'pack' (number expected, got table)"},
        {"missing value for a huge count", "string.pack('i2000000000')", "bad argument #2 to 'pack'"},
        {"p longer than 255", "string.pack('p', string.rep('x', 300))",
         "bad argument #2 to 'pack' (string of 300 bytes too long for code `p' (at most 255))"},
        {"P longer than 65535", "string.pack('bP', 1, string.rep('x', 65536))",
         "bad argument #3 to 'pack' (string of 65536 bytes too long for code `P' (at most 65535))"},
    };
    // Matching a fragment leaves room for the "error: " prefix and any chunk position that Lua
    // puts before the message.
    for (const auto& r : rows) EXPECT_PRED2(contains, run(std::string("return (") + r.call + ")"), r.expected) << r.name;
    // The longest string p accepts: its length byte is 255, the first two hex digits.
    EXPECT_EQ("ff", run("return hex(string.pack('p', string.rep('x', 255))):sub(1, 2)"));
}

// The swap is expected for > alone, so these results describe a little-endian machine.
TEST(PackHelpers, OnlyTheBigEndianMarkSwaps) {
    EXPECT_TRUE(lua_pack_needs_swap('>'));
    EXPECT_FALSE(lua_pack_needs_swap('<'));
    EXPECT_FALSE(lua_pack_needs_swap('='));
    unsigned char bytes[] = {1, 2, 3, 4};
    lua_pack_swap_bytes(false, bytes, 4);
    EXPECT_EQ(1, bytes[0]);
    // Swapping works in place and reverses the buffer, so 1 2 3 4 becomes 4 3 2 1.
    lua_pack_swap_bytes(true, bytes, 4);
    EXPECT_EQ(4, bytes[0]);
    EXPECT_EQ(1, bytes[3]);
}

} // namespace
