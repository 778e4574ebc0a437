#!/usr/bin/env python3
"""SIGTERM through the real executable: an idle game ends with status 0 at the
next frame; a game whose main thread never returns from a script still ends
(128 + SIGTERM) instead of ignoring the signal."""
import os
import signal
import subprocess
import sys
import tempfile
import threading

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from game_project import project  # noqa: E402

TIMEOUT = 60  # generous: only a process that ignores the signal gets near it


def run_until_marker_then_term(exe, project, marker, signals):
    proc = subprocess.Popen([exe, "-workdir", project], stdout=subprocess.PIPE, text=True)
    guard = threading.Timer(TIMEOUT, proc.kill)  # a stuck process fails the test, never hangs it
    guard.start()
    try:
        for line in proc.stdout:
            if marker in line:
                break
        for _ in range(signals):
            proc.send_signal(signal.SIGTERM)
        proc.stdout.read()
        return proc.wait()
    finally:
        guard.cancel()


def main():
    exe = sys.argv[1]
    failures = []
    with tempfile.TemporaryDirectory() as scratch:
        idle = project(scratch, "idle", "release_print('ready')\n")
        busy = project(scratch, "busy", "release_print('busy')\nwhile true do end\n")
        rows = [
            ("idle game, one signal", idle, "[LUA-print] ready", 1, 0),
            ("busy main thread, one signal", busy, "[LUA-print] busy", 1, 128 + signal.SIGTERM),
            ("busy main thread, two signals", busy, "[LUA-print] busy", 2, 128 + signal.SIGTERM),
        ]
        for name, folder, marker, count, expected in rows:
            status = run_until_marker_then_term(exe, folder, marker, count)
            if status != expected:
                failures.append("%s: status %d, expected %d" % (name, status, expected))
    for f in failures:
        print(f)
    print("%d passed, %d failed" % (len(rows) - len(failures), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
