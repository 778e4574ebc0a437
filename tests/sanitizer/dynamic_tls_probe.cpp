// A library loaded at run time whose thread-local block is big enough that the allocator
// hands it out at a fixed place in a page (see test_dynamic_tls_leak_check.cpp).
#include <cstdint>

namespace {
// One variable: the module's whole thread-local block, 4080 bytes, aligned as malloc aligns.
thread_local char probe_block[4080];
}

extern "C" __attribute__((visibility("default"))) void *dynamic_tls_probe_touch() {
  probe_block[0] = 1;  // the first access in a thread makes the loader allocate the block
  return probe_block;
}
