// What the walks along stencils cost: a container of N clipping nodes entering a running
// scene and leaving it (every stencil entered and left along with its clipping node, each step
// counted against the walk's allowance), beside a container of N plain nodes with one child
// each (the same number of nodes, no stencils). Kinds: 0 plain, 1 each clipping node with a
// stencil of its own, 2 all sharing one stencil. BM_SetStencils gives N running clipping nodes
// a new stencil each (the ancestor test, the old stencil's exit and the new one's entry).
// Compare the time per node at N and 8N: it stays about the same where the cost is linear.
#include "engine/nodes/ClippingNode.h"
#include "engine/scene/Director.h"
#include "engine/scene/Scene.h"
#include <benchmark/benchmark.h>
#include <vector>

namespace {

cc::Node* makeContainer(int n, int64_t kind) {
    auto* container = cc::Node::create();
    cc::Node* shared = cc::Node::create();
    for (int i = 0; i < n; ++i) {
        if (kind == 0) {
            cc::Node* node = cc::Node::create();
            node->addChild(cc::Node::create());
            container->addChild(node);
        } else {
            container->addChild(cc::ClippingNode::create(kind == 1 ? cc::Node::create() : shared));
        }
    }
    return container;
}

cc::Scene* runningScene() {
    cc::Director* director = cc::Director::getInstance();
    if (!director->getRunningScene()) {
        director->runWithScene(cc::Scene::create());
        director->mainLoop(0);
    }
    return director->getRunningScene();
}

__attribute__((noinline)) void enterAndLeave(cc::Scene* scene, cc::Node* container) {
    scene->addChild(container);
    container->removeFromParent();
}

void BM_EnterAndLeave(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    cc::Scene* scene = runningScene();
    cc::Node* container = makeContainer(n, state.range(1));
    container->retain();
    enterAndLeave(scene, container);
    for (auto _ : state) enterAndLeave(scene, container);
    state.SetItemsProcessed(state.iterations() * n);
    container->release();
    cc::Director::getInstance()->mainLoop(0);
}

void BM_SetStencils(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    cc::Scene* scene = runningScene();
    cc::Node* container = makeContainer(n, 1);
    scene->addChild(container);
    std::vector<cc::ClippingNode*> clips;
    for (cc::Node* child : container->getChildren()) clips.push_back(static_cast<cc::ClippingNode*>(child));
    std::vector<cc::Node*> stencils[2];
    for (auto& list : stencils)
        for (int i = 0; i < n; ++i) {
            list.push_back(cc::Node::create());
            list.back()->retain();
        }
    int round = 0;
    for (auto _ : state) {
        const std::vector<cc::Node*>& next = stencils[round++ & 1];
        for (int i = 0; i < n; ++i) clips[i]->setStencil(next[i]);
    }
    state.SetItemsProcessed(state.iterations() * n);
    container->removeFromParent();
    for (auto& list : stencils)
        for (cc::Node* node : list) node->release();
    cc::Director::getInstance()->mainLoop(0);
}

} // namespace

BENCHMARK(BM_EnterAndLeave)
    ->ArgsProduct({{2000, 16000}, {0, 1, 2}})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SetStencils)->Arg(2000)->Arg(16000)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
