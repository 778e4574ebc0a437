// What a scene of many nodes costs to build and to leave: N nodes added to a running scene,
// and the frame in which a scene of N nodes is replaced (every node leaves, is paused and
// unscheduled), beside a baseline of N pointers pushed into a vector. Compare the per-node time
// at 25,000 and 100,000: it stays the same where the cost is linear in N (and grows by log N
// where the children must be sorted). The second argument is the z orders the nodes come in:
// 0 all alike, 1 i % 7, 2 falling (each below the one before), 3 random.
// BM_RemoveChildren: each of N children of a running scene removed one by one
// (removeFromParent), in the order they came, after the first frame put them in drawing order.
// BM_VisitTree is one visit of a scene of N sprites (the walk: placing each node, its camera
// test and its draw call; the sprites have no texture, so nothing is queued), beside
// BM_ComposeTransforms, N matrix products, the least work a visit of N nodes does.
#include "engine/nodes/Sprite.h"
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

// The timed parts of BM_AddChildren and BM_LeaveScene, not inlined, so that an instruction
// counter can count exactly them (valgrind --tool=callgrind --toggle-collect='*addInFrame*').
__attribute__((noinline)) void addInFrame(cc::Director* director, int n, int64_t kind) {
    auto* scene = cc::Scene::create();
    if (director->getRunningScene()) director->replaceScene(scene); else director->runWithScene(scene);
    director->mainLoop(0);
    addNodes(scene, n, kind);
    director->mainLoop(0); // the first frame puts them in order
}

__attribute__((noinline)) void leaveInFrame(cc::Director* director) {
    director->replaceScene(cc::Scene::create());
    director->mainLoop(0);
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

// One scene of n nodes made and left before the timing starts: the first one maps the
// nodes' slabs and grows the engine's lists, which later scenes reuse.
void warmUp(cc::Director* director, int n, int64_t kind) {
    addInFrame(director, n, kind);
    leaveInFrame(director);
}

void BM_AddChildren(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    cc::Director* director = cc::Director::getInstance();
    warmUp(director, n, state.range(1));
    for (auto _ : state) {
        addInFrame(director, n, state.range(1));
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
    warmUp(director, n, state.range(1));
    for (auto _ : state) {
        state.PauseTiming();
        auto* scene = cc::Scene::create();
        addNodes(scene, n, state.range(1));
        if (director->getRunningScene()) director->replaceScene(scene); else director->runWithScene(scene);
        director->mainLoop(0);
        state.ResumeTiming();
        leaveInFrame(director);
    }
    state.SetItemsProcessed(state.iterations() * n);
}

// The timed part of BM_RemoveChildren, not inlined (for an instruction counter, as above).
__attribute__((noinline)) void removeEach(const std::vector<cc::Node*>& nodes) {
    for (cc::Node* node : nodes) node->removeFromParent();
}

void BM_RemoveChildren(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    cc::Director* director = cc::Director::getInstance();
    warmUp(director, n, state.range(1));
    for (auto _ : state) {
        state.PauseTiming();
        auto* scene = cc::Scene::create();
        if (director->getRunningScene()) director->replaceScene(scene); else director->runWithScene(scene);
        director->mainLoop(0);
        std::vector<cc::Node*> nodes;
        nodes.reserve(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) {
            nodes.push_back(cc::Node::create());
            scene->addChild(nodes.back(), zOrderOf(i, state.range(1)));
        }
        director->mainLoop(0); // in drawing order now
        state.ResumeTiming();
        removeEach(nodes);
        state.PauseTiming();
        director->mainLoop(0);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void BM_ComposeTransforms(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    std::vector<cc::Mat4> local(static_cast<size_t>(n)), world(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) local[static_cast<size_t>(i)].m[12] = static_cast<float>(i % 960);
    cc::Mat4 parent;
    for (auto _ : state) {
        for (size_t i = 0; i < local.size(); ++i) world[i] = parent * local[i];
        benchmark::DoNotOptimize(world.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * n);
}

// Not inlined, so that an instruction counter can count exactly the visit
// (valgrind --tool=callgrind --toggle-collect='*visitOnce*').
__attribute__((noinline)) void visitOnce(cc::Node* root, cc::Renderer* renderer) {
    root->visit(renderer, cc::Mat4::IDENTITY);
}

void BM_VisitTree(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    auto* scene = cc::Scene::create();
    scene->retain();
    for (int i = 0; i < n; ++i) {
        cc::Sprite* sprite = cc::Sprite::create();
        sprite->setPosition(static_cast<float>(i % 960), static_cast<float>(i % 640));
        scene->addChild(sprite, i % 7);
    }
    cc::Renderer* renderer = cc::Director::getInstance()->getRenderer();
    scene->visit(renderer, cc::Mat4::IDENTITY); // the first visit puts the children in z order
    for (auto _ : state) visitOnce(scene, renderer);
    state.SetItemsProcessed(state.iterations() * n);
    scene->release();
}

BENCHMARK(BM_ComposeTransforms)->Arg(25000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_VisitTree)->Arg(25000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PushPointers)->Arg(25000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AddChildren)
    ->ArgsProduct({{25000, 100000}, {0, 1, 2, 3}})
    ->ArgNames({"n", "z"})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RemoveChildren)
    ->ArgsProduct({{25000, 100000}, {0, 1, 2, 3}})
    ->ArgNames({"n", "z"})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LeaveScene)
    ->ArgsProduct({{25000, 100000}, {0, 1, 2, 3}})
    ->ArgNames({"n", "z"})
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
