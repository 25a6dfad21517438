#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Draws the small images the style sheet needs where styling a control
hides the platform's own glyph: the check mark, the radio dot and the combo
and spin-box arrows. Pure Python (4x4 supersampling, zlib PNG), so it runs
anywhere; the PNGs it writes are committed under src/app/images/."""
import math
import os
import sys

from pngfile import write_png


def png(path, width, height, coverage, rgb):
    write_png(path, width, height,
              lambda x, y: tuple(rgb) + (max(0, min(255, int(round(coverage(x, y) * 255)))),))


def supersample(inside, n=4):
    def coverage(x, y):
        hits = 0
        for i in range(n):
            for j in range(n):
                if inside(x + (i + 0.5) / n, y + (j + 0.5) / n):
                    hits += 1
        return hits / (n * n)
    return coverage


def near_segment(px, py, ax, ay, bx, by, half):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(px - (ax + t * dx), py - (ay + t * dy)) <= half


def check(x, y):  # a tick in a 12 x 12 box
    return near_segment(x, y, 2.5, 6.2, 5.0, 8.7, 1.0) or near_segment(x, y, 5.0, 8.7, 9.7, 3.4, 1.0)


def dot(x, y):  # radio dot in 8 x 8
    return math.hypot(x - 4, y - 4) <= 3.0


def chevron_down(x, y):  # 10 x 6
    return near_segment(x, y, 1.3, 1.3, 5.0, 4.7, 0.9) or near_segment(x, y, 5.0, 4.7, 8.7, 1.3, 0.9)


def chevron_up(x, y):
    return chevron_down(x, 6 - y)


def main(out):
    os.makedirs(out, exist_ok=True)
    white, grey, light = (255, 255, 255), (0x60, 0x62, 0x66), (0xC0, 0xC4, 0xCC)
    png(os.path.join(out, "check.png"), 12, 12, supersample(check), white)
    png(os.path.join(out, "radio-dot.png"), 8, 8, supersample(dot), white)
    for name, shape in (("arrow-down", chevron_down), ("arrow-up", chevron_up)):
        png(os.path.join(out, name + ".png"), 10, 6, supersample(shape), grey)
        png(os.path.join(out, name + "-disabled.png"), 10, 6, supersample(shape), light)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "src/app/images")
