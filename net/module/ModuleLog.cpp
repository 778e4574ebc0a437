/*
 * Holds the host's log function in one atomic, so threads can log while another sets it.
 */
#include "net/module/ModuleLog.h"
#include <atomic>
#include <cstdarg>
#include <cstdio>

namespace cc {
namespace network {

namespace {
std::atomic<ModuleLog> s_log{nullptr};
} // namespace

void setModuleLog(ModuleLog log) {
    // Null keeps the function already set.
    if (log) s_log.store(log);
}

void moduleLog(const char* format, ...) {
    char line[1024];
    va_list args;
    va_start(args, format);
    // Text past 1023 characters is cut off.
    vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (ModuleLog log = s_log.load()) log(line);
    else fprintf(stderr, "%s\n", line);
}

} // namespace network
} // namespace cc
