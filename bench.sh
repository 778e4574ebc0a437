#!/usr/bin/env bash
# Builds the Release configuration and runs every benchmark; each figure stands
# beside its baseline in the same run.
#
#   ./bench.sh           every Google Benchmark (arguments go to each of them)
#   ./bench.sh scenes [SCENE ...]
#                        only the scene benchmark (bench/scenes, docs/performance.md): the
#                        host's simulator, LÖVE when installed and a hand-written GL loop
#                        drawing the same scenes under one Xvfb
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
gen=""
command -v ninja >/dev/null && gen="-G Ninja"
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true
# -Werror changes no object file: builds with and without it share the compiler cache.
export CCACHE_IGNOREOPTIONS=-Werror
cmake -S . -B build-release $gen -DCMAKE_BUILD_TYPE=Release -DHOST_BUILD_TESTS=OFF >/dev/null

if [ "${1:-}" = scenes ]; then
  shift
  # LÖVE is the scene benchmark's peer, not a build or test dependency: installed here
  # when missing, and the benchmark runs without it when it cannot be.
  if ! command -v love >/dev/null; then
    SUDO=""
    [ "$(id -u)" -ne 0 ] && SUDO="sudo"
    { $SUDO apt-get update -qq && DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends love; } ||
      echo "love could not be installed: the scenes run without their peer"
  fi
  cmake --build build-release -j"$(nproc)" --target simulator scene_gl_counter scene_floor
  exec python3 bench/scenes/run_scenes.py build-release "$@"
fi

cmake --build build-release -j"$(nproc)"
for b in build-release/bin/bench_*; do
  [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  "$b" "$@"
done
