#!/usr/bin/env python3
"""Draws the scene benchmark's images and tile map, the same files for every side.

    python3 make_assets.py OUT_DIR

sprite.png (16 x 16 disc), atlas.png (64 x 32: eight 16 x 16 regions), texture0..7.png
(16 x 16 each, one colour each), particle.png (8 x 8 soft dot), tiles.png (128 x 32: four
32 x 32 tiles) and map.tmx (256 x 256 cells of those tiles, CSV data).
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "samples", "orchard",
                                "tools"))
from make_art import canvas, fill_disc, fill_rect, parse_out_dir, png  # noqa: E402

COLOURS = [(240, 200, 80, 255), (80, 200, 240, 255), (240, 90, 90, 255), (110, 230, 110, 255),
           (200, 120, 240, 255), (240, 160, 60, 255), (90, 110, 240, 255), (230, 230, 230, 255)]
MAP_SIZE, TILE = 256, 32


def disc(size, colour):
    img = canvas(size, size)
    fill_disc(img, size / 2, size / 2, size / 2, colour)
    return img


def atlas():
    img = canvas(64, 32)
    for i, colour in enumerate(COLOURS):
        fill_disc(img, (i % 4) * 16 + 8, (i // 4) * 16 + 8, 8, colour)
    return png(64, 32, img)


def particle():
    img = canvas(8, 8)
    for y in range(8):
        for x in range(8):
            d = ((x + 0.5 - 4) ** 2 + (y + 0.5 - 4) ** 2) ** 0.5 / 4
            img[y][x] = (255, 255, 255, max(0, int(255 * (1 - d))))
    return png(8, 8, img)


def tiles():
    img = canvas(TILE * 4, TILE)
    for i, colour in enumerate([(70, 160, 60, 255), (30, 90, 40, 255), (190, 150, 90, 255), (50, 110, 200, 255)]):
        fill_rect(img, i * TILE, 0, TILE, TILE, colour)
        fill_rect(img, i * TILE + 12, 12, 8, 8, (255, 255, 255, 255))
    return png(TILE * 4, TILE, img)


def tile_map():
    state = 99
    rows = []
    for _ in range(MAP_SIZE):
        row = []
        for _ in range(MAP_SIZE):
            state = (state * 1103515245 + 12345) % 2147483648
            row.append(str(1 + (state >> 16) % 4))
        rows.append(",".join(row))
    csv = ",\n".join(rows)
    return f"""<?xml version="1.0" encoding="UTF-8"?>
<map version="1.0" orientation="orthogonal" width="{MAP_SIZE}" height="{MAP_SIZE}" tilewidth="{TILE}" tileheight="{TILE}">
 <tileset firstgid="1" name="ground" tilewidth="{TILE}" tileheight="{TILE}">
  <image source="tiles.png" width="{TILE * 4}" height="{TILE}"/>
 </tileset>
 <layer name="ground" width="{MAP_SIZE}" height="{MAP_SIZE}">
  <data encoding="csv">
{csv}
</data>
 </layer>
</map>
"""


def main(argv=None):
    out = parse_out_dir("make_assets.py", "Draws the scene benchmark's images and tile map into OUT_DIR.",
                        sys.argv[1:] if argv is None else argv)
    os.makedirs(out, exist_ok=True)
    files = {
        "sprite.png": png(16, 16, disc(16, COLOURS[0])),
        "atlas.png": atlas(),
        "particle.png": particle(),
        "tiles.png": tiles(),
        "map.tmx": tile_map().encode(),
    }
    for i, colour in enumerate(COLOURS):
        files[f"texture{i}.png"] = png(16, 16, disc(16, colour))
    for name, data in files.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
