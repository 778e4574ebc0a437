// Loads a library with a thread-local block that the loader allocates on first use, places
// that block where the sanitizer runtime's __tls_get_addr guess goes wrong (16 bytes into a
// page), then runs the leak check. The runtime's default options (cmake/sanitizer_defaults.cpp)
// must keep the leak check from scanning the wrong range: this program then exits 0; without
// them the leak checker's tracer crashes and the process fails.
#include <sanitizer/lsan_interface.h>

#include <cstdint>
#include <cstdio>
#include <dlfcn.h>

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <probe library>\n", argv[0]);
    return 2;
  }
  void *lib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    std::fprintf(stderr, "cannot load the probe: %s\n", dlerror());
    return 2;
  }
  auto touch = reinterpret_cast<void *(*)()>(dlsym(lib, "dynamic_tls_probe_touch"));
  if (!touch) {
    std::fprintf(stderr, "the probe has no dynamic_tls_probe_touch\n");
    return 2;
  }
  const auto block = reinterpret_cast<std::uintptr_t>(touch());
  if (block % 4096 != 16) {
    // The hazard was not made, so a pass would prove nothing.
    std::fprintf(stderr,
                 "the probe's thread-local block is at %#zx, not 16 bytes into a page: this "
                 "check no longer recreates the fault it guards against and needs revisiting\n",
                 static_cast<size_t>(block));
    return 3;
  }
  __lsan_do_recoverable_leak_check();
  std::printf("leak check done with a thread-local block 16 bytes into a page\n");
  return 0;
}
