#!/usr/bin/env python3
"""Runs every BM_AddChildren, BM_RemoveChildren and BM_LeaveScene case of bench_scene_graph in a process of its
own, for each build given, one build after the other per case, and prints the median CPU
time of 3 repetitions beside the ratio of 100,000 nodes to 25,000.

In one process, a case runs in the heap that the cases before it left: after a scene of
100,000 nodes the C library serves the next lists of 25,000 from memory it kept, while a
process that has not had one maps and unmaps them in every scene; a case of 25,000 that
follows a case of 100,000 then runs up to three times faster than it does first. A process
per case gives every case the same start.

    bench/scene_graph/each_case.py [--cpu N] NAME=BIN [NAME=BIN ...]
"""
import argparse
import re
import subprocess

CASES = [(bench, z) for bench in ("BM_AddChildren", "BM_RemoveChildren", "BM_LeaveScene") for z in range(4)]
ORDERS = {0: "z all 0", 1: "z `i % 7`", 2: "z falling", 3: "z random"}


def median_ms(binary, bench, n, z, cpu):
    name = f"{bench}/n:{n}/z:{z}"
    out = subprocess.run(
        ["taskset", "-c", str(cpu), binary, f"--benchmark_filter=^{name}$", "--benchmark_repetitions=3",
         "--benchmark_report_aggregates_only=true"],
        check=True, capture_output=True, text=True).stdout
    m = re.search(re.escape(name) + r"_median\s+\S+ ms\s+(\S+) ms", out)
    if not m:
        raise SystemExit(f"no median for {name} in:\n{out}")
    return float(m.group(1))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cpu", type=int, default=7)
    parser.add_argument("builds", nargs="+", help="NAME=BIN")
    args = parser.parse_args()
    builds = [b.split("=", 1) for b in args.builds]
    print("| case | " + " | ".join(f"{name} 25k / 100k ms | ratio" for name, _ in builds) + " |")
    print("|---|" + "---|---|" * len(builds))
    for bench, z in CASES:
        cells = []
        for _, binary in builds:
            small = median_ms(binary, bench, 25000, z, args.cpu)
            large = median_ms(binary, bench, 100000, z, args.cpu)
            cells.append(f"{small:.2f} / {large:.1f} | {large / small:.1f}")
        what = {"BM_AddChildren": "add", "BM_RemoveChildren": "remove each"}.get(bench, "leave")
        print(f"| {what}, {ORDERS[z]} | " + " | ".join(cells) + " |", flush=True)


if __name__ == "__main__":
    main()
