#!/usr/bin/env python3
"""A game that crashes on purpose: the real executable, copied into a scratch
folder, leaves a crash report beside itself, exits non-zero, and the next start
tells the scripts where the report is."""
import glob
import os
import shutil
import subprocess
import sys
import tempfile


def main():
    simulator = sys.argv[1]
    with tempfile.TemporaryDirectory() as scratch:
        exe = os.path.join(scratch, "simulator")
        # A hard link where the scratch folder shares the build's file system: the sanitized
        # executable is some 300 MB, and a copy of it can meet a nearly full disk.
        try:
            os.link(simulator, exe)
        except OSError:
            shutil.copy2(simulator, exe)
        crashing = os.path.join(scratch, "crashing")
        os.makedirs(os.path.join(crashing, "src"))
        with open(os.path.join(crashing, "src", "main.lua"), "w") as f:
            f.write("makeClangCrash()\n")
        run = subprocess.run([exe, "-workdir", crashing], capture_output=True, timeout=60)
        if run.returncode == 0:
            print("a crash ended with status 0")
            return 1
        dumps = glob.glob(os.path.join(scratch, "simulator.*.dmp"))
        if len(dumps) != 1:
            print("expected one report, found", dumps)
            return 1
        with open(dumps[0], errors="replace") as f:
            first = f.readline()
        if not first.startswith("signal 8 (FPE)"):
            print("unexpected report:", first)
            return 1

        told = os.path.join(scratch, "told")
        os.makedirs(os.path.join(told, "src"))
        with open(os.path.join(told, "src", "main.lua"), "w") as f:
            f.write("function nativeCallback(name, path)\n"
                    "  release_print('callback ' .. name .. ' ' .. tostring(path))\n"
                    "  os.exit(0)\n"
                    "end\n")
        run = subprocess.run([exe, "-workdir", told], capture_output=True, text=True, timeout=60)
        expected = "callback UPLOAD_DMP_FILE " + dumps[0]
        if expected not in run.stdout:
            print("the next start did not report the crash:\n", run.stdout[-2000:])
            return 1
    print("1 passed, 0 failed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
