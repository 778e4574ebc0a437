// What finding a node's children costs as it has more of them: N children, each with a tag
// and a name of its own, all removed by tag in a scattered order (BM_RemoveByTag), and each
// found by name (BM_FindByName), beside two baselines: N look-ups in a hash map of N entries
// (BM_HashLookups), and the same removals by the node itself, without a search
// (BM_RemoveScattered). Compare the time at N and at 8N: about 8 times is linear; the
// baselines show how much more than 8 times a machine's caches add when N look-ups or
// removals at scattered places of a large heap no longer fit them. At 20,000 and 160,000 both
// sizes are past the processor's caches, so that step is in neither.
#include "engine/base/AutoreleasePool.h"
#include "engine/scene/Node.h"
#include <benchmark/benchmark.h>
#include <numeric>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// 0..n-1 in a scattered order (a multiplier prime to n walks every index once), worked out
// before the timing: the search for the multiplier is no part of what is measured.
std::vector<int> scatteredOrder(int n) {
    long step = 2654435761L % n;
    while (std::gcd(step, static_cast<long>(n)) != 1) ++step;
    std::vector<int> order(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) order[static_cast<size_t>(i)] = static_cast<int>((static_cast<long>(i) * step) % n);
    return order;
}

// The timed part of every case, not inlined, so that a counter of instructions and cache
// misses can take exactly it (valgrind --tool=callgrind --toggle-collect='*timed*').
template <class F>
__attribute__((noinline)) void timed(F&& part) {
    part();
}

std::string nameOf(int i) { return "child" + std::to_string(i); }

// A parent of n children, each tagged with its place and named after it (held by the
// caller alone: the nodes made are let go by the autorelease pool at once, as a frame would).
cc::Node* parentWith(int n) {
    auto* parent = cc::Node::create();
    parent->retain();
    for (int i = 0; i < n; ++i) parent->addChild(cc::Node::create(), 0, nameOf(i));
    int tag = 0;
    for (cc::Node* child : parent->getChildren()) child->setTag(tag++);
    cc::AutoreleasePool::getInstance()->clear();
    return parent;
}

void BM_HashLookups(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    std::unordered_map<int, int> map;
    for (int i = 0; i < n; ++i) map[i] = i;
    const std::vector<int> order = scatteredOrder(n);
    for (auto _ : state) {
        long sum = 0;
        timed([&] {
            for (int i : order) sum += map.find(i)->second;
        });
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void BM_RemoveByTag(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const std::vector<int> order = scatteredOrder(n);
    for (auto _ : state) {
        state.PauseTiming();
        cc::Node* parent = parentWith(n);
        state.ResumeTiming();
        timed([&] {
            for (int i : order) parent->removeChildByTag(i);
        });
        state.PauseTiming();
        if (parent->getChildrenCount() != 0) state.SkipWithError("children left");
        parent->release();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * n);
}

// The same removals by the node itself (removeFromParent), in the same order: what removing
// N children scattered over memory costs without a search.
void BM_RemoveScattered(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const std::vector<int> order = scatteredOrder(n);
    for (auto _ : state) {
        state.PauseTiming();
        cc::Node* parent = parentWith(n);
        std::vector<cc::Node*> children;
        for (cc::Node* child : parent->getChildren()) children.push_back(child);
        state.ResumeTiming();
        timed([&] {
            for (int i : order) children[static_cast<size_t>(i)]->removeFromParent();
        });
        state.PauseTiming();
        if (parent->getChildrenCount() != 0) state.SkipWithError("children left");
        parent->release();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void BM_FindByName(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    cc::Node* parent = parentWith(n);
    std::vector<std::string> names;
    for (int i : scatteredOrder(n)) names.push_back(nameOf(i));
    for (auto _ : state) {
        long found = 0;
        timed([&] {
            for (const std::string& name : names) found += parent->getChildByName(name) != nullptr;
        });
        benchmark::DoNotOptimize(found);
    }
    parent->release();
    state.SetItemsProcessed(state.iterations() * n);
}

BENCHMARK(BM_HashLookups)->Arg(3000)->Arg(24000)->Arg(20000)->Arg(160000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RemoveScattered)->Arg(3000)->Arg(24000)->Arg(20000)->Arg(160000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RemoveByTag)->Arg(3000)->Arg(24000)->Arg(20000)->Arg(160000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindByName)->Arg(3000)->Arg(24000)->Arg(20000)->Arg(160000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
