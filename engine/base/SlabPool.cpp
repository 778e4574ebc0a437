// Slabs of one block size each, mapped aligned to their size, so that a block finds its slab
// by masking its address.
#include "engine/base/SlabPool.h"
#include "engine/base/RecordPool.h"
#include <cstdint>
#include <mutex>
#include <new>
#include <sys/mman.h>

namespace cc {

namespace {

constexpr std::size_t kClassCount = SlabHeap::kLargestBlock / SlabHeap::kGranule;

struct Slab {
    Slab* prev;      // in its class's list of slabs that have a free block
    Slab* next;
    void* freeList;  // blocks given back, linked through their first word
    char* bump;      // the first block never handed out
    char* end;
    std::size_t blockSize;
    unsigned live;
    unsigned classIndex;
    bool listed;
};

// Blocks of this size or more are whole cache lines, and start on one: a node's first lines,
// which every walk over a scene reads, are then two lines and not three. The slab's header
// fills whole lines, so that the first block starts on one.
constexpr std::size_t kCacheLine = 64;
constexpr std::size_t kLineBlocksFrom = 256;
static_assert(sizeof(Slab) <= kCacheLine, "a slab's header is one line");

// Every free and most allocations read their slab's header. Were it at the start of each slab,
// the headers (all at the same offset of a 64 KiB alignment) would fall in one set of the
// processor's first cache and a few of its second, and with hundreds of slabs (a scene of
// 100,000 nodes) every free would miss them. So each slab keeps its header on one of
// kHeaderColours lines at its start, chosen by the slab's address, and its blocks follow them.
constexpr std::size_t kHeaderColours = 16;
constexpr std::size_t kHeaderBytes = kHeaderColours * kCacheLine;

// The header of the slab that starts at `base`, and of the slab holding `block`.
Slab* headerAt(void* base) {
    const auto address = reinterpret_cast<std::uintptr_t>(base);
    const std::size_t colour = (address / SlabHeap::kSlabBytes) % kHeaderColours;
    return reinterpret_cast<Slab*>(address + colour * kCacheLine);
}
Slab* slabOf(void* block) {
    return headerAt(reinterpret_cast<void*>(reinterpret_cast<std::uintptr_t>(block) & ~(SlabHeap::kSlabBytes - 1)));
}
char* baseOf(Slab* s) {
    return reinterpret_cast<char*>(reinterpret_cast<std::uintptr_t>(s) & ~(SlabHeap::kSlabBytes - 1));
}

// The size of the blocks that serve `size`: a multiple of the granule, or of the line.
constexpr std::size_t blockSizeFor(std::size_t size) {
    return size >= kLineBlocksFrom ? (size + kCacheLine - 1) / kCacheLine * kCacheLine
                                   : (size + SlabHeap::kGranule - 1) / SlabHeap::kGranule * SlabHeap::kGranule;
}
static_assert(SlabHeap::kLargestBlock % kCacheLine == 0, "the largest block is whole lines");

struct SizeClass {
    Slab* partial = nullptr; // slabs with at least one free block
    Slab* spares = nullptr;  // empty slabs kept back, linked through next
};

// Empty slabs kept mapped for the next blocks, at most this many (64 MiB) in all: a scene
// made, left and made again reuses its pages instead of faulting in new ones every time.
constexpr std::size_t kMaxSpareSlabs = 1024;

void link(SizeClass& c, Slab* s) {
    s->prev = nullptr;
    s->next = c.partial;
    if (c.partial) c.partial->prev = s;
    c.partial = s;
    s->listed = true;
}

void unlink(SizeClass& c, Slab* s) {
    if (s->prev) s->prev->next = s->next; else c.partial = s->next;
    if (s->next) s->next->prev = s->prev;
    s->prev = s->next = nullptr;
    s->listed = false;
}

void reset(Slab* s) {
    s->freeList = nullptr;
    s->bump = baseOf(s) + kHeaderBytes;
    s->live = 0;
}

} // namespace

struct SlabHeap::State {
    mutable std::mutex mutex;
    SizeClass classes[kClassCount];
    std::size_t slabs = 0;
    std::size_t live = 0;
    std::size_t spareSlabs = 0;
    char* lastSlab = nullptr;

    void* mapAligned() {
        // Next to the slab mapped before: the kernel places maps downwards, so that address
        // is usually free and already aligned, and one call suffices.
        if (lastSlab) {
            void* hint = lastSlab - kSlabBytes;
            void* m = mmap(hint, kSlabBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (m == MAP_FAILED) return nullptr;
            if ((reinterpret_cast<std::uintptr_t>(m) & (kSlabBytes - 1)) == 0) return m;
            munmap(m, kSlabBytes);
        }
        void* m = mmap(nullptr, 2 * kSlabBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (m == MAP_FAILED) return nullptr;
        auto start = reinterpret_cast<std::uintptr_t>(m);
        std::uintptr_t aligned = (start + kSlabBytes - 1) & ~(kSlabBytes - 1);
        if (aligned > start) munmap(m, aligned - start);
        std::uintptr_t tail = aligned + kSlabBytes, mapEnd = start + 2 * kSlabBytes;
        if (mapEnd > tail) munmap(reinterpret_cast<void*>(tail), mapEnd - tail);
        return reinterpret_cast<void*>(aligned);
    }

    Slab* newSlab(SizeClass& c, unsigned index) {
        if (Slab* s = c.spares) {
            c.spares = s->next;
            s->next = nullptr;
            --spareSlabs;
            return s;
        }
        void* m = mapAligned();
        if (!m) return nullptr;
        lastSlab = static_cast<char*>(m);
        ++slabs;
        Slab* s = headerAt(m);
        s->blockSize = (index + 1) * kGranule;
        s->classIndex = index;
        s->end = static_cast<char*>(m) + kSlabBytes;
        s->prev = s->next = nullptr;
        s->listed = false;
        reset(s);
        return s;
    }

    void unmap(Slab* s) {
        munmap(baseOf(s), kSlabBytes);
        --slabs;
    }
};

SlabHeap::SlabHeap() : _state(new State()) {}

SlabHeap::~SlabHeap() {
    // The slabs are found through the lists: every slab with a free block, and the spares.
    // A full slab would mean a block still in use, which the caller promised not to have.
    for (SizeClass& c : _state->classes) {
        while (Slab* s = c.partial) {
            unlink(c, s);
            _state->unmap(s);
        }
        while (Slab* s = c.spares) {
            c.spares = s->next;
            _state->unmap(s);
        }
    }
    delete _state;
}

void* SlabHeap::allocate(std::size_t size) {
    if (size > kLargestBlock) return ::operator new(size);
    const unsigned index = size == 0 ? 0 : static_cast<unsigned>((blockSizeFor(size) - 1) / kGranule);
    State& p = *_state;
    std::lock_guard<std::mutex> lock(p.mutex);
    SizeClass& c = p.classes[index];
    Slab* s = c.partial;
    if (!s) {
        s = p.newSlab(c, index);
        if (!s) throw std::bad_alloc();
        link(c, s);
    }
    void* block;
    if (s->freeList) {
        block = s->freeList;
        s->freeList = *static_cast<void**>(block);
    } else {
        block = s->bump;
        s->bump += s->blockSize;
    }
    ++s->live;
    ++p.live;
    if (!s->freeList && s->bump + s->blockSize > s->end) unlink(c, s);
    return block;
}

void SlabHeap::release(void* block, std::size_t size) noexcept {
    if (!block) return;
    if (size > kLargestBlock) {
        ::operator delete(block);
        return;
    }
    Slab* s = slabOf(block);
    State& p = *_state;
    std::lock_guard<std::mutex> lock(p.mutex);
    SizeClass& c = p.classes[s->classIndex];
    *static_cast<void**>(block) = s->freeList;
    s->freeList = block;
    --s->live;
    --p.live;
    if (s->live == 0) {
        if (s->listed) unlink(c, s);
        if (p.spareSlabs < kMaxSpareSlabs) {
            reset(s);
            s->next = c.spares;
            c.spares = s;
            ++p.spareSlabs;
        } else {
            p.unmap(s);
        }
    } else if (!s->listed) {
        link(c, s);
    }
}

std::size_t SlabHeap::slabCount() const {
    std::lock_guard<std::mutex> lock(_state->mutex);
    return _state->slabs;
}

std::size_t SlabHeap::liveBlockCount() const {
    std::lock_guard<std::mutex> lock(_state->mutex);
    return _state->live;
}

namespace {

// A heap's blocks where HOST_SLAB_POOL is on, plain new and delete otherwise (so that
// AddressSanitizer sees every block and its use after free).
void* allocateFrom(SlabHeap& heap, std::size_t size) {
#if HOST_SLAB_POOL
    return heap.allocate(size);
#else
    (void)heap;
    return ::operator new(size);
#endif
}

void releaseTo(SlabHeap& heap, void* block, std::size_t size) noexcept {
#if HOST_SLAB_POOL
    heap.release(block, size);
#else
    (void)heap;
    (void)size;
    ::operator delete(block);
#endif
}

} // namespace

SlabHeap& SlabPool::heap() {
    // Never destroyed: nodes may be freed while static objects are torn down.
    static SlabHeap* h = new SlabHeap();
    return *h;
}

void* SlabPool::allocate(std::size_t size) { return allocateFrom(heap(), size); }

void SlabPool::release(void* block, std::size_t size) noexcept { releaseTo(heap(), block, size); }

// The records' heap (engine/base/RecordPool.h): the same slabs, a heap of its own.
SlabHeap& RecordPool::heap() {
    // Never destroyed: records may be freed while static objects are torn down.
    static SlabHeap* h = new SlabHeap();
    return *h;
}

void* RecordPool::allocate(std::size_t size) { return allocateFrom(heap(), size); }

void RecordPool::release(void* block, std::size_t size) noexcept { releaseTo(heap(), block, size); }

} // namespace cc
