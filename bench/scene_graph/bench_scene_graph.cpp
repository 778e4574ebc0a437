// What a scene of many nodes costs to build and to leave: N nodes added to a running scene,
// and the frame in which a scene of N nodes is replaced (every node leaves, is paused and
// unscheduled), beside a baseline of N pointers pushed into a vector. Compare the per-node time
// at 25,000 and 100,000: it stays the same where the cost is linear in N (and grows by log N
// where the children must be sorted). The second argument is the z orders the nodes come in:
// 0 all alike, 1 i % 7, 2 falling (each below the one before), 3 random.
#include "engine/scene/Director.h"
#include "engine/scene/Scene.h"
#include <benchmark/benchmark.h>
#include <vector>

namespace {

int zOrderOf(int i, int64_t kind) {
    switch (kind) {
    case 1: return i % 7;
    case 2: return -i;
    case 3: return static_cast<int>((static_cast<unsigned>(i) * 2654435761u) >> 16) % 1000;
    default: return 0;
    }
}

// Adds n new nodes to the scene in the z orders of `kind`.
void addNodes(cc::Scene* scene, int n, int64_t kind) {
    for (int i = 0; i < n; ++i) scene->addChild(cc::Node::create(), zOrderOf(i, kind));
}

void BM_PushPointers(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        std::vector<void*> v;
        for (int i = 0; i < n; ++i) v.push_back(&v);
        benchmark::DoNotOptimize(v.data());
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void BM_AddChildren(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    cc::Director* director = cc::Director::getInstance();
    for (auto _ : state) {
        auto* scene = cc::Scene::create();
        if (director->getRunningScene()) director->replaceScene(scene); else director->runWithScene(scene);
        director->mainLoop(0);
        addNodes(scene, n, state.range(1));
        director->mainLoop(0); // the first frame puts them in order
        state.PauseTiming();
        director->replaceScene(cc::Scene::create());
        director->mainLoop(0);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void BM_LeaveScene(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    cc::Director* director = cc::Director::getInstance();
    for (auto _ : state) {
        state.PauseTiming();
        auto* scene = cc::Scene::create();
        addNodes(scene, n, state.range(1));
        if (director->getRunningScene()) director->replaceScene(scene); else director->runWithScene(scene);
        director->mainLoop(0);
        state.ResumeTiming();
        director->replaceScene(cc::Scene::create());
        director->mainLoop(0);
    }
    state.SetItemsProcessed(state.iterations() * n);
}

BENCHMARK(BM_PushPointers)->Arg(25000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AddChildren)
    ->ArgsProduct({{25000, 100000}, {0, 1, 2, 3}})
    ->ArgNames({"n", "z"})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LeaveScene)
    ->ArgsProduct({{25000, 100000}, {0, 1, 2, 3}})
    ->ArgNames({"n", "z"})
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
