#!/usr/bin/env bash
# Installs what is missing, builds into build/, runs the demo project.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
gen=""
command -v ninja >/dev/null && gen="-G Ninja"
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true
cmake -S . -B build $gen -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHOST_BUILD_TESTS=OFF -DHOST_BUILD_BENCH=OFF >/dev/null
cmake --build build -j"$(nproc)" --target simulator
exec build/bin/simulator -workdir samples/demo "$@"
