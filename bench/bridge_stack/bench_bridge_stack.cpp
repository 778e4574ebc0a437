// MB/s of descramble + decipher + compile of a 1 MB script beside luaL_loadbuffer of the plain text.
#include "bridge/ScriptScramble.h"
#include "bridge/LuaStack.h"
#include "bridge/xxtea.h"
#include "tools/scramble/ScriptScrambler.h"

#include "engine/files/FileUtils.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

namespace {

using scramble_tool::Bytes;

// Built on the first call and kept, so every benchmark works from the same text. Entry 2, for
// example, reads t[2] = { name = "item2", value = 14 }.
const std::string& plain_script() {
    static const std::string text = [] {
        std::string s = "local t = {}\n";
        // The size is tested before each entry, so the text ends a little above 1,048,576 bytes.
        for (int i = 0; s.size() < (1u << 20); ++i)
            s += "t[" + std::to_string(i) + "] = { name = \"item" + std::to_string(i) + "\", value = " +
                 std::to_string(i * 7) + " }\n";
        s += "return #t\n";
        return s;
    }();
    return text;
}

// Holds the stack that loads and the sealed form of the script. The text is enciphered first and
// scrambled second, so loading has to descramble before it deciphers.
struct Fixture {
    LuaStack* stack;
    Bytes chunk;
    Fixture() {
        stack = LuaStack::createFresh();
        stack->retain();
        const std::string key = LuaStack::configuredScriptKey();
        // The stack gets the same key and the same "XXTEA" bytes as encipher below, or the chunk
        // would not open. The 5 is the length without the terminator.
        stack->setScriptCipher(reinterpret_cast<const unsigned char*>(key.data()), static_cast<int>(key.size()),
                               reinterpret_cast<const unsigned char*>("XXTEA"), 5);
        scramble_tool::ScrambleParams p;
        p.mode = 4;
        chunk = scramble_tool::scramble(cc::FileUtils::a, cc::FileUtils::kTableSize,
                                        scramble_tool::encipher(scramble_tool::to_bytes(plain_script()), key, "XXTEA"),
                                        p);
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

// Each compiled 1 MB chunk is garbage at once; collecting outside the timing keeps
// one figure from paying for the other's leftovers.
void collect(benchmark::State& state, lua_State* L) {
    state.PauseTiming();
    lua_gc(L, LUA_GCCOLLECT, 0);
    state.ResumeTiming();
}

void BM_PlainLoadBuffer(benchmark::State& state) {
    lua_State* L = fixture().stack->state();
    const std::string& text = plain_script();
    for (auto _ : state) {
        // Compiles without running. Success pushes a function and failure a message, so the pop
        // below is right in both cases; SkipWithError doesn't leave the loop body by itself.
        if (luaL_loadbuffer(L, text.data(), text.size(), "plain") != 0) state.SkipWithError("load failed");
        lua_pop(L, 1);
        collect(state, L);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_PlainLoadBuffer)->Unit(benchmark::kMillisecond);

void BM_ScrambledEncipheredLoad(benchmark::State& state) {
    Fixture& f = fixture();
    lua_State* L = f.stack->state();
    for (auto _ : state) {
        if (f.stack->loadScriptChunk(L, reinterpret_cast<const char*>(f.chunk.data()), f.chunk.size(), "sealed") != 0)
            state.SkipWithError("load failed");
        lua_pop(L, 1);
        collect(state, L);
    }
    // Counted in plain-text bytes rather than chunk bytes, as in the other benchmarks here, so
    // their MB/s figures compare directly.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * plain_script().size()));
}
BENCHMARK(BM_ScrambledEncipheredLoad)->Unit(benchmark::kMillisecond);

// The two layers alone, to show where the pipeline's time goes.
void BM_DescrambleOnly(benchmark::State& state) {
    const Bytes& chunk = fixture().chunk;
    for (auto _ : state) {
        // Passed by address to the descrambler, so each pass starts again from the full chunk
        // size.
        size_t size = chunk.size();
        unsigned char* out = descramble_script_chunk(chunk.data(), &size, "x");
        benchmark::DoNotOptimize(out);
        // The result is a new heap buffer on each pass; its allocation and release are part of the
        // time.
        std::free(out);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * plain_script().size()));
}
BENCHMARK(BM_DescrambleOnly)->Unit(benchmark::kMillisecond);

void BM_DecipherOnly(benchmark::State& state) {
    const std::string key = LuaStack::configuredScriptKey();
    // Enciphered but not scrambled, and prepared before the loop, so the loop times deciphering
    // alone.
    const Bytes sealed = scramble_tool::encipher(scramble_tool::to_bytes(plain_script()), key, "");
    for (auto _ : state) {
        size_t n = 0;
        unsigned char* out = xxtea_decipher_bytes(sealed.data(), sealed.size(),
                                                  reinterpret_cast<const unsigned char*>(key.data()), key.size(), &n);
        benchmark::DoNotOptimize(out);
        std::free(out);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * plain_script().size()));
}
BENCHMARK(BM_DecipherOnly)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
