// Memory for many small objects of a few sizes (the nodes of a scene): blocks come from
// slabs of one size class each, and a freed block goes back on its slab's free list. A slab
// whose blocks are all free is kept for the next blocks of its size, up to 64 MiB of such
// slabs in all; past that its memory goes back to the system. A heap's slabs lie side by side
// in addresses it reserves, handed out lowest first (engine/base/SlabPool.cpp says why).
//
// Why: a scene of 100,000 nodes made, left and made again costs the general allocator a
// sort of its freed blocks for every new one, and a page fault for every page it gave back;
// from slabs, a block is a pop from a list, and a scene made again reuses the pages.
//
// Sanitized builds (and a build with HOST_SLAB_POOL=OFF) use plain new and delete, so that
// AddressSanitizer sees every block and its use after free.
#pragma once
#include <cstddef>

#if !defined(HOST_SLAB_POOL)
#  if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#    define HOST_SLAB_POOL 0
#  elif defined(__has_feature)
#    if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#      define HOST_SLAB_POOL 0
#    endif
#  endif
#endif
#if !defined(HOST_SLAB_POOL)
#  define HOST_SLAB_POOL 1
#endif

namespace cc {

// One heap of slabs. Thread-safe.
class SlabHeap {
public:
    // Blocks up to this size come from slabs; larger ones from the general allocator.
    static constexpr std::size_t kLargestBlock = 2048;
    // Blocks are multiples of this size (and aligned to it).
    static constexpr std::size_t kGranule = 16;
    // A slab's size and alignment.
    static constexpr std::size_t kSlabBytes = 64 * 1024;

    SlabHeap();
    ~SlabHeap(); // unmaps every slab: no block of it may be in use
    SlabHeap(const SlabHeap&) = delete;
    SlabHeap& operator=(const SlabHeap&) = delete;

    // A block of at least `size` bytes, aligned to 16. Throws std::bad_alloc when out of memory.
    void* allocate(std::size_t size);
    // Gives back a block of allocate(size) (the same size).
    void release(void* block, std::size_t size) noexcept;
    // Asks the processor for the header of the slab holding `block`, which release reads: a
    // caller that knows a block will go soon gets that line on its way with the block's own.
    // The address alone is used (nothing is read), so any block of allocate may be given.
    static void fetchHeaderOf(const void* block) noexcept;

    // Slabs holding memory now (spares included), and blocks handed out and not given back.
    std::size_t slabCount() const;
    std::size_t liveBlockCount() const;

private:
    struct State;
    State* _state;
};

// The nodes' heap: slabs where HOST_SLAB_POOL is on, plain new and delete otherwise.
class SlabPool {
public:
    static void* allocate(std::size_t size);
    static void release(void* block, std::size_t size) noexcept;
    // Whether blocks come from slabs in this build.
    static constexpr bool enabled() { return HOST_SLAB_POOL != 0; }
    // The heap behind allocate (for tests and benchmarks).
    static SlabHeap& heap();
};

} // namespace cc
