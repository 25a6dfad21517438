#!/usr/bin/env python3
"""Draws the application icon (appicon.ico): a blue rounded tile with a
white sine trace, stored as uncompressed 32-bit DIB frames of 16, 32, 48
and 64 pixels so every ICO reader takes it."""
import math
import struct
import sys

BLUE = (0x1E, 0x6F, 0xFF)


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


def frame(size):
    rows = []
    for y in reversed(range(size)):  # DIB rows run bottom-up
        rows.append(b"".join(struct.pack("<BBBB", p[2], p[1], p[0], p[3])
                             for p in (pixel(size, x, y) for x in range(size))))
    mask_row = ((size + 31) // 32) * 4
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0,
                         size * size * 4 + mask_row * size, 0, 0, 0, 0)
    return header + b"".join(rows) + b"\0" * (mask_row * size)


def main(path):
    sizes = [16, 32, 48, 64]
    frames = [frame(s) for s in sizes]
    out = struct.pack("<HHH", 0, 1, len(sizes))
    offset = 6 + 16 * len(sizes)
    for s, f in zip(sizes, frames):
        out += struct.pack("<BBBBHHII", s % 256, s % 256, 0, 0, 1, 32, len(f), offset)
        offset += len(f)
    with open(path, "wb") as fh:
        fh.write(out + b"".join(frames))


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "appicon.ico")
