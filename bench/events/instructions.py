#!/usr/bin/env python3
"""Counts the instructions of the timed part of every bench_events case at N and 8N under
callgrind and prints their ratio: unlike times, instruction counts do not grow with the cache
misses of a larger working set or the machine's load, so they show the algorithm's growth
alone (8 for linear).

    bench/events/instructions.py BUILD/bin/bench_events [FILTER]
"""
import re
import subprocess
import sys

binary = sys.argv[1]
pattern = re.compile(sys.argv[2]) if len(sys.argv) > 2 else None
names = subprocess.run([binary, "--benchmark_list_tests=true"], check=True, capture_output=True,
                       text=True).stdout.split()


def count(name):
    run = subprocess.run(
        ["valgrind", "--tool=callgrind", "--toggle-collect=*timed*", "--callgrind-out-file=/dev/null",
         binary, f"--benchmark_filter=^{re.escape(name)}$", "--benchmark_min_time=0.000000001"],
        capture_output=True, text=True)
    collected = re.search(r"Collected : (\d+)", run.stderr)
    iterations = re.search(re.escape(name) + r"\s+\S+ \S+\s+\S+ \S+\s+(\d+)", run.stdout)
    if not collected or not iterations:
        raise SystemExit(f"no count for {name}:\n{run.stdout}\n{run.stderr[-2000:]}")
    return int(collected.group(1)) / int(iterations.group(1))


# Cases come in pairs: the same name with N, then with 8N.
counts = {}
for name in names:
    if pattern and not pattern.search(name):
        continue
    counts[name] = count(name)
    print(f"{name:45} {counts[name] / 1e6:12.2f} M instructions", flush=True)
small = [n for n in counts if re.search(r"/(n:)?(5000|4000|8000|20000)(/|$)", n)]
for name in small:
    for a, b in (("5000", "40000"), ("4000", "32000"), ("8000", "64000"), ("20000", "160000")):
        big = re.sub(rf"(?<=/)(n:)?{a}(?=/|$)", lambda m: (m.group(1) or "") + b, name)
        if big != name and big in counts:
            print(f"{name:45} 8N/N = {counts[big] / counts[name]:.2f}")
