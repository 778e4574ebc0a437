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

gen=""
command -v ninja >/dev/null && gen="-G Ninja"
cmake -S . -B build-asan $gen -DCMAKE_BUILD_TYPE=Debug -DHOST_SANITIZE=ON >/dev/null
cmake --build build-asan -j"$jobs"
(cd build-asan && ctest --output-on-failure -j"$jobs" --timeout 300)

cmake -S . -B build-tsan $gen -DCMAKE_BUILD_TYPE=Debug -DHOST_TSAN=ON >/dev/null
cmake --build build-tsan -j"$jobs" --target threads_tests
(cd build-tsan && ctest --output-on-failure -j"$jobs" -L threads --timeout 300)
