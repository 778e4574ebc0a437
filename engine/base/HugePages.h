// Memory in 2 MiB pages, where the system gives them.
//
// Why: a game of tens of thousands of nodes, listeners and actions spreads them over more 4 KiB
// pages than the processor's address cache holds (about 2,000 entries: 8 MiB), so each object
// reached in no particular order (a node removed, a listener taken out) costs a walk of the page
// tables on top of its cache miss. The slabs those objects come from and the engine's big
// tables lie in 2 MiB ranges advised for huge pages instead: the same objects then need a
// five-hundredth of the entries. Where the system has no huge pages to give, the advice is
// ignored and the memory is ordinary pages.
#pragma once
#include <cstddef>
#include <new>

namespace cc {

namespace hugepages {

constexpr std::size_t kPageBytes = std::size_t(2) << 20;

constexpr std::size_t roundUp(std::size_t bytes) { return (bytes + kPageBytes - 1) / kPageBytes * kPageBytes; }

// `bytes` (a multiple of kPageBytes) of zeroed memory aligned to kPageBytes and advised for huge
// pages; nullptr when the system has no memory to map.
void* map(std::size_t bytes) noexcept;
// Gives back memory from map or reserve (the same size).
void unmap(void* memory, std::size_t bytes) noexcept;
// `bytes` (a multiple of kPageBytes) of addresses aligned to kPageBytes with no memory behind
// them (nothing can be read or written there until commit), or nullptr when the system has no
// such room.
void* reserve(std::size_t bytes) noexcept;
// Makes `bytes` of reserved addresses from `memory` (both multiples of kPageBytes) zeroed memory
// advised for huge pages. False when the system has no memory to give.
bool commit(void* memory, std::size_t bytes) noexcept;
// Whether `memory` lies in a range advised for huge pages (reads /proc/self/smaps; for tests).
bool isAdvised(const void* memory);

} // namespace hugepages

// A standard allocator for the engine's big tables: tables of 2 MiB or more come in huge
// pages, smaller ones from the general heap.
template <class T>
struct TableAllocator {
    using value_type = T;
    TableAllocator() = default;
    template <class U>
    TableAllocator(const TableAllocator<U>&) noexcept {}

    static constexpr bool mapsHugePages(std::size_t bytes) { return bytes >= hugepages::kPageBytes; }
    T* allocate(std::size_t n) {
        if (n > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_alloc();
        const std::size_t bytes = n * sizeof(T);
        if (mapsHugePages(bytes)) {
            void* memory = hugepages::map(hugepages::roundUp(bytes));
            if (!memory) throw std::bad_alloc();
            return static_cast<T*>(memory);
        }
        return static_cast<T*>(::operator new(bytes));
    }
    void deallocate(T* p, std::size_t n) noexcept {
        const std::size_t bytes = n * sizeof(T);
        if (mapsHugePages(bytes))
            hugepages::unmap(p, hugepages::roundUp(bytes));
        else
            ::operator delete(p);
    }
    template <class U>
    bool operator==(const TableAllocator<U>&) const noexcept { return true; }
    template <class U>
    bool operator!=(const TableAllocator<U>&) const noexcept { return false; }
};

} // namespace cc
