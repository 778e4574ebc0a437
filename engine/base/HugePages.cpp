#include "engine/base/HugePages.h"
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <sys/mman.h>

namespace cc {
namespace hugepages {

namespace {

// `bytes` of addresses aligned to kPageBytes: one page more is mapped, so that an aligned
// range lies inside, and the ends are given back.
void* mapAligned(std::size_t bytes, int protection) noexcept {
    const std::size_t mapped = bytes + kPageBytes;
    void* m = mmap(nullptr, mapped, protection, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED) return nullptr;
    const auto start = reinterpret_cast<std::uintptr_t>(m);
    const std::uintptr_t aligned = (start + kPageBytes - 1) & ~(std::uintptr_t(kPageBytes) - 1);
    if (aligned > start) munmap(m, aligned - start);
    const std::uintptr_t end = aligned + bytes, mapEnd = start + mapped;
    if (mapEnd > end) munmap(reinterpret_cast<void*>(end), mapEnd - end);
    return reinterpret_cast<void*>(aligned);
}

void advise(void* memory, std::size_t bytes) noexcept {
#if defined(MADV_HUGEPAGE)
    // Advice only: without huge pages (or with them turned off) the range stays ordinary pages.
    madvise(memory, bytes, MADV_HUGEPAGE);
#else
    (void)memory;
    (void)bytes;
#endif
}

} // namespace

void* map(std::size_t bytes) noexcept {
    void* memory = mapAligned(bytes, PROT_READ | PROT_WRITE);
    if (memory) advise(memory, bytes);
    return memory;
}

// Addresses that can be neither read nor written cost no memory and are not counted against
// the system's commit limit until commit makes them writable.
void* reserve(std::size_t bytes) noexcept { return mapAligned(bytes, PROT_NONE); }

bool commit(void* memory, std::size_t bytes) noexcept {
    if (mprotect(memory, bytes, PROT_READ | PROT_WRITE) != 0) return false;
    advise(memory, bytes);
    return true;
}

void unmap(void* memory, std::size_t bytes) noexcept {
    if (memory) munmap(memory, bytes);
}

bool isAdvised(const void* memory) {
    FILE* smaps = std::fopen("/proc/self/smaps", "r");
    if (!smaps) return false;
    const auto address = reinterpret_cast<std::uintptr_t>(memory);
    bool inside = false, advised = false;
    char line[512];
    while (std::fgets(line, sizeof line, smaps)) {
        unsigned long from = 0, to = 0;
        char dash = 0;
        // A mapping's first line: "from-to perms ...".
        if (std::sscanf(line, "%lx%c%lx ", &from, &dash, &to) == 3 && dash == '-') {
            if (inside) break;
            inside = address >= from && address < to;
        } else if (inside && std::strncmp(line, "VmFlags:", 8) == 0) {
            advised = std::strstr(line, " hg") != nullptr;
            break;
        }
    }
    std::fclose(smaps);
    return advised;
}

} // namespace hugepages
} // namespace cc
