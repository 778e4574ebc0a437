// The nodes' slab heap and the open-addressed pointer set the scheduler pauses targets in.
#include "engine/base/PointerSet.h"
#include "engine/base/SlabPool.h"
#include "engine/base/Scheduler.h"
#include "engine/scene/Director.h"
#include "engine/scene/Node.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <set>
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

} // namespace
