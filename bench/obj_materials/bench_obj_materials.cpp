// Reading a Wavefront model whose every face has a material of its own name, at N and 8N faces:
//   oneMaterial      - the baseline: the same faces, all in one material;
//   fewValues        - the materials take 8 distinct colours (8 parts whatever N);
//   distinctValues   - every material its own colour (a part a face), up to the parts cap.
// Each figure is one whole read (files parsed, parts made, the model freed); the counters give
// the parts made and the model data held.
#include "engine/three_d/Bundle3D.h"
#include "engine/three_d/ModelReaders.h"
#include "tests/support/ObjWriter.h"
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <unistd.h>

namespace {

// The run's folder, removed when the run ends.
struct RunFolder {
    std::string path;
    RunFolder() {
        char dir[] = "/tmp/bench-obj-materials-XXXXXX";
        if (!mkdtemp(dir)) std::abort();
        path = dir;
    }
    ~RunFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

// The model files of one shape, written once into the run's folder.
std::string modelFile(const std::string& kind, int faces) {
    static std::map<std::string, std::string> written;
    static const RunFolder run;
    const std::string& folder = run.path;
    const std::string name = kind + std::to_string(faces);
    auto found = written.find(name);
    if (found != written.end()) return found->second;
    testsupport::ObjText text;
    if (kind == "one") {
        text = testsupport::manyMaterialObj(name + ".mtl", 1, 1);
        for (int i = 1; i < faces; ++i) text.obj += "f 1 2 3\n";
    } else {
        text = testsupport::manyMaterialObj(name + ".mtl", faces, kind == "few" ? 8 : faces);
    }
    std::ofstream(folder + "/" + name + ".mtl", std::ios::binary) << text.mtl;
    const std::string path = folder + "/" + name + ".obj";
    std::ofstream(path, std::ios::binary) << text.obj;
    return written[name] = path;
}

void readModel(benchmark::State& state, const std::string& kind) {
    const int faces = static_cast<int>(state.range(0));
    const std::string path = modelFile(kind, faces);
    std::size_t parts = 0, held = 0;
    for (auto _ : state) {
        const std::size_t before = cc::model_files::modelBytesHeld();
        auto model = cc::Bundle3D::readModelAt(path, "bench.obj");
        if (!model) {
            state.SkipWithError("the model did not load");
            return;
        }
        parts = model->meshes.size();
        held = cc::model_files::modelBytesHeld() - before;
        benchmark::DoNotOptimize(model);
    }
    state.counters["parts"] = static_cast<double>(parts);
    state.counters["modelBytes"] = static_cast<double>(held);
}

void oneMaterial(benchmark::State& state) { readModel(state, "one"); }
void fewValues(benchmark::State& state) { readModel(state, "few"); }
void distinctValues(benchmark::State& state) { readModel(state, "distinct"); }

BENCHMARK(oneMaterial)->Arg(7500)->Arg(60000)->Unit(benchmark::kMillisecond);
BENCHMARK(fewValues)->Arg(7500)->Arg(60000)->Unit(benchmark::kMillisecond);
BENCHMARK(distinctValues)->Arg(512)->Arg(4096)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
