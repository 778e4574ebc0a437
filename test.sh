#!/usr/bin/env bash
# Installs what is missing, builds with AddressSanitizer and UndefinedBehaviorSanitizer
# and runs every test; the threaded tests run again under ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
jobs=$(nproc)
# Builds from different checkouts of the same sources share the compiler cache.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true
# -Werror changes no object file: builds with and without it share the compiler cache.
export CCACHE_IGNOREOPTIONS=-Werror
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}
# No test plays sound: OpenAL Soft then starts no output backend, nor a sound server's
# client thread (CTest adds tests/tsan.supp to TSAN_OPTIONS for the threaded tests).
export HOST_AUDIO_SILENT=1

# Runs the tests of build folder $1 (further arguments go to CTest). When some fail, the
# failed cases and the first sanitizer reports are printed once more at the end, where a
# reader of a long log that only keeps its ends still finds them.
run_tests() {
  local dir=$1; shift
  if (cd "$dir" && ctest --output-on-failure -j"$jobs" --timeout 300 "$@"); then return 0; fi
  echo "=== failed in $dir, from its Testing/Temporary/LastTest.log ==="
  grep -E -A8 ': Failure$|ERROR: [A-Za-z]+Sanitizer|runtime error:|WARNING: ThreadSanitizer' \
    "$dir/Testing/Temporary/LastTest.log" | head -n 120 || true
  grep -F '[  FAILED  ]' "$dir/Testing/Temporary/LastTest.log" | sort -u | head -n 40 || true
  return 1
}

gen=""
command -v ninja >/dev/null && gen="-G Ninja"
cmake -S . -B build-asan $gen -DCMAKE_BUILD_TYPE=Debug -DHOST_SANITIZE=ON >/dev/null
cmake --build build-asan -j"$jobs"
run_tests build-asan

# The clang build must link too (GCC only warns about some faults clang refuses): one small
# target, a fuzz target's replay program over the whole engine, configured and built with clang.
# (The replay programs of every fuzz target are built and run over their kept inputs above.)
if command -v clang >/dev/null && command -v clang++ >/dev/null; then
  CC=clang CXX=clang++ cmake -S . -B build-clang $gen -DCMAKE_BUILD_TYPE=Debug -DHOST_BUILD_BENCH=OFF >/dev/null
  cmake --build build-clang -j"$jobs" --target fuzz_image
fi

cmake -S . -B build-tsan $gen -DCMAKE_BUILD_TYPE=Debug -DHOST_TSAN=ON >/dev/null
cmake --build build-tsan -j"$jobs" --target threads_tests
run_tests build-tsan -L threads
