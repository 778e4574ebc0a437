// Text from other programs' clipboards turned into valid UTF-8.
#include "host/X11Clipboard.h"
#include <gtest/gtest.h>

namespace {

// Expected outputs are built from copies of this, one for each rejected part, so the number of
// copies shows how a broken run was divided.
const std::string kBad = "\xEF\xBF\xBD"; // U+FFFD

TEST(ClipboardText, Utf8IsRepairedPartByPart) {
    struct Row { std::string in, out, why; };
    // Literals such as "\xFF\xFE" "b" are split because b is a hex digit and would otherwise be
    // read as part of the escape.
    const Row rows[] = {
        {"h\xC3\xA9llo \xE2\x9C\x93 \xF0\x9F\x98\x80", "h\xC3\xA9llo \xE2\x9C\x93 \xF0\x9F\x98\x80", "valid text is kept"},
        {"a\xFF\xFE" "b", "a" + kBad + kBad + "b", "bytes that begin nothing, one each"},
        {"a\x80\xBF" "b", "a" + kBad + kBad + "b", "stray continuation bytes, one each"},
        {"a\xE2\x9C" "b", "a" + kBad + "b", "a cut sequence is one part"},
        {"a\xF0\x9F\x98", "a" + kBad, "cut at the end"},
        {"\xC0\xAF", kBad + kBad, "overlong two-byte form"},
        {"\xE0\x80\xAF", kBad + kBad + kBad, "overlong three-byte form"},
        {"\xED\xA0\x80", kBad + kBad + kBad, "a surrogate"},
        {"\xF4\x90\x80\x80", kBad + kBad + kBad + kBad, "above U+10FFFF"},
        {"\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF", "U+10FFFF itself"},
        {std::string("ab\0cd", 5), "ab", "the text ends at its first NUL"},
        {std::string("\xE2\x9C\0x", 4), kBad, "a NUL inside a sequence ends it too"},
        {"", "", "empty"},
    };
    for (const Row& r : rows) EXPECT_EQ(repairUtf8(r.in), r.out) << r.why;
}

TEST(ClipboardText, Latin1BecomesUtf8) {
    // Each byte is its own code point: 0xE9 becomes 0xC3 (0xC0 plus its top two bits, 3) and 0xA9
    // (0x80 plus its low six, 0x29).
    EXPECT_EQ(latin1ToUtf8("caf\xE9 \xFF\xA0!"), "caf\xC3\xA9 \xC3\xBF\xC2\xA0!");
    // The explicit length 3 carries the NUL into the input.
    EXPECT_EQ(latin1ToUtf8(std::string("a\0b", 3)), "a");
}

} // namespace
