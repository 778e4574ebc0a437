// The shared scramble table is masked once per process, however many Lua states are set up.
// Its own executable: the table must still be as built when the test starts.
#include "bridge/ScriptScramble.h"
#include "bridge/LuaStack.h"
#include "engine/base/AutoreleasePool.h"
#include "tools/scramble/ScriptScrambler.h"

#include "engine/files/FileUtils.h"
#include "engine/base/Ref.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using scramble_tool::Bytes;

// Loads and runs a chunk in the stack's state; the number it returns, or -999 when it does not load.
int loadAndRun(LuaStack* stack, const Bytes& chunk) {
    lua_State* L = stack->state();
    if (stack->loadScriptChunk(L, reinterpret_cast<const char*>(chunk.data()), chunk.size(), "chunk") != 0) {
        lua_settop(L, 0);
        return -999;
    }
    return stack->callTopFunction(0);
}

TEST(ScriptTableMask, ChunksWrittenAcrossTheMaskedStretchLoadInEveryState) {
    ASSERT_FALSE(script_table_masked()) << "no state may be set up before this test";
    const Bytes built(cc::FileUtils::a, cc::FileUtils::a + cc::FileUtils::kTableSize);
    // What the scramble tool writes against: the table as a set-up program sees it.
    const Bytes seen = scramble_tool::masked_table(built.data(), built.size());
    scramble_tool::ScrambleParams p;
    p.mode = 4; // a window of table bytes, here from the first byte of the masked stretch on
    p.start = 0;
    p.end = kScrambleMaskedSpan + 40;
    const Bytes text = scramble_tool::to_bytes("local s = 0 for i = 1, 8 do s = s + i end return s + 6");
    const Bytes chunk = scramble_tool::scramble(seen.data(), seen.size(), text, p);
    const Bytes unmaskedChunk = scramble_tool::scramble(built.data(), built.size(), text, p);

    LuaStack* first = LuaStack::createFresh();
    first->retain();
    EXPECT_EQ(loadAndRun(first, chunk), 42);
    EXPECT_EQ(loadAndRun(first, unmaskedChunk), -999) << "the window must cross the masked stretch";

    // A second set-up must leave the table as the first one left it.
    LuaStack* second = LuaStack::createFresh();
    second->retain();
    EXPECT_EQ(loadAndRun(second, chunk), 42);
    EXPECT_EQ(loadAndRun(first, chunk), 42);
    EXPECT_TRUE(std::equal(seen.begin(), seen.end(), cc::FileUtils::a));

    second->release();
    first->release();
    cc::AutoreleasePool::getInstance()->clear();
}

} // namespace
