#!/usr/bin/env python3
"""The empty scene's resident memory by mapping and its start-up in instructions, the host's
window (and a second build's, say an older commit's) beside LOVE's, on one Xvfb.

    bench/scenes/startup_memory.py BUILD_DIR [--before OTHER_BUILD_DIR] [--cpus 5-7]
                                   [--cache warm|cold|off] [--no-instructions]

Memory: each side runs the empty scene; /proc/PID/smaps is read a second after its thirtieth
frame (SCENES_FRAMES_MARK) and summed by mapping (libLLVM, the GL driver, the executable, the
heap, anonymous memory, every other library). Load does not move these figures.

Start-up: instructions from exec to the end of the first frame (the probe's second tick, where
SCENES_FIRST_FRAME_ONLY ends the process at once), every thread, counted by valgrind's
callgrind, with the share of the instructions that ran in libLLVM (llvmpipe generating code).

Mesa's on-disk shader cache (llvmpipe keeps the code it generates there too): `warm` gives
every run a cache directory of its own, filled by one run of the same side first, natively for
the memory and under valgrind for the instructions (what a user's second start meets); `cold`
an empty directory for each run (a first start); `off` disables the cache
(MESA_SHADER_CACHE_DISABLE). Every side runs under the same condition.
"""
import argparse
import collections
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import run_scenes  # noqa: E402  (its Xvfb)

MB = 1024.0


def group(path):
    """The row a mapping's resident pages count in."""
    if not path:
        return "anonymous"
    if path == "[heap]":
        return "heap"
    if path.startswith("["):
        return "other"
    base = os.path.basename(path)
    if base.startswith("libLLVM"):
        return "libLLVM"
    if "_dri.so" in base:
        return "GL driver (dri)"
    return base


def smaps(pid, exe):
    """Resident kB per row, and the total."""
    rows = collections.Counter()
    current = None
    with open(f"/proc/{pid}/smaps") as f:
        for line in f:
            head = line.split()
            if re.match(r"^[0-9a-f]+-[0-9a-f]+ ", line):
                path = head[5] if len(head) > 5 else ""
                current = "the executable" if path == exe else group(path)
            elif head and head[0] == "Rss:":
                rows[current] += int(head[1])
    rows["total"] = sum(v for k, v in rows.items() if k != "total")
    return rows


class Sides:
    def __init__(self, args, display):
        self.args = args
        self.display = display
        self.work = tempfile.mkdtemp(prefix="startup-")
        self.pin = ["taskset", "-c", args.cpus] if args.cpus else []

    def command(self, side):
        if side == "love":
            return [shutil.which("love"), os.path.join(HERE, "love")]
        build = self.args.before if side == "before" else self.args.build
        command = [os.path.join(os.path.abspath(build), "bin", "simulator"), "-workdir", os.path.join(HERE, "host"),
                   "-writable-path", self.work]
        if side == "offscreen":
            command.append("-headless")
        return command

    def env(self, side, extra, tool=()):
        """The side's environment; under a warm cache, its own cache directory filled first by
        a run of the same side under the same `tool` (llvmpipe keys its cached code by the
        processor's features, which valgrind presents otherwise)."""
        env = dict(os.environ)
        env.update({"SCENE": "empty", "SCENES_DIR": HERE, "LIBGL_ALWAYS_SOFTWARE": "1", "DISPLAY": self.display,
                    "SCENES_ASSETS": os.path.join(self.work, "assets")})
        env.setdefault("LP_NUM_THREADS", "4")
        env.pop("MESA_SHADER_CACHE_DISABLE", None)
        if self.args.cache == "off":
            env["MESA_SHADER_CACHE_DISABLE"] = "true"
        else:
            directory = tempfile.mkdtemp(prefix=f"mesa-cache-{side}-", dir=self.work)
            env["MESA_SHADER_CACHE_DIR"] = directory
            if self.args.cache == "warm":
                fill = dict(env, SCENES_FIRST_FRAME_ONLY="1", SCENES_WARMUP_S="0")
                subprocess.run(list(tool) + self.command(side), env=fill, cwd=self.work, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL, timeout=1800)
        env.update(extra)
        return env

    def memory(self, side):
        mark = os.path.join(self.work, f"frames-{side}")
        env = self.env(side, {"SCENES_WARMUP_S": "600", "SCENES_WINDOWS": "1", "SCENES_FRAMES_MARK": mark})
        proc = subprocess.Popen(self.pin + self.command(side), env=env, cwd=self.work, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)
        try:
            exe = os.path.realpath(shutil.which("love") if side == "love" else self.command(side)[0])
            # The figures of the running empty scene: read once thirty frames have run, and a
            # little after.
            deadline = time.time() + 300
            while not os.path.exists(mark) and proc.poll() is None and time.time() < deadline:
                time.sleep(0.1)
            if not os.path.exists(mark):
                sys.exit(f"{side}: no frames ran")
            time.sleep(self.args.settle)
            return smaps(proc.pid, exe)  # taskset execs in place: the same process
        finally:
            proc.kill()
            proc.wait()

    def instructions(self, side):
        out = os.path.join(self.work, f"callgrind.{side}.out")
        tool = ["valgrind", "--tool=callgrind", f"--callgrind-out-file={out}", "--dump-line=no"]
        env = self.env(side, {"SCENES_FIRST_FRAME_ONLY": "1", "SCENES_WARMUP_S": "0"}, tool)
        subprocess.run(self.pin + tool + self.command(side), env=env, cwd=self.work, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=1800)
        text = subprocess.run(["callgrind_annotate", "--threshold=100", out], stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL).stdout.decode("utf-8", "replace")
        total = llvm = 0
        for line in text.splitlines():
            m = re.match(r"^\s*([\d,]+)\s+(\(\s*[\d.]+%\)\s+)?(.*)$", line)
            if not m:
                continue
            count = int(m.group(1).replace(",", ""))
            rest = m.group(3)
            if "PROGRAM TOTALS" in rest:
                total = count
            elif "libLLVM" in rest:
                llvm += count
        return total, llvm


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("build")
    parser.add_argument("--before")
    parser.add_argument("--cpus")
    parser.add_argument("--cache", choices=["warm", "cold", "off"], default="warm")
    parser.add_argument("--settle", type=float, default=1.0,
                        help="seconds the scene runs after its thirtieth frame before smaps is read")
    parser.add_argument("--no-instructions", action="store_true")
    parser.add_argument("--sides", help="a comma-separated choice of window,before,love,offscreen")
    args = parser.parse_args()

    xvfb, display = run_scenes.start_xvfb()
    if not display:
        sys.exit("no Xvfb")
    sides = ["window"] + (["before"] if args.before else []) + (["love"] if shutil.which("love") else []) + \
        ["offscreen"]
    if args.sides:
        sides = [side for side in sides if side in args.sides.split(",")]
    try:
        s = Sides(args, display)
        mem = {side: s.memory(side) for side in sides}
        ins = {} if args.no_instructions else {side: s.instructions(side) for side in sides}
    finally:
        xvfb.kill()
        xvfb.wait()
        shutil.rmtree(s.work, ignore_errors=True)

    rows = ["total", "libLLVM", "anonymous", "heap", "the executable", "GL driver (dri)"]
    others = collections.Counter()
    for side in sides:
        for k, v in mem[side].items():
            if k not in rows:
                others[k] = max(others[k], v)
    rows += [k for k, _ in others.most_common(12)]
    print(f"Mesa shader cache: {args.cache}; LP_NUM_THREADS={os.environ.get('LP_NUM_THREADS', '4')}; "
          f"{'pinned to CPUs ' + args.cpus if args.cpus else 'not pinned'}; load {os.getloadavg()[0]:.1f}")
    print("| mapping | " + " | ".join(f"{side} MB" for side in sides) + " |")
    print("|---|" + "---|" * len(sides))
    for row in rows:
        print(f"| {row} | " + " | ".join(f"{mem[side].get(row, 0) / MB:.1f}" for side in sides) + " |")
    if ins:
        print("| instructions to the first frame, M | " + " | ".join(f"{ins[side][0] / 1e6:.0f}" for side in sides) + " |")
        print("| of which in libLLVM, M | " + " | ".join(f"{ins[side][1] / 1e6:.0f}" for side in sides) + " |")


if __name__ == "__main__":
    main()
