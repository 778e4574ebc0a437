// Options compiled into every sanitized program of the build, so that a test run by hand, by
// CTest or by a player of a sanitized build behaves the same (options in ASAN_OPTIONS still win).
//
// intercept_tls_get_addr=0: the sanitizer runtime of GCC 12 and clang 14 records each
// thread-local block that __tls_get_addr hands out, and when a block sits 16 bytes into a page
// it takes the 16 bytes before it for an old C library's block header and records whatever
// start and size it finds there. The leak checker then scans that range and its tracer crashes
// ("Tracer caught signal 11"). Blocks of libraries loaded at run time (Mesa's LLVM among
// them) come from malloc, so where one lands depends on every allocation before it: the
// software rasteriser's thread count (the number of cores), the working folder, the
// environment. Those blocks are heap chunks reachable from the thread's vector of blocks, which
// the leak checker scans anyway, so it misses nothing without the recording.
// tests/sanitizer recreates such a block and runs the leak check over it.
extern "C" __attribute__((visibility("default"), used)) const char *__asan_default_options() {
  return "intercept_tls_get_addr=0";
}
