// Throughput of the crypto module against the textbook forms in Straightforward.h.
#include "bench/crypto/Straightforward.h"
#include "modules/crypto/Base64.h"
#include "modules/crypto/Crypto.h"
#include <benchmark/benchmark.h>
#include <random>
#include <string>
#include <vector>

namespace {

// Times MD5, Base64 and XXTEA calls, each paired with a baseline run on the same input. Input
// comes from a generator with a fixed seed, keeping the low eight bits of each draw, so both
// halves of a pair see identical bytes on every run. It is built before the measuring loop, which
// leaves the call itself, and for XXTEA the freeing of its result, as the timed work. Byte totals
// are set after the loop, when the iteration count is final.
std::vector<unsigned char> randomBytes(size_t n) {
    std::vector<unsigned char> v(n);
    std::mt19937 rng(3);
    for (auto& b : v) b = static_cast<unsigned char>(rng());
    return v;
}

// Both decoders read text made by the baseline encoder, so their input does not depend on the
// module's own encoder.
std::string encodedText(size_t n) {
    auto data = randomBytes(n);
    return straightforward::base64Encode(data.data(), data.size());
}

void Md5(benchmark::State& state) {
    auto data = randomBytes(static_cast<size_t>(state.range(0)));
    unsigned char digest[16];
    for (auto _ : state) {
        cc::extra::Crypto::md5Digest(data.data(), data.size(), digest);
        // Marks the digest as used; otherwise the compiler could drop work whose result nobody
        // reads.
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void Md5Baseline(benchmark::State& state) {
    auto data = randomBytes(static_cast<size_t>(state.range(0)));
    unsigned char digest[16];
    for (auto _ : state) {
        straightforward::md5(data.data(), data.size(), digest);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void Base64Encode(benchmark::State& state) {
    auto data = randomBytes(static_cast<size_t>(state.range(0)));
    // Allocated once, outside the loop, so the module's encoder is timed writing into ready
    // memory.
    std::string out(cc::extra::base64EncodedLength(data.size()), '\0');
    for (auto _ : state) benchmark::DoNotOptimize(cc::extra::base64Encode(&out[0], data.data(), data.size()));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void Base64EncodeBaseline(benchmark::State& state) {
    auto data = randomBytes(static_cast<size_t>(state.range(0)));
    // This form returns its result, so building that result is part of the time.
    for (auto _ : state) benchmark::DoNotOptimize(straightforward::base64Encode(data.data(), data.size()));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void Base64Decode(benchmark::State& state) {
    std::string text = encodedText(static_cast<size_t>(state.range(0)));
    std::vector<unsigned char> out(cc::extra::base64DecodedLength(text.c_str()));
    for (auto _ : state) benchmark::DoNotOptimize(cc::extra::base64Decode(out.data(), text.c_str()));
    // Counts characters read, not bytes produced: 64 bytes become 88 characters with standard
    // padding, so decode rates are not on the scale of the encode rates.
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}

void Base64DecodeBaseline(benchmark::State& state) {
    std::string text = encodedText(static_cast<size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(straightforward::base64Decode(text.c_str()));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}

void XxteaEncrypt(benchmark::State& state) {
    auto data = randomBytes(static_cast<size_t>(state.range(0)));
    // The array holds seven bytes with its terminator; the length 6 passed below leaves that out.
    const unsigned char key[] = "2dxLua";
    for (auto _ : state) {
        size_t n = 0;
        unsigned char* out = cc::extra::Crypto::xxteaEncryptBuffer(data.data(), data.size(), key, 6, &n);
        benchmark::DoNotOptimize(out);
        // The caller owns the returned buffer. Freeing it in each pass keeps memory flat.
        free(out);
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void XxteaEncryptBaseline(benchmark::State& state) {
    auto data = randomBytes(static_cast<size_t>(state.range(0)));
    const unsigned char key[] = "2dxLua";
    for (auto _ : state) {
        uint32_t n = 0;
        unsigned char* out = straightforward::xxteaEncipher(data.data(), static_cast<uint32_t>(data.size()), key, 6, &n);
        benchmark::DoNotOptimize(out);
        free(out);
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

} // namespace

// The argument is the input size in bytes: 64 shows the cost per call, 1 << 20 (1048576) the
// steady rate.
BENCHMARK(Md5)->Arg(64)->Arg(1 << 20);
BENCHMARK(Md5Baseline)->Arg(64)->Arg(1 << 20);
BENCHMARK(Base64Encode)->Arg(64)->Arg(1 << 20);
BENCHMARK(Base64EncodeBaseline)->Arg(64)->Arg(1 << 20);
BENCHMARK(Base64Decode)->Arg(64)->Arg(1 << 20);
BENCHMARK(Base64DecodeBaseline)->Arg(64)->Arg(1 << 20);
BENCHMARK(XxteaEncrypt)->Arg(64)->Arg(1 << 20);
BENCHMARK(XxteaEncryptBaseline)->Arg(64)->Arg(1 << 20);
BENCHMARK_MAIN();
