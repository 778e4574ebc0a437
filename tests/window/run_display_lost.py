#!/usr/bin/env python3
"""A game whose X display goes away, three ways, must end in order: another client kills the
window's connection, another client destroys the window, the X server itself ends. Each time
the simulator logs one line naming the display, writes what the game set in its user defaults,
and exits with status 1 (no signal, no crash report).

usage: run_display_lost.py SIMULATOR
"""
import ctypes
import ctypes.util
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time

TITLE = "display-lost-fixture"
MAIN_LUA = r"""
local defaults = cc.UserDefault:getInstance()
local frames = 0
cc.Director:getInstance():getScheduler():scheduleScriptFunc(function()
    frames = frames + 1
    defaults:setIntegerForKey("frames_seen", frames)
    if frames == 5 then
        local f = io.open(cc.FileUtils:getInstance():getWritablePath() .. "ready", "w")
        f:write("ready") f:close()
    end
end, 0, false)
cc.Director:getInstance():runWithScene(cc.Scene:create())
"""

x11 = ctypes.CDLL(ctypes.util.find_library("X11"))
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XDefaultRootWindow.restype = ctypes.c_ulong
x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x11.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                           ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
                           ctypes.POINTER(ctypes.c_uint)]
x11.XFetchName.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_char_p)]
x11.XKillClient.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x11.XDestroyWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
x11.XFree.argtypes = [ctypes.c_void_p]


def find_window(dpy):
    root = x11.XDefaultRootWindow(dpy)
    r, p = ctypes.c_ulong(), ctypes.c_ulong()
    children = ctypes.POINTER(ctypes.c_ulong)()
    n = ctypes.c_uint()
    if not x11.XQueryTree(dpy, root, ctypes.byref(r), ctypes.byref(p), ctypes.byref(children), ctypes.byref(n)):
        return 0
    found = 0
    for i in range(n.value):
        name = ctypes.c_char_p()
        if x11.XFetchName(dpy, children[i], ctypes.byref(name)) and name.value:
            if name.value.decode("utf-8", "replace") == TITLE:
                found = children[i]
    if children:
        x11.XFree(children)
    return found


def start_server():
    read_fd, write_fd = os.pipe()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "640x480x24", "-nolisten", "tcp"],
                              pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_fd)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(read_fd, 16)
        if not chunk:
            break
        number += chunk
    os.close(read_fd)
    if not number.strip():
        server.kill()
        raise RuntimeError("Xvfb did not start")
    return server, ":" + number.decode().strip()


def run_case(simulator, how):
    failures = []
    server, display = start_server()
    work = tempfile.mkdtemp(prefix="display-lost-")
    try:
        project = os.path.join(work, "game")
        os.makedirs(os.path.join(project, "src"))
        with open(os.path.join(project, "config.json"), "w") as f:
            f.write('{"init_cfg": {"name": "%s", "width": 320, "height": 240}}' % TITLE)
        with open(os.path.join(project, "src", "main.lua"), "w") as f:
            f.write(MAIN_LUA)
        writable = os.path.join(work, "writable")
        os.makedirs(writable)
        env = dict(os.environ, DISPLAY=display, LIBGL_ALWAYS_SOFTWARE="1", HOST_AUDIO_SILENT="1",
                   ASAN_OPTIONS="detect_leaks=0")
        game = subprocess.Popen([simulator, "-workdir", project, "-writable-path", writable + "/"],
                                env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, cwd=work)
        lines = []

        def read():
            for raw in game.stdout:
                line = raw.decode("utf-8", "replace").rstrip("\n")
                lines.append(line)
        reader = threading.Thread(target=read, daemon=True)
        reader.start()
        deadline = time.monotonic() + 120
        while not os.path.exists(os.path.join(writable, "ready")) and game.poll() is None \
                and time.monotonic() < deadline:
            time.sleep(0.05)
        if not os.path.exists(os.path.join(writable, "ready")):
            game.kill()
            return ["%s: the game never became ready:\n%s" % (how, "\n".join(lines[-30:]))]
        if how == "end the server":
            server.terminate()
            server.wait(30)
        else:
            dpy = x11.XOpenDisplay(display.encode())
            window = 0
            for _ in range(200):
                window = find_window(dpy)
                if window:
                    break
                time.sleep(0.05)
            if not window:
                failures.append("%s: the game's window was not found" % how)
            elif how == "kill the client":
                x11.XKillClient(dpy, window)
            else:
                x11.XDestroyWindow(dpy, window)
            x11.XSync(dpy, 0)
            x11.XCloseDisplay(dpy)
        try:
            status = game.wait(120)
        except subprocess.TimeoutExpired:
            game.kill()
            game.wait()
            return failures + ["%s: the game did not end:\n%s" % (how, "\n".join(lines[-30:]))]
        reader.join(10)
        text = "\n".join(lines)
        if status != 1:
            failures.append("%s: exit status %d, expected 1" % (how, status))
        expected = "was destroyed by another program" if how == "destroy the window" else \
            "the connection to the X display %s was lost" % display
        told = [l for l in lines if "window: the " in l and ("was lost" in l or "destroyed by another" in l)]
        if len(told) != 1 or expected not in told[0]:
            failures.append("%s: expected one line with %r, got %r" % (how, expected, told))
        if "malloc" in text or "AddressSanitizer" in text or "runtime error" in text:
            failures.append("%s: the end was not clean" % how)
        try:
            with open(os.path.join(writable, "UserDefault.xml")) as f:
                saved = f.read()
        except OSError:
            saved = ""
        if "frames_seen" not in saved:
            failures.append("%s: the user defaults were not written" % how)
        if failures:
            failures.append("output of the run:\n" + "\n".join(lines[-40:]))
        return failures
    finally:
        if server.poll() is None:
            server.terminate()
            server.wait(30)
        shutil.rmtree(work, ignore_errors=True)


def main():
    simulator = os.path.abspath(sys.argv[1])
    failures = []
    for how in ("kill the client", "destroy the window", "end the server"):
        failures += run_case(simulator, how)
    for f in failures:
        print("FAIL " + f)
    print("%d passed, %d failed" % (3 - len({f.split(":")[0] for f in failures if not f.startswith("output")}),
                                    len({f.split(":")[0] for f in failures if not f.startswith("output")})))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
