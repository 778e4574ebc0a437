// What a map costs from its text to its first frame, by its layers: N = two layers of 512 x 512
// (524,288 cells), 8N = sixteen (4,194,304, the most a map may have), every cell holding a tile,
// the data compressed by zlib:
//   readRecord       - the baseline: the map record alone (inflating the layers, reading the
//                      tile numbers), the least any load does;
//   mapToFirstFrame  - the map node made from the same text, drawn once on the offscreen context
//                      and let go.
// The counters say what the map holds after its first frame: the cells charged to the process
// (4 bytes each) and the cells whose quads are kept in GL buffers (88 bytes each; at most
// 2,097,152 in the process, the other layers stream the cells in view).
#include "bench/offscreen_context.h"
#include "engine/base/AutoreleasePool.h"
#include "engine/base/Base64.h"
#include "engine/scene/Director.h"
#include "engine/scene/GLView.h"
#include "engine/scene/Scene.h"
#include "engine/render/GLState.h"
#include "engine/tilemaps/TileMaps.h"
#include <benchmark/benchmark.h>

#include <GL/glew.h>
#include <zlib.h>
#include <string>

namespace {

constexpr int kWidth = 960, kHeight = 640;

bool ensureContext() {
    if (cc::Director::getInstance()->getOpenGLView()) return cc::GL::hasContext();
    const bool ok = bench::ensureOffscreenContext(kWidth, kHeight);
    if (ok) {
        cc::Director::getInstance()->runWithScene(cc::Scene::create());
        cc::Director::getInstance()->mainLoop(0);
    }
    return ok;
}

// `layers` layers of side x side cells, cell (x, y) holding tile 1 + (x + 3y) % 16 of a tileset
// without an image (its 16 x 16 tiles are drawn on the layer's empty texture).
std::string mapText(int layers, int side) {
    std::string cells;
    cells.reserve(static_cast<size_t>(side) * side * 4);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) cells += std::string(1, static_cast<char>(1 + (x + 3 * y) % 16)) + std::string(3, '\0');
    uLongf size = compressBound(static_cast<uLong>(cells.size()));
    std::string packed(size, '\0');
    compress2(reinterpret_cast<Bytef*>(&packed[0]), &size, reinterpret_cast<const Bytef*>(cells.data()),
              static_cast<uLong>(cells.size()), 9);
    packed.resize(size);
    const std::string data = "<data encoding=\"base64\" compression=\"zlib\">" +
                             cc::base64::encode(reinterpret_cast<const unsigned char*>(packed.data()), packed.size()) +
                             "</data>";
    const std::string n = std::to_string(side);
    std::string xml = "<map orientation=\"orthogonal\" width=\"" + n + "\" height=\"" + n +
                      "\" tilewidth=\"16\" tileheight=\"16\"><tileset firstgid=\"1\" tilewidth=\"16\" tileheight=\"16\">"
                      "<image source=\"\" width=\"256\" height=\"16\"/></tileset>";
    for (int i = 0; i < layers; ++i)
        xml += "<layer name=\"l" + std::to_string(i) + "\" width=\"" + n + "\" height=\"" + n + "\">" + data + "</layer>";
    return xml + "</map>";
}

const std::string& textFor(int eighths) {
    static const std::string n = mapText(2, 512), eightN = mapText(16, 512);
    return eighths == 1 ? n : eightN;
}

void readRecord(benchmark::State& state) {
    const std::string& xml = textFor(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        cc::TMXMapInfo* info = cc::TMXMapInfo::createWithXML(xml, "");
        if (!info) return state.SkipWithError("the map did not read");
        benchmark::DoNotOptimize(info);
        cc::AutoreleasePool::getInstance()->clear();
    }
    state.counters["cells"] = static_cast<double>(state.range(0)) * 524288;
}

void mapToFirstFrame(benchmark::State& state) {
    if (!ensureContext()) return state.SkipWithError("no offscreen context");
    const std::string& xml = textFor(static_cast<int>(state.range(0)));
    cc::Director* director = cc::Director::getInstance();
    double held = 0, resident = 0;
    for (auto _ : state) {
        cc::TMXTiledMap* map = cc::TMXTiledMap::createWithXML(xml, "");
        if (!map) return state.SkipWithError("the map did not load");
        director->getRunningScene()->addChild(map);
        director->mainLoop(1.0f / 60);
        glFinish();
        held = static_cast<double>(cc::TileCells::held());
        resident = static_cast<double>(cc::TileBuffers::residentCells());
        map->removeFromParent();
        cc::AutoreleasePool::getInstance()->clear();
    }
    state.counters["cells"] = static_cast<double>(state.range(0)) * 524288;
    state.counters["cells_held"] = held;
    state.counters["cells_resident"] = resident;
    state.counters["bytes_per_cell"] = (held * 4 + resident * 88) / (static_cast<double>(state.range(0)) * 524288);
}

} // namespace

BENCHMARK(readRecord)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond);
BENCHMARK(mapToFirstFrame)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
