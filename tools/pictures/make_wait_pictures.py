#!/usr/bin/env python3
"""Draws the connect-wait screen's four pictures (backgrounds, play button, shine) as PNG
files: python3 make_wait_pictures.py OUTPUT_FOLDER. Plain zlib, no imaging library."""
import math
import os
import struct
import sys
import zlib


def png(path, width, height, pixel):
    rows = bytearray()
    for y in range(height):
        rows.append(0)  # no filter
        for x in range(width):
            rows.extend(pixel(x, y))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    data = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(rows), 9)) + chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(data)


def background(width, height):
    # A dark blue that lightens toward the top, in bands of 8 rows (they compress well).
    def pixel(x, y):
        t = (y // 8 * 8) / float(height)
        return (int(20 + 30 * (1 - t)), int(34 + 46 * (1 - t)), int(58 + 70 * (1 - t)), 255)
    return pixel


def coverage(distance):
    # Anti-aliased edge: 1 inside, 0 outside, a one-pixel ramp between.
    return max(0.0, min(1.0, 0.5 - distance))


def play_button(size):
    c = size / 2.0
    radius = size / 2.0 - 2

    def pixel(x, y):
        dx, dy = x + 0.5 - c, y + 0.5 - c
        d = math.hypot(dx, dy)
        disc = coverage(d - radius)
        if disc <= 0:
            return (0, 0, 0, 0)
        # A right-pointing triangle in the middle.
        tx, ty = dx + size * 0.06, dy
        h = size * 0.22
        inside = tx >= -h and abs(ty) <= (h - tx) * 0.58 and tx <= h
        ring = coverage(abs(d - (radius - 4)) - 2.5)
        if inside:
            rgb = (255, 255, 255)
        else:
            rgb = tuple(int(a * (1 - ring) + 255 * ring) for a in (46, 170, 90))
        return (rgb[0], rgb[1], rgb[2], int(255 * disc))
    return pixel


def shine(size):
    c = size / 2.0

    def pixel(x, y):
        d = math.hypot(x + 0.5 - c, y + 0.5 - c) / c
        a = max(0.0, 1.0 - d) ** 2
        return (255, 255, 220, int(255 * a))
    return pixel


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    png(os.path.join(out, "wait_landscape.png"), 1280, 800, background(1280, 800))
    png(os.path.join(out, "wait_portrait.png"), 800, 1280, background(800, 1280))
    png(os.path.join(out, "play_button.png"), 160, 160, play_button(160))
    png(os.path.join(out, "play_shine.png"), 220, 220, shine(220))


if __name__ == "__main__":
    main()
