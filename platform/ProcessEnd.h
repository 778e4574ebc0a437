// The end of the process, in one order. C's exit() runs the libraries' exit handlers (the TLS
// library frees its global state there) and the destructors of static objects; a thread still
// running then meets them half destroyed. So whatever runs threads that may still be busy when
// the process ends adds an exit step: a function that asks those threads to stop and joins
// them. The steps run on the main thread, the latest added first, once, before exit(): at the
// normal end of main and when a script calls os.exit alike. A program that has not run them
// when exit() runs its handlers runs them there (a stuck step then ends it with status 1).
#pragma once
#include <chrono>
#include <cstdint>
#include <functional>

namespace platform {

using ExitStepId = std::uint64_t;

// Adds a step; returns its id. Once the steps have run the process is ending: a step added
// then is dropped (0 is returned).
ExitStepId addExitStep(std::function<void()> step);
// Takes a step back (its owner goes first); unknown ids and 0 are ignored. A step must not
// add or remove steps itself.
void removeExitStep(ExitStepId id);

// How long the steps together may take.
constexpr std::chrono::milliseconds kExitStepsBound{5000};

// Flushes standard output and error, then runs the steps (once: later calls return at once).
// A step still running after `bound` does not hold the process: a line on standard error says
// so and the process ends there with _exit(status), without the exit handlers, which would
// destroy what the stuck thread may still be using.
void runExitSteps(int status, std::chrono::milliseconds bound = kExitStepsBound);

// runExitSteps(status, bound), then exit(status).
[[noreturn]] void endProcess(int status, std::chrono::milliseconds bound = kExitStepsBound);

} // namespace platform
