// What a sprite batch's atlas bookkeeping costs as it grows: each operation done N times at
// N = 40,000 and 320,000 (compare the time per item: the same where the cost is linear). Each
// runs beside its baseline in the same run: the same sprites, in the same order, under a plain
// node ("batch:0") instead of a batch ("batch:1"); a tile layer beside the layer over a plain
// node ("batch:0", the experimental one). The sprites are made before the timing starts. Both
// sizes are past the processor's caches (a sprite with its record is about a kilobyte): at
// 10,000 against 80,000 the smaller one fits and the larger one does not, and what is visited
// in a scattered order then costs far more per item at 8N for the baseline too
// (BM_TouchEachScattered, one setter per sprite, is nothing else). The adds, the hand-placed
// sprites and getTileAt run at the sizes a game meets too: 1,000 / 8,000, 10,000 / 80,000 and
// 20,000 / 160,000 (that last pair past the last cache).
//   BM_AddChildren      - N children added, then the order read once (a batch's atlas: its
//                         order and every index); "z" is their z orders: 0 all alike,
//                         2 falling, 3 scattered;
//   BM_AddAndRead       - each add (in rising z order) followed by a read of the order;
//   BM_Nested           - N/10 children with 9 sprite children each, then the order read;
//   BM_RemoveChildren   - each child removed (scattered order), the order read at the end;
//   BM_ReorderChildren  - each child given a new z order, the order read at the end;
//   BM_RemoveAll        - all children removed at once;
//   BM_BatchAppendChild / BM_BatchInsertQuad - sprites placed in the atlas by hand, at the
//                         end or at scattered indices (no plain form);
//   BM_TileGetTileAt    - a layer of N cells asked for every tile's sprite (scattered order),
//   BM_TileSetTileGID / BM_TileRemoveTileAt - each of those tiles changed or removed.
#include "engine/base/AutoreleasePool.h"
#include "engine/base/Log.h"
#include "engine/nodes/Sprites.h"
#include "engine/files/Image.h"
#include "engine/render/TextureCache.h"
#include "engine/scene/Director.h"
#include "engine/tilemaps/TileMaps.h"
#include <benchmark/benchmark.h>
#include <string>
#include <vector>

namespace {

constexpr int kSmall = 40000, kLarge = 320000;
// The sizes a game meets (a batch of a thousand or ten thousand sprites, a layer of a few
// thousand cells), and a pair past the processor's last cache; each with its 8N.
const std::vector<int64_t> kGameSizes = {1000, 8000, 10000, 80000, 20000, 160000};

// The timed part of every case, not inlined, so that an instruction counter can count exactly
// them (valgrind --tool=callgrind --toggle-collect='*timed*').
template <class F>
__attribute__((noinline)) void timed(F&& part) {
    part();
}

int zOrderOf(int i, int64_t kind) {
    switch (kind) {
    case 2: return -i;
    case 3: return static_cast<int>((static_cast<unsigned>(i) * 2654435761u) >> 16) % 1000;
    default: return 0;
    }
}

// A scattered order of 0..n-1 (a fixed permutation).
std::vector<int> scattered(int n) {
    std::vector<int> order(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) order[static_cast<size_t>(i)] = i;
    uint32_t seed = 12345;
    for (int i = n - 1; i > 0; --i) {
        seed = seed * 1664525u + 1013904223u;
        std::swap(order[static_cast<size_t>(i)], order[(seed >> 8) % static_cast<uint32_t>(i + 1)]);
    }
    return order;
}

cc::Texture2D* sharedTexture() {
    static cc::Texture2D* texture = [] {
        std::vector<unsigned char> pixels(4 * 4 * 4, 255);
        auto* t = new cc::Texture2D();
        t->initWithData(pixels.data(), static_cast<ssize_t>(pixels.size()), cc::Texture2D::PixelFormat::RGBA8888, 4, 4,
                        cc::Size(4, 4));
        return t;
    }();
    return texture;
}

// n sprites of the shared texture, held until the end of the benchmark.
struct SpritePool {
    std::vector<cc::Sprite*> sprites;
    explicit SpritePool(int n) {
        cc::Director::getInstance();
        for (int i = 0; i < n; ++i) {
            auto* sprite = new cc::Sprite();
            sprite->initWithTexture(sharedTexture());
            sprites.push_back(sprite);
        }
    }
    ~SpritePool() {
        for (cc::Sprite* sprite : sprites) sprite->release();
    }
};

bool batched(const benchmark::State& state) { return state.range(1) != 0; }

// The parent of the timed operations: a plain node (the baseline) or a batch.
cc::Node* newParent(bool batch) {
    if (!batch) return new cc::Node();
    auto* node = new cc::SpriteBatchNode();
    node->initWithTexture(sharedTexture());
    return node;
}

// Reads the order the parent keeps: a batch's atlas (its order and every index), a plain
// node's children (in drawing order).
ssize_t readOrder(cc::Node* parent) {
    ssize_t sum = 0;
    if (auto* batch = dynamic_cast<cc::SpriteBatchNode*>(parent))
        for (cc::Sprite* sprite : batch->getDescendants()) sum += sprite->getAtlasIndex();
    else
        for (cc::Node* child : parent->getChildren()) sum += child->getLocalZOrder();
    return sum;
}

// Times `work(parent)` on a new parent that `setUp(parent)` filled; neither the making, the
// filling nor the emptying is timed.
template <class SetUp, class Work>
void timeOn(benchmark::State& state, SetUp setUp, Work work) {
    for (auto _ : state) {
        state.PauseTiming();
        cc::Node* parent = newParent(batched(state));
        setUp(parent);
        state.ResumeTiming();
        timed([&] { work(parent); });
        state.PauseTiming();
        parent->removeAllChildren();
        parent->release();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void addAll(cc::Node* parent, const SpritePool& pool, int64_t kind) {
    for (size_t i = 0; i < pool.sprites.size(); ++i) parent->addChild(pool.sprites[i], zOrderOf(static_cast<int>(i), kind));
}

void nothing(cc::Node*) {}

// The pool's sprites as the parent's children in scattered z orders, in drawing order.
auto filledBy(const SpritePool& pool) {
    return [&pool](cc::Node* parent) {
        addAll(parent, pool, 3);
        readOrder(parent);
    };
}

void BM_AddChildren(benchmark::State& state) {
    SpritePool pool(static_cast<int>(state.range(0)));
    timeOn(state, nothing, [&](cc::Node* parent) {
        addAll(parent, pool, state.range(2));
        benchmark::DoNotOptimize(readOrder(parent));
    });
}

void BM_AddAndRead(benchmark::State& state) {
    SpritePool pool(static_cast<int>(state.range(0)));
    timeOn(state, nothing, [&](cc::Node* parent) {
        ssize_t sum = 0;
        for (size_t i = 0; i < pool.sprites.size(); ++i) {
            parent->addChild(pool.sprites[i], static_cast<int>(i));
            sum += pool.sprites[i]->getAtlasIndex() + parent->getChildren().back()->getLocalZOrder();
        }
        benchmark::DoNotOptimize(sum);
    });
}

void BM_Nested(benchmark::State& state) {
    SpritePool pool(static_cast<int>(state.range(0)));
    const size_t n = pool.sprites.size();
    timeOn(state, nothing, [&](cc::Node* parent) {
        for (size_t i = 0; i + 10 <= n; i += 10) {
            cc::Sprite* sprite = pool.sprites[i];
            parent->addChild(sprite, zOrderOf(static_cast<int>(i), 3));
            for (size_t j = 1; j < 10; ++j) sprite->addChild(pool.sprites[i + j], static_cast<int>(j) - 5);
        }
        benchmark::DoNotOptimize(readOrder(parent));
        state.PauseTiming();
        for (size_t i = 0; i + 10 <= n; i += 10) pool.sprites[i]->removeAllChildren();
        state.ResumeTiming();
    });
}

void BM_RemoveChildren(benchmark::State& state) {
    SpritePool pool(static_cast<int>(state.range(0)));
    const std::vector<int> order = scattered(static_cast<int>(state.range(0)));
    timeOn(state, filledBy(pool), [&](cc::Node* parent) {
        for (int i : order) parent->removeChild(pool.sprites[static_cast<size_t>(i)], true);
        benchmark::DoNotOptimize(readOrder(parent));
    });
}

void BM_ReorderChildren(benchmark::State& state) {
    SpritePool pool(static_cast<int>(state.range(0)));
    const std::vector<int> order = scattered(static_cast<int>(state.range(0)));
    timeOn(state, filledBy(pool), [&](cc::Node* parent) {
        for (int i : order) pool.sprites[static_cast<size_t>(i)]->setLocalZOrder(zOrderOf(i + 1, 3));
        benchmark::DoNotOptimize(readOrder(parent));
    });
}

void BM_RemoveAll(benchmark::State& state) {
    SpritePool pool(static_cast<int>(state.range(0)));
    timeOn(state, filledBy(pool), [](cc::Node* parent) { parent->removeAllChildrenWithCleanup(true); });
}

// What visiting the sprites in a scattered order costs by itself: one setter each.
void BM_TouchEachScattered(benchmark::State& state) {
    SpritePool pool(static_cast<int>(state.range(0)));
    const std::vector<int> order = scattered(static_cast<int>(state.range(0)));
    timeOn(state, filledBy(pool), [&](cc::Node*) {
        for (int i : order) pool.sprites[static_cast<size_t>(i)]->setPosition(static_cast<float>(i), 1);
    });
}

void BM_BatchAppendChild(benchmark::State& state) {
    SpritePool pool(static_cast<int>(state.range(0)));
    timeOn(state, nothing, [&](cc::Node* parent) {
        auto* batch = static_cast<cc::SpriteBatchNode*>(parent);
        for (cc::Sprite* sprite : pool.sprites) batch->appendChild(sprite);
        benchmark::DoNotOptimize(readOrder(batch));
    });
}

void BM_BatchInsertQuad(benchmark::State& state) {
    SpritePool pool(static_cast<int>(state.range(0)));
    const std::vector<int> order = scattered(static_cast<int>(state.range(0)));
    timeOn(state, nothing, [&](cc::Node* parent) {
        auto* batch = static_cast<cc::SpriteBatchNode*>(parent);
        ssize_t sum = 0;
        for (size_t i = 0; i < pool.sprites.size(); ++i) {
            batch->insertQuadFromSprite(pool.sprites[i], order[i] % static_cast<int>(i + 1));
            sum += pool.sprites[i]->getAtlasIndex();
        }
        benchmark::DoNotOptimize(sum);
    });
}

// The tileset image of the maps below: 16 x 16 pixels made here and put in the texture cache
// under the name the maps give, so that every layer finds it as a game's would (and no layer
// logs that its image does not load).
const char* const kTilesetImage = "bench_tiles.png";

void cacheTilesetImage() {
    static const bool cached = [] {
        std::vector<unsigned char> pixels(16 * 16 * 4, 255);
        auto* image = new cc::Image();
        image->initWithRawData(pixels.data(), static_cast<ssize_t>(pixels.size()), 16, 16, 8);
        const bool ok = cc::Director::getInstance()->getTextureCache()->addImage(image, kTilesetImage) != nullptr;
        image->release();
        return ok;
    }();
    (void)cached;
}

// A map of n cells (200 across), every cell tile 1.
std::string mapOf(int n) {
    const int width = 200, height = n / width;
    std::string data;
    data.reserve(static_cast<size_t>(n) * 2);
    for (int i = 0; i < width * height; ++i) data += i ? ",1" : "1";
    return "<map orientation=\"orthogonal\" width=\"" + std::to_string(width) + "\" height=\"" +
           std::to_string(height) +
           "\" tilewidth=\"8\" tileheight=\"8\"><tileset firstgid=\"1\" tilewidth=\"8\" tileheight=\"8\">"
           "<image source=\"" + kTilesetImage + "\" width=\"16\" height=\"16\"/></tileset><layer name=\"l\" width=\"" +
           std::to_string(width) + "\" height=\"" + std::to_string(height) + "\"><data encoding=\"csv\">" + data +
           "</data></layer></map>";
}

cc::Vec2 cellAt(int i) { return cc::Vec2(static_cast<float>(i % 200), static_cast<float>(i / 200)); }

// The lines the engine logs while `f` runs, kept from standard output (where the results go).
template <class F>
std::vector<std::string> loggedBy(F&& f) {
    std::vector<std::string> lines;
    const int id = cc::addLogObserver([&](const std::string& line) { lines.push_back(line); });
    cc::runWithStandardOutputSilenced(f);
    cc::removeLogObserver(id);
    return lines;
}

// `what` 0: getTileAt of every cell; 1: setTileGID of every cell after that; 2: removeTileAt.
// Each map goes before the next is made (the pool is drained as a frame's end would): maps kept
// would fill the process's room for tiles, and the next would be refused.
template <class Map>
void tileOps(benchmark::State& state, int what) {
    const int n = static_cast<int>(state.range(0));
    cc::Director::getInstance();
    cacheTilesetImage();
    const std::string xml = mapOf(n);
    const std::vector<int> order = scattered(n);
    for (auto _ : state) {
        state.PauseTiming();
        Map* map = nullptr;
        const std::vector<std::string> lines = loggedBy([&] { map = Map::createWithXML(xml, ""); });
        auto* layer = map ? map->getLayer("l") : nullptr;
        if (!layer || !lines.empty()) {
            state.SkipWithError(("the map is not made: " + (lines.empty() ? std::string("no layer") : lines[0])).c_str());
            cc::AutoreleasePool::getInstance()->clear();
            break;
        }
        map->retain();
        if (what != 0)
            for (int i : order) layer->getTileAt(cellAt(i));
        state.ResumeTiming();
        timed([&] {
            for (int i : order) {
                if (what == 0)
                    benchmark::DoNotOptimize(layer->getTileAt(cellAt(i)));
                else if (what == 1)
                    layer->setTileGID(2, cellAt(i));
                else
                    layer->removeTileAt(cellAt(i));
            }
        });
        state.PauseTiming();
        map->release();
        cc::AutoreleasePool::getInstance()->clear();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void tileBenchmark(benchmark::State& state, int what) {
    if (batched(state))
        tileOps<cc::TMXTiledMap>(state, what);
    else
        tileOps<cc::experimental::TMXTiledMap>(state, what);
}

void BM_TileGetTileAt(benchmark::State& state) { tileBenchmark(state, 0); }
void BM_TileSetTileGID(benchmark::State& state) { tileBenchmark(state, 1); }
void BM_TileRemoveTileAt(benchmark::State& state) { tileBenchmark(state, 2); }

void sizes(benchmark::internal::Benchmark* b, std::vector<int64_t> kinds) {
    b->ArgsProduct({{kSmall, kLarge}, kinds})->ArgNames({"n", "batch"})->Unit(benchmark::kMillisecond);
}

// The same at the sizes a game meets (registered after the others: their names stay).
void gameSizes(benchmark::internal::Benchmark* b, std::vector<int64_t> kinds) {
    b->ArgsProduct({kGameSizes, kinds})->ArgNames({"n", "batch"})->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_AddChildren)
    ->ArgsProduct({{kSmall, kLarge}, {0, 1}, {0, 2, 3}})
    ->ArgNames({"n", "batch", "z"})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AddAndRead)->Apply([](auto* b) { sizes(b, {0, 1}); });
BENCHMARK(BM_Nested)->Apply([](auto* b) { sizes(b, {0, 1}); });
BENCHMARK(BM_RemoveChildren)->Apply([](auto* b) { sizes(b, {0, 1}); });
BENCHMARK(BM_ReorderChildren)->Apply([](auto* b) { sizes(b, {0, 1}); });
BENCHMARK(BM_RemoveAll)->Apply([](auto* b) { sizes(b, {0, 1}); });
BENCHMARK(BM_TouchEachScattered)->Apply([](auto* b) { sizes(b, {0}); });
BENCHMARK(BM_BatchAppendChild)->Apply([](auto* b) { sizes(b, {1}); });
BENCHMARK(BM_BatchInsertQuad)->Apply([](auto* b) { sizes(b, {1}); });
BENCHMARK(BM_TileGetTileAt)->Apply([](auto* b) { sizes(b, {0, 1}); });
BENCHMARK(BM_TileSetTileGID)->Apply([](auto* b) { sizes(b, {0, 1}); });
BENCHMARK(BM_TileRemoveTileAt)->Apply([](auto* b) { sizes(b, {0, 1}); });

BENCHMARK(BM_AddChildren)
    ->ArgsProduct({kGameSizes, {0, 1}, {0, 3}})
    ->ArgNames({"n", "batch", "z"})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TouchEachScattered)->Apply([](auto* b) { gameSizes(b, {0}); });
BENCHMARK(BM_BatchAppendChild)->Apply([](auto* b) { gameSizes(b, {1}); });
BENCHMARK(BM_BatchInsertQuad)->Apply([](auto* b) { gameSizes(b, {1}); });
BENCHMARK(BM_TileGetTileAt)->Apply([](auto* b) { gameSizes(b, {0, 1}); });

} // namespace

BENCHMARK_MAIN();
