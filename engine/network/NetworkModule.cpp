/*
 * Finds the network module's entry points by name, loading the shared library on the first lookup.
 * The outcome of that load is kept, so later lookups reuse the handle or repeat the stored reason.
 */
#include "engine/network/NetworkModule.h"
#include "engine/base/Log.h"
#include "platform/System.h"
#include <dlfcn.h>
#include <mutex>

namespace cc {
namespace network {

namespace {

void* s_module = nullptr;
std::string s_loadError;

void loadModule() {
    const std::string path = platform::executableDirectory() + "/" + kNetworkModuleFile;
    s_module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!s_module) {
        // dlerror() clears its message when read, so it is called once and kept.
        const char* error = dlerror();
        s_loadError = std::string("the network module cannot be loaded (") + (error ? error : path.c_str()) + ")";
    }
}

} // namespace

void* networkModuleEntry(const char* name, std::string* why) {
    static std::once_flag once;
    std::call_once(once, loadModule);
    void* entry = s_module ? dlsym(s_module, name) : nullptr;
    if (!entry && why)
        *why = s_module ? std::string("the network module has no entry point ") + name : s_loadError;
    return entry;
}

void moduleLogLine(const char* line) { cc::log("%s", line); }

} // namespace network
} // namespace cc
