#!/usr/bin/env python3
"""Script errors through the real executable. Without __G__TRACKBACK__ every error is reported
once on standard error and in the debug log ("[LUA ERROR] " with the message and a traceback),
an error repeating every frame is counted; a compile error is reported even with a handler; a
game with its own handler hears exactly what it heard before and gets no report of run-time
errors. An entry script (main.lua, luaprepare.lua) that does not compile or raises ends these
runs without a window at once with status 1 and says so, after the error (with a handler, the
log gets the error's text there); main.lua still runs after a failed luaprepare.lua. Each
fixture here becomes the main.lua of a scratch project (a "<case>.prepare.lua" its
luaprepare.lua)."""
import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
# Long enough that Lua shortens the chunk names in its own messages.
PROJECT = "a-game-project-in-a-folder-with-a-long-name"
REPEAT = re.compile(r"^\[LUA ERROR\] the previous error repeated (\d+) more times?$")


def reports(text):
    """The reports in a stream: a "[LUA ERROR] " line and the traceback lines right after it."""
    found, open_report = [], False
    for line in text.splitlines():
        if line.startswith("[LUA ERROR] "):
            found.append(line)
            open_report = True
        elif open_report and (line == "stack traceback:" or line.startswith("\t")):
            found[-1] += "\n" + line
        else:
            open_report = False
    return found


def handler_lines(stdout):
    prefix = "[LUA-print] handler heard: "
    return [line[len(prefix):] for line in stdout.splitlines() if line.startswith(prefix)]


ENDED = "the game did not start (the error above); the run ends with status 1"


def run(exe, scratch, case, handler, extra=()):
    label = case + ("-handler" if handler else "") + "".join(extra)
    project = os.path.join(scratch, label, PROJECT)
    src = os.path.join(project, "src")
    os.makedirs(src)
    shutil.copy(os.path.join(HERE, case + ".lua"), os.path.join(src, "main.lua"))
    for name in ("luaprepare.lua", "broken_module.lua"):
        shutil.copy(os.path.join(HERE, name), os.path.join(src, name))
    if os.path.isfile(os.path.join(HERE, case + ".prepare.lua")):
        shutil.copy(os.path.join(HERE, case + ".prepare.lua"), os.path.join(src, "luaprepare.lua"))
    log = os.path.join(scratch, label + ".log")
    env = dict(os.environ)
    env.pop("SCRIPT_ERRORS_HANDLER", None)
    if handler:
        env["SCRIPT_ERRORS_HANDLER"] = "1"
    done = subprocess.run([exe, "-workdir", project, "-write-debug-log", log] + list(extra), capture_output=True,
                          text=True, errors="replace", timeout=180, env=env)
    with open(log, errors="replace") as f:
        logged = f.read()
    return done, os.path.join(src, "main.lua"), logged


def whole(path):
    return '[string "%s"]' % path


def cut(path):
    """The name as Lua's own messages give it: its first 45 bytes."""
    return '[string "%s..."]' % path[:45]


def expectations(main):
    """Per fixture: (reports without a handler, reports with one, what the handler hears, stdout musts,
    exit status)."""
    m = whole(main)
    runtime = "%s:3: attempt to index local 't' (a nil value)" % m
    runtime_report = ("[LUA ERROR] %s\nstack traceback:\n\t%s:3: in function 'field'\n\t%s:6: in function 'show'"
                      "\n\t%s:8: in main chunk") % (runtime, m, m, m)
    scheduled = "%s:7: attempt to index local 'state' (a nil value)" % m
    scheduled_report = ("[LUA ERROR] %s\nstack traceback:\n\t%s:7: in function <%s:4>\n\t[C]: in function 'mainLoop'"
                        "\n\t%s:11: in main chunk") % (scheduled, m, m, m)
    compile_report = "[LUA ERROR] %s:4: unexpected symbol near '<eof>'" % m
    module = '[string "broken_module.lua"]'
    require_report = ("[LUA ERROR] %s:4: '<name>' expected near '<eof>'\nstack traceback:\n\t[C]: ?"
                      "\n\t[C]: in function 'pcall'\n\t%s:2: in main chunk") % (module, m)
    binding = "invalid arguments in function 'lua_cc_Node_setTag'"
    binding_report = ("[LUA ERROR] %s\nstack traceback:\n\t[C]: in function 'setTag'\n\t%s:4: in function 'field'"
                      "\n\t%s:7: in function 'show'\n\t%s:9: in main chunk") % (binding, m, m, m)
    prepare = m.replace("main.lua", "luaprepare.lua")
    prepare_report = "[LUA ERROR] %s:2: the preparation broke\nstack traceback:\n\t[C]: in function 'error'\n\t%s:2: in main chunk" % (
        prepare, prepare)
    return {
        "compile_main": ([compile_report], [compile_report], [], [ENDED], 1),
        "runtime_main": ([runtime_report], [], [runtime.replace(m, cut(main))], [ENDED], 1),
        # A row's error carries no position of its own: the traceback has it.
        "binding_main": ([binding_report], [], [binding], [ENDED], 1),
        "scheduled_repeat": (None, [], [scheduled.replace(m, cut(main))] * 300, ["[LUA-print] calls 300"], 0),
        "require_caught": ([require_report], [require_report], [],
                           ["[LUA-print] require ok false", "[LUA-print] require error names the line true"], 0),
        "prepare_fails": ([prepare_report], [prepare_report], [], ["[LUA-print] main ran after a failed preparation", ENDED],
                          1),
    }, scheduled_report


def check_repeats(got, first, failures, name):
    """The first report whole, then one count per second of frames, adding up to 299."""
    if not got or got[0] != first:
        failures.append("%s: first report %r, want %r" % (name, got[:1], first))
        return
    counts = []
    for line in got[1:]:
        match = REPEAT.match(line)
        if not match:
            failures.append("%s: not a count: %r" % (name, line))
            return
        counts.append(int(match.group(1)))
    # 300 frames of 1/60 s: a count at each of 4 whole seconds, the rest when the host ends.
    if counts != [60, 60, 60, 60, 59]:
        failures.append("%s: counts %r" % (name, counts))


def main():
    exe = sys.argv[1]
    failures, passed, failed = [], 0, 0
    with tempfile.TemporaryDirectory() as scratch:
        runs = [(case, handler, ()) for case in ("compile_main", "runtime_main", "binding_main", "scheduled_repeat",
                                                 "require_caught", "prepare_fails") for handler in (False, True)]
        runs.append(("runtime_main", False, ("-headless",)))
        for case, handler, extra in runs:
                name = case + (" with a handler" if handler else "") + "".join(" " + e for e in extra)
                before = len(failures)
                done, main_path, logged = run(exe, scratch, case, handler, extra)
                table, scheduled_report = expectations(main_path)
                want_plain, want_handled, heard, musts, status = table[case]
                got = reports(done.stderr)
                if done.returncode != status:
                    failures.append("%s: exit status %d, want %d\n%s" % (name, done.returncode, status, done.stderr[-3000:]))
                if status != 0 and ENDED in done.stdout and done.stdout.index(ENDED) < done.stdout.find("[LUA"):
                    failures.append("%s: the end of the run is told before the error" % name)
                if status != 0 and handler and heard:
                    # The game's handler took the report: the log still gets the error and its traceback.
                    message = heard[0].split(": ", 1)[-1]
                    if message not in done.stdout or "in function 'field'" not in done.stdout:
                        failures.append("%s: the log lacks the error's text:\n%s" % (name, done.stdout[-2000:]))
                if got != reports(logged):
                    failures.append("%s: the log's reports differ from standard error's:\n%r\n%r" %
                                    (name, got, reports(logged)))
                if handler:
                    if got != want_handled:
                        failures.append("%s: reports %r, want %r" % (name, got, want_handled))
                    if handler_lines(done.stdout) != heard:
                        failures.append("%s: the handler heard %r, want %r" %
                                        (name, handler_lines(done.stdout)[:3], heard[:3]))
                else:
                    if want_plain is None:
                        check_repeats(got, scheduled_report, failures, name)
                    elif got != want_plain:
                        failures.append("%s: reports %r, want %r" % (name, got, want_plain))
                for must in musts:
                    if must not in done.stdout:
                        failures.append("%s: standard output lacks %r" % (name, must))
                if "main ran" in done.stdout and case != "prepare_fails":
                    failures.append("%s: main.lua ran past its error" % name)
                if len(failures) == before:
                    passed += 1
                else:
                    failed += 1
    for failure in failures:
        print(failure)
    print("%d passed, %d failed" % (passed, failed))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
