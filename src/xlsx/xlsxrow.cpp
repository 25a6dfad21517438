// SPDX-License-Identifier: GPL-3.0-or-later
#include "xlsxrow.h"

#include "xmltext.h"

#include <cmath>

namespace {

const quint64 powersOf10[] = {
    1ull, 10ull, 100ull, 1000ull, 10000ull, 100000ull, 1000000ull, 10000000ull, 100000000ull, 1000000000ull,
};
constexpr int FastDecimals = 9;
constexpr quint64 TwelveDigits = 1000000000000ull;

void appendDigits(QByteArray &out, quint64 v)
{
    char digits[20];
    int n = 0;
    do {
        digits[n++] = char('0' + v % 10);
        v /= 10;
    } while (v > 0);
    while (n > 0)
        out.append(digits[--n]);
}

// |v| * 10^decimals rounded to the nearest integer, halves away from zero,
// computed exactly from the binary value (the rounding of the 'f' format);
// false when it does not fit below 10^12.
bool scaledExactly(double v, int decimals, quint64 *result)
{
    int exponent = 0;
    const double fraction = std::frexp(std::fabs(v), &exponent); // |v| = fraction * 2^exponent
    const auto mantissa = quint64(std::ldexp(fraction, 53));      // exact: 53 bits
    const int shift = exponent - 53;                             // |v| = mantissa * 2^shift
    using u128 = unsigned __int128;
    const u128 scaled = u128(mantissa) * powersOf10[decimals]; // below 2^83
    if (shift >= 0) {
        if (shift > 40 || (scaled << shift) >= TwelveDigits)
            return false;
        *result = quint64(scaled << shift);
        return true;
    }
    const int down = -shift;
    if (down > 100) {
        *result = 0;
        return true;
    }
    const u128 whole = scaled >> down;
    const u128 rest = scaled - (whole << down);
    const u128 half = u128(1) << (down - 1);
    const u128 rounded = whole + (rest >= half ? 1 : 0);
    if (rounded >= TwelveDigits)
        return false;
    *result = quint64(rounded);
    return true;
}

// The number cell value the table writer stores for the text
// QString::number(v, 'f', decimals): that text read back and written with
// 12 significant digits. With at most 12 digits in the fixed text and a
// value from 0.0001 on, that is the fixed text without its trailing zeros;
// anything else (more digits, the exponent form, NaN, infinity) returns
// false and takes the general path.
bool appendFixedValue(QByteArray &out, double v, int decimals)
{
    if (decimals < 0 || decimals > FastDecimals || !std::isfinite(v))
        return false;
    quint64 n = 0;
    if (v != 0 && !scaledExactly(v, decimals, &n))
        return false;
    if (n == 0) { // "0.000000" and "-0.000000" both read back as a zero
        out.append('0');
        return true;
    }
    if (decimals > 4 && n < powersOf10[decimals - 4])
        return false;
    if (v < 0)
        out.append('-');
    const quint64 unit = powersOf10[decimals];
    appendDigits(out, n / unit);
    quint64 fraction = n % unit;
    if (fraction == 0)
        return true;
    int width = decimals;
    while (fraction % 10 == 0) {
        fraction /= 10;
        --width;
    }
    out.append('.');
    char digits[FastDecimals];
    for (int i = width - 1; i >= 0; --i) {
        digits[i] = char('0' + fraction % 10);
        fraction /= 10;
    }
    out.append(digits, width);
    return true;
}

void appendEscapedLatin1(QByteArray &out, QLatin1String text)
{
    const char *p = text.data();
    const char *const end = p + text.size();
    const char *run = p;
    for (; p != end; ++p) {
        const char *replacement = nullptr;
        switch (*p) {
        case '&': replacement = "&amp;"; break;
        case '<': replacement = "&lt;"; break;
        case '>': replacement = "&gt;"; break;
        case '"': replacement = "&quot;"; break;
        default:
            // Latin-1 above 0x7F is two bytes in UTF-8; controls are dropped.
            if (uchar(*p) >= 0x20 || *p == '\t' || *p == '\n' || *p == '\r') {
                if (uchar(*p) < 0x80)
                    continue;
                out.append(run, int(p - run));
                out.append(char(0xC0 | (uchar(*p) >> 6)));
                out.append(char(0x80 | (uchar(*p) & 0x3F)));
                run = p + 1;
                continue;
            }
        }
        out.append(run, int(p - run));
        if (replacement)
            out.append(replacement);
        run = p + 1;
    }
    out.append(run, int(end - run));
}

} // namespace

XlsxRow::XlsxRow(QByteArray &out) : m_out(out) {}

void XlsxRow::start(qint64 rowNumber)
{
    m_rowNumber.setNum(rowNumber);
    m_source = 0;
    m_column = 0;
    m_out.append("<row r=\"");
    m_out.append(m_rowNumber);
    m_out.append("\">");
}

void XlsxRow::finish()
{
    m_out.append("</row>");
}

void XlsxRow::setColumnWindow(int first, int count)
{
    m_windowFirst = first;
    m_windowEnd = first + count;
}

bool XlsxRow::takeCell()
{
    const int source = m_source++;
    return source == 0 || (source >= m_windowFirst && source < m_windowEnd);
}

void XlsxRow::cellStart()
{
    // Column names are made once per column, not once per cell.
    while (m_columnNames.size() <= m_column)
        m_columnNames.append(columnLetters(m_columnNames.size() + 1).toLatin1());
    m_out.append("<c r=\"");
    m_out.append(m_columnNames.at(m_column));
    m_out.append(m_rowNumber);
    ++m_column;
}

void XlsxRow::textCellEnd()
{
    m_out.append("</t></is></c>");
}

void XlsxRow::addText(const QString &text)
{
    if (takeCell())
        textCell(text);
}

void XlsxRow::textCell(const QString &text)
{
    cellStart();
    m_out.append("\" t=\"inlineStr\"><is><t>");
    m_scratch.clear();
    appendXmlEscaped(m_scratch, text);
    m_out.append(m_scratch.toUtf8());
    textCellEnd();
}

void XlsxRow::addText(QLatin1String text)
{
    if (!takeCell())
        return;
    cellStart();
    m_out.append("\" t=\"inlineStr\"><is><t>");
    appendEscapedLatin1(m_out, text);
    textCellEnd();
}

void XlsxRow::addCell(const QString &text)
{
    if (takeCell())
        parsedCell(text);
}

void XlsxRow::parsedCell(const QString &text)
{
    // Cells whose whole text reads as a number are stored as numbers, so the
    // spreadsheet can compute with them; everything else stays text. NaN and
    // infinity parse as numbers but have no spreadsheet form, so they stay
    // text too.
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok || text.isEmpty() || !std::isfinite(value)) {
        textCell(text);
        return;
    }
    cellStart();
    m_out.append("\"><v>");
    m_out.append(QString::number(value, 'g', 12).toLatin1());
    m_out.append("</v></c>");
}

void XlsxRow::addFixed(double value, int decimals)
{
    if (!takeCell())
        return;
    const int mark = m_out.size();
    cellStart();
    m_out.append("\"><v>");
    if (appendFixedValue(m_out, value, decimals)) {
        m_out.append("</v></c>");
        return;
    }
    m_out.truncate(mark);
    --m_column;
    parsedCell(QString::number(value, 'f', decimals));
}
