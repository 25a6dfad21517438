// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>

#include <functional>

// The ToUnicode maps of a PDF say which characters each glyph of an
// embedded font stands for; copying and searching read them, not the
// drawing. QPdfWriter gives each glyph the lowest code point that the
// font maps to it, which is wrong wherever the font draws several code
// points with one glyph (a CJK font's radicals and ideographs).

// Passes every target of the PDF's ToUnicode maps that is one code point
// through `character` and writes what changes: a range whose targets
// change gets a list of them, one a glyph. The streams' lengths,
// the cross-reference table and startxref follow. Works on what
// QPdfWriter writes (one classic cross-reference table, uncompressed maps
// with a direct /Length); anything else is left as it is.
void remapToUnicode(QByteArray &pdf, const std::function<uint(uint)> &character);
