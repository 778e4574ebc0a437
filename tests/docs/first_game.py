#!/usr/bin/env python3
"""Runs the README's first game as a reader would: its shell lines, its files and its command,
in a fresh folder that holds only the sample's art script (as a checkout does: the art itself is
drawn by the README's lines), then plays it (keys, the button, Escape) from a harness script of
its own and checks what it showed and saved. Arguments: the checkout and the simulator."""
import os
import re
import shutil
import subprocess
import sys
import tempfile

source, simulator = sys.argv[1:3]

with open(os.path.join(source, "README.md"), encoding="utf-8") as f:
    readme = f.read()
section = readme.split("## Your first game", 1)[1].split("\n## ", 1)[0]
blocks = re.findall(r"```(\w+)([^\n]*)\n(.*?)```", section, re.S)
shell = [b for b in blocks if b[0] == "sh"]
files = [(lang, info.strip(), body) for lang, info, body in blocks if info.strip()]
if len(shell) != 2 or len(files) != 2:
    sys.exit("README: the first game wants two sh blocks and two files, found %d and %d" % (len(shell), len(files)))
setup, run = shell[0][2], shell[1][2].strip()

# The harness plays the game once main.lua has run: a frame counter on the director's scheduler.
HARNESS = r'''
local expectBest = tonumber(os.getenv("FIRST_GAME_BEST"))
local director = cc.Director:getInstance()
local frame = 0
local function fail(text) release_print("first_game: FAIL " .. text) os.exit(1) end
local function key(code) director:getEventDispatcher():dispatchEvent(cc.EventKeyboard:new(code, true)) end
director:getScheduler():scheduleScriptFunc(function()
    frame = frame + 1
    local scene = director:getRunningScene()
    if frame == 5 then
        if not scene then fail("no running scene") end
        local hero, score = scene:getChildByName("hero"), scene:getChildByName("score")
        if not hero or hero:getPositionX() ~= 240 then fail("the hero is not at 240") end
        if score:getString() ~= "Taps: 0  Best: " .. expectBest then fail("label " .. score:getString()) end
        key(27)
    elseif frame == 6 then
        if scene:getChildByName("hero"):getPositionX() ~= 256 then fail("the right arrow did not move the hero") end
        local tap = scene:getChildByName("menu"):getChildByName("tap")
        tap:activate()
        tap:activate()
    elseif frame == 7 then
        local text = scene:getChildByName("score"):getString()
        if text ~= "Taps: 2  Best: " .. math.max(2, expectBest) then fail("label after two taps: " .. text) end
        release_print("first_game: played")
        key(6)
    elseif frame > 60 then
        fail("Escape did not end the game")
    end
end, 0, false)
'''

work = tempfile.mkdtemp(prefix="first_game.")
try:
    os.makedirs(os.path.join(work, "samples", "orchard", "tools"))
    shutil.copy(os.path.join(source, "samples", "orchard", "tools", "make_art.py"),
                os.path.join(work, "samples", "orchard", "tools"))
    subprocess.run(["bash", "-euc", setup], cwd=work, check=True, stdout=subprocess.DEVNULL)
    for _, path, body in files:
        os.makedirs(os.path.dirname(os.path.join(work, path)), exist_ok=True)
        with open(os.path.join(work, path), "w", encoding="utf-8") as f:
            f.write(body)
    game = os.path.dirname(os.path.dirname(os.path.join(work, files[1][1])))
    with open(os.path.join(game, "luaprepare.lua"), "w", encoding="utf-8") as f:
        f.write(HARNESS)
    if not run.startswith("build/bin/simulator "):
        sys.exit("README: the run line is '%s'" % run)
    command = [simulator] + run.split()[1:]
    env = dict(os.environ, DISPLAY="", HOST_AUDIO_SILENT="1", ASAN_OPTIONS="detect_leaks=0")
    for best in (0, 2):  # the second run must show the best score the first one saved
        env["FIRST_GAME_BEST"] = str(best)
        done = subprocess.run(command, cwd=work, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                              timeout=120, text=True, errors="replace")
        out = done.stdout
        if done.returncode != 0 or "first_game: played" not in out or "saved best 2" not in out:
            print(out[-4000:])
            sys.exit("run %d: status %d" % (best, done.returncode))
    print("first_game: the README's game ran, played and saved")
finally:
    shutil.rmtree(work, ignore_errors=True)
