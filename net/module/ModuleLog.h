// The network module's log: lines formatted here and handed to the host's log.
#pragma once
#include "engine/network/NetworkModule.h"

namespace cc {
namespace network {

// Kept from the first entry point called; lines before that go to standard error.
void setModuleLog(ModuleLog log);
void moduleLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

} // namespace network
} // namespace cc
