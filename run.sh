#!/usr/bin/env bash
# Installs what is missing, builds into build/, draws the sample game's art and runs the game
# (in a window with a display, else offscreen: the log says where its captures go). Warnings
# do not stop this build: a newer compiler's new warning must not keep a player from the game
# (./test.sh builds with them as errors).
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
gen=""
command -v ninja >/dev/null && gen="-G Ninja"
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true
# -Werror changes no object file: builds with and without it share the compiler cache.
export CCACHE_IGNOREOPTIONS=-Werror
cmake -S . -B build $gen -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHOST_BUILD_TESTS=OFF -DHOST_BUILD_BENCH=OFF -DHOST_WERROR=OFF >/dev/null
cmake --build build -j"$(nproc)" --target simulator
python3 samples/orchard/tools/make_art.py samples/orchard/res >/dev/null
exec build/bin/simulator -workdir samples/orchard "$@"
