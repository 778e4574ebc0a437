#!/usr/bin/env python3
"""Runs the scene benchmark and prints its tables (docs/performance.md explains them).

    python3 bench/scenes/run_scenes.py BUILD_DIR [SCENE ...]
    python3 bench/scenes/run_scenes.py --smoke BUILD_DIR

--smoke runs every scene once on the host offscreen with the shortest windows and fails
unless each reports, with draw calls and vertices counted for every scene but the empty
one: the check that the scene scripts and the counter still work with the engine of the day.

Every scene of probe.lua runs on the host's Release simulator (BUILD_DIR/bin/simulator)
offscreen and in a window; with `love` installed, on LOVE in a window too, once for each of
the scene's LOVE variants (the ways its developers draw it; the best of them is the peer);
and the hand-written GL floor (BUILD_DIR/bin/scene_floor) draws as many quads as the host drew.
All windows open on one Xvfb started for the whole run, drawn by Mesa's software GL.

Environment: SCENES_WINDOWS (5), SCENES_WINDOW_S (0.4), SCENES_WINDOW_FRAMES (8),
SCENES_WARMUP_S (0.5) shape the measurement; SCENES_CPUS (e.g. "2-5") pins every measured
program to those cores with taskset; LP_NUM_THREADS (default 4 here) sets the software
rasteriser's threads. SCENES_BEFORE=OTHER_BUILD_DIR also runs every scene in a window on
that build's simulator (an older commit's Release build, say) right after this build's, and
prints a before/after table: both sides measured in the same run, on the same X server.
"""
import os
import re
import shutil
import socket
import statistics
import struct
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
RUN_TIMEOUT = 180


def scene_table():
    """The scenes of probe.lua in its order, each with its list of LOVE variants."""
    with open(os.path.join(HERE, "probe.lua"), encoding="utf-8") as f:
        entries = re.findall(r'\{name = "([a-z0-9_]+)"[^}]*?love = "([a-z0-9_,]+)"', f.read())
    return [(name, variants.split(",")) for name, variants in entries]


def scene_names():
    """The scene names in probe.lua's order."""
    return [name for name, _ in scene_table()]


def parse(line):
    """The figures of one "@@scene" line: lists of per-window totals, and rss_kb."""
    fields = dict(item.split("=", 1) for item in line.split("@@scene", 1)[1].split())
    out = {"objects": int(fields.get("objects", "0")), "rss_kb": int(fields.get("rss_kb", "0"))}
    start = fields.get("start_ms", "-")
    out["start_ms"] = None if start == "-" else float(start)
    for key in ("frames", "wall_ms", "thread_ms", "process_ms", "draws", "verts"):
        value = fields.get(key, "-")
        out[key] = None if value == "-" else [float(v) for v in value.split(",")]
    return out


def per_frame(result, key):
    """The median over the windows of the key's total divided by the window's frames."""
    if not result or not result.get(key):
        return None
    return statistics.median(total / frames for total, frames in zip(result[key], result["frames"]))


def spread(result, key):
    """How far the windows' per-frame figures lie apart: (max - min) / median, in percent."""
    if not result or not result.get(key):
        return None
    values = [total / frames for total, frames in zip(result[key], result["frames"])]
    middle = statistics.median(values)
    return 100 * (max(values) - min(values)) / middle if middle else None


def start_xvfb():
    """An Xvfb of our own; returns (process, display) or (None, None). The display number
    is searched from 150 up, away from the low numbers that desktops and other test runs
    on this machine take, so that no client of ours meets someone else's server."""
    if not shutil.which("Xvfb"):
        return None, None
    for number in range(150, 250):
        if os.path.exists(f"/tmp/.X{number}-lock") or os.path.exists(f"/tmp/.X11-unix/X{number}"):
            continue
        proc = subprocess.Popen(["Xvfb", f":{number}", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if x_answers(number, proc):
            return proc, f":{number}"
        proc.kill()
        proc.wait()
    return None, None


def x_answers(number, proc, seconds=10):
    """True once the X server on display `number` accepts a connection (the set-up
    handshake, little-endian, protocol 11.0, no authorisation); False if it ends first."""
    deadline = time.time() + seconds
    while time.time() < deadline and proc.poll() is None:
        try:
            with socket.socket(socket.AF_UNIX) as s:
                s.settimeout(2)
                s.connect(f"/tmp/.X11-unix/X{number}")
                s.sendall(b"l\0" + struct.pack("<HHHH", 11, 0, 0, 0) + b"\0\0")
                if s.recv(1) == b"\x01":
                    return True
        except OSError:
            pass
        time.sleep(0.2)
    return False


class Runner:
    def __init__(self, build):
        self.build = os.path.abspath(build)
        self.simulator = os.path.join(self.build, "bin", "simulator")
        self.counter = os.path.join(self.build, "bin", "libscene_gl_counter.so")
        self.floor = os.path.join(self.build, "bin", "scene_floor")
        self.love = shutil.which("love")
        self.work = tempfile.mkdtemp(prefix="scenes-")
        self.assets = os.path.join(self.build, "bench-scenes", "assets")
        self.display = None
        self.log = []
        self.pin = []
        if os.environ.get("SCENES_CPUS") and shutil.which("taskset"):
            self.pin = ["taskset", "-c", os.environ["SCENES_CPUS"]]

    def env(self, scene, display):
        env = dict(os.environ)
        env.update({"SCENE": scene, "SCENES_DIR": HERE, "SCENES_ASSETS": self.assets, "LIBGL_ALWAYS_SOFTWARE": "1"})
        env.setdefault("LP_NUM_THREADS", "4")
        env.pop("DISPLAY", None)
        if display:
            env["DISPLAY"] = display
        return env

    def measure(self, label, command, env, windowed=False):
        """Runs one measured program; returns its parsed "@@scene" line or None. A host
        run meant for a window that fell back to drawing offscreen (the X server did not
        answer it) is tried again, and else reported as failed rather than measured."""
        for attempt in range(3):
            env["SCENES_STARTED"] = f"{time.monotonic():.6f}"
            try:
                done = subprocess.run(self.pin + command, env=env, cwd=self.work, stdout=subprocess.PIPE,
                                      stderr=subprocess.STDOUT, timeout=RUN_TIMEOUT)
                output = done.stdout.decode("utf-8", "replace")
            except subprocess.TimeoutExpired:
                output = "timed out"
            if not windowed or "running headless" not in output:
                break
            output = "no window could be opened"
            time.sleep(1 + attempt)
        for line in output.splitlines():
            if "@@scene" in line:
                self.log.append(f"{label}: {line[line.index('@@scene'):]}")
                return parse(line)
        tail = " | ".join(output.strip().splitlines()[-3:])
        self.log.append(f"{label}: no result ({tail})")
        print(f"  {label}: no result: {tail}", file=sys.stderr)
        return None

    def host(self, scene, display, simulator=None, label="host"):
        command = [simulator or self.simulator, "-workdir", os.path.join(HERE, "host"), "-writable-path", self.work]
        if not display:
            command.append("-headless")
        env = self.env(scene, display)
        env["LD_PRELOAD"] = self.counter
        return self.measure(f"{label}-{'window' if display else 'headless'} {scene}", command, env, bool(display))

    def peer(self, scene, variant):
        env = self.env(scene, self.display)
        env["SCENE_VARIANT"] = variant
        return self.measure(f"love {scene} {variant}", [self.love, os.path.join(HERE, "love")], env)

    def hand(self, scene, quads):
        env = self.env(scene, self.display)
        command = [self.floor, str(quads), env.get("SCENES_WARMUP_S", "0.5"), env.get("SCENES_WINDOW_S", "0.4"),
                   env.get("SCENES_WINDOW_FRAMES", "8"), env.get("SCENES_WINDOWS", "5")]
        return self.measure(f"floor {scene} ({quads} quads)", command, env)


def fmt(value, digits=1):
    return "-" if value is None else f"{value:.{digits}f}"


def ratio(a, b):
    return "-" if a is None or not b else f"{a / b:.2f}"


def rss_per_object(result, empty):
    """Bytes of resident memory a scene's object adds over the empty scene's process."""
    if not result or not empty or not result["objects"]:
        return None
    return (result["rss_kb"] - empty["rss_kb"]) * 1024 / result["objects"]


def best(values):
    """The lowest of the figures that exist, or None."""
    values = [v for v in values if v is not None]
    return min(values) if values else None


def love_figure(r, key):
    """LOVE's figure for a scene: the best (lowest) of its variants'."""
    return best(per_frame(v, key) for v in (r.get("love") or {}).values())


def love_rss(r, empty):
    """LOVE's bytes per object: the lowest of its variants', over the empty scene's."""
    empty_love = best_result((empty.get("love") or {}).values())
    return best(rss_per_object(v, empty_love) for v in (r.get("love") or {}).values())


def best_result(results):
    """The result of the lowest frame time among those that exist, or None."""
    results = [v for v in results if v and per_frame(v, "wall_ms") is not None]
    return min(results, key=lambda v: per_frame(v, "wall_ms")) if results else None


def fastest_variant(r):
    """The name of the LOVE variant with the lowest frame time, or "-"."""
    variants = {name: per_frame(v, "wall_ms") for name, v in (r.get("love") or {}).items() if v}
    variants = {name: t for name, t in variants.items() if t is not None}
    return min(variants, key=variants.get) if variants else "-"


def smoke(runner):
    """Every scene once, offscreen, shortest windows; the exit status tells."""
    subprocess.run([sys.executable, os.path.join(HERE, "make_assets.py"), runner.assets], check=True)
    os.environ.update({"SCENES_WINDOWS": "1", "SCENES_WINDOW_S": "0", "SCENES_WINDOW_FRAMES": "2",
                       "SCENES_WARMUP_S": "0"})
    # A sanitized build's counter library comes before the sanitizer's run time.
    os.environ["ASAN_OPTIONS"] = ":".join(filter(None, [os.environ.get("ASAN_OPTIONS"), "detect_leaks=0",
                                                        "verify_asan_link_order=0"]))
    faults = []
    try:
        for scene in scene_names():
            r = runner.host(scene, None)
            draws, verts = per_frame(r, "draws"), per_frame(r, "verts")
            if not r:
                faults.append(f"{scene}: no result")
            elif scene != "empty" and not (draws and verts):
                faults.append(f"{scene}: no draw calls or vertices counted ({draws}, {verts})")
            else:
                print(f"{scene}: {r['frames'][0]:.0f} frames, {fmt(draws, 0)} draw calls, {fmt(verts, 0)} vertices a frame")
    finally:
        shutil.rmtree(runner.work, ignore_errors=True)
    for fault in faults:
        print(fault, file=sys.stderr)
    return 1 if faults else 0


def main():
    args = sys.argv[1:]
    smoke_only = bool(args) and args[0] == "--smoke"
    if smoke_only:
        args = args[1:]
    if not args:
        sys.exit(__doc__)
    runner = Runner(args[0])
    if smoke_only:
        sys.exit(smoke(runner))
    wanted = args[1:] or scene_names()
    variants = dict(scene_table())
    unknown = [s for s in wanted if s not in variants]
    if unknown:
        sys.exit(f"unknown scenes: {' '.join(unknown)} (known: {' '.join(scene_names())})")
    if "empty" not in wanted:
        wanted = ["empty"] + wanted
    before = None
    if os.environ.get("SCENES_BEFORE"):
        before = os.path.join(os.path.abspath(os.environ["SCENES_BEFORE"]), "bin", "simulator")
    for path in (runner.simulator, runner.counter) + ((before,) if before else ()):
        if not os.path.exists(path):
            sys.exit(f"missing {path}: build the Release targets simulator and scene_gl_counter first")
    subprocess.run([sys.executable, os.path.join(HERE, "make_assets.py"), runner.assets], check=True)

    xvfb, runner.display = start_xvfb()
    if not runner.display:
        print("no Xvfb: the window, LOVE and floor columns stay empty", file=sys.stderr)
    if not runner.love:
        print("love is not installed: the LOVE columns stay empty", file=sys.stderr)
    started = time.time()
    load_before = os.getloadavg()[0]
    results = {}
    try:
        for scene in wanted:
            print(f"scene {scene}", file=sys.stderr)
            r = {"headless": runner.host(scene, None)}
            if runner.display:
                r["window"] = runner.host(scene, runner.display)
                if before:
                    r["before"] = runner.host(scene, runner.display, before, "before")
                if runner.love:
                    r["love"] = {variant: runner.peer(scene, variant) for variant in variants[scene]}
                verts = per_frame(r["window"], "verts")
                if verts and os.path.exists(runner.floor):
                    r["floor"] = runner.hand(scene, max(1, round(verts / 6)))
            results[scene] = r
    finally:
        if xvfb:
            xvfb.terminate()
            xvfb.wait()
        shutil.rmtree(runner.work, ignore_errors=True)

    out_dir = os.path.join(runner.build, "bench-scenes")
    with open(os.path.join(out_dir, "last-run.txt"), "w", encoding="utf-8") as f:
        f.write("\n".join(runner.log) + "\n")
    print_tables(results, time.time() - started)
    if before:
        print_before_after(results)
    print(machine(load_before, runner))


def machine(load_before, runner):
    """One line on what the figures were measured on."""
    cpu = "unknown CPU"
    try:
        with open("/proc/cpuinfo", encoding="utf-8") as f:
            cpu = re.search(r"model name\s*:\s*(.*)", f.read()).group(1).strip()
    except (OSError, AttributeError):
        pass
    commit = subprocess.run(["git", "-C", HERE, "rev-parse", "--short", "HEAD"], stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL).stdout.decode().strip() or "unknown"
    love = "no LOVE"
    if runner.love:
        love = subprocess.run([runner.love, "--version"], stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT).stdout.decode().strip().splitlines()[0]
    return (f"{time.strftime('%Y-%m-%d %H:%M UTC', time.gmtime())}, commit {commit}, {cpu}, {os.cpu_count()} cores, "
            f"load average {load_before:.1f} at the start and {os.getloadavg()[0]:.1f} at the end, "
            f"LP_NUM_THREADS={os.environ.get('LP_NUM_THREADS', '4')}, "
            f"{'pinned to CPUs ' + os.environ['SCENES_CPUS'] if runner.pin else 'not pinned'}, {love}.")


def print_tables(results, seconds):
    empty = results.get("empty", {})
    print()
    print("| scene | frame ms host / LOVE | ratio | main CPU ms host / LOVE | ratio | host CPU / hand GL | "
          "draw calls host | RSS B/object host / LOVE | LOVE fastest |")
    print("|---|---|---|---|---|---|---|---|---|")
    for scene, r in results.items():
        host, floor = r.get("window"), r.get("floor")
        cells = []
        for key in ("wall_ms", "thread_ms"):
            mine, theirs = per_frame(host, key), love_figure(r, key)
            cells += [f"{fmt(mine)} / {fmt(theirs)}", ratio(mine, theirs)]
        hand = ratio(per_frame(host, "thread_ms"), per_frame(floor, "thread_ms"))
        draws = fmt(per_frame(host, "draws"), 0)
        rss = f"{fmt(rss_per_object(host, empty.get('window')), 0)} / {fmt(love_rss(r, empty), 0)}"
        print(f"| {scene} | {' | '.join(cells)} | {hand} | {draws} | {rss} | {fastest_variant(r)} |")

    print()
    print("| scene | side | frame ms | spread % | main CPU ms | process CPU ms | draw calls | vertices | RSS MB | "
          "first frame ms |")
    print("|---|---|---|---|---|---|---|---|---|---|")
    names = {"headless": "host offscreen", "window": "host window", "before": "before window",
             "floor": "hand GL window"}
    for scene, r in results.items():
        rows = [(names[side], r[side]) for side in ("headless", "window", "before") if side in r]
        rows += [(f"LOVE {variant} window", res) for variant, res in (r.get("love") or {}).items()]
        if "floor" in r:
            rows.append((names["floor"], r["floor"]))
        for name, res in rows:
            if not res:
                print(f"| {scene} | {name} | failed | | | | | | | |")
                continue
            print(f"| {scene} | {name} | {fmt(per_frame(res, 'wall_ms'), 2)} | {fmt(spread(res, 'wall_ms'), 0)} | "
                  f"{fmt(per_frame(res, 'thread_ms'), 2)} | "
                  f"{fmt(per_frame(res, 'process_ms'), 2)} | {fmt(per_frame(res, 'draws'), 0)} | "
                  f"{fmt(per_frame(res, 'verts'), 0)} | {res['rss_kb'] / 1024:.0f} | {fmt(res['start_ms'], 0)} |")
    print()
    print(f"Per frame, median of {os.environ.get('SCENES_WINDOWS', '5')} windows; run took {seconds:.0f} s. "
          f"LOVE in the first table: the lowest of its variants for each figure. "
          f"Raw lines: bench-scenes/last-run.txt in the build folder.")


def print_before_after(results):
    """This build beside SCENES_BEFORE's, both in a window, with LOVE's best figures for scale."""
    empty = results.get("empty", {})
    print()
    print("| scene | main CPU ms before / after / LOVE | frame ms before / after / LOVE | "
          "draw calls before / after | RSS B/object before / after / LOVE |")
    print("|---|---|---|---|---|")
    for scene, r in results.items():
        old, new = r.get("before"), r.get("window")
        cpu = " / ".join([fmt(per_frame(x, "thread_ms"), 2) for x in (old, new)] + [fmt(love_figure(r, "thread_ms"), 2)])
        frame = " / ".join([fmt(per_frame(x, "wall_ms"), 2) for x in (old, new)] + [fmt(love_figure(r, "wall_ms"), 2)])
        draws = " / ".join(fmt(per_frame(x, "draws"), 0) for x in (old, new))
        rss = " / ".join([fmt(rss_per_object(x, empty.get(side)), 0) for x, side in ((old, "before"), (new, "window"))]
                         + [fmt(love_rss(r, empty), 0)])
        print(f"| {scene} | {cpu} | {frame} | {draws} | {rss} |")


if __name__ == "__main__":
    main()
