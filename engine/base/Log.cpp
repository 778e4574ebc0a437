// One line per message: the text is written whole, with a single newline.
#include "engine/base/Log.h"
#include <cstdarg>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#include <map>
#include <mutex>
#include <vector>

namespace cc {

namespace {
// Held while observers run, so that once removeLogObserver returns no thread is still
// inside the removed observer (its owner may be gone). Recursive: an observer may log.
std::recursive_mutex& logMutex() { static std::recursive_mutex m; return m; }
std::map<int, LogObserver>& observers() { static std::map<int, LogObserver> o; return o; }
int s_nextObserver = 1;
} // namespace

void log(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    int n = vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string line;
    if (n > 0) {
        line.resize(static_cast<size_t>(n));
        vsnprintf(&line[0], line.size() + 1, format, args);
    }
    va_end(args);
    while (!line.empty() && line.back() == '\n') line.pop_back();

    std::lock_guard<std::recursive_mutex> lock(logMutex());
    fwrite(line.data(), 1, line.size(), stdout);
    fputc('\n', stdout);
    fflush(stdout);
    // A copy: an observer may add or remove observers.
    std::vector<LogObserver> toCall;
    for (auto& kv : observers()) toCall.push_back(kv.second);
    for (auto& obs : toCall) obs(line);
}

int addLogObserver(LogObserver observer) {
    std::lock_guard<std::recursive_mutex> lock(logMutex());
    int id = s_nextObserver++;
    observers()[id] = std::move(observer);
    return id;
}

void removeLogObserver(int id) {
    std::lock_guard<std::recursive_mutex> lock(logMutex());
    observers().erase(id);
}

void runWithStandardOutputSilenced(const std::function<void()>& fn) {
    std::lock_guard<std::recursive_mutex> lock(logMutex());
    fflush(stdout);
    const int kept = dup(STDOUT_FILENO);
    const int nowhere = open("/dev/null", O_WRONLY | O_CLOEXEC);
    const bool redirected = kept >= 0 && nowhere >= 0 && dup2(nowhere, STDOUT_FILENO) >= 0;
    if (nowhere >= 0) close(nowhere);
    fn();
    fflush(stdout);
    if (redirected) dup2(kept, STDOUT_FILENO);
    if (kept >= 0) close(kept);
}

} // namespace cc
