#!/usr/bin/env bash
# Builds the loaders' fuzz targets with clang and libFuzzer (build-fuzz/, HOST_FUZZ=ON) and runs
# each for the given number of seconds (default 60), two at a time, at low priority:
#
#   ./fuzz.sh [seconds] [target...]      # targets: plist tmx json zip navmesh skeleton image audio gltf particle3d
#                                        #   studio_nodes studio_scene studio_timeline armature builder actions
#                                        #   websocket_frames charmap material tiff tga
#
# Each run starts from fuzz/corpus/<target> and keeps what it learns in build-fuzz/fuzz-runs/<target>/
# (new inputs in corpus/, crashing inputs in artifacts/, the log in run.log); a crashing input
# worth keeping is copied by hand to fuzz/crashers/<target>/, which CTest replays.
# The fuzzer keeps going past crashes; the summary counts executions and crashing inputs.
set -euo pipefail
cd "$(dirname "$0")"
seconds=${1:-60}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(plist tmx json zip navmesh skeleton image audio gltf particle3d studio_nodes studio_scene
                                     studio_timeline armature builder actions websocket_frames charmap material tiff tga)
if ! command -v clang >/dev/null || ! command -v clang++ >/dev/null; then
  echo "fuzz.sh: clang is not installed (./scripts/install-deps.sh installs it)" >&2
  exit 1
fi
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true
gen=""
command -v ninja >/dev/null && gen="-G Ninja"
CC=clang CXX=clang++ cmake -S . -B build-fuzz $gen -DCMAKE_BUILD_TYPE=Debug -DHOST_FUZZ=ON >/dev/null
cmake --build build-fuzz -j4 --target "${targets[@]/#/fuzz_}"

export HOST_AUDIO_SILENT=1
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

run() {
  local t=$1 out=build-fuzz/fuzz-runs/$1
  mkdir -p "$out/corpus" "$out/artifacts"
  # One worker process (-fork=1) restarted after each crash, leak or out-of-memory, so one
  # fault does not end the run; -rss_limit_mb / -malloc_limit_mb make runaway memory a crash.
  nice -n 10 "build-fuzz/bin/fuzz_$t" -fork=1 -ignore_crashes=1 -ignore_ooms=1 -ignore_timeouts=1 \
    -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=1024 -max_len=65536 \
    -artifact_prefix="$out/artifacts/" "$out/corpus" "fuzz/corpus/$t" >"$out/run.log" 2>&1 || true
  local execs kinds
  execs=$(grep -Eo '^#[0-9]+' "$out/run.log" | tail -1 | tr -d '#')
  # Inputs kept by kind: crash-, leak-, oom-, timeout-, slow-unit-.
  kinds=$(find "$out/artifacts" -type f -printf '%f\n' | sed 's/-[0-9a-f]*$//' | sort | uniq -c | awk '{printf "%s %s  ", $2, $1}')
  printf '%-9s executions %-10s %s\n' "$t" "${execs:-0}" "${kinds:-no failing inputs}"
}

pids=()
for t in "${targets[@]}"; do
  run "$t" &
  pids+=($!)
  if [ ${#pids[@]} -ge 2 ]; then
    wait "${pids[0]}"
    pids=("${pids[@]:1}")
  fi
done
wait
