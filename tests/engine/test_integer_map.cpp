// The open-addressed integer map against std::unordered_map: inserts, finds and erases in a
// fixed random mix, with keys that crowd the same homes (addresses a power of two apart, and
// many addresses in one page, which the nearby homes put in one run of slots), for both ways
// of choosing a key's home; and a table big enough to lie in huge pages.
#include "engine/base/HugePages.h"
#include "engine/base/IntegerMap.h"
#include <cstdint>
#include <cstdio>
#include <random>
#include <unordered_map>
#include <vector>
#include <gtest/gtest.h>

namespace {

template <class Home>
void agreesWithAReferenceMap() {
    struct Case {
        const char* name;
        std::uint64_t base, step; // keys: base + step * i
        int distinct;
    };
    const Case cases[] = {
        {"addresses 4096 apart", 0x7f0000001000ull, 4096, 3000},
        {"addresses 16 apart", 0x55500000ull, 16, 3000},
        {"addresses 168 apart, over pages", 0x55500000ull + 40, 168, 3000},
        {"ids from 0", 0, 1, 3000},
        {"few keys, many rounds", 0x1000, 64, 12},
        {"addresses 4 apart", 0x55500004ull, 4, 3000},
        {"addresses 176 apart", 0x55500000ull, 176, 3000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cc::IntegerMap<int, Home> map;
        std::unordered_map<std::uint64_t, int> reference;
        std::mt19937 random(7);
        for (int round = 0; round < 40000; ++round) {
            const std::uint64_t key = c.base + c.step * (random() % static_cast<unsigned>(c.distinct));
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
            const std::uint64_t key = c.base + c.step * static_cast<std::uint64_t>(i);
            EXPECT_EQ(map.contains(key), reference.count(key) == 1);
        }
        // Emptied by erasing: nothing is left to find.
        for (const auto& kv : reference) EXPECT_TRUE(map.erase(kv.first));
        EXPECT_TRUE(map.empty());
        EXPECT_EQ(map.find(c.base), nullptr);
    }
}

TEST(IntegerMap, AgreesWithAReferenceMapThroughInsertsAndErases) {
    {
        SCOPED_TRACE("scattered homes");
        agreesWithAReferenceMap<cc::ScatteredSlots>();
    }
    {
        SCOPED_TRACE("homes near by address");
        agreesWithAReferenceMap<cc::NearbySlots>();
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
