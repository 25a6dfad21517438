#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Reads an XLSX workbook with zipfile and openpyxl and prints it as JSON.

The tests use this as a reader that shares no code with the writers:
members in archive order (with method, size and whether the CRC checks),
then, when the package holds a workbook, per sheet its name, every cell present in the file with value, type,
look and number format, the merged ranges, the column widths and the print setup.
"""
import json
import sys
import zipfile

import openpyxl
from openpyxl.worksheet.worksheet import Worksheet

# On load openpyxl replaces the cells a merge covers by style-less
# placeholders; keep them as the file defines them, since their own
# borders and fills are what a spreadsheet draws.
Worksheet._clean_merge_range = lambda self, mcr: None


def side(s):
    return s.style if s is not None else None


def cell_json(c):
    fill = c.fill
    return {
        "value": c.value,
        "type": c.data_type,
        "bold": bool(c.font.b),
        "fontName": c.font.name,
        "fontSize": c.font.sz,
        "border": {
            "left": side(c.border.left),
            "right": side(c.border.right),
            "top": side(c.border.top),
            "bottom": side(c.border.bottom),
        },
        "fillPattern": fill.patternType,
        "fill": fill.fgColor.rgb if fill.patternType == "solid" else None,
        "align": c.alignment.horizontal,
        "numberFormat": c.number_format,
    }


def sheet_json(ws):
    # _cells holds exactly the cells the file defines; iter_rows() would
    # invent blanks for the whole used range.
    cells = {c.coordinate: cell_json(c) for _, c in sorted(ws._cells.items())}
    widths = {
        letter: dim.width
        for letter, dim in ws.column_dimensions.items()
        if dim.customWidth
    }
    setup = ws.page_setup
    margins = ws.page_margins
    fit = ws.sheet_properties.pageSetUpPr
    return {
        "name": ws.title,
        "cells": cells,
        "merges": sorted(str(r) for r in ws.merged_cells.ranges),
        "widths": widths,
        "print": {
            "paperSize": setup.paperSize,
            "orientation": setup.orientation,
            "fitToWidth": setup.fitToWidth,
            "fitToHeight": setup.fitToHeight,
            "fitToPage": bool(fit is not None and fit.fitToPage),
            "horizontalCentered": bool(ws.print_options.horizontalCentered),
            "margins": [margins.left, margins.right, margins.top, margins.bottom, margins.header, margins.footer],
        },
    }


def main(path):
    with zipfile.ZipFile(path) as z:
        members = [
            {"name": i.filename, "method": i.compress_type, "size": i.file_size}
            for i in z.infolist()
        ]
        bad = z.testzip()
        is_workbook = "xl/workbook.xml" in z.namelist()
    out = {"members": members, "crcOk": bad is None}
    # A bare ZIP package is read as far as zipfile goes.
    if is_workbook:
        wb = openpyxl.load_workbook(path)
        out["sheets"] = [sheet_json(ws) for ws in wb.worksheets]
    json.dump(out, sys.stdout, ensure_ascii=False)


if __name__ == "__main__":
    try:
        main(sys.argv[1])
    except Exception as e:  # the caller shows why the file did not read
        print("%s: %s" % (type(e).__name__, e), file=sys.stderr)
        sys.exit(2)
