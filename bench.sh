#!/usr/bin/env bash
# Builds the Release configuration and runs every benchmark; each figure stands
# beside its baseline in the same run.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
gen=""
command -v ninja >/dev/null && gen="-G Ninja"
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true
# -Werror changes no object file: builds with and without it share the compiler cache.
export CCACHE_IGNOREOPTIONS=-Werror
cmake -S . -B build-release $gen -DCMAKE_BUILD_TYPE=Release -DHOST_BUILD_TESTS=OFF >/dev/null
cmake --build build-release -j"$(nproc)"
for b in build-release/bin/bench_*; do
  [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  "$b" "$@"
done
