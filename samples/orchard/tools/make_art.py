#!/usr/bin/env python3
"""Draws the orchard game's art and sounds: the tile set, the sprite sheet and its frame
list, the level map, the button, and the sound effects and music.

    python3 make_art.py [-h] [OUT_DIR]    (default: the game's res/ folder)

Everything is computed here from plain shapes and tones; nothing is read from elsewhere.
"""
import argparse
import math
import os
import struct
import sys
import zlib

TILE = 32
MAP_W, MAP_H = 30, 20
# Tile numbers (GIDs) of the tile set, left to right.
GRASS, HEDGE, PATH, WATER = 1, 2, 3, 4
TILE_COLOURS = {
    GRASS: (70, 160, 60),
    HEDGE: (30, 90, 40),
    PATH: (190, 150, 90),
    WATER: (50, 110, 200),
}


def png(width, height, pixels):
    """PNG bytes of RGBA rows (`pixels[y][x]` = (r, g, b, a), top row first)."""
    raw = bytearray()
    for row in pixels:
        raw.append(0)
        for r, g, b, a in row:
            raw += bytes((r, g, b, a))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(raw), 9))
            + chunk(b"IEND", b""))


def canvas(width, height, colour=(0, 0, 0, 0)):
    return [[colour for _ in range(width)] for _ in range(height)]


def fill_rect(img, x0, y0, w, h, colour):
    for y in range(y0, y0 + h):
        for x in range(x0, x0 + w):
            img[y][x] = colour


def fill_disc(img, cx, cy, radius, colour):
    for y in range(len(img)):
        for x in range(len(img[0])):
            if (x + 0.5 - cx) ** 2 + (y + 0.5 - cy) ** 2 <= radius * radius:
                img[y][x] = colour


def tileset():
    """Four 32x32 tiles; each is one flat colour with a lighter one-pixel frame inside the edge
    for hedges and a darker speck pattern for grass, leaving the centre 16x16 flat."""
    img = canvas(TILE * 4, TILE)
    for gid, (r, g, b) in TILE_COLOURS.items():
        x0 = (gid - 1) * TILE
        fill_rect(img, x0, 0, TILE, TILE, (r, g, b, 255))
        if gid == HEDGE:
            light = (min(r + 40, 255), min(g + 40, 255), min(b + 40, 255), 255)
            fill_rect(img, x0 + 1, 1, TILE - 2, 1, light)
            fill_rect(img, x0 + 1, TILE - 2, TILE - 2, 1, light)
        if gid == GRASS:
            for (sx, sy) in ((3, 4), (26, 6), (5, 27), (27, 25)):
                img[sy][x0 + sx] = (r - 20, g - 30, b - 20, 255)
    return png(TILE * 4, TILE, img)


# Frames of the sprite sheet: name -> (x, y, w, h).
FRAMES = {
    "hero.png": (0, 0, 32, 32),
    "apple.png": (32, 0, 24, 24),
    "spark.png": (56, 0, 8, 8),
}


def sprite_sheet():
    img = canvas(64, 32)
    # The gardener: an orange square body with a white face band, seen from above.
    fill_rect(img, 2, 2, 28, 28, (240, 130, 30, 255))
    fill_rect(img, 6, 6, 20, 8, (250, 240, 220, 255))
    fill_rect(img, 10, 8, 3, 3, (20, 20, 20, 255))
    fill_rect(img, 19, 8, 3, 3, (20, 20, 20, 255))
    # The apple: a red disc with a green leaf.
    apple = canvas(24, 24)
    fill_disc(apple, 12, 13, 10, (220, 30, 40, 255))
    fill_rect(apple, 12, 1, 5, 3, (40, 170, 50, 255))
    for y in range(24):
        for x in range(24):
            img[y][32 + x] = apple[y][x]
    # The spark: a soft white disc for the particles.
    spark = canvas(8, 8)
    fill_disc(spark, 4, 4, 3.5, (255, 255, 255, 255))
    for y in range(8):
        for x in range(8):
            img[y][56 + x] = spark[y][x]
    return png(64, 32, img)


def sprite_plist():
    items = []
    for name, (x, y, w, h) in FRAMES.items():
        items.append(f"""        <key>{name}</key>
        <dict>
            <key>frame</key><string>{{{{{x},{y}}},{{{w},{h}}}}}</string>
            <key>offset</key><string>{{0,0}}</string>
            <key>rotated</key><false/>
            <key>sourceColorRect</key><string>{{{{0,0}},{{{w},{h}}}}}</string>
            <key>sourceSize</key><string>{{{w},{h}}}</string>
        </dict>""")
    return f"""<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
    <key>frames</key>
    <dict>
{chr(10).join(items)}
    </dict>
    <key>metadata</key>
    <dict>
        <key>format</key><integer>2</integer>
        <key>size</key><string>{{64,32}}</string>
        <key>textureFileName</key><string>sprites.png</string>
    </dict>
</dict>
</plist>
"""


def level_cells():
    """Rows top first: a hedge border, a pond, two hedge rows and a path."""
    rows = [[GRASS] * MAP_W for _ in range(MAP_H)]
    for x in range(MAP_W):
        rows[0][x] = rows[MAP_H - 1][x] = HEDGE
    for y in range(MAP_H):
        rows[y][0] = rows[y][MAP_W - 1] = HEDGE
    for y in range(4, 8):
        for x in range(20, 26):
            rows[y][x] = WATER
    for x in range(6, 14):
        rows[12][x] = HEDGE
    for y in range(12, 17):
        rows[y][18] = HEDGE
    for x in range(1, MAP_W - 1):
        rows[9][x] = PATH if rows[9][x] == GRASS else rows[9][x]
    return rows


# Apples by tile cell (column, row from the top); the gardener starts at cell (3, 9).
APPLES = [(6, 9), (9, 9), (12, 9), (16, 5), (10, 15)]
START = (3, 9)


def level_tmx():
    rows = level_cells()
    csv = ",\n".join(",".join(str(g) for g in row) for row in rows)
    objects = []
    oid = 1

    def obj(name, kind, col, row):
        nonlocal oid
        text = (f'  <object id="{oid}" name="{name}" type="{kind}" x="{col * TILE + TILE // 2}" '
                f'y="{row * TILE + TILE // 2}"/>')
        oid += 1
        return text

    objects.append(obj("start", "player", *START))
    for i, (c, r) in enumerate(APPLES):
        objects.append(obj(f"apple{i + 1}", "apple", c, r))
    props = "\n".join(
        f'  <tile id="{gid - 1}"><properties><property name="solid" value="true"/></properties></tile>'
        for gid in (HEDGE, WATER))
    return f"""<?xml version="1.0" encoding="UTF-8"?>
<map version="1.0" orientation="orthogonal" width="{MAP_W}" height="{MAP_H}" tilewidth="{TILE}" tileheight="{TILE}">
 <properties>
  <property name="solid" value="{HEDGE},{WATER}"/>
 </properties>
 <tileset firstgid="1" name="garden" tilewidth="{TILE}" tileheight="{TILE}">
  <image source="tiles.png" width="{TILE * 4}" height="{TILE}"/>
{props}
 </tileset>
 <layer name="ground" width="{MAP_W}" height="{MAP_H}">
  <data encoding="csv">
{csv}
</data>
 </layer>
 <objectgroup name="things">
{chr(10).join(objects)}
 </objectgroup>
</map>
"""


def button():
    """A 160x48 wooden plank with a darker rim."""
    img = canvas(160, 48, (120, 70, 30, 255))
    fill_rect(img, 3, 3, 154, 42, (200, 140, 70, 255))
    return png(160, 48, img)


def wav(samples, rate=22050):
    """A mono 16-bit PCM WAV of samples in -1..1."""
    data = b"".join(struct.pack("<h", int(max(-1.0, min(1.0, s)) * 32000)) for s in samples)
    header = struct.pack("<4sI4s4sIHHIIHH4sI", b"RIFF", 36 + len(data), b"WAVE", b"fmt ", 16, 1, 1,
                         rate, rate * 2, 2, 16, b"data", len(data))
    return header + data


def tone(freqs, seconds, rate=22050, volume=0.5):
    """A tone gliding through `freqs` over `seconds`, with a short fade in and out."""
    n = int(seconds * rate)
    out = []
    phase = 0.0
    for i in range(n):
        t = i / n
        seg = min(int(t * len(freqs)), len(freqs) - 1)
        phase += 2 * math.pi * freqs[seg] / rate
        envelope = min(1.0, i / 200, (n - i) / 400)
        out.append(volume * envelope * math.sin(phase))
    return out


def music(rate=22050):
    """Eight bars of a calm tune over a low drone, four seconds, made to loop."""
    notes = [262, 330, 392, 330, 294, 349, 440, 349, 262, 330, 392, 523, 494, 392, 330, 294]
    out = []
    for f in notes:
        out += tone([f], 0.25, rate, 0.3)
    return [s + 0.1 * math.sin(2 * math.pi * 131 * i / rate) for i, s in enumerate(out)]


def parse_out_dir(prog, description, argv, default=None):
    """The one output folder a tool's command line names (`default` when it names none; required
    when there is no default). Usage errors exit 2 with a message and before anything is written."""
    required = default is None
    parser = argparse.ArgumentParser(
        prog=prog, usage="%(prog)s [-h] " + ("OUT_DIR" if required else "[OUT_DIR]"), description=description,
        epilog="An OUT_DIR that starts with '-' goes after '--'.")
    parser.add_argument("out_dir", metavar="OUT_DIR", nargs="?", help="the folder to write (made if missing)")
    args, rest = parser.parse_known_args(argv)
    options = [a for a in rest if a.startswith("-")]
    if options:
        parser.error("unknown option: " + " ".join(options))
    if rest:
        parser.error("one OUT_DIR only, also given: " + " ".join(rest))
    if args.out_dir is None and required:
        parser.error("OUT_DIR is required")
    return default if args.out_dir is None else args.out_dir


def main(argv=None):
    here = os.path.dirname(os.path.abspath(__file__))
    out = parse_out_dir("make_art.py", "Draws the orchard game's art and sounds into OUT_DIR (default: the game's res/).",
                        sys.argv[1:] if argv is None else argv, os.path.join(here, "..", "res"))
    os.makedirs(out, exist_ok=True)
    files = {
        "tiles.png": tileset(),
        "sprites.png": sprite_sheet(),
        "sprites.plist": sprite_plist().encode(),
        "level.tmx": level_tmx().encode(),
        "button.png": button(),
        "pickup.wav": wav(tone([880, 1320], 0.15)),
        "bump.wav": wav(tone([160, 110], 0.12)),
        "music.wav": wav(music()),
    }
    for name, data in files.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)
    print(f"orchard art: {len(files)} files written to {os.path.abspath(out)}")


if __name__ == "__main__":
    main()
