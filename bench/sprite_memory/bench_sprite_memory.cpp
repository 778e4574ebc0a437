// Memory per sprite made from Lua. The simulator runs src/main.lua headless: it reads its
// resident size with an empty running scene, creates SPRITE_COUNT sprites of one texture,
// adds them to the scene, steps a few frames and reads it again. The empty-scene figure is
// the baseline of the same run; the counters give the bytes each sprite adds (all of them:
// engine objects, render state, Lua userdata and reference maps), the Lua heap's part of
// them, and the time to create and add the sprites and to leave the scene. BM_TexturesFromLua
// loads 100 textures of 512 x 512 pixels (1 MiB each in RGBA8888) instead and gives the bytes
// each adds. BM_ObjectSizes reports the size of the node and sprite objects themselves.
#include "engine/nodes/Sprite.h"
#include <benchmark/benchmark.h>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>

namespace {

// A project folder of its own for each run (the simulator writes its log there), holding
// a copy of the script and its image.
struct ScratchProject {
    std::filesystem::path dir;
    ScratchProject() {
        char name[] = "/tmp/bench_sprite_memory_XXXXXX";
        if (!mkdtemp(name)) return;
        dir = name;
        std::error_code ec;
        std::filesystem::copy(std::filesystem::path(SPRITE_MEMORY_PROJECT) / "src", dir / "src", ec);
        if (ec) dir.clear();
    }
    ~ScratchProject() {
        std::error_code ec;
        if (!dir.empty()) std::filesystem::remove_all(dir, ec);
    }
};

// The "key value" lines the script prints.
std::map<std::string, double> runScript(int count, int textures, bool drawing, std::string* error) {
    std::map<std::string, double> figures;
    ScratchProject project;
    if (project.dir.empty()) {
        *error = "cannot make the project folder";
        return figures;
    }
    const std::string command = "SPRITE_COUNT=" + std::to_string(count) + " TEXTURE_COUNT=" +
                                std::to_string(textures) + " HOST_AUDIO_SILENT=1 DISPLAY= " +
                                "HOST_OFFSCREEN_GL=" + (drawing ? "1" : "0") + " '" + SPRITE_MEMORY_SIMULATOR +
                                "' -workdir '" + project.dir.string() + "' 2>/dev/null";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe) {
        *error = "cannot run the simulator";
        return figures;
    }
    std::array<char, 512> line{};
    while (std::fgets(line.data(), static_cast<int>(line.size()), pipe.get())) {
        // Lines from the script come as "[LUA-print] key value".
        std::istringstream in(line.data());
        std::string mark, key;
        double value = 0;
        if (in >> mark >> key >> value && mark == "[LUA-print]") figures[key] = value;
    }
    if (!figures.count(textures > 0 ? "rss_with_textures_bytes" : "rss_with_sprites_bytes"))
        *error = "the script printed no figures";
    return figures;
}

// Runs the script once an iteration (the time of each is what `timed` names, when given);
// false after marking the benchmark skipped when it gave no figures.
bool runEach(benchmark::State& state, int count, int textures, const char* timed,
             std::map<std::string, double>& figures) {
    const bool drawing = state.range(1) != 0;
    for (auto _ : state) {
        std::string error;
        figures = runScript(count, textures, drawing, &error);
        if (!error.empty()) {
            state.SkipWithError(error.c_str());
            return false;
        }
        if (timed) state.SetIterationTime(figures[timed]);
    }
    return true;
}

void BM_SpritesFromLua(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    std::map<std::string, double> figures;
    if (!runEach(state, count, 0, "create_and_add_seconds", figures)) return;
    state.counters["rss_empty_MB"] = figures["rss_empty_scene_bytes"] / 1e6;
    state.counters["rss_MB"] = figures["rss_with_sprites_bytes"] / 1e6;
    if (count > 0) {
        state.counters["rss_B_per_sprite"] = figures["rss_bytes_per_sprite"];
        state.counters["lua_B_per_sprite"] = figures["lua_heap_bytes_per_sprite"];
    }
    state.counters["leave_scene_s"] = figures["leave_scene_seconds"];
}

void BM_TexturesFromLua(benchmark::State& state) {
    const int textures = static_cast<int>(state.range(0));
    std::map<std::string, double> figures;
    if (!runEach(state, 0, textures, nullptr, figures)) return;
    const double grown = figures["rss_with_textures_bytes"] - figures["rss_empty_scene_bytes"];
    state.counters["rss_empty_MB"] = figures["rss_empty_scene_bytes"] / 1e6;
    state.counters["rss_MB"] = figures["rss_with_textures_bytes"] / 1e6;
    state.counters["rss_MB_per_texture"] = grown / textures / 1e6;
}

void BM_ObjectSizes(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(sizeof(cc::Sprite));
    state.counters["sizeof_Node"] = sizeof(cc::Node);
    state.counters["sizeof_Sprite"] = sizeof(cc::Sprite);
}

// Arguments: the sprite count (0 is the baseline: the same script with an empty scene), and
// 1 to draw on the offscreen GL context (Mesa's software driver keeps each frame's triangles
// binned in memory: its share varies from run to run with its threads) or 0 for the
// record-only view (the engine's and Lua's share alone).
BENCHMARK(BM_SpritesFromLua)
    ->Args({0, 1})
    ->Args({100000, 1})
    ->Args({0, 0})
    ->Args({100000, 0})
    ->ArgNames({"sprites", "gl"})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
// 100 textures on the offscreen context (the driver's copy of each is in memory too: Mesa's
// software GL keeps textures in RAM) and on the record-only view (the engine's copies alone).
BENCHMARK(BM_TexturesFromLua)->Args({100, 1})->Args({100, 0})->ArgNames({"textures", "gl"})->Iterations(1);
BENCHMARK(BM_ObjectSizes);

} // namespace

BENCHMARK_MAIN();
