// Memory for the engine's small bookkeeping records that games make by the ten thousand with
// their nodes: event listeners, actions, components and the action manager's entries (the
// scheduler's entries and timers stay on the general heap: from slabs they were slower). Slabs,
// as nodes have (engine/base/SlabPool.h), so freeing them in any order is a push on a free list,
// not the general heap merging scattered neighbours; but a heap of their own, so records made and
// freed in any order never scatter the nodes' free lists (a scene's new nodes keep coming from
// the nodes' own slabs).
#pragma once
#include "engine/base/SlabPool.h"
#include <cstddef>

namespace cc {

class RecordPool {
public:
    static void* allocate(std::size_t size);
    static void release(void* block, std::size_t size) noexcept;
    // Asks the processor for what releasing `block` will read besides the block (its slab's
    // header); nothing where records come from the general heap.
    static void fetchForRelease(const void* block) noexcept {
#if HOST_SLAB_POOL
        SlabHeap::fetchHeaderOf(block);
#else
        (void)block;
#endif
    }
    // The heap behind allocate (for tests and benchmarks).
    static SlabHeap& heap();
};

} // namespace cc
