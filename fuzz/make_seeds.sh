#!/usr/bin/env bash
# Writes the fuzz targets' seed inputs into fuzz/corpus/<target>/ with the seed writer of the
# given build folder (default build-asan), replacing the seeds it wrote before. Inputs the
# fuzzer found and that were kept beside them are left alone.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-asan}
cmake --build "$build" --target fuzz_make_seeds -j4 >/dev/null
HOST_AUDIO_SILENT=1 "$build/bin/fuzz_make_seeds" fuzz/corpus >/dev/null
find fuzz/corpus -type f | sort
