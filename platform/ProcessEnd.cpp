// The exit steps and their bounded run.
#include "platform/ProcessEnd.h"
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace platform {

namespace {

struct Steps {
    std::mutex mutex;
    std::map<ExitStepId, std::function<void()>> byId; // ids grow: the map's order is the adding order
    ExitStepId nextId = 1;
    bool ran = false;
};

// Never destroyed: exit handlers and static destructors may still add or remove steps.
Steps& steps() {
    static auto* s = new Steps();
    return *s;
}

void writeError(const char* text) {
    size_t left = std::strlen(text);
    while (left > 0) {
        ssize_t n = ::write(STDERR_FILENO, text, left);
        if (n <= 0) return;
        text += n;
        left -= static_cast<size_t>(n);
    }
}

// Ends the process when the steps are not done by the deadline.
class Watchdog {
public:
    Watchdog(int status, std::chrono::milliseconds bound) : _thread([this, status, bound] { watch(status, bound); }) {}
    ~Watchdog() {
        {
            std::lock_guard<std::mutex> lock(_mutex);
            _done = true;
        }
        _wake.notify_all();
        _thread.join();
    }

private:
    void watch(int status, std::chrono::milliseconds bound) {
        std::unique_lock<std::mutex> lock(_mutex);
        if (_wake.wait_for(lock, bound, [this] { return _done; })) return;
        writeError("process end: a thread did not stop in time; the process ends without its exit handlers\n");
        // Standard output is flushed only when no other thread holds it: the stuck one may.
        if (ftrylockfile(stdout) == 0) fflush_unlocked(stdout);
        _exit(status);
    }

    std::mutex _mutex;
    std::condition_variable _wake;
    bool _done = false;
    std::thread _thread;
};

} // namespace

ExitStepId addExitStep(std::function<void()> step) {
    // A program that never calls runExitSteps (a tool, a test, a library calling exit()) still
    // has its threads joined: the steps then run among the exit handlers.
    static std::once_flag handler;
    std::call_once(handler, [] { std::atexit([] { runExitSteps(EXIT_FAILURE); }); });
    Steps& s = steps();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.ran) return 0;
    const ExitStepId id = s.nextId++;
    s.byId.emplace(id, std::move(step));
    return id;
}

void removeExitStep(ExitStepId id) {
    Steps& s = steps();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.byId.erase(id);
}

void runExitSteps(int status, std::chrono::milliseconds bound) {
    std::fflush(stdout);
    std::fflush(stderr);
    Steps& s = steps();
    std::vector<std::function<void()>> toRun;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        if (s.ran) return;
        s.ran = true;
        for (auto it = s.byId.rbegin(); it != s.byId.rend(); ++it) toRun.push_back(std::move(it->second));
        s.byId.clear();
    }
    if (toRun.empty()) return;
    Watchdog watchdog(status, bound);
    for (auto& step : toRun)
        if (step) step();
    std::fflush(stdout);
}

void endProcess(int status, std::chrono::milliseconds bound) {
    runExitSteps(status, bound);
    std::exit(status);
}

} // namespace platform
