// MP3 encoding speed as a multiple of real time, beside writing the raw PCM.
#include "host/Recorder.h"
#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Times the MP3 writer on a synthetic tone beside a plain fwrite of the same samples, both to one
// temporary path and both reported as a multiple of playing time. A frame is 4 bytes, one 16-bit
// sample for each of two equal channels.
std::vector<unsigned char> toneBuffer() {
    std::vector<unsigned char> pcm(recorder::kBufferBytes);
    auto* s = reinterpret_cast<int16_t*>(pcm.data());
    for (size_t i = 0; i < pcm.size() / 4; ++i) {
        auto v = static_cast<int16_t>(std::sin(i * 2 * M_PI * 440.0 / 44100.0) * 8000);
        s[2 * i] = s[2 * i + 1] = v;
    }
    return pcm;
}

const std::string kOut = "/tmp/bench_recorder.mp3";

void BM_EncodeTwoSecondBuffer(benchmark::State& state) {
    auto pcm = toneBuffer();
    recorder::mp3Writer writer(recorder::Recorder::instance(), 32, 44100, kOut);
    for (auto _ : state) writer.onData(pcm.data(), pcm.size());
    // Each iteration counts as 2 seconds of sound, which holds for a buffer of 2 x 44100 x 4 =
    // 352,800 bytes; the constant has to follow any change of kBufferBytes.
    state.counters["x_realtime"] =
        benchmark::Counter(2.0 * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_EncodeTwoSecondBuffer)->Unit(benchmark::kMillisecond);

// Baseline: the same sound written to a file unencoded.
void BM_BaselineWriteRawPcm(benchmark::State& state) {
    auto pcm = toneBuffer();
    FILE* f = std::fopen(kOut.c_str(), "wb");
    for (auto _ : state) std::fwrite(pcm.data(), 1, pcm.size(), f);
    std::fclose(f);
    state.counters["x_realtime"] =
        benchmark::Counter(2.0 * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BaselineWriteRawPcm)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
