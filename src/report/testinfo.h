// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

// The particulars of the generator set and of the test, as the user enters
// them in the test-information dialog. Free text throughout: nothing is
// validated, and the rated values are read as numbers only where used.
class TestInfo
{
public:
    // The 27 text fields, named by their (untranslated) dialog labels, in
    // dialog order.
    static const QList<const char *> &fieldNames();
    // The twelve items of the report's check list, in order.
    static const QList<const char *> &checkItems();

    // Empty for a field never filled.
    QString field(const char *name) const { return m_fields.value(QString::fromUtf8(name)); }
    void setField(const char *name, const QString &text) { m_fields.insert(QString::fromUtf8(name), text); }

    // The mark of check item i; empty when none was entered.
    QString checkMark(int item) const { return checkMarks.value(item); }

    QString performanceClass = QStringLiteral("G2");
    // The edition of GB/T 2820.5 the report names in its title block.
    QString standardEdition = QStringLiteral("GB/T 2820.5-2009");
    QStringList checkMarks;

private:
    QHash<QString, QString> m_fields;
};
