#!/usr/bin/env python3
"""A normal run and exit print only what a game developer needs: every line of standard output
and standard error is one the host means to print (its configuration, the offscreen context,
one line saying that sound is off, one saying that the menus' title table is missing, the
game's own line and the menu items' lines at exit); nothing from the sound libraries or the
physics library. There is
no sound device: ALSA reads an empty configuration and OpenAL Soft may use ALSA only."""
import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))

ALLOWED = [
    r"offscreen context: .*",
    r"Project Config:",
    r"    .*",
    r"",
    r"SimpleAudioEngine: no audio output device; sound is mixed silently",
    r"\[WARNING\]:not find lang",
    r"\[LUA-print\] quiet: played 5 frames",
    r"PlayerMenuItemWin::~PlayerMenuItemWin\(\) - [A-Z_0-9]+( \(HMENU\))?",
]


def main():
    simulator, source = sys.argv[1], sys.argv[2]
    with tempfile.TemporaryDirectory() as scratch:
        project = os.path.join(scratch, "game")
        shutil.copytree(os.path.join(HERE, "src"), os.path.join(project, "src"))
        os.makedirs(os.path.join(project, "res"))
        shutil.copy(os.path.join(source, "fuzz", "corpus", "audio", "mono16.wav"), os.path.join(project, "res", "tone.wav"))
        empty = os.path.join(scratch, "alsa.conf")
        open(empty, "w").close()
        env = dict(os.environ, DISPLAY="", ASAN_OPTIONS="detect_leaks=0", ALSA_CONFIG_PATH=empty, ALSOFT_DRIVERS="alsa",
                   LANGUAGE="en_US", HOST_OFFSCREEN_GL="1")
        for name in ("HOST_AUDIO_SILENT", "ALSOFT_LOGLEVEL"):
            env.pop(name, None)
        done = subprocess.run([simulator, "-workdir", project], env=env, capture_output=True, text=True,
                              errors="replace", timeout=120)
    failures = []
    if done.returncode != 0:
        failures.append("exit status %d" % done.returncode)
    lines = done.stdout.splitlines() + done.stderr.splitlines()
    for line in lines:
        if not any(re.fullmatch(pattern, line) for pattern in ALLOWED):
            failures.append("unexpected line: %r" % line)
    for must, count in (("SimpleAudioEngine: no audio output device; sound is mixed silently", 1),
                        ("[LUA-print] quiet: played 5 frames", 1),
                        ("[WARNING]:not find lang", 1),
                        ("PlayerMenuItemWin::~PlayerMenuItemWin() - __ROOT__ (HMENU)", 1)):
        if lines.count(must) != count:
            failures.append("%r printed %d times, want %d" % (must, lines.count(must), count))
    for failure in failures:
        print(failure)
    if failures:
        print("--- standard output ---\n%s\n--- standard error ---\n%s" % (done.stdout[-3000:], done.stderr[-3000:]))
        return 1
    print("quiet_start: %d lines, all expected" % len(lines))
    return 0


if __name__ == "__main__":
    sys.exit(main())
