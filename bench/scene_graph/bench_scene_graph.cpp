// What a scene of many nodes costs to build and to leave: N nodes added to a running scene,
// and the frame in which a scene of N nodes is replaced (every node leaves, is paused and
// unscheduled), beside a baseline of N pointers pushed into a vector. Compare the per-node time
// at 25,000 and 100,000: it stays the same where the cost is linear in N.
#include "engine/scene/Director.h"
#include "engine/scene/Scene.h"
#include <benchmark/benchmark.h>
#include <vector>

namespace {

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
        for (int i = 0; i < n; ++i) scene->addChild(cc::Node::create());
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
        for (int i = 0; i < n; ++i) scene->addChild(cc::Node::create());
        if (director->getRunningScene()) director->replaceScene(scene); else director->runWithScene(scene);
        director->mainLoop(0);
        state.ResumeTiming();
        director->replaceScene(cc::Scene::create());
        director->mainLoop(0);
    }
    state.SetItemsProcessed(state.iterations() * n);
}

BENCHMARK(BM_PushPointers)->Arg(25000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AddChildren)->Arg(25000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LeaveScene)->Arg(25000)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
