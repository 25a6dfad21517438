// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Representative workbooks, built only through the writers' public calls
// that existed before the writers streamed: writeTableXlsx with text rows
// and XlsxSheet. Their bytes were recorded with the writers that built the
// whole archive in memory (commit 90e6d2f): the small ones as files in
// tests/xlsx/reference/, the trend-like one as its size and SHA-256. The
// streaming writers must reproduce them exactly. styled.xlsx was recorded
// again when number cells got number formats of their decimals: only its
// style part and the cells' s= indices changed; the plain workbooks never
// change.

#include "xlsx/tablexlsx.h"
#include "xlsx/xlsxsheet.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QTime>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace referencebooks {

// Every kind of cell text the table writer tells apart, with markup,
// controls, CJK, a surrogate pair and lone surrogates.
inline bool writeKinds(const QString &path)
{
    const QStringList texts{
        QStringLiteral("1.50"), QStringLiteral("007"), QStringLiteral(" 42 "), QStringLiteral("-0.25"),
        QStringLiteral("1e3"), QStringLiteral("0.30000000000000004"), QStringLiteral("1234567890123"),
        QStringLiteral("12 V"), QStringLiteral("0x10"), QStringLiteral("3,5"), QStringLiteral("—"), QString(),
        QStringLiteral("a<b & \"c\" 'd' >"), QStringLiteral("%1 %2"), QStringLiteral("x\u0001y\u001Fz"),
        QStringLiteral("a\tb\nc\rd"), QStringLiteral("nan"), QStringLiteral("-inf"), QStringLiteral("inf"),
        QStringLiteral("A相电压"), QString::fromUtf8("\xF0\x9F\x98\x80 pair"),
        QString(QChar(0xD800)) + QStringLiteral("lone high"), QStringLiteral("lone low") + QChar(0xDC00),
        QStringLiteral("\uFFFE\uFFFF"), QStringLiteral("-0"), QStringLiteral("+5"), QStringLiteral(".5"),
        QStringLiteral("5."), QStringLiteral("1e400"), QStringLiteral("4.9e-324"),
    };
    QStringList headers;
    for (int i = 0; i < texts.size(); ++i)
        headers << QStringLiteral("列%1 <&>").arg(i + 1);
    QList<QStringList> rows{texts, {}, {QStringLiteral("only")}};
    QStringList reversed = texts;
    std::reverse(reversed.begin(), reversed.end());
    rows << (reversed + QStringList{QStringLiteral("beyond"), QStringLiteral("9.75")});
    return writeTableXlsx(path, headers, {20, 0, -3, 1, 255, 14}, rows);
}

// Float bits from a fixed sequence, so the workbook is the same on every
// machine.
inline quint32 nextBits(quint32 &state)
{
    state = state * 1664525u + 1013904223u;
    return state;
}

inline float floatOf(quint32 bits)
{
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

// The value of sample i of a channel: mostly meter-like readings, with the
// formatting edge cases mixed in.
inline float trendValue(int channel, int i, quint32 &state)
{
    static const float edges[] = {
        0.0f, -0.0f, 0.0078125f, -0.0078125f, 0.0000005f, -0.0000004f, 0.00001f, 0.0001f, 0.00012345f,
        999999.9f, 1000000.0f, 1234567.125f, -9876543.0f, 3.4028235e38f, -3.4028235e38f, 1.0e-30f,
        std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
        -std::numeric_limits<float>::infinity(), 0.5f, 2.5f, 0.1f, 100.0f, 49.999996f, 1.0f / 3.0f,
    };
    const quint32 r = nextBits(state);
    if (r % 7 == 0)
        return edges[(r >> 8) % (sizeof edges / sizeof edges[0])];
    if (r % 7 == 1)
        return floatOf(nextBits(state)); // any bit pattern
    const double base = channel < 3 ? 230.0 : channel < 6 ? 15.0 : channel < 9 ? 3000.0 : 1.0;
    return float(base + base * 0.01 * ((r >> 4) % 20001 - 10000) / 10000.0 + i * 1e-3);
}

// The trend export as the page built it: a time column and 66 channel
// columns with 6 decimals, two channels ticked late (empty cells at the
// end), 14 wide.
inline bool writeTrendLike(const QString &path, int rowCount = 3000)
{
    const int channels = 66;
    QStringList headers{QStringLiteral("时间")};
    QList<int> widths{14};
    for (int c = 0; c < channels; ++c) {
        headers << QStringLiteral("通道%1(V)").arg(c + 1);
        widths << 14;
    }
    quint32 state = 12345;
    QList<QStringList> rows;
    QTime t(23, 59, 0, 0);
    for (int i = 0; i < rowCount; ++i) {
        QStringList row{t.toString(QStringLiteral("HH:mm:ss.zzz"))};
        t = t.addMSecs(97 + i % 7);
        for (int c = 0; c < channels; ++c) {
            const bool late = (c == 10 && i >= rowCount - 40) || (c == 65 && i >= rowCount / 2);
            row << (late ? QString() : QString::number(double(trendValue(c, i, state)), 'f', 6));
        }
        rows << row;
    }
    return writeTableXlsx(path, headers, widths, rows);
}

// A table whose worksheet part is DeflateAbove + extra bytes long, read
// back quickly cell by cell: 2000 rows of a number, a long varied text and
// a number with decimals; the last text is padded with 'x' to the exact
// size. Written through the public call of the table writer.
inline QList<QStringList> thresholdRows(qint64 extra)
{
    // The size of the sheet part of these rows without padding.
    const qint64 unpadded = 15646793;
    const qint64 padding = (qint64(16) << 20) + extra - unpadded;
    quint32 state = 2024;
    QList<QStringList> rows;
    for (int i = 0; i < 2000; ++i) {
        QString text = QStringLiteral("第%1行 <&> ").arg(i);
        while (text.size() < 5300)
            text += QString::number(nextBits(state) % 100000) + QStringLiteral(" 电压 ");
        if (i == 1999)
            text += QString(int(padding), QLatin1Char('x'));
        rows << QStringList{QString::number(i), text, QString::number(230.0 + (nextBits(state) % 2001) / 1000.0, 'f', 3)};
    }
    return rows;
}

inline bool writeThresholdTable(const QString &path, qint64 extra)
{
    return writeTableXlsx(path, {QStringLiteral("序号"), QStringLiteral("文本"), QStringLiteral("电压(V)")}, {8, 80, 12},
                          thresholdRows(extra));
}

// A report-like styled sheet: every look, numbers of several decimals,
// merges, widths, a sheet name to escape.
inline bool writeStyled(const QString &path)
{
    XlsxSheet sheet(QStringLiteral("报告 & <1>\u0007\""));
    const int cols = 14;
    sheet.setMerged(0, 0, 1, cols, QStringLiteral("发电机组稳态性能测试报告"), StyleBold | StyleCenter | StyleBorder);
    for (int r = 1; r < 40; ++r) {
        if (r % 8 == 0) {
            sheet.setText(r, 0, QStringLiteral("备注 %1").arg(r), StyleBorder | StyleShade);
            sheet.setMerged(r, 1, 1, cols - 1, QStringLiteral("负载突变 %1%，电压恢复时间 ≤ 1.5 s").arg(r), StyleBorder);
            continue;
        }
        sheet.setText(r, 0, QStringLiteral("第%1步").arg(r), StyleBorder | StyleShade | StyleBold);
        for (int c = 1; c < cols; ++c) {
            if (c % 3 == 0)
                sheet.setText(r, c, QStringLiteral("合格"), StyleBorder | StyleCenter);
            else
                sheet.setNumber(r, c, 220.0 + r * 0.37 + c * 1.11, c % 4, StyleBorder | StyleRight);
        }
    }
    sheet.setNumber(41, 0, std::nan(""), 2, StyleBorder);
    sheet.setNumber(41, 1, -0.0005, 3);
    sheet.setNumber(41, 2, 1e15, 0, 32);
    sheet.setText(41, 3, QStringLiteral("a\u0002b\uFFFFc %1"), StyleCenter | StyleRight);
    sheet.setText(41, 4, QString(), StyleShade);
    sheet.setText(43, 999, QStringLiteral("far"));
    sheet.setMerged(45, 2, 3, 2, QStringLiteral("block"), StyleShade | StyleBold);
    for (int c = 0; c < cols; ++c)
        sheet.setColumnWidth(c, c == 0 ? 14 : 10.5 + c * 0.125);
    sheet.setColumnWidth(999, 3.33333333);
    return sheet.save(path);
}

inline bool writeEmptyTable(const QString &path)
{
    return writeTableXlsx(path, {}, {}, {});
}

inline bool writeEmptySheet(const QString &path)
{
    return XlsxSheet(QStringLiteral("空")).save(path);
}

} // namespace referencebooks
