// Cost of reading skeleton JSON with many attachments against a large atlas (each
// attachment finds its region by name), beside the same text read without an atlas; and
// of a file with as many animations as bones, each keying one bone.
#include "engine/spine/SkeletonData.h"
#include <benchmark/benchmark.h>
#include <string>
#include <vector>

namespace {

// Large atlas and JSON texts are built outside the timed loops, which then only parse or look up
// names. The atlas and attachment texts are made once and shared between benchmarks. With more
// attachments than regions, the names wrap: 150,000 is two full passes over 65,535 regions plus
// 18,930.
constexpr int kRegions = 65535, kAttachments = 150000, kBones = 20000;

const std::string& atlasText() {
    static const std::string text = [] {
        std::string t = "\npage.png\nsize: 4096, 4096\n";
        // The remainder keeps each 1-pixel region inside the 4096-wide page; r4000 is back at x =
        // 0.
        for (int i = 0; i < kRegions; ++i) t += "r" + std::to_string(i) + "\n  bounds: " + std::to_string(i % 4000) + ", 0, 1, 1\n";
        return t;
    }();
    return text;
}

// Attachments name regions from last to first: a0 uses r65534, a65534 uses r0, and a65535 starts
// again at r65534.
const std::string& attachmentsJson() {
    static const std::string text = [] {
        std::string j = R"({"bones": [{"name": "root"}], "slots": [{"name": "s", "bone": "root"}], "skins": {"default": {"s": {)";
        for (int i = 0; i < kAttachments; ++i)
            j += (i ? "," : "") + std::string("\"a") + std::to_string(i) + R"(":{"path":"r)" + std::to_string(kRegions - 1 - i % kRegions) + "\"}";
        return j + "}}}}";
    }();
    return text;
}

// The atlas is parsed before the loop in both cases, so the runs differ only in whether readJson
// receives it.
void read(benchmark::State& state, bool withAtlas) {
    std::string error;
    auto atlas = spine::Atlas::read(atlasText(), &error);
    const std::string& json = attachmentsJson();  // made before timing
    for (auto _ : state) {
        auto data = spine::SkeletonData::readJson(json, withAtlas ? atlas.get() : nullptr, 1, &error);
        benchmark::DoNotOptimize(data);
    }
}

void BM_AttachmentsFindTheirRegions(benchmark::State& state) { read(state, true); }

// The lookups alone: 150,000 names in the 65,535-region atlas.
void BM_RegionLookups(benchmark::State& state) {
    // Atlas and names are prepared untimed, in the same order as the attachments' paths. One
    // iteration is the whole sweep of 150,000 lookups.
    std::string error;
    auto atlas = spine::Atlas::read(atlasText(), &error);
    std::vector<std::string> names;
    for (int i = 0; i < kAttachments; ++i) names.push_back("r" + std::to_string(kRegions - 1 - i % kRegions));
    for (auto _ : state)
        for (const std::string& n : names) benchmark::DoNotOptimize(atlas->findRegion(n));
}
void BM_AttachmentsWithoutAtlas(benchmark::State& state) { read(state, false); }

// Every bone but b0 is a direct child of b0, and animation aN keys only bN. That makes 20,000
// keyed pairs, while any work done per animation for every bone would run 400 million times, so
// such a cost stands out.
void BM_AnimationsTimesBones(benchmark::State& state) {
    std::string json = R"({"bones": [{"name": "b0"})";
    for (int i = 1; i < kBones; ++i) json += R"(,{"name":"b)" + std::to_string(i) + R"(","parent":"b0"})";
    json += R"(], "animations": {)";
    for (int i = 0; i < kBones; ++i)
        json += (i ? "," : "") + std::string(R"("a)") + std::to_string(i) + R"(":{"bones":{"b)" + std::to_string(i) +
                R"(":{"rotate":[{"angle":1}]}}})";
    json += "}}";
    std::string error;
    for (auto _ : state) {
        auto data = spine::SkeletonData::readJson(json, nullptr, 1, &error);
        benchmark::DoNotOptimize(data);
    }
}

} // namespace

// The gap between this and BM_AttachmentsWithoutAtlas is what the atlas adds.
BENCHMARK(BM_AttachmentsFindTheirRegions)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RegionLookups)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AttachmentsWithoutAtlas)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AnimationsTimesBones)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
