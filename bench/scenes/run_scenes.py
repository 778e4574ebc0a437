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

How it measures (every measured program alike: the host, SCENES_BEFORE's build, each LOVE
variant, the hand-written floor):
- rounds: each scene's windowed programs run SCENES_ROUNDS times (3), interleaved, the order
  reversed every other round (A B C, C B A, A B C) so that no side always goes first. Every
  ratio is taken within a round (this round's host over this round's LOVE best, or over this
  round's before build); the tables show the median over rounds and the lowest and highest.
  A figure is the median over rounds of each round's median of SCENES_WINDOWS windows.
- SCENES_CPUS (e.g. "2-7") pins every measured program, all its threads, to those CPUs with
  taskset; unset, they run where the system puts them.
- placement, with SCENES_PLACE=1 (off by default: on a loaded machine it narrowed the
  main-thread CPU ratios a little and widened the frame-time ones, docs/performance.md):
  the runner moves the program's threads itself, polling /proc/PID/task: the main thread
  alone on SCENES_MAIN_CPU, every other thread (the software rasteriser's, audio) on the
  rest of SCENES_CPUS; the X server on SCENES_XVFB_CPU; the runner on a CPU of its own.
  Defaults on a machine of N >= 4 CPUs (those this process may use, in order c0 c1 ..):
  runner c0, X server c1, main thread c2, the rest c3..; SCENES_CPUS alone sets the CPUs of
  the measured programs (its first one the main thread's unless SCENES_MAIN_CPU says).
- windows: SCENES_WINDOWS (5) windows of at least SCENES_WINDOW_S (0.4) seconds and
  SCENES_WINDOW_FRAMES (8) frames, after SCENES_WARMUP_S (0.5) seconds of warm-up.
LP_NUM_THREADS (default 4 here) sets the software rasteriser's threads. The CPU time the
hypervisor stole on the measured CPUs and the load average are printed under the tables.
SCENES_BEFORE=OTHER_BUILD_DIR also runs every scene in a window on that build's simulator
(an older commit's Release build, say) in the same rounds, and prints a before/after table:
both sides measured in the same run, on the same X server, pinned or placed alike.
"""
import json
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


def start_xvfb(cpu=None):
    """An Xvfb of our own, on that CPU if one is given; returns (process, display) or
    (None, None). The display number is searched from 150 up, away from the low numbers
    that desktops and other test runs on this machine take, so that no client of ours meets
    someone else's server."""
    if not shutil.which("Xvfb"):
        return None, None
    for number in range(150, 250):
        if os.path.exists(f"/tmp/.X{number}-lock") or os.path.exists(f"/tmp/.X11-unix/X{number}"):
            continue
        proc = subprocess.Popen(["Xvfb", f":{number}", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                preexec_fn=None if cpu is None else lambda: os.sched_setaffinity(0, {cpu}))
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


def cpu_list(text):
    """The CPUs of a list in taskset's form ("2-5,7"), in order, without repeats; ValueError
    if it is not one."""
    cpus = []
    for item in text.replace(" ", "").split(","):
        low, dash, high = item.partition("-")
        if not low.isdigit() or (dash and not high.isdigit()):
            raise ValueError(f"not a CPU list: {text!r}")
        first, last = int(low), int(high or low)
        if last < first or last > 4095:
            raise ValueError(f"not a CPU list: {text!r}")
        cpus += [cpu for cpu in range(first, last + 1) if cpu not in cpus]
    return cpus


def placement(environ, available):
    """Where the runner puts things with SCENES_PLACE=1: a dict of "runner", "xvfb", "main"
    (one CPU each, or None) and "others" (a list), from SCENES_CPUS / SCENES_MAIN_CPU /
    SCENES_XVFB_CPU and the CPUs this process may use; None when placement is off or the
    machine has too few CPUs to give the main thread one of its own. ValueError for a
    setting that names a CPU not available."""
    available = sorted(available)
    if environ.get("SCENES_PLACE", "0") != "1":
        return None

    def one(name, default):
        if not environ.get(name):
            return default
        cpus = cpu_list(environ[name])
        if len(cpus) != 1:
            raise ValueError(f"{name} names one CPU, not {environ[name]!r}")
        return cpus[0]

    measured = cpu_list(environ["SCENES_CPUS"]) if environ.get("SCENES_CPUS") else available[2:]
    main = one("SCENES_MAIN_CPU", measured[0] if measured else None)
    others = [cpu for cpu in measured if cpu != main]
    if main is None or not others:
        if environ.get("SCENES_MAIN_CPU") or environ.get("SCENES_CPUS"):
            raise ValueError("placement needs a CPU for the main thread and at least one for the others")
        return None
    spare = [cpu for cpu in available if cpu not in measured and cpu != main]
    xvfb = one("SCENES_XVFB_CPU", spare[-1] if spare else None)
    runner = next((cpu for cpu in spare if cpu != xvfb), None)
    for cpu in [main, xvfb] + others:
        if cpu is not None and cpu not in available:
            raise ValueError(f"CPU {cpu} is not available to this process (available: {available})")
    return {"runner": runner, "xvfb": xvfb, "main": main, "others": others}


def round_order(programs, index):
    """The order of a round's programs: as given in even rounds, reversed in odd ones."""
    return list(programs) if index % 2 == 0 else list(reversed(programs))


def combined(results):
    """One result standing for a program's rounds: each figure's list holds every round's
    per-frame median (with one frame a "window"), so that per_frame() gives the median over
    rounds and spread() how far the rounds lie apart; rss_kb and start_ms are the rounds'
    medians. None if no round gave a result."""
    results = [r for r in results if r]
    if not results:
        return None
    out = {"objects": results[0]["objects"], "frames": [1.0] * len(results),
           "rss_kb": statistics.median(r["rss_kb"] for r in results)}
    starts = [r["start_ms"] for r in results if r["start_ms"] is not None]
    out["start_ms"] = statistics.median(starts) if starts else None
    for key in ("wall_ms", "thread_ms", "process_ms", "draws", "verts"):
        values = [per_frame(r, key) for r in results]
        out[key] = None if any(v is None for v in values) else values
    return out


def round_ratios(pairs):
    """(median, lowest, highest) of the ratios a / b of the rounds' (a, b) pairs where both
    exist, or None."""
    ratios = sorted(a / b for a, b in pairs if a is not None and b)
    return (statistics.median(ratios), ratios[0], ratios[-1]) if ratios else None


def cpu_times(path="/proc/stat"):
    """Each CPU's (busy, steal, total) jiffies from /proc/stat, by CPU number."""
    out = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            name, *fields = line.split()
            if name.startswith("cpu") and name[3:].isdigit():
                values = [int(v) for v in fields[:8]] + [0] * (8 - min(8, len(fields)))
                idle = values[3] + values[4]
                out[int(name[3:])] = (sum(values) - idle - values[7], values[7], sum(values))
    return out


def steal_share(start, end, cpus):
    """The share, in percent, of the CPUs' time between two cpu_times() readings that the
    hypervisor stole, and their busy share; (None, None) if no time passed."""
    total = sum(end[c][2] - start[c][2] for c in cpus if c in start and c in end)
    if not total:
        return None, None
    stolen = sum(end[c][1] - start[c][1] for c in cpus if c in start and c in end)
    busy = sum(end[c][0] - start[c][0] for c in cpus if c in start and c in end)
    return 100 * stolen / total, 100 * busy / total


def place_threads(pid, where, placed):
    """Puts the threads of process pid not yet in `placed`: the main thread (tid == pid) on
    where["main"], the others on where["others"]. Returns the CPU the main thread last ran on
    (field 39 of its stat) and its involuntary context switches, or (None, None) once it
    is gone."""
    try:
        tids = os.listdir(f"/proc/{pid}/task")
    except OSError:
        return None, None
    for tid in tids:
        main = int(tid) == pid
        try:
            # The main thread is checked on every poll: a library may move the thread it
            # runs on (some GL drivers keep the application's thread near their own).
            if tid in placed and not (main and os.sched_getaffinity(pid) != {where["main"]}):
                continue
            os.sched_setaffinity(int(tid), {where["main"]} if main else set(where["others"]))
            placed.add(tid)
        except OSError:
            pass  # the thread ended meanwhile
    try:
        with open(f"/proc/{pid}/task/{pid}/stat", encoding="utf-8") as f:
            cpu = int(f.read().rsplit(")", 1)[1].split()[36])
        with open(f"/proc/{pid}/task/{pid}/status", encoding="utf-8") as f:
            switches = int(re.search(r"nonvoluntary_ctxt_switches:\s*(\d+)", f.read()).group(1))
        return cpu, switches
    except (OSError, IndexError, ValueError, AttributeError):
        return None, None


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
        self.where = placement(os.environ, os.sched_getaffinity(0))
        if not self.where and os.environ.get("SCENES_CPUS") and shutil.which("taskset"):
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
            output, seen = self.run(command, env)
            if not windowed or "running headless" not in output:
                break
            output = "no window could be opened"
            time.sleep(1 + attempt)
        for line in output.splitlines():
            if "@@scene" in line:
                self.log.append(f"{label}: {line[line.index('@@scene'):]}{seen}")
                return parse(line)
        tail = " | ".join(output.strip().splitlines()[-3:])
        self.log.append(f"{label}: no result ({tail})")
        print(f"  {label}: no result: {tail}", file=sys.stderr)
        return None

    def run(self, command, env):
        """Runs one program to its end (or RUN_TIMEOUT); returns its output and, with
        placement, a note of the CPUs its main thread was seen on and its involuntary
        context switches. Its threads are placed as they appear: the whole process starts
        on the other threads' CPUs, and a poll every 10 ms moves the main thread to its own
        CPU and any thread started since to the others' (a new thread inherits the CPUs of
        the thread that started it)."""
        where = self.where
        start_on = (lambda: os.sched_setaffinity(0, set(where["others"]))) if where else None
        with tempfile.TemporaryFile() as out:
            proc = subprocess.Popen(self.pin + command, env=env, cwd=self.work, stdout=out, stderr=subprocess.STDOUT,
                                    preexec_fn=start_on)
            deadline, placed, cpus, switches, polls = time.monotonic() + RUN_TIMEOUT, set(), set(), None, 0
            while proc.poll() is None:
                if time.monotonic() > deadline:
                    proc.kill()
                    proc.wait()
                    return "timed out", ""
                if where:
                    cpu, count = place_threads(proc.pid, where, placed)
                    if cpu is not None and polls >= 20:
                        cpus.add(cpu)  # where it ran once the first polls had moved it
                        switches = count
                    polls += 1
                time.sleep(0.01)
            out.seek(0)
            output = out.read().decode("utf-8", "replace")
        seen = ""
        if where:
            seen = f" @@main cpus={','.join(map(str, sorted(cpus))) or '-'} involuntary={switches if switches is not None else '-'}"
        return output, seen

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
    try:
        runner = Runner(args[0])
    except ValueError as fault:
        sys.exit(f"run_scenes.py: {fault}")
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

    where = runner.where
    if where and where["runner"] is not None:
        os.sched_setaffinity(0, {where["runner"]})
    xvfb, runner.display = start_xvfb(where["xvfb"] if where else None)
    if not runner.display:
        print("no Xvfb: the window, LOVE and floor columns stay empty", file=sys.stderr)
    if not runner.love:
        print("love is not installed: the LOVE columns stay empty", file=sys.stderr)
    rounds = max(1, int(os.environ.get("SCENES_ROUNDS", "3")))
    started = time.time()
    load_before = os.getloadavg()[0]
    times_before = cpu_times()
    results = {}
    try:
        for scene in wanted:
            print(f"scene {scene}", file=sys.stderr)
            r = {"headless": runner.host(scene, None), "rounds": []}
            if runner.display:
                programs = [("window", lambda: runner.host(scene, runner.display))]
                if before:
                    programs.append(("before", lambda: runner.host(scene, runner.display, before, "before")))
                if runner.love:
                    programs += [(("love", v), lambda v=v: runner.peer(scene, v)) for v in variants[scene]]
                for index in range(rounds):
                    measured = {"love": {}}
                    for side, run in round_order(programs, index):
                        if isinstance(side, tuple):
                            measured["love"][side[1]] = run()
                        else:
                            measured[side] = run()
                    r["rounds"].append(measured)
                gather(r)
                verts = per_frame(r["window"], "verts")
                if verts and os.path.exists(runner.floor):
                    r["floor"] = runner.hand(scene, max(1, round(verts / 6)))
            results[scene] = r
    finally:
        if xvfb:
            xvfb.terminate()
            xvfb.wait()
        shutil.rmtree(runner.work, ignore_errors=True)
    times_after = cpu_times()

    out_dir = os.path.join(runner.build, "bench-scenes")
    with open(os.path.join(out_dir, "last-run.txt"), "w", encoding="utf-8") as f:
        f.write("\n".join(runner.log) + "\n")
    with open(os.path.join(out_dir, "last-run.json"), "w", encoding="utf-8") as f:
        json.dump(results, f)
    print_tables(results, time.time() - started, rounds)
    if before:
        print_before_after(results)
    measured_cpus = list(times_before)
    if where:
        measured_cpus = [where["main"]] + where["others"]
    elif runner.pin:
        measured_cpus = cpu_list(os.environ["SCENES_CPUS"])
    print(machine(load_before, runner, steal_share(times_before, times_after, measured_cpus)))


def gather(r):
    """Sets a scene's "window", "before" and "love" results to the medians over its rounds
    (combined())."""
    for side in ("window", "before"):
        if any(side in measured for measured in r["rounds"]):
            r[side] = combined([measured.get(side) for measured in r["rounds"]])
    names = [name for measured in r["rounds"] for name in measured.get("love", {})]
    if names:
        r["love"] = {name: combined([measured["love"].get(name) for measured in r["rounds"]])
                     for name in dict.fromkeys(names)}


def ratio_over_rounds(r, key, theirs):
    """A cell for the ratio of the host's window figure to `theirs` ("before", or "love":
    LOVE's best variant of the round), each taken within a round: the median over rounds,
    with the lowest and highest in brackets when there are several."""
    pairs = []
    for measured in r.get("rounds", []):
        if theirs == "love":
            other = best(per_frame(v, key) for v in measured.get("love", {}).values())
        else:
            other = per_frame(measured.get(theirs), key)
        pairs.append((per_frame(measured.get("window"), key), other))
    found = round_ratios(pairs)
    if not found:
        return "-"
    middle, low, high = found
    return f"{middle:.2f}" if len(pairs) == 1 else f"{middle:.2f} ({low:.2f}-{high:.2f})"


def machine(load_before, runner, steal=(None, None)):
    """One line on what the figures were measured on and how."""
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
    where = runner.where
    if where:
        placed = (f"main thread on CPU {where['main']}, other threads on {','.join(map(str, where['others']))}, "
                  f"X server on {where['xvfb'] if where['xvfb'] is not None else 'any CPU'}")
    else:
        placed = "pinned to CPUs " + os.environ["SCENES_CPUS"] if runner.pin else "not pinned"
    stolen, busy = steal
    return (f"{time.strftime('%Y-%m-%d %H:%M UTC', time.gmtime())}, commit {commit}, {cpu}, {os.cpu_count()} cores, "
            f"load average {load_before:.1f} at the start and {os.getloadavg()[0]:.1f} at the end, "
            f"steal {fmt(stolen)} % and busy {fmt(busy, 0)} % of the measured CPUs' time, "
            f"LP_NUM_THREADS={os.environ.get('LP_NUM_THREADS', '4')}, {placed}, {love}.")


def print_tables(results, seconds, rounds=1):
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
            cells += [f"{fmt(mine)} / {fmt(theirs)}", ratio_over_rounds(r, key, "love")]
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
    print(f"Per frame: median of {os.environ.get('SCENES_WINDOWS', '5')} windows in each run, median over "
          f"{rounds} round{'s' if rounds > 1 else ''} (the offscreen and hand GL rows: one run); spread %: how far "
          f"the rounds lie apart (one run: its windows). Ratios: each round's own, median (lowest-highest). "
          f"LOVE: the lowest of its variants (in a ratio, the round's lowest). Run took {seconds:.0f} s. "
          f"Raw lines: bench-scenes/last-run.txt (and .json) in the build folder.")


def print_before_after(results):
    """This build beside SCENES_BEFORE's, both in a window, with LOVE's best figures for scale."""
    empty = results.get("empty", {})
    print()
    print("| scene | main CPU ms before / after / LOVE | after / before | frame ms before / after / LOVE | "
          "after / before | draw calls before / after | RSS B/object before / after / LOVE |")
    print("|---|---|---|---|---|---|---|")
    for scene, r in results.items():
        old, new = r.get("before"), r.get("window")
        cpu = " / ".join([fmt(per_frame(x, "thread_ms"), 2) for x in (old, new)] + [fmt(love_figure(r, "thread_ms"), 2)])
        frame = " / ".join([fmt(per_frame(x, "wall_ms"), 2) for x in (old, new)] + [fmt(love_figure(r, "wall_ms"), 2)])
        draws = " / ".join(fmt(per_frame(x, "draws"), 0) for x in (old, new))
        rss = " / ".join([fmt(rss_per_object(x, empty.get(side)), 0) for x, side in ((old, "before"), (new, "window"))]
                         + [fmt(love_rss(r, empty), 0)])
        cpu_ratio, frame_ratio = (ratio_over_rounds(r, key, "before") for key in ("thread_ms", "wall_ms"))
        print(f"| {scene} | {cpu} | {cpu_ratio} | {frame} | {frame_ratio} | {draws} | {rss} |")


if __name__ == "__main__":
    main()
