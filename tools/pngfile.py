# SPDX-License-Identifier: GPL-3.0-or-later
"""Writes 8-bit RGBA PNG files with the standard library only, for the
scripts that draw the program's images."""
import struct
import zlib


def write_png(path, width, height, rgba):
    """rgba(x, y) gives the pixel at column x, row y as (r, g, b, a), 0-255."""
    rows = b"".join(b"\0" + b"".join(bytes(rgba(x, y)) for x in range(width)) for y in range(height))

    def chunk(tag, data):
        body = tag + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    data = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
    data += chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b"")
    with open(path, "wb") as fh:
        fh.write(data)
