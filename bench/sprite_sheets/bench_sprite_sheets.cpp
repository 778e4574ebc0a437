// A sheet of N frames, each a polygon of 2 triangles over 4 vertices, loaded into the sprite
// frame cache and removed again (the cache counts every polygon frame it holds against its
// total for the sheets held), beside BM_RectangleSheet, the same sheet without polygons.
// Compare the time per frame at N and 8N: it stays about the same where the cost is linear.
#include "engine/files/Image.h"
#include "engine/nodes/Sprites.h"
#include <benchmark/benchmark.h>
#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Writes the sheet (and its 8 x 8 texture) in a folder of its own; the sheet's path.
std::string writeSheet(int frames, bool polygons) {
    static const std::string folder = [] {
        char pattern[] = "/tmp/bench-sheets-XXXXXX";
        return std::string(mkdtemp(pattern));
    }();
    std::vector<unsigned char> pixels(8 * 8 * 4, 255);
    auto* image = new cc::Image();
    image->initWithRawData(pixels.data(), static_cast<ssize_t>(pixels.size()), 8, 8, 8);
    image->saveToFile(folder + "/sheet.png", false);
    image->release();
    std::string text = "<plist><dict><key>frames</key><dict>";
    for (int f = 0; f < frames; ++f) {
        text += "<key>f" + std::to_string(f) + "</key><dict>"
                "<key>textureRect</key><string>{{0,0},{8,8}}</string><key>spriteSize</key><string>{8,8}</string>"
                "<key>spriteOffset</key><string>{0,0}</string><key>spriteSourceSize</key><string>{8,8}</string>"
                "<key>textureRotated</key><false/>";
        if (polygons)
            text += "<key>vertices</key><string>0 0 8 0 8 8 0 8</string><key>verticesUV</key><string>0 0 8 0 8 8 0 8</string>"
                    "<key>triangles</key><string>0 1 2 0 2 3</string>";
        text += "</dict>";
    }
    text += "</dict><key>metadata</key><dict><key>format</key><integer>3</integer>"
            "<key>textureFileName</key><string>sheet.png</string></dict></dict></plist>";
    const std::string path = folder + "/sheet" + std::to_string(frames) + (polygons ? "p" : "r") + ".plist";
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

void loadAndRemove(benchmark::State& state, bool polygons) {
    const int frames = static_cast<int>(state.range(0));
    const std::string path = writeSheet(frames, polygons);
    cc::SpriteFrameCache* cache = cc::SpriteFrameCache::getInstance();
    for (auto _ : state) {
        cache->addSpriteFramesWithFile(path);
        if (cache->getSpriteFrameCount() != static_cast<size_t>(frames)) state.SkipWithError("the sheet did not load");
        cache->removeSpriteFramesFromFile(path);
    }
    std::remove(path.c_str());
    state.SetItemsProcessed(state.iterations() * frames);
}

void BM_PolygonSheet(benchmark::State& state) { loadAndRemove(state, true); }
void BM_RectangleSheet(benchmark::State& state) { loadAndRemove(state, false); }

} // namespace

BENCHMARK(BM_RectangleSheet)->Arg(5000)->Arg(40000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PolygonSheet)->Arg(5000)->Arg(40000)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
