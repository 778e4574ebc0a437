#!/usr/bin/env python3
"""The network module on first use: the real executable runs the fixture twice, once beside
its module (the empty start maps none of the network libraries, the first request maps them)
and once alone in a scratch folder (the same requests and socket fail as on a refused
connection, with one log line each, and nothing is mapped). The texts scripts see must be the
same in both runs."""
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))


def run(exe, no_module):
    env = dict(os.environ, HOST_TEST_NO_MODULE="1" if no_module else "0", ASAN_OPTIONS="detect_leaks=0",
               DISPLAY="", WAYLAND_DISPLAY="", HOST_AUDIO_SILENT="1", HOST_OFFSCREEN_GL="0")
    done = subprocess.run([exe, "-workdir", HERE], capture_output=True, text=True, timeout=120, env=env)
    seen = [line[line.index("seen "):] for line in done.stdout.splitlines() if "seen " in line]
    return done, seen


def main():
    simulator = sys.argv[1]
    failed = 0
    with_module, seen_with = run(simulator, False)
    if with_module.returncode != 0:
        print("beside its module:\n", with_module.stdout[-3000:], with_module.stderr[-2000:])
        failed += 1
    with tempfile.TemporaryDirectory() as scratch:
        exe = os.path.join(scratch, "simulator")
        try:  # a hard link: the sanitized executable is large
            os.link(simulator, exe)
        except OSError:
            shutil.copy2(simulator, exe)
        alone, seen_alone = run(exe, True)
    if alone.returncode != 0:
        print("alone:\n", alone.stdout[-3000:], alone.stderr[-2000:])
        failed += 1
    if seen_with != seen_alone or len(seen_with) != 3:
        print("scripts see other texts without the module:\n", seen_with, "\n", seen_alone)
        failed += 1
    log = alone.stdout + alone.stderr
    for line in ("HTTPRequest: no transfer for 'http://127.0.0.1:", "WebSocket: no connection to 'ws://127.0.0.1:",
                 "the network module cannot be loaded ("):
        if line not in log:
            print("the log lacks:", line)
            failed += 1
    print("0 passed, 1 failed" if failed else "1 passed, 0 failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
