// Cost of one director frame while 10,000 nodes each run a sequence of three
// actions (move, rotate, fade, repeated forever), beside the same frame with the
// same nodes and no actions.
#include "engine/actions/Actions.h"
#include "engine/scene/Director.h"
#include "engine/scene/Scene.h"
#include <benchmark/benchmark.h>

namespace {

constexpr int kNodes = 10000;

// Shared by both cases, so the two frames differ only in the actions.
cc::Scene* sceneWithNodes(bool withActions) {
    cc::Director* director = cc::Director::getInstance();
    auto* scene = cc::Scene::create();
    for (int i = 0; i < kNodes; ++i) {
        auto* node = cc::Node::create();
        scene->addChild(node);
        if (!withActions) continue;
        cc::Vector<cc::FiniteTimeAction*> steps;
        // One round lasts 0.5 + 0.3 + 0.2 = 1 second, so 60 timed frames of 1/60 pass through all
        // three actions.
        steps.pushBack(cc::MoveBy::create(0.5f, cc::Vec2(10, 0)));
        steps.pushBack(cc::RotateBy::create(0.3f, 90));
        steps.pushBack(cc::FadeTo::create(0.2f, 100));
        node->runAction(cc::RepeatForever::create(cc::Sequence::create(steps)));
    }
    // Only the first call in the process starts the director; later ones find a scene running and
    // swap it.
    if (director->getRunningScene())
        director->replaceScene(scene);
    else
        director->runWithScene(scene);
    // A frame of zero length completes the scene switch before timing starts, without advancing
    // the actions.
    director->mainLoop(0);
    return scene;
}

void frames(benchmark::State& state, bool withActions) {
    cc::Director* director = cc::Director::getInstance();
    sceneWithNodes(withActions);
    for (auto _ : state) director->mainLoop(1.0f / 60);
    // Read before the scene is replaced, while its nodes still run their actions.
    state.counters["actions"] = static_cast<double>(director->getActionManager()->getNumberOfRunningActions());
    // Leaves an empty scene, so the next benchmark doesn't start with these 10,000 nodes.
    director->replaceScene(cc::Scene::create());
    director->mainLoop(0);
}

void BM_EmptyFrame(benchmark::State& state) { frames(state, false); }
void BM_FrameWithSequences(benchmark::State& state) { frames(state, true); }

BENCHMARK(BM_EmptyFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FrameWithSequences)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
