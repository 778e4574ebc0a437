#!/usr/bin/env python3
"""Runs the examples that open docs/models.md and docs/skeletons-particles3d.md as a reader
would: the page's first Lua block is main.lua of a fresh game whose res/ holds the example
files the page names, drawn offscreen. A harness of its own steps the frames and reports what
it saw; this driver checks it: the model turns and is drawn lit; the skeleton's completion
function hears three loops of "wave" and the arm moved. Arguments: the checkout, the simulator."""
import os
import re
import shutil
import subprocess
import sys
import tempfile

source, simulator = sys.argv[1:3]
EXAMPLES = os.path.join(source, "docs", "formats", "examples")

# Frames are stepped by the host's loop; the harness ends the run.
MODEL_HARNESS = r'''
local director = cc.Director:getInstance()
local frame, first, elapsed = 0, nil, 0
director:getScheduler():scheduleScriptFunc(function(dt)
    local scene = director:getRunningScene()
    if not scene then return end
    frame = frame + 1
    local model = scene:getChildByName("model")
    if not model then release_print("example: no model") director:endToLua() return end
    if frame == 5 then first = model:getRotation3D().y end
    -- The frames' own times: a busy machine's frames are longer, and the model turns further.
    if frame > 5 and frame <= 40 then elapsed = elapsed + dt end
    if frame == 40 then
        release_print("example: turned " .. (model:getRotation3D().y - first) .. " in " .. elapsed .. " s")
        cc.utils:captureScreen(function(ok, path) release_print("example: captured " .. tostring(ok)) end, "model.png")
    end
    if frame == 45 then director:endToLua() end
end, 0, false)
'''

SKELETON_HARNESS = r'''
local director = cc.Director:getInstance()
local frame, elapsed, rest, swung = 0, 0, false, false
director:getScheduler():scheduleScriptFunc(function(dt)
    if not director:getRunningScene() then return end
    frame = frame + 1
    -- The wave's time is the frames' own (a busy machine's frames are longer): the arm at rest
    -- near the start of a loop, and near the top of its one-second swing. Each window is wider
    -- than the longest frame, so a frame lands in it.
    elapsed = elapsed + dt
    local phase = elapsed % 1
    if not rest and (phase < 0.1 or phase > 0.9) then
        rest = true
        cc.utils:captureScreen(function() end, "rest.png")
    elseif rest and not swung and phase > 0.35 and phase < 0.65 then
        swung = true
        cc.utils:captureScreen(function() end, "swung.png")
    end
    if frame >= 260 and swung then director:endToLua() end
end, 0, false)
'''


def first_lua_block(page):
    with open(os.path.join(source, "docs", page), encoding="utf-8") as f:
        text = f.read()
    intro = text.split("```lua", 1)[0]
    block = text.split("```lua", 1)[1].split("```", 1)[0]
    return intro, block


def read_pixels(path):
    """The (r, g, b) of every pixel of a captured PNG, row by row; None when there is no file."""
    if not os.path.isfile(path):
        return None
    out = subprocess.run([sys.executable, os.path.join(source, "tests", "lua", "common", "png_pixels.py"), path],
                         stdout=subprocess.PIPE, text=True, check=True).stdout.split()
    channels = int(out[2])
    data = [int(b) for b in out[3:]]
    return [tuple(data[i:i + 3]) for i in range(0, len(data), channels)]


def run(page, harness):
    intro, main = first_lua_block(page)
    # The files the page tells the reader to copy: every `name.ext` of the examples folder it names.
    files = [f for f in re.findall(r"`(?:docs/formats/examples/)?([\w.-]+\.\w+)`", intro)
             if os.path.isfile(os.path.join(EXAMPLES, f))]
    work = tempfile.mkdtemp(prefix="doc_example.")
    try:
        os.makedirs(os.path.join(work, "src"))
        os.makedirs(os.path.join(work, "res"))
        for name in files:
            shutil.copy(os.path.join(EXAMPLES, name), os.path.join(work, "res", name))
        with open(os.path.join(work, "src", "main.lua"), "w", encoding="utf-8") as f:
            f.write(main)
        with open(os.path.join(work, "src", "luaprepare.lua"), "w", encoding="utf-8") as f:
            f.write(harness)
        with open(os.path.join(work, "config.json"), "w", encoding="utf-8") as f:
            f.write('{"init_cfg": {"width": 480, "height": 320}}')
        env = dict(os.environ, DISPLAY="", HOST_AUDIO_SILENT="1", HOST_OFFSCREEN_GL="1", ASAN_OPTIONS="detect_leaks=0")
        done = subprocess.run([simulator, "-workdir", work], env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                              timeout=240, text=True, errors="replace")
        return done, files, {name: read_pixels(os.path.join(work, name)) for name in ("model.png", "rest.png", "swung.png")}
    finally:
        shutil.rmtree(work, ignore_errors=True)


failures = []

done, files, captures = run("models.md", MODEL_HARNESS)
pixels = captures["model.png"]
out = done.stdout
if done.returncode != 0 or "[LUA ERROR]" in out:
    failures.append("models.md: status %d\n%s" % (done.returncode, out[-3000:]))
if "pyramid.gltf" not in files:
    failures.append("models.md: the page names no example model to copy (%s)" % files)
turned = re.search(r"example: turned (-?[\d.]+) in ([\d.]+) s", out)
# 90 degrees a second over the 35 frames' time (about 52 degrees at 1/60 s a frame).
if not turned or float(turned.group(2)) <= 0 or \
        abs(abs(float(turned.group(1))) - 90 * float(turned.group(2))) > 6:
    failures.append("models.md: the model did not turn as the example says: %s" % (turned.group(0) if turned else out[-2000:]))
if not pixels:
    failures.append("models.md: nothing captured")
else:
    # The orange model, lit: reddish pixels whose red outweighs their blue; the background is black.
    # Its faces meet the light at different angles, so their green (0.55 of the light) differs.
    lit = [p for p in pixels if p[0] > 60 and p[0] > p[2] + 30]
    shades = {p[1] // 16 for p in lit}
    if len(lit) < 500:
        failures.append("models.md: only %d pixels of the model drawn" % len(lit))
    if len(shades) < 2:
        failures.append("models.md: the model's faces are not shaded apart (one light level %s)" % shades)

done, files, captures = run("skeletons-particles3d.md", SKELETON_HARNESS)
out = done.stdout
if done.returncode != 0 or "[LUA ERROR]" in out:
    failures.append("skeletons-particles3d.md: status %d\n%s" % (done.returncode, out[-3000:]))
if sorted(files) != ["armature-sheet.png", "flag.atlas", "flag.skeleton.json"]:
    failures.append("skeletons-particles3d.md: the page names %s to copy" % files)
heard = re.findall(r"\[LUA-print\] (wave complete on track 0, loop \d+)", out)
if heard != ["wave complete on track 0, loop %d" % n for n in (1, 2, 3)]:
    failures.append("skeletons-particles3d.md: the completion function heard %s" % heard)
rest, swung = captures["rest.png"], captures["swung.png"]
drawn = [p for p in rest or [] if p != (0, 0, 0)]
changed = sum(a != b for a, b in zip(rest or [], swung or []))
if not rest or not swung or len(drawn) < 200 or changed < 100:
    failures.append("skeletons-particles3d.md: the square is not drawn swinging (%d pixels drawn, %d changed)"
                    % (len(drawn), changed))

for failure in failures:
    print(failure)
if failures:
    sys.exit(1)
print("doc_examples: both examples ran as their pages say")
