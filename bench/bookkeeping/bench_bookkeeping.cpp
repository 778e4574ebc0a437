// What the engine's bookkeeping costs as a game grows: each case runs at N and 8N, and the
// ratio of the two times is about 8 where the cost is linear in N. The calls are the ones the
// script rows make. The second argument, where there is one, is the order of the removals:
// 0 the order the items came in, 1 random. Random order at 8N runs out of the processor's
// caches (the baseline shows how much that alone costs); see docs/notes/bookkeeping.md.
//   BM_Baseline: N strings put in a std::map and taken out again (the plainest work per item).
//   BM_ScriptTicksUnscheduled: N scheduleScriptFunc, then unscheduleScriptEntry of each.
//   BM_ScriptTicksEndingThemselves: N script ticks each unscheduling itself from its first tick
//     (one frame), and N scheduled and unscheduled again outside a frame, newest first.
//   BM_ScriptUpdatesOnNodes: scheduleUpdateWithPriorityLua on N nodes (priorities 0..4), then
//     unscheduleUpdate on each.
//   BM_StopActionOnNodes: N nodes each running one action, stopAction on each.
//   BM_StopAllActionsOnNodes: the same nodes, stopAllActions on each.
//   BM_StopAllActionsOfOneNode: one node running N actions, stopAllActions once.
//   BM_StopActionByTag: one node running N actions of distinct tags, stopActionByTag on each tag.
//   BM_UserDefaultSetThenFlush: N setIntegerForKey, then flush.
#include "engine/actions/Actions.h"
#include "engine/base/AutoreleasePool.h"
#include "engine/base/Scheduler.h"
#include "engine/base/ScriptEngine.h"
#include "engine/files/FileUtils.h"
#include "engine/files/UserDefault.h"
#include "engine/scene/Director.h"
#include "engine/scene/Node.h"
#include <benchmark/benchmark.h>
#include <algorithm>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// The timed part of the action and scheduler cases, not inlined, so that callgrind can count
// exactly them (valgrind --tool=callgrind --cache-sim=yes --toggle-collect='*timed*').
template <class F>
__attribute__((noinline)) void timed(F&& part) {
    part();
}

// 0..n-1 in the order they came (random = 0) or shuffled (random = 1, the same order every run).
std::vector<int> orderOf(int n, int64_t random = 1) {
    std::vector<int> order(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) order[static_cast<size_t>(i)] = i;
    if (random == 0) return order;
    std::mt19937 engine(12345);
    std::shuffle(order.begin(), order.end(), engine);
    return order;
}

std::vector<std::string> keys(int n) {
    std::vector<std::string> out;
    for (int i = 0; i < n; ++i) out.push_back("key" + std::to_string(i));
    return out;
}

void BM_Baseline(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const std::vector<std::string> names = keys(n);
    const std::vector<int> order = orderOf(n, state.range(1));
    for (auto _ : state) {
        timed([&] {
            std::map<std::string, int> map;
            for (int i = 0; i < n; ++i) map.emplace(names[static_cast<size_t>(i)], i);
            for (int i : order) map.erase(names[static_cast<size_t>(i)]);
            benchmark::DoNotOptimize(map.size());
        });
    }
    state.SetItemsProcessed(state.iterations() * n);
}

// A script engine whose tick handler ends its own entry, as a one-shot script timer does.
class SelfEndingTicks : public cc::ScriptEngineProtocol {
public:
    cc::Scheduler* scheduler = nullptr;
    std::vector<unsigned int> idOfHandler;
    int runString(const char*) override { return 0; }
    int runScriptFile(const char*) override { return 0; }
    int callGlobalFunction(const char*) override { return 0; }
    int dispatchScriptEvent(const cc::ScriptEvent& event) override {
        if (const auto* tick = std::get_if<cc::SchedulerTickEvent>(&event))
            scheduler->unscheduleScriptEntry(idOfHandler[static_cast<size_t>(tick->handler)]);
        return 0;
    }
    bool raiseAssert(const char*) override { return false; }
    bool applyConfig(int, const char*) override { return false; }
};

void BM_ScriptTicksUnscheduled(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const std::vector<int> order = orderOf(n, state.range(1));
    cc::Scheduler scheduler;
    std::vector<unsigned int> ids(static_cast<size_t>(n));
    for (auto _ : state) {
        timed([&] {
            for (int i = 0; i < n; ++i) ids[static_cast<size_t>(i)] = scheduler.scheduleScriptFunc(i + 1, 0.5f, false);
            for (int i : order) scheduler.unscheduleScriptEntry(ids[static_cast<size_t>(i)]);
        });
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void BM_ScriptTicksEndingThemselves(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    auto* engine = new SelfEndingTicks();
    cc::ScriptEngineManager::getInstance()->setScriptEngine(engine);
    cc::Scheduler scheduler;
    engine->scheduler = &scheduler;
    engine->idOfHandler.assign(static_cast<size_t>(n) + 1, 0);
    std::vector<unsigned int> ids(static_cast<size_t>(n));
    for (auto _ : state) {
        for (int h = 1; h <= n; ++h) engine->idOfHandler[static_cast<size_t>(h)] = scheduler.scheduleScriptFunc(h, 0, false);
        scheduler.update(1.0f / 60);
        for (int i = 0; i < n; ++i) ids[static_cast<size_t>(i)] = scheduler.scheduleScriptFunc(i + 1, 0, false);
        for (int i = n - 1; i >= 0; --i) scheduler.unscheduleScriptEntry(ids[static_cast<size_t>(i)]);
    }
    cc::ScriptEngineManager::getInstance()->removeScriptEngine();
    state.SetItemsProcessed(state.iterations() * n);
}

// n nodes made outside the timing, released by the destructor.
struct Nodes {
    explicit Nodes(int n) {
        for (int i = 0; i < n; ++i) {
            nodes.push_back(cc::Node::create());
            nodes.back()->retain();
        }
        cc::AutoreleasePool::getInstance()->clear();
    }
    ~Nodes() {
        for (cc::Node* node : nodes) node->release();
        cc::AutoreleasePool::getInstance()->clear();
    }
    std::vector<cc::Node*> nodes;
};

void BM_ScriptUpdatesOnNodes(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    cc::Director::getInstance();
    const std::vector<int> order = orderOf(n, state.range(1));
    Nodes made(n);
    for (auto _ : state) {
        timed([&] {
            for (int i = 0; i < n; ++i) made.nodes[static_cast<size_t>(i)]->scheduleUpdateWithPriorityLua(i + 1, i % 5);
            for (int i : order) made.nodes[static_cast<size_t>(i)]->unscheduleUpdate();
        });
    }
    state.SetItemsProcessed(state.iterations() * n);
}

// Each node of `made` runs one new action; the actions made are returned (kept by the nodes).
std::vector<cc::Action*> runOneEach(const Nodes& made) {
    std::vector<cc::Action*> actions;
    for (cc::Node* node : made.nodes) actions.push_back(node->runAction(cc::MoveBy::create(1, cc::Vec2(1, 0))));
    cc::AutoreleasePool::getInstance()->clear();
    return actions;
}

// N nodes each running one action; each node then stops it (stopAction, or stopAllActions).
void stopOnNodes(benchmark::State& state, bool all) {
    const int n = static_cast<int>(state.range(0));
    cc::Director::getInstance();
    const std::vector<int> order = orderOf(n, state.range(1));
    Nodes made(n);
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<cc::Action*> actions = runOneEach(made);
        state.ResumeTiming();
        timed([&] {
            for (int i : order) {
                cc::Node* node = made.nodes[static_cast<size_t>(i)];
                if (all)
                    node->stopAllActions();
                else
                    node->stopAction(actions[static_cast<size_t>(i)]);
            }
        });
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void BM_StopActionOnNodes(benchmark::State& state) { stopOnNodes(state, false); }
void BM_StopAllActionsOnNodes(benchmark::State& state) { stopOnNodes(state, true); }

// One node running n actions, tagged 1..n.
void runMany(cc::Node* node, int n) {
    for (int i = 0; i < n; ++i) {
        cc::Action* action = cc::MoveBy::create(1, cc::Vec2(1, 0));
        action->setTag(i + 1);
        node->runAction(action);
    }
    cc::AutoreleasePool::getInstance()->clear();
}

void BM_StopAllActionsOfOneNode(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    cc::Director::getInstance();
    Nodes made(1);
    for (auto _ : state) {
        state.PauseTiming();
        runMany(made.nodes[0], n);
        state.ResumeTiming();
        timed([&] { made.nodes[0]->stopAllActions(); });
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void BM_StopActionByTag(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    cc::Director::getInstance();
    const std::vector<int> order = orderOf(n, state.range(1));
    Nodes made(1);
    for (auto _ : state) {
        state.PauseTiming();
        runMany(made.nodes[0], n);
        state.ResumeTiming();
        timed([&] {
            for (int i : order) made.nodes[0]->stopActionByTag(i + 1);
        });
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void BM_UserDefaultSetThenFlush(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    char folder[] = "/tmp/bench_bookkeeping_XXXXXX";
    if (!mkdtemp(folder)) {
        state.SkipWithError("no temporary folder");
        return;
    }
    cc::FileUtils::getInstance()->setWritablePath(std::string(folder) + "/");
    cc::UserDefault::destroyInstance();
    const std::vector<std::string> names = keys(n);
    for (auto _ : state) {
        cc::UserDefault* settings = cc::UserDefault::getInstance();
        for (int i = 0; i < n; ++i) settings->setIntegerForKey(names[static_cast<size_t>(i)].c_str(), i);
        settings->flush();
        state.PauseTiming();
        cc::UserDefault::destroyInstance();
        std::remove((std::string(folder) + "/UserDefault.xml").c_str());
        state.ResumeTiming();
    }
    cc::UserDefault::destroyInstance();
    rmdir(folder);
    state.SetItemsProcessed(state.iterations() * n);
}

} // namespace

// Baseline sizes: every N and 8N below.
BENCHMARK(BM_Baseline)
    ->ArgsProduct({{200, 1600, 2000, 16000, 5000, 40000, 10000, 80000, 20000, 160000}, {0, 1}})
    ->ArgNames({"n", "random"})
    ->Unit(benchmark::kMillisecond);
#define BOOKKEEPING_CASE(name, n)                                                                          \
    BENCHMARK(name)->ArgsProduct({{n, 8 * (n)}, {0, 1}})->ArgNames({"n", "random"})->Unit(benchmark::kMillisecond)
BOOKKEEPING_CASE(BM_ScriptTicksUnscheduled, 10000);
BOOKKEEPING_CASE(BM_ScriptUpdatesOnNodes, 10000);
BOOKKEEPING_CASE(BM_StopActionOnNodes, 20000);
BOOKKEEPING_CASE(BM_StopAllActionsOnNodes, 20000);
BOOKKEEPING_CASE(BM_StopActionByTag, 5000);
// Tens of thousands at both sizes (the stop cases above are there already).
BOOKKEEPING_CASE(BM_ScriptTicksUnscheduled, 20000);
BOOKKEEPING_CASE(BM_ScriptUpdatesOnNodes, 20000);
BOOKKEEPING_CASE(BM_StopActionByTag, 20000);
// Past the caches at both sizes, with 80,000 above: the ratio of the random cases without the
// step out of them.
BENCHMARK(BM_ScriptTicksUnscheduled)->Args({640000, 1})->ArgNames({"n", "random"})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScriptUpdatesOnNodes)->Args({640000, 1})->ArgNames({"n", "random"})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Baseline)->Args({640000, 1})->ArgNames({"n", "random"})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScriptTicksEndingThemselves)->Arg(10000)->Arg(80000)->Arg(20000)->Arg(160000)->ArgName("n")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StopAllActionsOfOneNode)->Arg(20000)->Arg(160000)->ArgName("n")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UserDefaultSetThenFlush)->Arg(200)->Arg(1600)->Arg(2000)->Arg(16000)->ArgName("n")->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
