#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Checks that no include in src/ runs back up the program's rooms.

The rooms and their order, lowest first, are the numbered list in the
README's Layout section: a file in one room may include its own room and
the rooms listed before it, nothing listed after it. An include is resolved
as the compiler resolves it (beside the file for "…", then below src/, the
include folder every target shares), so <…> forms and paths with ".."
count by where they land. Prints one line per fault (file:line, what it
includes and why that is wrong) and exits 1 when there is one, or when the
list and the folders of src/ disagree; 0 when the layering holds.
"""
import os
import re
import sys

ROOT = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), ".."))
INCLUDE = re.compile(r'^\s*#\s*include(?:_next)?\s*(?:/\*.*?\*/\s*)*([<"])([^>"]+)[>"]')
ROOM_LINE = re.compile(r"^\d+\.\s+`src/([A-Za-z0-9_]+)`")
SOURCES = (".h", ".hpp", ".cpp", ".cc", ".inc", ".ipp")


def rooms_from_readme(path):
    rooms = []
    in_layout = False
    fenced = False
    with open(path, encoding="utf-8", errors="replace") as readme:
        for line in readme:
            if line.startswith("```"):
                fenced = not fenced
                continue
            if fenced:
                continue
            if line.startswith("## "):
                in_layout = line.strip() == "## Layout"
                continue
            if in_layout:
                m = ROOM_LINE.match(line)
                if m:
                    rooms.append(m.group(1))
    return rooms


def code_lines(path):
    """The lines of a source file with its comments blanked out, numbered
    from 1; a file that is not UTF-8 is still read."""
    with open(path, encoding="utf-8", errors="replace") as source:
        text = source.read()
    # Block comments become as many blank lines, so line numbers hold.
    text = re.sub(r"/\*.*?\*/", lambda m: "\n" * m.group(0).count("\n"), text, flags=re.S)
    return enumerate(text.split("\n"), 1)


def resolve(target, quote, folder, src):
    bases = ([folder] if quote == '"' else []) + [src]
    for base in bases:
        candidate = os.path.normpath(os.path.join(base, target))
        if os.path.exists(candidate):
            return candidate
    return None


def check(rooms, src):
    faults = []
    seen = set()
    for room in rooms:
        if room in seen:
            faults.append(f"README.md: the Layout list names src/{room} twice")
        seen.add(room)
        if not os.path.isdir(os.path.join(src, room)):
            faults.append(f"README.md: the Layout list names src/{room}, which does not exist")
    rank = {room: i for i, room in enumerate(rooms)}
    for entry in sorted(os.listdir(src)):
        folder = os.path.join(src, entry)
        if not os.path.isdir(folder):
            if entry.endswith(SOURCES):
                faults.append(f"src/{entry}: a source file outside every room")
            continue
        if entry not in rank:
            faults.append(f"src/{entry}/: a room the README's Layout list does not name")
            continue
        for dirpath, _, files in os.walk(folder):
            for name in sorted(files):
                if not name.endswith(SOURCES):
                    continue
                path = os.path.join(dirpath, name)
                rel = os.path.relpath(path, ROOT)
                for number, line in code_lines(path):
                    m = INCLUDE.match(line)
                    if not m:
                        continue
                    quote, target = m.groups()
                    found = resolve(target, quote, dirpath, src)
                    if found is None:
                        if quote == '"':
                            faults.append(f"{rel}:{number}: includes \"{target}\", found neither beside it "
                                          f"nor below src/")
                        continue  # a system or Qt header
                    inner = os.path.relpath(found, src)
                    other = inner.split(os.sep, 1)[0]
                    if inner.startswith(".."):
                        faults.append(f"{rel}:{number}: includes {quote}{target}, which lies outside src/")
                    elif other not in rank:
                        faults.append(f"{rel}:{number}: includes {quote}{target} from src/{other}, not a room")
                    elif rank[other] > rank[entry]:
                        faults.append(f"{rel}:{number}: includes {quote}{target}: {entry} may not include "
                                      f"{other}, which lies above it")
    return faults


def main():
    readme = os.path.join(ROOT, "README.md")
    src = os.path.join(ROOT, "src")
    try:
        rooms = rooms_from_readme(readme)
        if not rooms:
            print(f"check-layering: {readme} has no numbered list of rooms under '## Layout'")
            return 1
        faults = check(rooms, src)
    except OSError as error:
        print(f"check-layering: {error.filename or ROOT}: {error.strerror}")
        return 1
    for fault in faults:
        print(fault)
    if faults:
        print(f"check-layering: {len(faults)} fault(s) against the layering ({' < '.join(rooms)})")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
