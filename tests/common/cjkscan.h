// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QJsonObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

// Looks for Chinese where a person reads it: in every text a widget tree
// shows (labels, buttons, titles, tool tips, placeholders, combo and list
// items, table headers and cells, tab texts, spin box affixes, text views,
// status bar messages, chart legends and axis titles), in message boxes and
// dialogs, and in workbooks read back. Findings accumulate, one line each,
// "<where>: <what> \"<text>\"", until cleared.
class CjkScan
{
public:
    // CJK ideographs, radicals, CJK symbols and punctuation (、。「」),
    // kana, bopomofo and the full-width forms (，：（）).
    static bool isCjk(uint codePoint);
    static bool hasCjk(const QString &text);
    // Index of the first such character, -1 for none.
    static int firstCjk(const QString &text);

    // Widgets for which skip() holds are left out, children included.
    void setSkip(std::function<bool(const QWidget *)> skip) { m_skip = std::move(skip); }
    // A text that stays as it is in every language, exempt wherever it is.
    void allow(const QString &text) { m_allowed.insert(text); }

    // root and every widget below it, shown or hidden.
    void scan(const QWidget *root);
    // Every top-level widget of the application that is shown.
    void scanWindows();
    // A workbook as readWorkbook() returns it: sheet names and text cells.
    void scanWorkbook(const QString &where, const QJsonObject &workbook);
    void scanText(const QString &where, const QString &what, const QString &text);

    QStringList findings() const;
    void clear() { m_findings.clear(); }

    // Where a widget sits, for a finding: its window, the nearest widget of
    // the program's own classes (a page, the chart) and the widget itself.
    static QString describe(const QWidget *w);

private:
    void scanOne(const QWidget *w);

    std::function<bool(const QWidget *)> m_skip;
    QSet<QString> m_allowed;
    QSet<QString> m_findings;
};
