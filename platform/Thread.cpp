// Alternate signal stacks for the host's threads.
#include "platform/Thread.h"
#include <algorithm>
#include <sys/mman.h>
#include <unistd.h>

namespace platform {

std::size_t altSignalStackSize() {
    return std::max<std::size_t>(64 * 1024, static_cast<std::size_t>(SIGSTKSZ));
}

AltSignalStack::AltSignalStack() {
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const std::size_t size = (altSignalStackSize() + page - 1) / page * page;
    void* memory = mmap(nullptr, size + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) return; // the thread runs without; a crash there leaves no report
    // A handler that outgrows the stack faults on the guard page instead of writing past it.
    mprotect(memory, page, PROT_NONE);
    stack_t stack{};
    stack.ss_sp = static_cast<char*>(memory) + page;
    stack.ss_size = size;
    if (sigaltstack(&stack, &_previous) != 0) {
        munmap(memory, size + page);
        return;
    }
    _memory = memory;
    _mappedSize = size + page;
}

AltSignalStack::~AltSignalStack() {
    if (!_memory) return;
    // Whatever the thread had before (a sanitizer's stack, or none) is its again.
    if (!(_previous.ss_flags & SS_DISABLE)) {
        _previous.ss_flags = 0;
    } else {
        _previous.ss_sp = nullptr;
        _previous.ss_size = 0;
        _previous.ss_flags = SS_DISABLE;
    }
    sigaltstack(&_previous, nullptr);
    munmap(_memory, _mappedSize);
}

} // namespace platform
