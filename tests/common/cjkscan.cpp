// SPDX-License-Identifier: GPL-3.0-or-later
#include "cjkscan.h"

#include "plot/curvewidget.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabBar>
#include <QTextEdit>

#include <algorithm>

namespace {

// Collects the Chinese texts found in widget trees and workbook JSON. scanWindows() passes visible
// top-level widgets to scan(), which recurses through the children and lets scanOne() read the
// texts of a single widget; scanWorkbook() walks sheets and cells instead. Both routes end in
// scanText(), which drops texts without Chinese or on the allowed list and stores the rest as
// formatted lines in a set. The skip rule and the allowed texts are consulted during a scan, so
// they must be set before it. Findings stay across scans until cleared.
bool insideA(const QWidget *w, const char *className)
{
    for (const QWidget *p = w->parentWidget(); p; p = p->parentWidget()) {
        // inherits() follows the meta-object chain, so a QSpinBox ancestor matches
        // "QAbstractSpinBox". The search starts at the parent, so the widget itself does not
        // count.
        if (p->inherits(className))
            return true;
    }
    return false;
}

// The text on one line; a long one cut to the stretch around its first
// Chinese character.
QString printable(const QString &text, int firstCjk)
{
    constexpr int Before = 40;
    constexpr int Length = 100;
    QString shown = text;
    if (text.size() > Length) {
        // For 300 characters with the first Chinese one at 120, from is 80 and characters 80 to
        // 179 are shown with dots at both ends. With the first one at 10, from is clamped to 0 and
        // only the trailing dots appear.
        const int from = qMax(0, firstCjk - Before);
        shown = text.mid(from, Length);
        if (from > 0)
            shown.prepend(QLatin1String("..."));
        if (from + Length < text.size())
            shown.append(QLatin1String("..."));
    }
    return shown.replace(QLatin1Char('\n'), QLatin1String("\\n"));
}

QString nameOf(const QObject *o)
{
    const QString cls = QString::fromLatin1(o->metaObject()->className());
    return o->objectName().isEmpty() ? cls : cls + QLatin1Char('#') + o->objectName();
}

// Qt's own classes start with Q followed by a capital.
bool isOwnClass(const QObject *o)
{
    const char *cls = o->metaObject()->className();
    // A one-letter name is no problem: cls[1] is then the terminating zero, which lies outside A
    // to Z.
    return !(cls[0] == 'Q' && cls[1] >= 'A' && cls[1] <= 'Z');
}

} // namespace

// Expects a whole code point. The last range lies beyond 16 bits, so it can match only if the
// caller has joined the surrogate pair first, as firstCjk() does.
bool CjkScan::isCjk(uint c)
{
    return (c >= 0x2E80 && c <= 0x31FF)      // radicals, CJK symbols and punctuation, kana, bopomofo
        || (c >= 0x3400 && c <= 0x4DBF)      // extension A
        || (c >= 0x4E00 && c <= 0x9FFF)      // unified ideographs
        || (c >= 0xF900 && c <= 0xFAFF)      // compatibility ideographs
        || (c >= 0xFE30 && c <= 0xFE4F)      // compatibility forms
        || (c >= 0xFF00 && c <= 0xFFEF)      // full-width forms
        || (c >= 0x20000 && c <= 0x3FFFF);   // supplementary ideographs
}

bool CjkScan::hasCjk(const QString &text)
{
    return firstCjk(text) >= 0;
}

// The index counts UTF-16 units, as QString::mid() does, and points at the high surrogate when the
// match is a pair. After a pair that does not match, the loop also visits its low half alone,
// which is harmless because no range in isCjk() covers surrogates.
int CjkScan::firstCjk(const QString &text)
{
    for (int i = 0; i < text.size(); ++i) {
        uint c = text.at(i).unicode();
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            c = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
        if (isCjk(c))
            return i;
    }
    return -1;
}

QString CjkScan::describe(const QWidget *w)
{
    QStringList parts;
    parts << nameOf(w);
    const QWidget *own = nullptr;
    // The walk stops below the window, which is added separately, so the window is not named
    // twice. A dialog is its own window, so for a dialog with a parent the walk goes on through
    // its ancestors and can name one of them.
    for (const QWidget *p = w->parentWidget(); p && p != w->window() && !own; p = p->parentWidget()) {
        if (isOwnClass(p))
            own = p;
    }
    if (own)
        parts.prepend(nameOf(own));
    if (w->window() != w)
        parts.prepend(nameOf(w->window()));
    return parts.join(QLatin1String(" > "));
}

void CjkScan::scanText(const QString &where, const QString &what, const QString &text)
{
    const int at = firstCjk(text);
    // The allowed list is compared with the whole text, so an allowed word inside a longer
    // sentence is still reported.
    if (at < 0 || m_allowed.contains(text))
        return;
    // The three-argument arg() substitutes in one pass, so a "%1" inside a scanned text is kept
    // literally. The set folds identical lines into one.
    m_findings.insert(QStringLiteral("%1: %2 \"%3\"").arg(where, what, printable(text, at)));
}

QStringList CjkScan::findings() const
{
    QStringList list = m_findings.values();
    // A QSet has no fixed order; sorting makes the list the same from run to run.
    list.sort();
    return list;
}

void CjkScan::scan(const QWidget *root)
{
    // Returning before the loop over the children is what leaves out the whole subtree of a
    // skipped widget.
    if (!root || (m_skip && m_skip(root)))
        return;
    scanOne(root);
    for (const QObject *child : root->children()) {
        // children() also holds layouts, actions and other plain objects; this test is what makes
        // the static_cast valid.
        if (child->isWidgetType())
            scan(static_cast<const QWidget *>(child));
    }
}

void CjkScan::scanWindows()
{
    // A visible dialog with a parent can be reached twice, here and as a child of that parent. The
    // set in scanText() absorbs the repeated findings.
    for (const QWidget *w : QApplication::topLevelWidgets()) {
        if (w->isVisible())
            scan(w);
    }
}

void CjkScan::scanWorkbook(const QString &where, const QJsonObject &workbook)
{
    for (const QJsonValue &sheetValue : workbook.value(QStringLiteral("sheets")).toArray()) {
        const QJsonObject sheet = sheetValue.toObject();
        const QString name = sheet.value(QStringLiteral("name")).toString();
        scanText(where, QStringLiteral("sheet name"), name);
        const QJsonObject cells = sheet.value(QStringLiteral("cells")).toObject();
        for (auto it = cells.constBegin(); it != cells.constEnd(); ++it) {
            const QJsonValue value = it.value().toObject().value(QStringLiteral("value"));
            // Numbers and booleans are passed over. A text is labelled by sheet name and cell key,
            // such as "Data!B3".
            if (value.isString())
                scanText(where, QStringLiteral("%1!%2").arg(name, it.key()), value.toString());
        }
    }
}

// The checks below are independent rather than alternatives, so a widget gets the common ones plus
// those of each class it matches.
void CjkScan::scanOne(const QWidget *w)
{
    const QString where = describe(w);
    auto check = [&](const char *what, const QString &text) { scanText(where, QLatin1String(what), text); };

    if (w->isWindow())
        check("window title", w->windowTitle());
    check("tool tip", w->toolTip());
    check("status tip", w->statusTip());
    check("what's this", w->whatsThis());
    check("accessible name", w->accessibleName());
    check("accessible description", w->accessibleDescription());
    for (const QAction *action : w->actions()) {
        check("action", action->text());
        // QAction derives its tool tip from its text when none is set, so one Chinese action text
        // can give two findings.
        check("action tool tip", action->toolTip());
    }

    if (auto *label = qobject_cast<const QLabel *>(w))
        check("text", label->text());
    if (auto *button = qobject_cast<const QAbstractButton *>(w))
        check("text", button->text());
    if (auto *group = qobject_cast<const QGroupBox *>(w))
        check("title", group->title());
    if (auto *menu = qobject_cast<const QMenu *>(w))
        check("title", menu->title());
    // The editors inside spin and combo boxes show their owner's text.
    auto *edit = qobject_cast<const QLineEdit *>(w);
    // Without this exclusion the text of a spin or combo box would be reported a second time,
    // under its inner editor.
    if (edit && !insideA(w, "QAbstractSpinBox") && !insideA(w, "QComboBox")) {
        check("text", edit->text());
        check("placeholder", edit->placeholderText());
    }
    if (auto *spin = qobject_cast<const QAbstractSpinBox *>(w)) {
        check("text", spin->text());
        check("special value", spin->specialValueText());
    }
    // Both number boxes have these two properties.
    if (qobject_cast<const QSpinBox *>(w) || qobject_cast<const QDoubleSpinBox *>(w)) {
        // QAbstractSpinBox has no prefix or suffix, so reading them as properties serves both
        // classes without two casts.
        check("prefix", w->property("prefix").toString());
        check("suffix", w->property("suffix").toString());
    }
    if (auto *combo = qobject_cast<const QComboBox *>(w)) {
        check("current text", combo->currentText());
        check("placeholder", combo->placeholderText());
        // Goes through the whole list, since currentText() covers only the selected entry.
        for (int i = 0; i < combo->count(); ++i) {
            check("item", combo->itemText(i));
            check("item tool tip", combo->itemData(i, Qt::ToolTipRole).toString());
        }
    }
    if (auto *tabs = qobject_cast<const QTabBar *>(w)) {
        for (int i = 0; i < tabs->count(); ++i) {
            check("tab", tabs->tabText(i));
            check("tab tool tip", tabs->tabToolTip(i));
        }
    }
    if (auto *text = qobject_cast<const QTextEdit *>(w)) {
        check("text", text->toPlainText());
        check("placeholder", text->placeholderText());
    }
    if (auto *text = qobject_cast<const QPlainTextEdit *>(w)) {
        check("text", text->toPlainText());
        check("placeholder", text->placeholderText());
    }
    if (auto *bar = qobject_cast<const QProgressBar *>(w))
        check("text", bar->text());
    if (auto *bar = qobject_cast<const QStatusBar *>(w))
        check("message", bar->currentMessage());
    if (auto *chart = qobject_cast<const CurveWidget *>(w)) {
        check("x title", chart->xTitle());
        check("y title", chart->yTitle());
        for (const CurveSeries &s : chart->series()) {
            check("legend", s.name);
            check("legend unit", s.unit);
        }
    }

    // Item views: headers, then every item; a combo box's list is its items.
    auto *view = qobject_cast<const QAbstractItemView *>(w);
    // A header view is itself an item view, but its texts are read through the model of the view
    // it belongs to. A view without a model has nothing to read.
    if (!view || qobject_cast<const QHeaderView *>(w) || insideA(w, "QComboBox") || !view->model())
        return;
    const QAbstractItemModel *model = view->model();
    for (int c = 0; c < model->columnCount(); ++c) {
        check("header", model->headerData(c, Qt::Horizontal).toString());
        check("header tool tip", model->headerData(c, Qt::Horizontal, Qt::ToolTipRole).toString());
    }
    for (int r = 0; r < model->rowCount(); ++r) {
        check("row header", model->headerData(r, Qt::Vertical).toString());
        check("row header tool tip", model->headerData(r, Qt::Vertical, Qt::ToolTipRole).toString());
    }
    // Declared as std::function rather than auto because the lambda calls itself by name to
    // descend into child items.
    const std::function<void(const QModelIndex &)> items = [&](const QModelIndex &parent) {
        for (int r = 0; r < model->rowCount(parent); ++r) {
            for (int c = 0; c < model->columnCount(parent); ++c) {
                const QModelIndex index = model->index(r, c, parent);
                check("item", index.data(Qt::DisplayRole).toString());
                check("item tool tip", index.data(Qt::ToolTipRole).toString());
                // Tree models by convention hang children on column 0, so descending there alone
                // visits a subtree once per row and not once per column.
                if (c == 0 && model->hasChildren(index))
                    items(index);
            }
        }
    };
    items(QModelIndex());
}
