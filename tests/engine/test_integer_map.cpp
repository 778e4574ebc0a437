// The open-addressed integer map and the map by slab against std::unordered_map: inserts,
// finds and erases in a fixed random mix, with keys that crowd the same homes (addresses a power
// of two apart, and many addresses in one page, which the nearby homes put in one run of slots,
// keys sharing a granule of a slab, slabs scattered far apart), for each way of choosing a key's
// home; a table big enough to lie in huge pages; and the action tables' look-ups as short with
// nodes from slabs anywhere as with nodes from one run of slabs.
#include "engine/base/HugePages.h"
#include "engine/base/IntegerMap.h"
#include "engine/scene/ActionManager.h"
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <random>
#include <unordered_map>
#include <vector>
#include <gtest/gtest.h>

namespace {

// The start of the i-th of many 64 KiB slabs scattered over 2^48 bytes of addresses.
std::uint64_t scatteredSlab(std::uint64_t i) { return ((i * 0x9E3779B97F4A7C15ull) >> 32) << 16; }

template <class Map>
void agreesWithAReferenceMap() {
    struct Case {
        const char* name;
        std::uint64_t base, step; // keys: base + step * i, or with perSlab, the i-th key of the
        int distinct;             // scattered slabs, perSlab in each, step apart from the slab's
        int perSlab;              // start plus base
    };
    const Case cases[] = {
        {"addresses 4096 apart", 0x7f0000001000ull, 4096, 3000, 0},
        {"addresses 16 apart", 0x55500000ull, 16, 3000, 0},
        {"addresses 168 apart, over pages", 0x55500000ull + 40, 168, 3000, 0},
        {"ids from 0", 0, 1, 3000, 0},
        {"few keys, many rounds", 0x1000, 64, 12, 0},
        {"addresses 4 apart", 0x55500004ull, 4, 3000, 0},
        {"addresses 176 apart", 0x55500000ull, 176, 3000, 0},
        {"addresses 168 apart in scattered slabs", 32, 168, 6000, 390},
        {"addresses 48 apart in scattered slabs, some sharing a granule", 0, 48, 6000, 1365},
        {"one address each of many scattered slabs", 0x3f40, 0, 3000, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Map map;
        std::unordered_map<std::uint64_t, int> reference;
        std::mt19937 random(7);
        const auto keyOf = [&c](std::uint64_t i) {
            if (c.perSlab == 0) return c.base + c.step * i;
            const auto perSlab = static_cast<std::uint64_t>(c.perSlab);
            return scatteredSlab(i / perSlab) + c.base + c.step * (i % perSlab);
        };
        for (int round = 0; round < 40000; ++round) {
            const std::uint64_t key = keyOf(random() % static_cast<unsigned>(c.distinct));
            switch (random() % 3) {
            case 0:
                map[key] = round;
                reference[key] = round;
                break;
            case 1:
                ASSERT_EQ(map.erase(key), reference.erase(key) == 1) << "round " << round;
                break;
            default: {
                const int* found = map.find(key);
                auto it = reference.find(key);
                ASSERT_EQ(found != nullptr, it != reference.end()) << "round " << round;
                if (found) {
                    ASSERT_EQ(*found, it->second);
                }
            }
            }
            ASSERT_EQ(map.size(), reference.size());
        }
        // Every key the reference has is there with its value, and nothing else, read one by
        // one and by a walk over the whole map.
        std::unordered_map<std::uint64_t, int> walked;
        map.forEach([&walked](std::uint64_t key, int value) { EXPECT_TRUE(walked.emplace(key, value).second); });
        EXPECT_EQ(walked, reference);
        for (const auto& kv : reference) {
            const int* found = map.find(kv.first);
            ASSERT_NE(found, nullptr);
            EXPECT_EQ(*found, kv.second);
        }
        for (int i = 0; i < c.distinct; ++i) {
            const std::uint64_t key = keyOf(static_cast<std::uint64_t>(i));
            EXPECT_EQ(map.contains(key), reference.count(key) == 1);
        }
        // Emptied by erasing: nothing is left to find.
        for (const auto& kv : reference) EXPECT_TRUE(map.erase(kv.first));
        EXPECT_TRUE(map.empty());
        EXPECT_EQ(map.find(keyOf(0)), nullptr);
    }
}

TEST(IntegerMap, AgreesWithAReferenceMapThroughInsertsAndErases) {
    {
        SCOPED_TRACE("scattered homes");
        agreesWithAReferenceMap<cc::IntegerMap<int, cc::ScatteredSlots>>();
    }
    {
        SCOPED_TRACE("homes near by address");
        agreesWithAReferenceMap<cc::IntegerMap<int, cc::NearbySlots>>();
    }
}

TEST(SlabBlockMap, AgreesWithAPlainMapThroughInsertsAndErases) {
    {
        SCOPED_TRACE("the action tables' map");
        agreesWithAReferenceMap<cc::NodeMap<int>>();
    }
    {
        SCOPED_TRACE("small slabs and granules (keys 16 and 48 apart share granules, more slabs)");
        agreesWithAReferenceMap<cc::SlabBlockMap<int, 12, 5>>();
    }
    {
        SCOPED_TRACE("a block for every slab with a key");
        agreesWithAReferenceMap<cc::SlabBlockMap<int, 16, 7, 1>>();
    }
    {
        SCOPED_TRACE("a block for slabs of three keys");
        agreesWithAReferenceMap<cc::SlabBlockMap<int, 12, 5, 3>>();
    }
}

// Few keys in each of many slabs take no block; a slab's block comes with its 16th key, and goes
// back with its last. The blocks made stay within twice the most in use at once.
TEST(SlabBlockMap, BlocksAreHeldOnlyBySlabsWithManyKeys) {
    cc::NodeMap<int> map;
    for (std::uint64_t i = 0; i < 5000; ++i)
        for (std::uint64_t k = 0; k < 15; ++k) map[scatteredSlab(i) + 200 * k] = 1;
    EXPECT_EQ(map.blockBytes(), 0u);
    for (std::uint64_t i = 0; i < 100; ++i) map[scatteredSlab(i) + 200 * 15] = 2;
    const std::size_t blockBytes = 512 * 16;
    EXPECT_GE(map.blockBytes(), 100 * blockBytes);
    EXPECT_LE(map.blockBytes(), 200 * blockBytes);
    // Blocks given back are taken again: no more are made.
    const std::size_t made = map.blockBytes();
    for (int round = 0; round < 3; ++round) {
        for (std::uint64_t i = 0; i < 100; ++i) EXPECT_TRUE(map.erase(scatteredSlab(i) + 200 * 15));
        for (std::uint64_t i = 100; i < 200; ++i) map[scatteredSlab(i) + 200 * 15] = 3;
        for (std::uint64_t i = 100; i < 200; ++i) EXPECT_TRUE(map.erase(scatteredSlab(i) + 200 * 15));
        for (std::uint64_t i = 0; i < 100; ++i) map[scatteredSlab(i) + 200 * 15] = 4;
    }
    EXPECT_EQ(map.blockBytes(), made);
    EXPECT_EQ(map.size(), 5000u * 15 + 100);
    ASSERT_NE(map.find(scatteredSlab(7) + 200 * 15), nullptr);
    EXPECT_EQ(*map.find(scatteredSlab(7) + 200 * 15), 4);
    EXPECT_EQ(*map.find(scatteredSlab(7)), 1);
}

// The action tables filled with the addresses of 160,000 nodes (176 bytes apart in 64 KiB slabs,
// as the node heap cuts them) from slabs laid out three ways, then emptied in the order the
// nodes were made, as a game stops the actions of nodes it made together: every look-up of a
// node there, and of an address beside each that is not there (what an erase walks to the end of
// a run of full slots where entries are shifted back), reads a few slots, however the slabs lie.
TEST(SlabBlockMap, ActionTableLookUpsStayShortWhereverTheSlabsLie) {
    constexpr std::uint64_t kNodeBytes = 176, kPerSlab = 65536 / kNodeBytes, kNodes = 160000;
    const std::uint64_t slabs = (kNodes + kPerSlab - 1) / kPerSlab;
    struct Layout {
        const char* name;
        std::vector<std::uint64_t> slabStarts;
    };
    std::vector<Layout> layouts(3);
    layouts[0].name = "one run of slabs";
    layouts[1].name = "slabs scattered over 2^48 bytes";
    layouts[2].name = "an eighth of the slabs in one run, the rest in another far away";
    for (std::uint64_t i = 0; i < slabs; ++i) {
        layouts[0].slabStarts.push_back(0x7f0000000000ull + (i << 16));
        layouts[1].slabStarts.push_back(scatteredSlab(i + 1));
        layouts[2].slabStarts.push_back(i < slabs / 8 ? 0x7f0000000000ull + (i << 16) : 0x7f4000000000ull + (i << 16));
    }
    for (const Layout& layout : layouts) {
        SCOPED_TRACE(layout.name);
        std::vector<std::uint64_t> nodes;
        for (std::uint64_t i = 0; i < kNodes; ++i) nodes.push_back(layout.slabStarts[i / kPerSlab] + 16 + (i % kPerSlab) * kNodeBytes);
        cc::NodeMap<std::uint64_t> map;
        for (std::uint64_t i = 0; i < kNodes; ++i) map[nodes[i]] = i;
        // Probes of present and absent keys, over the nodes not yet erased.
        const auto check = [&](std::uint64_t from) {
            std::size_t present = 0, absent = 0, longest = 0;
            for (std::uint64_t i = from; i < kNodes; ++i) {
                const std::size_t p = map.probes(nodes[i]), q = map.probes(nodes[i] + 64);
                present += p;
                absent += q;
                longest = std::max(longest, std::max(p, q));
            }
            const double n = static_cast<double>(kNodes - from);
            EXPECT_LE(static_cast<double>(present) / n, 3.0) << "present keys, from node " << from;
            EXPECT_LE(static_cast<double>(absent) / n, 3.0) << "absent keys, from node " << from;
            EXPECT_LE(longest, 16u) << "from node " << from;
        };
        check(0);
        // The table holds at most 32 bytes a node (16-byte slots; the blocks made for 437 slabs).
        EXPECT_LE(map.blockBytes(), kNodes * 32);
        for (std::uint64_t i = 0; i < kNodes; ++i) {
            ASSERT_TRUE(map.erase(nodes[i])) << i;
            if ((i + 1) % (kNodes / 4) == 0 && i + 1 < kNodes) check(i + 1);
        }
        EXPECT_TRUE(map.empty());
    }
}

TEST(IntegerMap, ABigTableLiesInHugePagesAndKeepsEveryKeyThroughGrowthAndErasure) {
    // 200,000 keys: the table passes 2 MiB as it grows, and moves into huge pages.
    cc::IntegerMap<std::uint64_t> map;
    constexpr std::uint64_t kKeys = 200000;
    for (std::uint64_t k = 0; k < kKeys; ++k) map[k * 64] = k;
    ASSERT_EQ(map.size(), kKeys);
    // Where the system has huge pages to advise (a kernel without them ignores the advice).
    if (std::FILE* f = std::fopen("/sys/kernel/mm/transparent_hugepage/enabled", "r")) {
        std::fclose(f);
        EXPECT_TRUE(cc::hugepages::isAdvised(map.find(0)));
    }
    for (std::uint64_t k = 0; k < kKeys; k += 2) EXPECT_TRUE(map.erase(k * 64));
    for (std::uint64_t k = 0; k < kKeys; ++k) {
        const std::uint64_t* v = map.find(k * 64);
        ASSERT_EQ(v != nullptr, k % 2 == 1) << k;
        if (v) {
            ASSERT_EQ(*v, k);
        }
    }
    EXPECT_EQ(map.size(), kKeys / 2);
}

} // namespace
