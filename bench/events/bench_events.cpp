// What the engine's bookkeeping costs as a game grows: each case runs at N and 8N, so a time
// that grows about 8 times is linear. Beside them, BM_HashBaseline: N insertions into a hash
// table and N erasures, the least such bookkeeping can cost, and BM_VisitGivenObjects: one write to
// each of N objects of a listener's size, from the listeners' slabs, in a shuffled order, the least
// any operation on N given objects in that order costs (what the machine's caches and address
// translation alone make of N and 8N).
//   BM_RemoveListenedNodes   N nodes of a running scene, each with a scene-graph listener, removed
//   BM_RemovePlainNodes      the same removals of nodes without listeners: what the scene graph's
//                            own removal costs, in the same shuffled order (the share of the
//                            listeners is the difference)
//   BM_AddNodesBesideListeners  N plain nodes added to a running scene that has N listened nodes
//   BM_RemoveListeners       N listeners removed in a shuffled order (kind 0: scene graph, 1: fixed
//                            priority); kind 2 adds and removes them in turns, the oldest going
//   BM_CustomEvents          N custom events, one listener each, each dispatched once
//   BM_SelfRemovingListeners one dispatch to N listeners of one event that each remove themselves
//   BM_Components            N named components added to one node (kind 0), removed by name (1)
//   BM_RemoveBodies          N physics bodies of a running world removed in a shuffled order
#include "engine/base/RecordPool.h"
#include "engine/physics/PhysicsBody.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/physics3d/ScenePhysics.h"
#include "engine/scene/Component.h"
#include "engine/scene/Director.h"
#include "engine/scene/EventDispatcher.h"
#include "engine/scene/Events.h"
#include "engine/scene/Scene.h"
#include <benchmark/benchmark.h>
#include <algorithm>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// The timed part of every case, not inlined, so that an instruction counter can count exactly
// them (valgrind --tool=callgrind --toggle-collect='*timed*').
template <class F>
__attribute__((noinline)) void timed(F&& part) {
    part();
}

cc::Director* director() { return cc::Director::getInstance(); }
cc::EventDispatcher* dispatcher() { return director()->getEventDispatcher(); }

// A fresh running scene, the last one's nodes gone.
cc::Scene* freshScene(bool physics = false) {
    cc::Scene* scene = physics ? cc::createSceneWithPhysics() : cc::Scene::create();
    if (director()->getRunningScene())
        director()->replaceScene(scene);
    else
        director()->runWithScene(scene);
    director()->mainLoop(0);
    return scene;
}

template <class T>
void shuffled(std::vector<T>& items) {
    std::mt19937 random(12345);
    std::shuffle(items.begin(), items.end(), random);
}

cc::EventListenerCustom* customListener(const std::string& name, std::function<void(cc::EventCustom*)> f = nullptr) {
    if (!f) f = [](cc::EventCustom* e) { benchmark::DoNotOptimize(e); };
    return cc::EventListenerCustom::create(name, f);
}

// N nodes in the scene, each heard by a scene-graph listener.
std::vector<cc::Node*> listenedNodes(cc::Scene* scene, int n) {
    std::vector<cc::Node*> nodes;
    for (int i = 0; i < n; ++i) {
        cc::Node* node = cc::Node::create();
        scene->addChild(node, i % 7);
        dispatcher()->addEventListenerWithSceneGraphPriority(customListener("tap"), node);
        nodes.push_back(node);
    }
    return nodes;
}

void BM_HashBaseline(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    std::vector<int> keys(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) keys[static_cast<size_t>(i)] = i;
    shuffled(keys);
    for (auto _ : state) {
        std::unordered_map<int, void*> table;
        timed([&] {
            for (int k : keys) table.emplace(k, &table);
            for (int k : keys) table.erase(k);
        });
        benchmark::DoNotOptimize(table.size());
    }
}

void BM_VisitGivenObjects(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    constexpr std::size_t kBytes = 192; // a custom listener's block
    std::vector<char*> objects;
    for (int i = 0; i < n; ++i) {
        objects.push_back(static_cast<char*>(cc::RecordPool::allocate(kBytes)));
        std::fill(objects.back(), objects.back() + kBytes, char(0));
    }
    shuffled(objects);
    for (auto _ : state) {
        timed([&] {
            for (char* object : objects) ++*reinterpret_cast<int*>(object + 8);
        });
    }
    for (char* object : objects) cc::RecordPool::release(object, kBytes);
}

void BM_RemoveListenedNodes(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<cc::Node*> nodes = listenedNodes(freshScene(), n);
        director()->mainLoop(0);
        shuffled(nodes);
        state.ResumeTiming();
        timed([&] {
            for (cc::Node* node : nodes) node->removeFromParent();
        });
    }
}

void BM_RemovePlainNodes(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        cc::Scene* scene = freshScene();
        std::vector<cc::Node*> nodes;
        for (int i = 0; i < n; ++i) {
            cc::Node* node = cc::Node::create();
            scene->addChild(node, i % 7);
            nodes.push_back(node);
        }
        director()->mainLoop(0);
        shuffled(nodes);
        state.ResumeTiming();
        timed([&] {
            for (cc::Node* node : nodes) node->removeFromParent();
        });
    }
}

void BM_AddNodesBesideListeners(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        cc::Scene* scene = freshScene();
        listenedNodes(scene, n);
        director()->mainLoop(0);
        state.ResumeTiming();
        timed([&] {
            for (int i = 0; i < n; ++i) scene->addChild(cc::Node::create());
        });
    }
}

void BM_RemoveListeners(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const int64_t kind = state.range(1);
    for (auto _ : state) {
        state.PauseTiming();
        cc::Scene* scene = freshScene();
        std::vector<cc::EventListener*> listeners;
        for (int i = 0; i < n; ++i) {
            auto* listener = customListener("tap");
            if (kind == 0) {
                cc::Node* node = cc::Node::create();
                scene->addChild(node);
                dispatcher()->addEventListenerWithSceneGraphPriority(listener, node);
            } else if (kind == 1) {
                dispatcher()->addEventListenerWithFixedPriority(listener, 1 + i % 5);
            }
            listeners.push_back(listener);
        }
        shuffled(listeners);
        state.ResumeTiming();
        timed([&] {
            if (kind == 2) {
                // A window of 64 kept: each one added pushes out the oldest.
                for (int i = 0; i < n; ++i) {
                    dispatcher()->addEventListenerWithFixedPriority(listeners[static_cast<size_t>(i)], 1);
                    if (i >= 64) dispatcher()->removeEventListener(listeners[static_cast<size_t>(i - 64)]);
                }
            } else {
                for (cc::EventListener* listener : listeners) dispatcher()->removeEventListener(listener);
            }
        });
        state.PauseTiming();
        dispatcher()->removeAllEventListeners();
        state.ResumeTiming();
    }
}

void BM_CustomEvents(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    std::vector<std::string> names;
    for (int i = 0; i < n; ++i) names.push_back("event " + std::to_string(i));
    freshScene();
    for (auto _ : state) {
        int heard = 0;
        timed([&] {
            for (const std::string& name : names)
                dispatcher()->addEventListenerWithFixedPriority(customListener(name, [&heard](cc::EventCustom*) { ++heard; }), 1);
            for (const std::string& name : names) dispatcher()->dispatchCustomEvent(name);
        });
        benchmark::DoNotOptimize(heard);
        state.PauseTiming();
        dispatcher()->removeAllEventListeners();
        director()->mainLoop(0);
        state.ResumeTiming();
    }
}

void BM_SelfRemovingListeners(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    freshScene();
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<cc::EventListener*> listeners(static_cast<size_t>(n));
        for (size_t i = 0; i < listeners.size(); ++i) {
            listeners[i] = customListener("once", [&listeners, i](cc::EventCustom*) {
                dispatcher()->removeEventListener(listeners[i]);
            });
            dispatcher()->addEventListenerWithFixedPriority(listeners[i], 1 + static_cast<int>(i % 3));
        }
        state.ResumeTiming();
        timed([] { dispatcher()->dispatchCustomEvent("once"); });
        state.PauseTiming();
        benchmark::DoNotOptimize(dispatcher()->listenerCount());
        director()->mainLoop(0);
        state.ResumeTiming();
    }
}

std::vector<cc::Component*> namedComponents(int n) {
    std::vector<cc::Component*> components;
    for (int i = 0; i < n; ++i) {
        cc::Component* component = cc::Component::create();
        component->setName("part " + std::to_string(i));
        components.push_back(component);
    }
    return components;
}

// Kind 0: N named components added to one node; kind 1: removed by name in a shuffled order.
void BM_Components(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const bool removing = state.range(1) == 1;
    cc::Scene* scene = freshScene();
    for (auto _ : state) {
        state.PauseTiming();
        cc::Node* node = cc::Node::create();
        scene->addChild(node);
        std::vector<cc::Component*> components = namedComponents(n);
        std::vector<std::string> names;
        if (removing) {
            for (cc::Component* component : components) {
                node->addComponent(component);
                names.push_back(component->getName());
            }
            shuffled(names);
        }
        state.ResumeTiming();
        timed([&] {
            if (removing) {
                for (const std::string& name : names) node->removeComponent(name);
            } else {
                for (cc::Component* component : components) node->addComponent(component);
            }
        });
        state.PauseTiming();
        node->removeFromParent();
        director()->mainLoop(0);
        state.ResumeTiming();
    }
}

void BM_RemoveBodies(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        cc::Scene* scene = freshScene(true);
        std::vector<cc::PhysicsBody*> bodies;
        for (int i = 0; i < n; ++i) {
            cc::Node* node = cc::Node::create();
            node->setPosition(static_cast<float>(i % 200) * 12, static_cast<float>(i / 200) * 12);
            cc::PhysicsBody* body = cc::PhysicsBody::createCircle(5);
            node->setPhysicsBody(body);
            scene->addChild(node);
            bodies.push_back(body);
        }
        shuffled(bodies);
        cc::PhysicsWorld* world = scene->getPhysicsWorld();
        state.ResumeTiming();
        timed([&] {
            for (cc::PhysicsBody* body : bodies) world->removeBody(body);
        });
    }
}

BENCHMARK(BM_HashBaseline)->Arg(5000)->Arg(40000)->Arg(20000)->Arg(160000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VisitGivenObjects)->Arg(5000)->Arg(40000)->Arg(20000)->Arg(160000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RemoveListenedNodes)->Arg(5000)->Arg(40000)->Arg(20000)->Arg(160000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RemovePlainNodes)->Arg(5000)->Arg(40000)->Arg(20000)->Arg(160000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AddNodesBesideListeners)->Arg(5000)->Arg(40000)->Arg(20000)->Arg(160000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RemoveListeners)
    ->ArgsProduct({{5000, 40000, 20000, 160000}, {0, 1, 2}})
    ->ArgNames({"n", "kind"})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CustomEvents)->Arg(5000)->Arg(40000)->Arg(20000)->Arg(160000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SelfRemovingListeners)->Arg(5000)->Arg(40000)->Arg(20000)->Arg(160000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Components)
    ->ArgsProduct({{4000, 32000, 20000, 160000}, {0, 1}})
    ->ArgNames({"n", "kind"})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RemoveBodies)->Arg(8000)->Arg(64000)->Arg(20000)->Arg(160000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
