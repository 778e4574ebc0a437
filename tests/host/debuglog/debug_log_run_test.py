#!/usr/bin/env python3
"""The debug log through the real executable: a link in its place leads nowhere (the file
it names keeps its bytes), and the channel's socket is gone after a game that ends through
os.exit; sockets that ended processes left behind are removed at start-up."""
import glob
import os
import socket
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from game_project import project  # noqa: E402

TIMEOUT = 60


def run(exe, folder, runtime):
    env = dict(os.environ, XDG_RUNTIME_DIR=runtime)
    done = subprocess.run([exe, "-workdir", folder, "-write-debug-log", "debug.log"], env=env,
                          capture_output=True, text=True, timeout=TIMEOUT)
    return done.returncode, done.stdout


def main():
    exe = sys.argv[1]
    failures = []
    with tempfile.TemporaryDirectory() as scratch:
        runtime = os.path.join(scratch, "runtime")
        sockets = os.path.join(runtime, "simulator")
        os.makedirs(sockets, mode=0o700)
        os.chmod(sockets, 0o700)
        game = "release_print('ran')\nos.exit(0)\n"

        # A link where the log goes: the file it names is neither emptied nor written.
        linked = project(scratch, "linked", game)
        victim = os.path.join(scratch, "victim.txt")
        with open(victim, "w") as f:
            f.write("precious")
        os.symlink(victim, os.path.join(linked, "debug.log"))
        status, out = run(exe, linked, runtime)
        with open(victim) as f:
            if f.read() != "precious":
                failures.append("the file behind the link was changed")
        if status != 0 or "[LUA-print] ran" not in out:
            failures.append("the game did not run past a refused log (status %d)" % status)
        if "cannot open the debug log" not in out or "symbolic link" not in out:
            failures.append("no line says why the log is not written")

        # os.exit leaves no socket; one of an ended process is removed at start.
        ended = subprocess.Popen(["true"])
        ended.wait()
        stale = os.path.join(sockets, "debug-log-%d.sock" % ended.pid)
        left = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
        left.bind(stale)
        left.close()
        plain = project(scratch, "plain", game)
        status, out = run(exe, plain, runtime)
        with open(os.path.join(plain, "debug.log")) as f:
            if "[LUA-print] ran" not in f.read():
                failures.append("the debug log lacks the game's line")
        remaining = glob.glob(os.path.join(sockets, "*.sock"))
        if remaining:
            failures.append("sockets left behind: %s" % remaining)
    for f in failures:
        print(f)
    print("%d failed" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
