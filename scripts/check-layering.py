#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Checks that no include in src/ runs back up the program's rooms.

The rooms and their order, lowest first, are the numbered list in the
README's Layout section: a file in one room may include its own room and
the rooms listed before it, nothing listed after it. Prints one line per
include that runs back up (file:line, what it includes and why that is
wrong) and exits 1 when there is one, or when a folder of src/ is not in
the list; 0 when the layering holds.
"""
import os
import re
import sys

ROOT = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), ".."))
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
ROOM_LINE = re.compile(r"^\d+\.\s+`src/([a-z0-9_]+)`")


def rooms_from_readme(path):
    rooms = []
    in_layout = False
    with open(path, encoding="utf-8") as readme:
        for line in readme:
            if line.startswith("## "):
                in_layout = line.strip() == "## Layout"
                continue
            if in_layout:
                m = ROOM_LINE.match(line)
                if m:
                    rooms.append(m.group(1))
    return rooms


def main():
    rooms = rooms_from_readme(os.path.join(ROOT, "README.md"))
    if not rooms:
        print("check-layering: README.md has no numbered list of rooms under '## Layout'")
        return 1
    rank = {room: i for i, room in enumerate(rooms)}
    src = os.path.join(ROOT, "src")
    faults = []
    for room in sorted(os.listdir(src)):
        folder = os.path.join(src, room)
        if not os.path.isdir(folder):
            continue
        if room not in rank:
            faults.append(f"src/{room}/: a room the README's Layout list does not name")
            continue
        for dirpath, _, files in os.walk(folder):
            for name in sorted(files):
                if not name.endswith((".h", ".cpp")):
                    continue
                path = os.path.join(dirpath, name)
                rel = os.path.relpath(path, ROOT)
                with open(path, encoding="utf-8") as source:
                    for number, line in enumerate(source, 1):
                        m = INCLUDE.match(line)
                        if not m:
                            continue
                        target = m.group(1)
                        if "/" not in target:
                            if not os.path.exists(os.path.join(dirpath, target)):
                                faults.append(f"{rel}:{number}: includes \"{target}\", which is not in its own room")
                            continue
                        other = target.split("/", 1)[0]
                        if other not in rank:
                            faults.append(f"{rel}:{number}: includes \"{target}\" from outside the rooms of src/")
                        elif rank[other] > rank[room]:
                            faults.append(f"{rel}:{number}: includes \"{target}\": {room} may not include "
                                          f"{other}, which lies above it")
    for fault in faults:
        print(fault)
    if faults:
        print(f"check-layering: {len(faults)} include(s) against the layering "
              f"({' < '.join(rooms)})")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
