#include "pdftounicode.h"

#include <QMap>
#include <QVector>

#include <algorithm>

namespace {

bool isSpace(char c)
{
    return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0';
}

void skipSpace(const QByteArray &pdf, int &i)
{
    while (i < pdf.size() && isSpace(pdf.at(i)))
        ++i;
}

bool readNumber(const QByteArray &pdf, int &i, qint64 &value)
{
    const int start = i;
    value = 0;
    while (i < pdf.size() && pdf.at(i) >= '0' && pdf.at(i) <= '9' && i - start < 12)
        value = value * 10 + (pdf.at(i++) - '0');
    return i > start;
}

bool readWord(const QByteArray &pdf, int &i, const char *word)
{
    const QByteArray w(word);
    if (pdf.mid(i, w.size()) != w)
        return false;
    i += w.size();
    return true;
}

// ---- the CMap ----

// One <hex> token of a CMap, without its brackets; false when the text at
// i is not one.
bool readHex(const QByteArray &cmap, int &i, QByteArray &hex)
{
    skipSpace(cmap, i);
    if (i >= cmap.size() || cmap.at(i) != '<')
        return false;
    const int end = cmap.indexOf('>', i);
    if (end < 0)
        return false;
    hex = cmap.mid(i + 1, end - i - 1);
    i = end + 1;
    return true;
}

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
    bool ok = false;
    const int count = range ? last.toInt(&ok, 16) - first.toInt(nullptr, 16) + 1 : 1;
    if (range && (!ok || count < 1 || count > 256))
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
    int at = 0;
    for (;;) {
        const int range = cmap.indexOf("beginbfrange", at);
        const int single = cmap.indexOf("beginbfchar", at);
        if (range < 0 && single < 0)
            break;
        const bool isRange = single < 0 || (range >= 0 && range < single);
        int i = isRange ? range + 12 : single + 11;
        const char *end = isRange ? "endbfrange" : "endbfchar";
        for (;;) {
            skipSpace(cmap, i);
            if (i >= cmap.size())
                return cmap;
            if (readWord(cmap, i, end))
                break;
            const int entryStart = i;
            QByteArray first, last;
            QVector<QByteArray> targets;
            bool array = false;
            if (!readHex(cmap, i, first) || (isRange && !readHex(cmap, i, last)))
                return cmap;
            skipSpace(cmap, i);
            if (isRange && i < cmap.size() && cmap.at(i) == '[') {
                array = true;
                ++i;
                QByteArray t;
                while (readHex(cmap, i, t))
                    targets << t;
                skipSpace(cmap, i);
                if (i >= cmap.size() || cmap.at(i) != ']')
                    return cmap;
                ++i;
            } else {
                QByteArray t;
                if (!readHex(cmap, i, t))
                    return cmap;
                targets << t;
            }
            const QByteArray entry = remapEntry(isRange, first, last, targets, array, character);
            if (!entry.isEmpty()) {
                out += cmap.mid(copied, entryStart - copied);
                out += entry;
                copied = i;
            }
        }
        at = i;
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
    int i = offset;
    qint64 n = 0, generation = 0, length = 0;
    if (!readNumber(pdf, i, n) || n != number)
        return false;
    skipSpace(pdf, i);
    if (!readNumber(pdf, i, generation))
        return false;
    skipSpace(pdf, i);
    if (!readWord(pdf, i, "obj"))
        return false;
    skipSpace(pdf, i);
    if (!readWord(pdf, i, "<<"))
        return false;
    skipSpace(pdf, i);
    if (!readWord(pdf, i, "/Length"))
        return false;
    skipSpace(pdf, i);
    const int lengthAt = i;
    if (!readNumber(pdf, i, length))
        return false;
    const int lengthEnd = i;
    skipSpace(pdf, i);
    // An indirect length or a filter: not a map this knows how to write.
    if (!readWord(pdf, i, ">>"))
        return false;
    skipSpace(pdf, i);
    if (!readWord(pdf, i, "stream"))
        return false;
    if (!readWord(pdf, i, "\r\n") && !readWord(pdf, i, "\n"))
        return false;
    const int data = i;
    if (length > pdf.size() - data)
        return false;
    int tail = data + int(length);
    if (!readWord(pdf, tail, "\r\n") && !readWord(pdf, tail, "\n"))
        readWord(pdf, tail, "\r");
    if (!readWord(pdf, tail, "endstream"))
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
    int i = startxref + 9;
    skipSpace(pdf, i);
    const int xrefNumberAt = i;
    qint64 xref = 0;
    if (!readNumber(pdf, i, xref) || xref >= startxref)
        return;
    const int xrefNumberEnd = i;
    i = int(xref);
    if (!readWord(pdf, i, "xref"))
        return;

    // Object number -> position of its entry's ten offset digits.
    QMap<int, int> entries;
    for (;;) {
        skipSpace(pdf, i);
        if (readWord(pdf, i, "trailer"))
            break;
        qint64 first = 0, count = 0;
        if (!readNumber(pdf, i, first))
            return;
        skipSpace(pdf, i);
        if (!readNumber(pdf, i, count) || count > (startxref - i) / 20)
            return;
        skipSpace(pdf, i);
        for (int k = 0; k < count; ++k, i += 20) {
            if (pdf.at(i + 17) == 'n')
                entries.insert(int(first) + k, i);
        }
    }
    // An earlier revision's table as well: not QPdfWriter's file.
    if (pdf.indexOf("/Prev", i) >= 0 && pdf.indexOf("/Prev", i) < startxref)
        return;
    auto offsetOf = [&](int entry) { return pdf.mid(entry, 10).toInt(); };

    // The maps the fonts name, found in the objects' dictionaries only,
    // never in a stream's data.
    QVector<int> maps;
    for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
        const int offset = offsetOf(it.value());
        const int stream = pdf.indexOf("stream", offset);
        const int endobj = pdf.indexOf("endobj", offset);
        const int headerEnd = stream < 0 ? endobj : endobj < 0 ? stream : std::min(stream, endobj);
        if (headerEnd < offset)
            continue;
        const QByteArray header = pdf.mid(offset, headerEnd - offset);
        for (int at = header.indexOf("/ToUnicode"); at >= 0; at = header.indexOf("/ToUnicode", at + 1)) {
            int j = at + 10;
            qint64 number = 0, generation = 0;
            skipSpace(header, j);
            if (!readNumber(header, j, number))
                continue;
            skipSpace(header, j);
            if (!readNumber(header, j, generation))
                continue;
            skipSpace(header, j);
            if (readWord(header, j, "R") && !maps.contains(int(number)))
                maps << int(number);
        }
    }

    QVector<Edit> edits;
    for (int number : maps) {
        Edit edit;
        if (entries.contains(number) && remapStream(pdf, number, offsetOf(entries.value(number)), character, edit))
            edits << edit;
    }
    if (edits.isEmpty())
        return;
    std::sort(edits.begin(), edits.end(), [](const Edit &a, const Edit &b) { return a.at < b.at; });
    auto shifted = [&](int position) {
        int to = position;
        for (const Edit &e : edits) {
            if (e.at < position)
                to += e.bytes.size() - e.length;
        }
        return to;
    };

    QByteArray out;
    out.reserve(pdf.size() + 4096);
    int copied = 0;
    for (const Edit &e : edits) {
        out += pdf.mid(copied, e.at - copied);
        out += e.bytes;
        copied = e.at + e.length;
    }
    out += pdf.mid(copied, xrefNumberAt - copied);
    out += QByteArray::number(shifted(int(xref)));
    out += pdf.mid(xrefNumberEnd);
    for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
        const QByteArray offset = QByteArray::number(shifted(offsetOf(it.value()))).rightJustified(10, '0');
        out.replace(shifted(it.value()), 10, offset);
    }
    pdf = out;
}
