// Slabs of one block size each, cut from 2 MiB ranges and aligned to their size, so that a block
// finds its slab by masking its address.
#include "engine/base/SlabPool.h"
#include "engine/base/HugePages.h"
#include "engine/base/RecordPool.h"
#include <algorithm>
#include <cstdint>
#include <functional>
#include <mutex>
#include <new>
#include <sys/mman.h>
#include <vector>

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
static_assert(hugepages::kPageBytes % SlabHeap::kSlabBytes == 0, "a range holds whole slabs");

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

// Empty slabs kept mapped for the next blocks, at most this many (64 MiB) in all: a scene
// made, left and made again reuses its pages instead of faulting in new ones every time.
constexpr std::size_t kMaxSpareSlabs = 1024;

// Addresses in a min-heap (std::push_heap with greater): the lowest comes out first.
template <class T>
void pushLowest(std::vector<T*>& heap, T* p) {
    heap.push_back(p);
    std::push_heap(heap.begin(), heap.end(), std::greater<T*>());
}
template <class T>
T* popLowest(std::vector<T*>& heap) {
    std::pop_heap(heap.begin(), heap.end(), std::greater<T*>());
    T* p = heap.back();
    heap.pop_back();
    return p;
}

struct SizeClass {
    Slab* partial = nullptr;   // slabs with at least one free block
    std::vector<Slab*> spares; // empty slabs kept back, lowest address first (pushLowest)
    std::size_t slabs = 0;     // slabs of this class, spares included (`spares` has room for all)
};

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

// Where a heap's slabs lie. Each heap reserves one run of addresses and cuts its slabs from it
// lowest first, committing 2 MiB (advised for huge pages) at a time. A slab that empties joins
// its class's spares, handed out again lowest first; one whose memory goes back to the system
// (past the spares kept) keeps its address, which is cut again before any new one, lowest
// first. So the slabs in use stay one dense run of addresses, whatever order a game makes and
// drops its objects in. Tables that place objects by their slab (IntegerMap with NodeSlots)
// rely on it: consecutive slabs get evenly spread homes there, while slabs of scattered
// ranges get homes that overlap, and the table's runs of full slots then grew so long that
// erasing nodes in the order they were made walked a dozen slots each.
constexpr std::size_t kRangeBytes = hugepages::kPageBytes;
constexpr std::size_t kSlabsPerRange = kRangeBytes / SlabHeap::kSlabBytes;
// The addresses a heap reserves at once (no memory behind them until cut): far past what a
// scene needs. A heap that fills them reserves another run; where the system refuses so many,
// fewer.
constexpr std::size_t kReservedBytes = std::size_t(16) << 30;

struct SlabHeap::State {
    mutable std::mutex mutex;
    SizeClass classes[kClassCount];
    std::size_t slabs = 0;
    std::size_t live = 0;
    std::size_t spareSlabs = 0;

    // Runs of reserved addresses, the last one being cut: every slab below `cut` has been cut
    // once (its range committed).
    struct Run {
        char* base;
        std::size_t bytes;
        std::size_t cut;
    };
    std::vector<Run> runs;
    std::size_t slabsCut = 0;
    // Slabs whose memory went back to the system, lowest first; room is kept for every slab
    // cut, so that a release never allocates.
    std::vector<char*> returned;

    bool reserveRun() {
        runs.reserve(runs.size() + 1);
        for (std::size_t bytes = kReservedBytes; bytes >= kRangeBytes; bytes /= 2) {
            if (void* m = hugepages::reserve(bytes)) {
                runs.push_back(Run{static_cast<char*>(m), bytes, 0});
                return true;
            }
        }
        return false;
    }

    // A slab's memory: an address whose memory went back, or the next of the run.
    char* cutSlab() {
        if (!returned.empty()) return popLowest(returned);
        if (runs.empty() || runs.back().cut == runs.back().bytes) {
            if (!reserveRun()) return nullptr;
        }
        Run& run = runs.back();
        if (run.cut % kRangeBytes == 0) {
            returned.reserve(slabsCut + kSlabsPerRange);
            if (!hugepages::commit(run.base + run.cut, kRangeBytes)) return nullptr;
        }
        char* slab = run.base + run.cut;
        run.cut += kSlabBytes;
        ++slabsCut;
        return slab;
    }

    Slab* newSlab(SizeClass& c, unsigned index) {
        if (!c.spares.empty()) {
            --spareSlabs;
            return popLowest(c.spares);
        }
        // Room for every slab of the class among its spares, made before the slab is cut.
        c.spares.reserve(c.slabs + 1);
        char* m = cutSlab();
        if (!m) return nullptr;
        ++slabs;
        ++c.slabs;
        Slab* s = headerAt(m);
        s->blockSize = (index + 1) * kGranule;
        s->classIndex = index;
        s->end = m + kSlabBytes;
        s->prev = s->next = nullptr;
        s->listed = false;
        reset(s);
        return s;
    }

    // An empty slab joins its class's spares or, past the spares kept, gives its memory back
    // to the system and its address to `returned`.
    void retire(SizeClass& c, Slab* s) {
        if (spareSlabs < kMaxSpareSlabs) {
            reset(s);
            pushLowest(c.spares, s);
            ++spareSlabs;
            return;
        }
        char* base = baseOf(s);
        madvise(base, kSlabBytes, MADV_DONTNEED);
        pushLowest(returned, base);
        --slabs;
        --c.slabs;
    }
};

SlabHeap::SlabHeap() : _state(new State()) {}

SlabHeap::~SlabHeap() {
    // No block is in use (the caller promised): every run of addresses goes back whole.
    for (const State::Run& run : _state->runs) hugepages::unmap(run.base, run.bytes);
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
        p.retire(c, s);
    } else if (!s->listed) {
        link(c, s);
    }
}

void SlabHeap::fetchHeaderOf(const void* block) noexcept {
    __builtin_prefetch(slabOf(const_cast<void*>(block)));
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
