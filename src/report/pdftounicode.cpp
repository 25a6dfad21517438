// SPDX-License-Identifier: GPL-3.0-or-later
#include "pdftounicode.h"

#include <QMap>
#include <QVector>

#include <algorithm>
#include <cstring>

namespace {

// Reads the plain text of a PDF or a CMap token by token: what lies
// between whitespace, from a position on.
struct Reader
{
    const QByteArray &text;
    int at;

    void skipSpace()
    {
        static const QByteArray space(" \n\r\t\f\0", 6);
        while (at < text.size() && space.contains(text.at(at)))
            ++at;
    }
    // The bytes of `word` right here, without skipping whitespace first.
    bool exactly(const char *word)
    {
        const int size = int(std::strlen(word));
        if (text.mid(at, size) != word)
            return false;
        at += size;
        return true;
    }
    bool word(const char *w)
    {
        skipSpace();
        return exactly(w);
    }
    bool number(qint64 &value)
    {
        skipSpace();
        const int start = at;
        value = 0;
        while (at < text.size() && text.at(at) >= '0' && text.at(at) <= '9' && at - start < 12)
            value = value * 10 + (text.at(at++) - '0');
        return at > start;
    }
    // One <hex> string, without its brackets.
    bool hex(QByteArray &digits)
    {
        skipSpace();
        const int end = text.indexOf('>', at);
        if (at >= text.size() || text.at(at) != '<' || end < 0)
            return false;
        digits = text.mid(at + 1, end - at - 1);
        at = end + 1;
        return true;
    }
};

// ---- the CMap ----

// The code point a target string stands for (big-endian UTF-16 in hex),
// 0 when it is not exactly one: ligatures and odd strings stay as they are.
uint codePoint(const QByteArray &hex)
{
    if (hex.size() != 4 && hex.size() != 8)
        return 0;
    bool ok = false;
    const uint first = hex.left(4).toUInt(&ok, 16);
    if (!ok)
        return 0;
    if (hex.size() == 4)
        return QChar::isSurrogate(first) ? 0 : first;
    const uint second = hex.mid(4).toUInt(&ok, 16);
    if (!ok || !QChar::isHighSurrogate(first) || !QChar::isLowSurrogate(second))
        return 0;
    return QChar::surrogateToUcs4(ushort(first), ushort(second));
}

QByteArray hex4(uint unit)
{
    return QByteArray::number(unit, 16).toUpper().rightJustified(4, '0');
}

QByteArray target(uint c)
{
    if (QChar::requiresSurrogates(c))
        return '<' + hex4(QChar::highSurrogate(c)) + hex4(QChar::lowSurrogate(c)) + '>';
    return '<' + hex4(c) + '>';
}

// One entry of a bfrange or bfchar section, rewritten when a target of it
// changes; empty when it stays.
QByteArray remapEntry(bool range, const QByteArray &first, const QByteArray &last, const QVector<QByteArray> &targets,
                      bool array, const std::function<uint(uint)> &character)
{
    bool firstOk = false, lastOk = false;
    const int count = range ? last.toInt(&lastOk, 16) - first.toInt(&firstOk, 16) + 1 : 1;
    if (range && (!firstOk || !lastOk || count < 1 || count > 256))
        return {};
    QVector<uint> from;
    if (array) {
        if (targets.size() != count)
            return {};
        for (const QByteArray &t : targets)
            from << codePoint(t);
    } else {
        // One target for a range: the glyphs that follow take the code
        // points that follow.
        const uint base = codePoint(targets.value(0));
        for (int k = 0; k < count; ++k)
            from << (base ? base + k : 0);
    }
    QVector<uint> to = from;
    bool changed = false;
    for (uint &c : to) {
        if (c && !QChar::isSurrogate(c) && c <= QChar::LastValidCodePoint) {
            const uint d = character(c);
            if (d && d != c && !QChar::isSurrogate(d) && d <= QChar::LastValidCodePoint) {
                c = d;
                changed = true;
            }
        }
    }
    if (!changed)
        return {};
    QByteArray entry = '<' + first + '>';
    if (range)
        entry += " <" + last + '>';
    if (count == 1)
        return entry + ' ' + target(to.at(0));
    entry += " [";
    for (int k = 0; k < count; ++k)
        entry += (to.at(k) ? target(to.at(k)) : '<' + (array ? targets.at(k) : QByteArray()) + '>') + ' ';
    return entry + ']';
}

// The CMap with its targets remapped; the same bytes when nothing changes
// or the text is not what is expected.
QByteArray remapCMap(const QByteArray &cmap, const std::function<uint(uint)> &character)
{
    QByteArray out;
    int copied = 0;
    Reader r{ cmap, 0 };
    for (;;) {
        const int range = cmap.indexOf("beginbfrange", r.at);
        const int single = cmap.indexOf("beginbfchar", r.at);
        if (range < 0 && single < 0)
            break;
        const bool isRange = single < 0 || (range >= 0 && range < single);
        r.at = isRange ? range + 12 : single + 11;
        const char *end = isRange ? "endbfrange" : "endbfchar";
        while (!r.word(end)) {
            r.skipSpace();
            const int entryStart = r.at;
            QByteArray first, last, one;
            QVector<QByteArray> targets;
            bool array = false;
            if (!r.hex(first) || (isRange && !r.hex(last)))
                return cmap;
            if (isRange && r.word("[")) {
                array = true;
                while (r.hex(one))
                    targets << one;
                if (!r.word("]"))
                    return cmap;
            } else if (r.hex(one)) {
                targets << one;
            } else {
                return cmap;
            }
            const QByteArray entry = remapEntry(isRange, first, last, targets, array, character);
            if (!entry.isEmpty()) {
                out += cmap.mid(copied, entryStart - copied);
                out += entry;
                copied = r.at;
            }
        }
    }
    if (copied == 0)
        return cmap;
    return out + cmap.mid(copied);
}

// ---- the file ----

struct Edit
{
    int at;
    int length;
    QByteArray bytes;
};

// The stream of object `number` at `offset`, when it is a plain stream
// with nothing but a direct /Length: the edit that puts its CMap right.
bool remapStream(const QByteArray &pdf, int number, int offset, const std::function<uint(uint)> &character, Edit &edit)
{
    Reader r{ pdf, offset };
    qint64 n = 0, generation = 0, length = 0;
    if (!r.number(n) || n != number || !r.number(generation) || !r.word("obj") || !r.word("<<") || !r.word("/Length"))
        return false;
    r.skipSpace();
    const int lengthAt = r.at;
    if (!r.number(length))
        return false;
    const int lengthEnd = r.at;
    // An indirect length or a filter: not a map this knows how to write.
    if (!r.word(">>") || !r.word("stream") || !(r.exactly("\r\n") || r.exactly("\n")))
        return false;
    const int data = r.at;
    if (length > pdf.size() - data)
        return false;
    r.at = data + int(length);
    if (!r.word("endstream"))
        return false;

    const QByteArray cmap = pdf.mid(data, int(length));
    const QByteArray remapped = remapCMap(cmap, character);
    if (remapped == cmap)
        return false;
    edit.at = lengthAt;
    edit.length = data + int(length) - lengthAt;
    edit.bytes = QByteArray::number(remapped.size()) + pdf.mid(lengthEnd, data - lengthEnd) + remapped;
    return true;
}

} // namespace

void remapToUnicode(QByteArray &pdf, const std::function<uint(uint)> &character)
{
    const int startxref = pdf.lastIndexOf("startxref");
    if (startxref < 0)
        return;
    Reader r{ pdf, startxref + 9 };
    qint64 xref = 0;
    r.skipSpace();
    const int xrefNumberAt = r.at;
    if (!r.number(xref) || xref >= startxref)
        return;
    const int xrefNumberEnd = r.at;
    r.at = int(xref);
    if (!r.exactly("xref"))
        return;

    // Object number -> position of its entry's ten offset digits; each
    // entry "oooooooooo ggggg n" and two bytes of line end.
    QMap<int, int> entries;
    while (!r.word("trailer")) {
        qint64 first = 0, count = 0;
        if (!r.number(first) || !r.number(count) || count > (startxref - r.at) / 20)
            return;
        r.skipSpace();
        for (int k = 0; k < count; ++k, r.at += 20) {
            if (pdf.at(r.at + 10) != ' ' || pdf.at(r.at + 16) != ' ')
                return;
            if (pdf.at(r.at + 17) == 'n')
                entries.insert(int(first) + k, r.at);
        }
    }
    // An earlier revision's table as well: not QPdfWriter's file.
    const int prev = pdf.indexOf("/Prev", r.at);
    if (prev >= 0 && prev < startxref)
        return;
    auto offsetOf = [&](int entry) { return pdf.mid(entry, 10).toInt(); };

    // The maps the fonts name, looked for in the objects' dictionaries
    // only, never in a stream's data.
    QVector<int> maps;
    for (int entry : qAsConst(entries)) {
        const int offset = offsetOf(entry);
        const int stream = pdf.indexOf("stream", offset);
        const int endobj = pdf.indexOf("endobj", offset);
        const int headerEnd = stream < 0 ? endobj : endobj < 0 ? stream : std::min(stream, endobj);
        if (headerEnd < offset)
            continue;
        const QByteArray header = pdf.mid(offset, headerEnd - offset);
        for (int at = header.indexOf("/ToUnicode"); at >= 0; at = header.indexOf("/ToUnicode", at + 1)) {
            Reader ref{ header, at + 10 };
            qint64 number = 0, generation = 0;
            if (ref.number(number) && ref.number(generation) && ref.word("R") && !maps.contains(int(number)))
                maps << int(number);
        }
    }

    QVector<Edit> edits;
    for (int number : qAsConst(maps)) {
        Edit edit;
        if (entries.contains(number) && remapStream(pdf, number, offsetOf(entries.value(number)), character, edit))
            edits << edit;
    }
    if (edits.isEmpty())
        return;
    std::sort(edits.begin(), edits.end(), [](const Edit &a, const Edit &b) { return a.at < b.at; });
    // Where a byte of the old file stands in the new one; no edit starts
    // before an object it lies in.
    auto shifted = [&](int position) {
        int to = position;
        for (const Edit &e : qAsConst(edits)) {
            if (e.at < position)
                to += e.bytes.size() - e.length;
        }
        return to;
    };

    QByteArray out;
    out.reserve(pdf.size() + 4096);
    int copied = 0;
    for (const Edit &e : qAsConst(edits)) {
        out += pdf.mid(copied, e.at - copied);
        out += e.bytes;
        copied = e.at + e.length;
    }
    out += pdf.mid(copied, xrefNumberAt - copied);
    out += QByteArray::number(shifted(int(xref)));
    out += pdf.mid(xrefNumberEnd);
    for (int entry : qAsConst(entries))
        out.replace(shifted(entry), 10, QByteArray::number(shifted(offsetOf(entry))).rightJustified(10, '0'));
    pdf = out;
}
