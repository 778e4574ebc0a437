// A skeleton of N bodies (the 2 x 2 page, drawn 40 x 20), each clipped by its own 256-corner
// spiral, drawn without a renderer (the clipping alone), beside the same bodies without the
// clipping slots. The spirals are cut at the first draw and kept: the steady draw only
// clips. The first draw of a fresh node (which cuts every spiral, within the per-draw bound)
// is timed on its own.
#include "engine/files/Image.h"
#include "engine/scene/Director.h"
#include "engine/scene/GLView.h"
#include "engine/spine/SkeletonNodes.h"
#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

bool ensureContext() {
    cc::Director* director = cc::Director::getInstance();
    if (director->getOpenGLView()) return true;
    cc::GLViewImpl* view = cc::GLViewImpl::createWithRect("bench", cc::Rect(0, 0, 64, 64));
    const bool ok = view->openOffscreenContext();
    director->setOpenGLView(view);
    return ok;
}

const std::string& folder() {
    static const std::string path = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "clipbench-XXXXXX").string();
        if (!mkdtemp(&pattern[0])) std::abort();
        std::vector<unsigned char> px(2 * 2 * 4, 255);
        cc::Image image;
        image.initWithRawData(px.data(), static_cast<ssize_t>(px.size()), 2, 2, 8);
        image.saveToFile(pattern + "/page.png", false);
        std::ofstream(pattern + "/page.atlas") << "\npage.png\nsize: 2, 2\nsolid\n  bounds: 0, 0, 2, 2\n";
        return pattern;
    }();
    return path;
}

std::string skeleton(int bodies, bool clipped) {
    std::string polygon, slots, skins;
    for (int side = 0; side < 2; ++side)
        for (int i = 0; i < 128; ++i) {
            const int k = side == 0 ? i : 127 - i;
            const float t = 12.566371f * k / 127, r = 4 + 5 * t - (side == 0 ? 0 : 3);
            polygon += (polygon.empty() ? "" : ",") + std::to_string(r * std::cos(t)) + "," + std::to_string(r * std::sin(t));
        }
    for (int i = 0; i < bodies; ++i) {
        const std::string n = std::to_string(i), sep = i ? "," : "";
        if (clipped) {
            slots += sep + R"({"name": "clip)" + n + R"(", "bone": "root", "attachment": "w"},)";
            skins += sep + R"("clip)" + n + R"(": {"w": {"type": "clipping", "end": "body)" + n +
                     R"(", "vertexCount": 256, "vertices": [)" + polygon + "]}},";
        } else {
            slots += sep;
            skins += sep;
        }
        slots += R"({"name": "body)" + n + R"(", "bone": "root", "attachment": "solid"})";
        skins += R"("body)" + n + R"(": {"solid": {"x": 20, "width": 40, "height": 20}})";
    }
    const std::string file = folder() + "/s" + std::to_string(bodies) + (clipped ? "c" : "p") + ".json";
    std::ofstream(file) << R"({"bones": [{"name": "root"}], "slots": [)" + slots + R"(], "skins": {"default": {)" + skins + "}}}";
    return file;
}

spine::SkeletonRenderer* node(int bodies, bool clipped) {
    auto* n = spine::SkeletonRenderer::createWithFile(skeleton(bodies, clipped), folder() + "/page.atlas");
    n->retain();
    return n;
}

void draws(benchmark::State& state, bool clipped) {
    if (!ensureContext()) return state.SkipWithError("no offscreen context");
    spine::SkeletonRenderer* n = node(static_cast<int>(state.range(0)), clipped);
    for (int i = 0; i < 20; ++i) n->draw(nullptr, cc::Mat4());  // every spiral cut
    for (auto _ : state) n->draw(nullptr, cc::Mat4());
    state.counters["steps"] = static_cast<double>(n->getClipWork());
    n->release();
}

void BM_SpiralClippedBodies(benchmark::State& state) { draws(state, true); }
void BM_BodiesUnclipped(benchmark::State& state) { draws(state, false); }

// The first draw: every spiral cut (as far as the per-draw bound lets it).
void BM_FirstDrawCutsTheSpirals(benchmark::State& state) {
    if (!ensureContext()) return state.SkipWithError("no offscreen context");
    const std::string file = skeleton(static_cast<int>(state.range(0)), true);
    for (auto _ : state) {
        state.PauseTiming();
        auto* n = spine::SkeletonRenderer::createWithFile(file, folder() + "/page.atlas");
        n->retain();
        state.ResumeTiming();
        n->draw(nullptr, cc::Mat4());
        state.counters["shaped"] = n->getClipShapings();
        state.PauseTiming();
        n->release();
        state.ResumeTiming();
    }
}

} // namespace

BENCHMARK(BM_SpiralClippedBodies)->Arg(25)->Arg(200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BodiesUnclipped)->Arg(25)->Arg(200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstDrawCutsTheSpirals)->Arg(25)->Arg(200)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
