// Threads the host starts. Each runs on an alternate signal stack of its own, so
// that a fatal signal caused by overflowing the thread's stack still reaches the
// crash handler and leaves a report.
#pragma once
#include <csignal>
#include <cstddef>
#include <functional>
#include <thread>
#include <utility>

namespace platform {

// Size of each alternate signal stack: room for the crash handler's backtrace.
std::size_t altSignalStackSize();

// Gives the calling thread an alternate signal stack for this object's lifetime
// and puts the thread's previous one (if any) back afterwards.
class AltSignalStack {
public:
    AltSignalStack();
    ~AltSignalStack();
    AltSignalStack(const AltSignalStack&) = delete;
    AltSignalStack& operator=(const AltSignalStack&) = delete;
    bool installed() const { return _memory != nullptr; }

private:
    void* _memory = nullptr; // the mapping, a guard page below the stack
    std::size_t _mappedSize = 0;
    stack_t _previous{};
};

// Starts `f(args...)` on a new thread, as std::thread does, with an alternate
// signal stack installed for the whole run. Every thread of the host starts here.
template <class F, class... Args>
std::thread startThread(F&& f, Args&&... args) {
    return std::thread(
        [](auto&& fn, auto&&... a) {
            AltSignalStack altStack;
            std::invoke(std::move(fn), std::move(a)...);
        },
        std::forward<F>(f), std::forward<Args>(args)...);
}

} // namespace platform
