// The records' heap: slabs where HOST_SLAB_POOL is on, plain new and delete otherwise (so that
// AddressSanitizer sees every record and its use after free).
#include "engine/base/RecordPool.h"
#include <new>

namespace cc {

SlabHeap& RecordPool::heap() {
    // Never destroyed: records may be freed while static objects are torn down.
    static SlabHeap* h = new SlabHeap();
    return *h;
}

void* RecordPool::allocate(std::size_t size) {
#if HOST_SLAB_POOL
    return heap().allocate(size);
#else
    return ::operator new(size);
#endif
}

void RecordPool::release(void* block, std::size_t size) noexcept {
#if HOST_SLAB_POOL
    heap().release(block, size);
#else
    (void)size;
    ::operator delete(block);
#endif
}

} // namespace cc
