#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Draws the application icon: a blue rounded tile with a white sine trace.

Writes appicon.ico, uncompressed 32-bit DIB frames of 16, 32, 48 and 64
pixels so every ICO reader takes it, and the same drawing as PNGs of 16 to
256 pixels (src/app/icons/kv7300-N.png) for the desktop's icon theme and
the program's built-in icon. The small sizes are pixel for pixel the ICO
frames; 128 and 256 are smoothed (4x4 supersampling), where hard edges
would show. Pure Python, so it runs anywhere; the outputs are committed.

Usage: make-icon.py [ICO-PATH [PNG-DIR]]"""
import math
import os
import struct
import sys

from pngfile import write_png

BLUE = (0x1E, 0x6F, 0xFF)
ICO_SIZES = [16, 32, 48, 64]
PNG_SIZES = ICO_SIZES + [128, 256]


def pixel(size, x, y):
    r = size * 0.2  # corner radius
    cx = min(max(x + 0.5, r), size - r)
    cy = min(max(y + 0.5, r), size - r)
    if math.hypot(x + 0.5 - cx, y + 0.5 - cy) > r:
        return (0, 0, 0, 0)
    # sine trace across the middle, about size/16 thick
    u = (x + 0.5) / size
    wave = size * (0.5 - 0.22 * math.sin(2 * math.pi * (u - 0.12) * 1.15))
    if 0.14 < u < 0.86 and abs(y + 0.5 - wave) < max(1.0, size / 16):
        return (255, 255, 255, 255)
    return BLUE + (255,)


def smooth_pixel(size, x, y, n=4):
    """Average of n x n samples of the drawing at n times the size,
    premultiplied so transparent corners do not darken the edge."""
    acc = [0, 0, 0, 0]
    for j in range(n):
        for i in range(n):
            p = pixel(size * n, x * n + i, y * n + j)
            for k in range(3):
                acc[k] += p[k] * p[3]
            acc[3] += p[3]
    if acc[3] == 0:
        return (0, 0, 0, 0)
    return tuple(int(round(acc[k] / acc[3])) for k in range(3)) + (int(round(acc[3] / (n * n))),)


def frame(size):
    rows = []
    for y in reversed(range(size)):  # DIB rows run bottom-up
        rows.append(b"".join(struct.pack("<BBBB", p[2], p[1], p[0], p[3])
                             for p in (pixel(size, x, y) for x in range(size))))
    mask_row = ((size + 31) // 32) * 4
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0,
                         size * size * 4 + mask_row * size, 0, 0, 0, 0)
    return header + b"".join(rows) + b"\0" * (mask_row * size)


def write_ico(path):
    frames = [frame(s) for s in ICO_SIZES]
    out = struct.pack("<HHH", 0, 1, len(ICO_SIZES))
    offset = 6 + 16 * len(ICO_SIZES)
    for s, f in zip(ICO_SIZES, frames):
        out += struct.pack("<BBBBHHII", s % 256, s % 256, 0, 0, 1, 32, len(f), offset)
        offset += len(f)
    with open(path, "wb") as fh:
        fh.write(out + b"".join(frames))


def icon_png(path, size):
    draw = pixel if size in ICO_SIZES else smooth_pixel
    write_png(path, size, size, lambda x, y: draw(size, x, y))


def main(ico_path, png_dir):
    write_ico(ico_path)
    os.makedirs(png_dir, exist_ok=True)
    for s in PNG_SIZES:
        icon_png(os.path.join(png_dir, "kv7300-%d.png" % s), s)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "appicon.ico",
         sys.argv[2] if len(sys.argv) > 2 else "src/app/icons")
