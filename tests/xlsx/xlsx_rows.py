#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Reads a long XLSX workbook for a test, with zipfile and openpyxl's
read-only mode, and prints as JSON: whether the ZIP CRCs check, the member
names, the last bytes of every worksheet part as stored, and per sheet its
name and, for the sheets asked for, the number of rows and the values of
the first and last EDGE rows. Reading a million rows takes half a minute,
so a test asks only for the short sheets and checks the long ones' ends.

Usage: xlsx_rows.py PATH [SHEET,SHEET...] [EDGE]   (0-based sheets; EDGE 2)
"""
import json
import sys
import zipfile
from collections import deque

import openpyxl
from openpyxl.worksheet._read_only import ReadOnlyWorksheet

TAIL = 200

# Looking for a size element that these sheets do not carry, openpyxl would
# parse every sheet whole once before reading it; the rows themselves say
# how many there are.
ReadOnlyWorksheet._get_size = lambda self: None


def sheet_rows(ws, edge):
    first, last, count = [], deque(maxlen=edge), 0
    for row in ws.iter_rows(values_only=True):
        if count < edge:
            first.append(list(row))
        last.append(list(row))
        count += 1
    return {"rows": count, "first": first, "last": list(last)}


def main(path, full, edge):
    tails = {}
    with zipfile.ZipFile(path) as z:
        crc_ok = z.testzip() is None
        members = [i.filename for i in z.infolist()]
        for info in z.infolist():
            if info.filename.startswith("xl/worksheets/"):
                with z.open(info) as f:
                    f.seek(max(0, info.file_size - TAIL))
                    tails[info.filename] = f.read().decode("utf-8", "replace")
    wb = openpyxl.load_workbook(path, read_only=True)
    sheets = []
    for index, ws in enumerate(wb.worksheets):
        sheet = {"name": ws.title}
        if index in full:
            sheet.update(sheet_rows(ws, edge))
        sheets.append(sheet)
    wb.close()
    json.dump({"crcOk": crc_ok, "members": members, "tails": tails, "sheets": sheets}, sys.stdout,
              ensure_ascii=False)


if __name__ == "__main__":
    try:
        full = {int(s) for s in sys.argv[2].split(",") if s} if len(sys.argv) > 2 else set()
        main(sys.argv[1], full, int(sys.argv[3]) if len(sys.argv) > 3 else 2)
    except Exception as e:  # the test shows the reader's message
        print("%s: %s" % (type(e).__name__, e), file=sys.stderr)
        sys.exit(1)
