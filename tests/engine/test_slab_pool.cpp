// The nodes' slab heap, the huge-page ranges it and the big tables lie in, and the
// open-addressed pointer set the scheduler pauses targets in.
#include "engine/base/HugePages.h"
#include "engine/base/PointerSet.h"
#include "engine/base/SlabPool.h"
#include "engine/base/Scheduler.h"
#include "engine/scene/Director.h"
#include "engine/scene/Node.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <sys/mman.h>
#include <cerrno>
#include <thread>
#include <vector>

namespace {

TEST(SlabHeap, BlocksAreDistinctAlignedWritableAndReusedAfterRelease) {
    cc::SlabHeap heap;
    // Sizes of every kind: the smallest, between granules, a node's, the largest from slabs.
    for (std::size_t size : {std::size_t(1), std::size_t(24), std::size_t(288), std::size_t(704),
                             cc::SlabHeap::kLargestBlock}) {
        SCOPED_TRACE(size);
        // More than one slab holds, so that blocks come from several slabs.
        const std::size_t count = 3 * cc::SlabHeap::kSlabBytes / size + 5;
        std::vector<unsigned char*> blocks;
        for (std::size_t i = 0; i < count; ++i) {
            auto* b = static_cast<unsigned char*>(heap.allocate(size));
            ASSERT_EQ(reinterpret_cast<std::uintptr_t>(b) % 16, 0u);
            // Blocks of a node's size or more start on a cache line.
            if (size >= 256) {
                ASSERT_EQ(reinterpret_cast<std::uintptr_t>(b) % 64, 0u);
            }
            std::memset(b, static_cast<int>(i & 0xff), size);
            blocks.push_back(b);
        }
        EXPECT_EQ(heap.liveBlockCount(), count);
        // No two blocks overlap, and each still holds what was written to it.
        std::vector<unsigned char*> sorted = blocks;
        std::sort(sorted.begin(), sorted.end());
        for (std::size_t i = 1; i < sorted.size(); ++i) ASSERT_GE(sorted[i] - sorted[i - 1], std::ptrdiff_t(size));
        for (std::size_t i = 0; i < count; ++i)
            ASSERT_TRUE(blocks[i][0] == (i & 0xff) && blocks[i][size - 1] == (i & 0xff));
        // Every other block given back is handed out again before a new slab is taken.
        const std::size_t slabs = heap.slabCount();
        std::set<unsigned char*> freed;
        for (std::size_t i = 0; i < count; i += 2) {
            heap.release(blocks[i], size);
            freed.insert(blocks[i]);
        }
        std::size_t reused = 0;
        for (std::size_t i = 0; i < count; i += 2) {
            auto* b = static_cast<unsigned char*>(heap.allocate(size));
            reused += freed.count(b);
            blocks[i] = b;
        }
        EXPECT_EQ(heap.slabCount(), slabs);
        EXPECT_GE(reused, freed.size() - cc::SlabHeap::kSlabBytes / size);
        for (unsigned char* b : blocks) heap.release(b, size);
        EXPECT_EQ(heap.liveBlockCount(), 0u);
    }
    // The empty slabs are kept: the same blocks again map no new slab.
    const std::size_t kept = heap.slabCount();
    std::vector<void*> again;
    for (std::size_t i = 0; i < 3 * cc::SlabHeap::kSlabBytes / 288; ++i) again.push_back(heap.allocate(288));
    EXPECT_EQ(heap.slabCount(), kept);
    for (void* b : again) heap.release(b, 288);
}

TEST(SlabHeap, LargeBlocksComeFromTheGeneralHeapAndThreadsShareOneHeap) {
    cc::SlabHeap heap;
    void* large = heap.allocate(cc::SlabHeap::kLargestBlock + 1);
    std::memset(large, 1, cc::SlabHeap::kLargestBlock + 1);
    EXPECT_EQ(heap.slabCount(), 0u);
    heap.release(large, cc::SlabHeap::kLargestBlock + 1);

    // Blocks made on one thread and given back on another.
    std::vector<void*> blocks(4000);
    std::thread maker([&] {
        for (void*& b : blocks) b = heap.allocate(96);
    });
    maker.join();
    std::thread a([&] {
        for (std::size_t i = 0; i < blocks.size(); i += 2) heap.release(blocks[i], 96);
    });
    std::thread b([&] {
        for (std::size_t i = 1; i < blocks.size(); i += 2) heap.release(blocks[i], 96);
    });
    a.join();
    b.join();
    EXPECT_EQ(heap.liveBlockCount(), 0u);
    const std::size_t kept = heap.slabCount();
    for (void*& b : blocks) b = heap.allocate(96);
    EXPECT_EQ(heap.slabCount(), kept);
    for (void* b : blocks) heap.release(b, 96);
}

TEST(SlabHeap, NodesOfEverySizeAreMadeAndFreedThroughTheNodesHeap) {
    // In a build with slabs the nodes' blocks are counted by the heap; in a sanitized build
    // they are plain new and delete, and the heap stays untouched.
    const std::size_t before = cc::SlabPool::heap().liveBlockCount();
    std::vector<cc::Node*> nodes;
    for (int i = 0; i < 1000; ++i) {
        auto* n = new cc::Node();
        n->setTag(i);
        nodes.push_back(n);
    }
    EXPECT_EQ(cc::SlabPool::heap().liveBlockCount(), before + (cc::SlabPool::enabled() ? 1000u : 0u));
    for (int i = 0; i < 1000; ++i) EXPECT_EQ(nodes[i]->getTag(), i);
    for (cc::Node* n : nodes) n->release();
    EXPECT_EQ(cc::SlabPool::heap().liveBlockCount(), before);
}

TEST(PointerSet, InsertEraseAndContainsThroughGrowthAndErasedSlots) {
    cc::PointerSet set;
    std::vector<int> objects(5000);
    EXPECT_FALSE(set.contains(&objects[0]));
    EXPECT_FALSE(set.insert(nullptr));
    for (int& o : objects) EXPECT_TRUE(set.insert(&o));
    EXPECT_FALSE(set.insert(&objects[7]));
    EXPECT_EQ(set.size(), objects.size());
    // Erase every third; the rest stay found past the erased slots.
    for (std::size_t i = 0; i < objects.size(); i += 3) EXPECT_TRUE(set.erase(&objects[i]));
    EXPECT_FALSE(set.erase(&objects[0]));
    for (std::size_t i = 0; i < objects.size(); ++i) ASSERT_EQ(set.contains(&objects[i]), i % 3 != 0) << i;
    // Erasing and inserting again many times (more than the table holds) keeps it right.
    for (int round = 0; round < 20; ++round) {
        for (std::size_t i = 0; i < objects.size(); i += 3) EXPECT_TRUE(set.insert(&objects[i]));
        for (std::size_t i = 0; i < objects.size(); i += 3) EXPECT_TRUE(set.erase(&objects[i]));
    }
    for (std::size_t i = 0; i < objects.size(); ++i) ASSERT_EQ(set.contains(&objects[i]), i % 3 != 0) << i;
    set.clear();
    EXPECT_TRUE(set.empty());
    EXPECT_FALSE(set.contains(&objects[1]));
}

TEST(PointerSet, SchedulerPausesAndResumesManyTargets) {
    cc::Scheduler* scheduler = cc::Director::getInstance()->getScheduler();
    std::vector<int> targets(3000);
    for (int& t : targets) scheduler->pauseTarget(&t);
    for (std::size_t i = 0; i < targets.size(); i += 2) scheduler->resumeTarget(&targets[i]);
    for (std::size_t i = 0; i < targets.size(); ++i) ASSERT_EQ(scheduler->isTargetPaused(&targets[i]), i % 2 == 1);
    for (int& t : targets) scheduler->unscheduleAllForTarget(&t);
    for (int& t : targets) ASSERT_FALSE(scheduler->isTargetPaused(&t));
}

// Whether this system has huge pages to advise (a kernel without them ignores the advice).
bool systemHasHugePages() {
    FILE* f = std::fopen("/sys/kernel/mm/transparent_hugepage/enabled", "r");
    if (!f) return false;
    std::fclose(f);
    return true;
}

std::uintptr_t rangeOf(const void* p) {
    return reinterpret_cast<std::uintptr_t>(p) & ~(std::uintptr_t(cc::hugepages::kPageBytes) - 1);
}
std::uintptr_t slabOf(const void* p) {
    return reinterpret_cast<std::uintptr_t>(p) & ~(std::uintptr_t(cc::SlabHeap::kSlabBytes) - 1);
}

bool mapped(std::uintptr_t range) {
    // msync fails with ENOMEM on memory that is not mapped.
    return msync(reinterpret_cast<void*>(range), cc::hugepages::kPageBytes, MS_ASYNC) == 0 || errno != ENOMEM;
}

TEST(SlabHeap, SlabsAreCutFromHugePageRangesThatGoBackWholeWithTheHeap) {
    constexpr std::size_t kSlabsPerRange = cc::hugepages::kPageBytes / cc::SlabHeap::kSlabBytes;
    std::set<std::uintptr_t> ranges;
    {
        cc::SlabHeap heap;
        std::vector<void*> blocks;
        std::set<std::uintptr_t> slabs;
        while (slabs.size() < kSlabsPerRange + 1) {
            blocks.push_back(heap.allocate(cc::SlabHeap::kLargestBlock));
            slabs.insert(slabOf(blocks.back()));
            ranges.insert(rangeOf(blocks.back()));
        }
        // A range's slabs are handed out before another range is mapped.
        EXPECT_EQ(ranges.size(), 2u);
        EXPECT_EQ(rangeOf(blocks.front()) % cc::hugepages::kPageBytes, 0u);
        if (systemHasHugePages()) {
            EXPECT_TRUE(cc::hugepages::isAdvised(blocks.front()));
        }
        for (void* b : blocks) heap.release(b, cc::SlabHeap::kLargestBlock);
        for (std::uintptr_t r : ranges) EXPECT_TRUE(mapped(r));
    }
    // The heap's end unmapped its ranges whole, the part never cut as well.
    for (std::uintptr_t r : ranges) EXPECT_FALSE(mapped(r));
}

TEST(SlabHeap, SlabsPastTheSparesKeptGiveBackTheirMemoryAndAreCutAgain) {
    // More empty slabs than are kept as spares (64 MiB): those past the limit give their
    // memory back, and the next slabs are cut from the same addresses, not from new ranges.
    constexpr std::size_t kKept = 1024, kMore = 40;
    cc::SlabHeap heap;
    auto fill = [&heap](std::set<std::uintptr_t>& ranges) {
        std::vector<void*> blocks;
        while (heap.slabCount() < kKept + kMore || blocks.empty()) {
            blocks.push_back(heap.allocate(cc::SlabHeap::kLargestBlock));
            std::memset(blocks.back(), 7, cc::SlabHeap::kLargestBlock);
            ranges.insert(rangeOf(blocks.back()));
        }
        return blocks;
    };
    std::set<std::uintptr_t> first, second;
    std::vector<void*> blocks = fill(first);
    EXPECT_EQ(heap.slabCount(), kKept + kMore);
    for (void* b : blocks) heap.release(b, cc::SlabHeap::kLargestBlock);
    EXPECT_EQ(heap.slabCount(), kKept);
    EXPECT_EQ(heap.liveBlockCount(), 0u);
    blocks = fill(second);
    EXPECT_EQ(heap.slabCount(), kKept + kMore);
    EXPECT_TRUE(std::includes(first.begin(), first.end(), second.begin(), second.end()));
    // Blocks of the slabs cut again are whole and distinct.
    std::sort(blocks.begin(), blocks.end());
    for (std::size_t i = 1; i < blocks.size(); ++i)
        ASSERT_GE(static_cast<char*>(blocks[i]) - static_cast<char*>(blocks[i - 1]), std::ptrdiff_t(cc::SlabHeap::kLargestBlock));
    for (void* b : blocks) heap.release(b, cc::SlabHeap::kLargestBlock);
}

// Whether the slabs in `slabs` (their addresses) lie side by side, with no gap.
bool oneRun(const std::set<std::uintptr_t>& slabs) {
    return slabs.empty() || *slabs.rbegin() - *slabs.begin() == (slabs.size() - 1) * cc::SlabHeap::kSlabBytes;
}

TEST(SlabHeap, TwoHeapsGrowingInTurnsEachKeepTheirSlabsInOneRunLowestFirst) {
    // The nodes' and the records' heaps grow together as a scene is made. Each heap's slabs lie
    // side by side, and a heap whose blocks all went back hands out its lowest slabs first: a
    // table that places nodes by their slab spreads one run of slabs evenly, and slabs from
    // scattered places would crowd it.
    constexpr std::size_t kSizes[] = {176, 128, cc::SlabHeap::kLargestBlock};
    cc::SlabHeap heaps[2];
    std::vector<std::pair<void*, std::size_t>> blocks[2];
    std::set<std::uintptr_t> everUsed[2], inUse[2];
    // Blocks in turns until each heap has `slabsEach` slabs in use.
    auto grow = [&](std::size_t slabsEach) {
        for (std::size_t i = 0; inUse[0].size() < slabsEach || inUse[1].size() < slabsEach; ++i) {
            for (int h = 0; h < 2; ++h) {
                const std::size_t size = kSizes[(i + static_cast<std::size_t>(h)) % 3];
                void* b = heaps[h].allocate(size);
                blocks[h].push_back({b, size});
                everUsed[h].insert(slabOf(b));
                inUse[h].insert(slabOf(b));
            }
        }
    };
    auto dropAll = [&] {
        for (int h = 0; h < 2; ++h) {
            for (auto& [b, size] : blocks[h]) heaps[h].release(b, size);
            blocks[h].clear();
            inUse[h].clear();
        }
    };
    grow(45); // past one 2 MiB range each
    for (int h = 0; h < 2; ++h) EXPECT_TRUE(oneRun(everUsed[h])) << h;
    dropAll();
    // A smaller scene takes the lowest slabs again.
    grow(10);
    for (int h = 0; h < 2; ++h) {
        EXPECT_TRUE(oneRun(inUse[h])) << h;
        EXPECT_EQ(*inUse[h].begin(), *everUsed[h].begin()) << h;
    }
    dropAll();
    // A bigger one continues the run.
    grow(80);
    for (int h = 0; h < 2; ++h) EXPECT_TRUE(oneRun(everUsed[h])) << h;
    dropAll();
}

TEST(SlabHeap, AgreesWithAPlainSetOfLiveBlocksThroughRandomAllocationsAndReleases) {
    // A scene grows past the spares kept (64 MiB), shrinks, grows again and goes, in a random
    // mix of sizes, checked against a plain record of the live blocks: blocks never overlap and
    // keep what was written to them; the slabs kept are those holding live blocks plus at most
    // the spares; every slab ever used lies in one run of addresses.
    constexpr std::size_t kSizes[] = {16, 176, 704, cc::SlabHeap::kLargestBlock, cc::SlabHeap::kLargestBlock,
                                      cc::SlabHeap::kLargestBlock};
    constexpr std::size_t kMaxSpares = 1024;
    cc::SlabHeap heap;
    struct Live {
        unsigned char* block;
        std::size_t size;
        std::uint64_t stamp;
    };
    std::vector<Live> live;
    std::map<std::uintptr_t, std::size_t> bySlab; // live blocks in each slab
    std::set<std::uintptr_t> everUsed;
    std::map<unsigned char*, std::size_t> spans; // live blocks by address, for overlaps
    std::mt19937_64 random(20261218);
    std::uint64_t nextStamp = 1;
    auto stampOf = [](const unsigned char* b, std::size_t size, std::size_t at) {
        std::uint64_t v;
        std::memcpy(&v, b + (at == 0 ? 0 : size - 8), 8);
        return v;
    };
    auto allocate = [&] {
        const std::size_t size = kSizes[random() % std::size(kSizes)];
        auto* b = static_cast<unsigned char*>(heap.allocate(size));
        auto after = spans.lower_bound(b);
        ASSERT_TRUE(after == spans.end() || after->first >= b + size);
        if (after != spans.begin()) {
            auto before = std::prev(after);
            ASSERT_LE(before->first + before->second, b);
        }
        spans[b] = size;
        const std::uint64_t stamp = nextStamp++;
        std::memcpy(b, &stamp, 8);
        std::memcpy(b + size - 8, &stamp, 8);
        live.push_back({b, size, stamp});
        ++bySlab[slabOf(b)];
        everUsed.insert(slabOf(b));
    };
    auto release = [&] {
        const std::size_t i = random() % live.size();
        const Live l = live[i];
        live[i] = live.back();
        live.pop_back();
        ASSERT_EQ(stampOf(l.block, l.size, 0), l.stamp);
        ASSERT_EQ(stampOf(l.block, l.size, 1), l.stamp);
        heap.release(l.block, l.size);
        spans.erase(l.block);
        if (--bySlab[slabOf(l.block)] == 0) bySlab.erase(slabOf(l.block));
    };
    // Live blocks to reach in turn: about 1,500 slabs, then few, then some, then none.
    for (std::size_t target : {80000u, 300u, 15000u, 0u}) {
        while (live.size() != target) {
            const bool up = live.size() < target;
            // Mostly toward the target, with steps back, so that slabs empty and fill in a mix.
            if ((random() % 4 != 0) == up || live.empty())
                allocate();
            else
                release();
            if (HasFatalFailure()) return;
            if (random() % 64 == 0) {
                ASSERT_EQ(heap.liveBlockCount(), live.size());
                ASSERT_GE(heap.slabCount(), bySlab.size());
                ASSERT_LE(heap.slabCount(), bySlab.size() + kMaxSpares);
            }
        }
        EXPECT_EQ(heap.liveBlockCount(), live.size());
        EXPECT_LE(heap.slabCount(), bySlab.size() + kMaxSpares);
        EXPECT_TRUE(oneRun(everUsed));
    }
    EXPECT_GT(everUsed.size(), kMaxSpares + 100); // the spares were passed, and memory given back
    EXPECT_EQ(heap.slabCount(), kMaxSpares);
}

} // namespace
