#!/usr/bin/env python3
"""os.exit while the host's threads work (tests/lua/exit_threads/src/main.lua), through the real
executable against the loopback peers of tests/lua/network/peers.py. For each way of calling
os.exit the process must end with exactly that status, soon, with nothing from a sanitizer or
the crash handler, every line printed before the call on standard output and in the debug log.

  run_exit_threads.py <simulator> [rounds]   each case `rounds` times (1 by default)
"""
import os
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
PEERS = os.path.join(HERE, "..", "network", "peers.py")
# The argument given to os.exit and the status it must end the process with; "3 close" is
# os.exit(3, true), which closes the Lua state first while nodes, actions, listeners, scheduled
# functions and a request still hold script functions (the user defaults it set must be written).
CASES = [("0", 0), ("3", 3), ("true", 0), ("false", 1), ("none", 0), ("3 close", 3)]
BOUND_S = 60  # far beyond the end's own bound; a hang fails instead of holding the suite
MARKS = ("Sanitizer", "runtime error:", "terminate called", "signal ")


def start_peers():
    peers = subprocess.Popen([sys.executable, PEERS, "serve"], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    http, ws, wss, cert = peers.stdout.readline().split()
    return peers, dict(HOST_TEST_HTTP_PORT=http, HOST_TEST_WS_PORT=ws, HOST_TEST_WSS_PORT=wss,
                       HOST_TEST_WSS_CERT="" if cert == "-" else cert)


def run_case(simulator, ports, scratch, arg, want):
    log = os.path.join(scratch, "debug-%s.log" % arg.replace(" ", "-"))
    env = dict(os.environ, HOST_TEST_EXIT_CODE=arg, ASAN_OPTIONS="detect_leaks=0", DISPLAY="", WAYLAND_DISPLAY="",
               HOST_AUDIO_SILENT="1", HOST_OFFSCREEN_GL="1", XDG_RUNTIME_DIR=scratch, HOST_TEST_SCRATCH=scratch,
               HOST_TEST_SOURCE_DIR=os.path.normpath(os.path.join(HERE, "..", "..", "..")), **ports)
    started = time.monotonic()
    try:
        done = subprocess.run([simulator, "-workdir", HERE, "-write-debug-log", log], env=env, capture_output=True,
                              text=True, errors="replace", timeout=BOUND_S)
    except subprocess.TimeoutExpired:
        return ["os.exit(%s): no end within %d s" % (arg, BOUND_S)]
    problems = []
    if done.returncode != want:
        problems.append("os.exit(%s): status %d, want %d" % (arg, done.returncode, want))
    for mark in MARKS:
        if mark in done.stderr:
            problems.append("os.exit(%s): standard error has %r" % (arg, mark))
    last = "exit_threads: exit " + arg
    if last not in done.stdout or "exit_threads: line 200" not in done.stdout:
        problems.append("os.exit(%s): the lines printed before the call are not all on standard output" % arg)
    try:
        with open(log, encoding="utf-8", errors="replace") as f:
            if last not in f.read():
                problems.append("os.exit(%s): the debug log lacks the last line" % arg)
    except OSError as e:
        problems.append("os.exit(%s): no debug log (%s)" % (arg, e))
    if arg.endswith("close"):
        try:
            with open(os.path.join(scratch, "UserDefault.xml"), encoding="utf-8", errors="replace") as f:
                if "closed" not in f.read():
                    problems.append("os.exit(%s): the user defaults lack the value set before the call" % arg)
        except OSError as e:
            problems.append("os.exit(%s): the user defaults were not written (%s)" % (arg, e))
    if problems:
        problems.append("  after %.1f s; stdout tail: %s\n  stderr tail: %s" %
                        (time.monotonic() - started, done.stdout[-600:], done.stderr[-2000:]))
    return problems


def main():
    simulator = sys.argv[1]
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 1
    peers, ports = start_peers()
    failed = 0
    try:
        with tempfile.TemporaryDirectory(prefix="exit-threads-") as scratch:
            for _ in range(rounds):
                for arg, want in CASES:
                    problems = run_case(simulator, ports, scratch, arg, want)
                    for p in problems:
                        print(p, flush=True)
                    failed += bool(problems)
    finally:
        peers.stdin.close()
        peers.wait(timeout=30)
    total = rounds * len(CASES)
    print("%d passed, %d failed" % (total - failed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
