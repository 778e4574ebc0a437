// The trailer scramble of script chunks: every mode against the writing tool, hand-made
// chunks for each scheme, and chunks that must be left alone.
#include "bridge/ScriptScramble.h"
#include "tools/scramble/ScriptScrambler.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

using scramble_tool::Bytes;
// Runs chunks through descramble_script_chunk_with and compares the result with the payload that
// went in. A chunk is the payload followed by mode-dependent parameters, one mode byte and a
// four-byte tag, and the tag must match bytes picked from the table. Some chunks come from the
// writing tool; others are put together by chunk_of so that each mask can be worked out by hand.
// The hand-made tests take the tag before they edit the table, which works only while the edited
// positions are not tag positions.
constexpr size_t kTable = 1024;

struct Freed {
    void operator()(unsigned char* p) const { std::free(p); }
};

// Fills the table from a fixed seed, so each run sees the same bytes. The unsigned arithmetic
// wraps by definition, and bits 16 to 23 are used because the low bits of such a generator repeat
// after short cycles.
Bytes make_table() {
    Bytes t(kTable);
    uint32_t x = 0x1234567u;
    for (auto& b : t) {
        x = x * 1103515245u + 12345u;
        b = static_cast<unsigned char>(x >> 16);
    }
    return t;
}

Bytes tag_of(const Bytes& table) {
    Bytes tag;
    for (int pos : kScrambleTagPositions) tag.push_back(table[pos]);
    return tag;
}

// Descrambles against a heap copy of exactly the table's size, so any read past it trips ASan.
bool descramble(const Bytes& table, const Bytes& chunk, Bytes* out) {
    std::unique_ptr<unsigned char[]> exact(new unsigned char[table.size()]);
    std::copy(table.begin(), table.end(), exact.get());
    // The size goes in as the chunk's length and comes back as the payload's. It must stay as it
    // was when null is returned, so a caller can go on using the original buffer with it.
    size_t size = chunk.size();
    std::unique_ptr<unsigned char, Freed> r(descramble_script_chunk_with(exact.get(), table.size(), chunk.data(), &size));
    if (!r) {
        EXPECT_EQ(size, chunk.size()) << "size untouched when nothing is descrambled";
        return false;
    }
    // One zero byte follows the payload and is not counted in the size. The buffer itself belongs
    // to the caller and is released with std::free.
    EXPECT_EQ(r.get()[size], 0);
    *out = Bytes(r.get(), r.get() + size);
    return true;
}

// The order is the format: reading from the end, a descrambler meets the tag, then the mode, then
// the parameters that this mode needs.
Bytes chunk_of(Bytes payload, const Bytes& params, int mode, const Bytes& tag) {
    payload.insert(payload.end(), params.begin(), params.end());
    payload.push_back(static_cast<unsigned char>(mode));
    payload.insert(payload.end(), tag.begin(), tag.end());
    return payload;
}

TEST(ScriptDescramble, EveryModeReadsWhatTheToolWrote) {
    const Bytes table = make_table();
    const Bytes payloads[] = {scramble_tool::to_bytes("return 42"), scramble_tool::to_bytes(std::string(700, 'q')),
                              scramble_tool::to_bytes("xy")}; // one byte in mode 2 would make a 6-byte chunk, never read
    scramble_tool::ScrambleParams p;
    for (int mode = 1; mode <= 10; ++mode) {
        for (const Bytes& payload : payloads) {
            p.mode = mode;
            const Bytes chunk = scramble_tool::scramble(table.data(), table.size(), payload, p);
            // Without this check a tool and a reader that both did nothing would pass the round
            // trip.
            EXPECT_NE(Bytes(chunk.begin(), chunk.begin() + payload.size()), payload) << "mode " << mode;
            Bytes out;
            ASSERT_TRUE(descramble(table, chunk, &out)) << "mode " << mode;
            EXPECT_EQ(out, payload) << "mode " << mode;
        }
    }
}

TEST(ScriptDescramble, PairedModesDifferOnlyInTheModeByte) {
    const Bytes table = make_table();
    const Bytes payload = scramble_tool::to_bytes("local t = {} return #t");
    scramble_tool::ScrambleParams p;
    for (auto pair : {std::pair<int, int>{2, 10}, {1, 9}, {4, 8}, {5, 7}, {3, 6}}) {
        p.mode = pair.first;
        Bytes a = scramble_tool::scramble(table.data(), table.size(), payload, p);
        p.mode = pair.second;
        Bytes b = scramble_tool::scramble(table.data(), table.size(), payload, p);
        ASSERT_EQ(a.size(), b.size());
        // The mode byte sits just ahead of the four tag bytes, hence size - 5. Once it is set back
        // to the partner's mode the two chunks must be equal in full, so both modes share masks
        // and parameters.
        EXPECT_EQ(b[b.size() - 5], pair.second);
        b[b.size() - 5] = static_cast<unsigned char>(pair.first);
        EXPECT_EQ(a, b) << pair.first << "/" << pair.second;
    }
}

// Each payload byte equals its expected mask, so an output of zeros confirms the whole sequence.
// The first mask is the seed less T[P1], here 3 - 1 = 2. After that the count drops by one and
// goes back to the seed instead of reaching 0.
TEST(ScriptDescramble, CounterMaskSequence) {
    Bytes table = make_table();
    const Bytes tag = tag_of(table);
    // Seed 3 over T[P1] = 1: masks 2, 1, 3, 2, 1, 3, ...
    table[kScrambleCounterPos] = 1;
    Bytes out;
    ASSERT_TRUE(descramble(table, chunk_of({2, 1, 3, 2, 1, 3, 2}, {3}, 1, tag), &out));
    EXPECT_EQ(out, Bytes(7, 0));
    // T[P1] above the seed: the first mask is the low byte of 2 - 5, then the count restarts at 2.
    table[kScrambleCounterPos] = 5;
    ASSERT_TRUE(descramble(table, chunk_of({0xFD, 2, 1, 2, 1}, {2}, 9, tag), &out));
    EXPECT_EQ(out, Bytes(5, 0));
}

TEST(ScriptDescramble, WindowSchemesByHand) {
    Bytes table = make_table();
    const Bytes tag = tag_of(table);
    table[300] = 0x10;
    table[301] = 0x20;
    table[302] = 0x30;
    // Each bound is two bytes, high byte first, with the end before the start: 0x012E is 302 and
    // 0x012C is 300. The end is inclusive, so the fourth payload byte wraps round to T[300].
    const Bytes window = {0x01, 0x2E, 0x01, 0x2C}; // end 302, start 300
    Bytes out;
    ASSERT_TRUE(descramble(table, chunk_of({0x10, 0x20, 0x30, 0x10}, window, 4, tag), &out));
    EXPECT_EQ(out, Bytes(4, 0));
    // Backward: T[start] masks the last payload byte.
    ASSERT_TRUE(descramble(table, chunk_of({0x10, 0x30, 0x20, 0x10}, window, 7, tag), &out));
    EXPECT_EQ(out, Bytes(4, 0));
    // Mode 3 puts one more mask byte ahead of the window. It is combined with each table byte:
    // 0x10 with 0x0F gives 0x1F, then 0x2F and 0x3F.
    Bytes extra = {0x0F};
    extra.insert(extra.end(), window.begin(), window.end());
    ASSERT_TRUE(descramble(table, chunk_of({0x1F, 0x2F, 0x3F}, extra, 3, tag), &out));
    EXPECT_EQ(out, Bytes(3, 0));
}

TEST(ScriptDescramble, OneByteBackwardWindowIsTheSingleByteMask) {
    Bytes table = make_table();
    const Bytes tag = tag_of(table);
    // 0x0280 is 640, so start and end are the same and T[640] masks each byte. Copying it to
    // kScrambleSinglePos must make mode 2 give the same output.
    table[kScrambleSinglePos] = table[640];
    const Bytes payload = {0x77, 0x01, 0xA0, 0x33};
    Bytes single, backward;
    ASSERT_TRUE(descramble(table, chunk_of(payload, {}, 2, tag), &single));
    ASSERT_TRUE(descramble(table, chunk_of(payload, {0x02, 0x80, 0x02, 0x80}, 5, tag), &backward));
    EXPECT_EQ(single, backward);
}

TEST(ScriptDescramble, ShortestChunks) {
    const Bytes table = make_table();
    const Bytes tag = tag_of(table);
    Bytes out{1};
    // Nine bytes of mode 4 are all trailer: an empty payload.
    ASSERT_TRUE(descramble(table, chunk_of({}, {0, 10, 0, 5}, 4, tag), &out));
    EXPECT_TRUE(out.empty());
}

TEST(ScriptDescramble, ChunksLeftAlone) {
    const Bytes table = make_table();
    const Bytes tag = tag_of(table);
    Bytes badTag = tag;
    badTag[2] ^= 1;
    struct Row {
        const char* name;
        // The windows are checked against 1024 entries: an end of 0x0400 is 1024, one past the
        // last index, and a start of 0xFFFF is 65535. The rows for modes 3 and 5 are one byte
        // short of their trailers, 9 of 10 and 8 of 9. The plain text is long enough to hold a
        // trailer, so its length alone does not rule it out.
        Bytes chunk;
    } rows[] = {
        {"six bytes", chunk_of({}, {9}, 1, tag)},
        {"mode 0", chunk_of({1, 2, 3}, {}, 0, tag)},
        {"mode 11", chunk_of({1, 2, 3}, {}, 11, tag)},
        {"tag differs", chunk_of({1, 2, 3}, {}, 2, badTag)},
        {"mode 3 under ten bytes", chunk_of({}, {0, 10, 0, 5}, 3, tag)},
        {"mode 5 under nine bytes", chunk_of({}, {10, 0, 5}, 5, tag)},
        {"window end past the table", chunk_of({1, 2, 3}, {0x04, 0x00, 0x00, 0x05}, 4, tag)},
        {"window start past the table", chunk_of({1, 2, 3}, {0x00, 0x05, 0xFF, 0xFF}, 8, tag)},
        {"extra-mask window past the table", chunk_of({1, 2}, {0x5C, 0x7F, 0xFF, 0x03, 0xFF}, 6, tag)},
        {"plain text", scramble_tool::to_bytes("return 42")},
        {"empty", {}},
    };
    for (const Row& r : rows) {
        Bytes out;
        EXPECT_FALSE(descramble(table, r.chunk, &out)) << r.name;
    }
    size_t size = 12;
    EXPECT_EQ(descramble_script_chunk_with(table.data(), table.size(), nullptr, &size), nullptr);
    // A table too small for the tag positions never matches.
    const Bytes chunk = chunk_of({1, 2, 3}, {}, 2, tag);
    size = chunk.size();
    EXPECT_EQ(descramble_script_chunk_with(table.data(), 512, chunk.data(), &size), nullptr);
}

TEST(ScriptDescramble, Utf8Mark) {
    struct Row {
        const char* name;
        Bytes in, out;
    } rows[] = {
        {"mark and text", {0xEF, 0xBB, 0xBF, 'x'}, {'x'}},
        {"mark alone", {0xEF, 0xBB, 0xBF}, {}},
        {"partial mark", {0xEF, 0xBB}, {0xEF, 0xBB}},
        {"no mark", {'r', 'e'}, {'r', 'e'}},
        {"empty", {}, {}},
    };
    for (const Row& r : rows) {
        const unsigned char* p = r.in.data();
        size_t n = r.in.size();
        // Pointer and length move together past the mark, with no copy made. All three bytes must
        // be present, so a partial mark stays in the text.
        skip_utf8_bom(&p, &n);
        EXPECT_EQ(Bytes(p, p + n), r.out) << r.name;
    }
}

} // namespace
