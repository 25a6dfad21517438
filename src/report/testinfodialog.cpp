// SPDX-License-Identifier: GPL-3.0-or-later
#include "testinfodialog.h"

#include "text/uitext.h"
#include "data/classlimits.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace {
// The class goes in after this field.
const char ClassAfter[] = "试验人员";
// The narrowest a field may get beside the longest caption.
constexpr int FieldWidth = 160;
}

TestInfoDialog::TestInfoDialog(const TestInfo &info, QWidget *parent)
    : QDialog(parent)
    , m_info(info)
{
    setWindowTitle(uiText("试验信息"));
    resize(470, 640);

    auto *layout = new QVBoxLayout(this);
    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    auto *form = new QWidget(scroll);
    auto *rows = new QFormLayout(form);
    // Each label serves as key to read the stored text and, through uiText, as caption, so
    // translating the caption leaves the key unchanged.
    for (const char *name : TestInfo::fieldNames()) {
        auto *edit = new QLineEdit(info.field(name), form);
        rows->addRow(uiText(name), edit);
        m_fields.append(edit);
        // Compares the characters, not the pointers. Both combo boxes are created only in this
        // branch and info() reads them unchecked, so ClassAfter must stay equal to one of the
        // field names.
        if (qstrcmp(name, ClassAfter) == 0) {
            m_class = new QComboBox(form);
            m_class->addItems({ QStringLiteral("G1"), QStringLiteral("G2"), QStringLiteral("G3"), QStringLiteral("G4") });
            m_class->setCurrentText(info.performanceClass.isEmpty() ? QStringLiteral("G2") : info.performanceClass);
            rows->addRow(uiText("性能等级 (GB/T 2820.5)"), m_class);
            m_edition = new QComboBox(form);
            for (const StandardEdition &edition : standardEditions())
                m_edition->addItem(QString::fromUtf8(edition.name));
            // The stored text is first resolved to an edition, because setCurrentText on a list
            // that cannot be edited selects only a text that is in it.
            m_edition->setCurrentText(QString::fromUtf8(standardEdition(info.standardEdition).name));
            rows->addRow(uiText("标准版本"), m_edition);
        }
    }
    const QList<const char *> &items = TestInfo::checkItems();
    for (int i = 0; i < items.size(); ++i) {
        auto *edit = new QLineEdit(info.checkMark(i), form);
        edit->setPlaceholderText(uiText("合格 / 备注"));
        rows->addRow(uiText(items.at(i)), edit);
        m_marks.append(edit);
    }
    scroll->setWidget(form);
    layout->addWidget(scroll);
    // Longer (English) captions must not squeeze the fields: the dialog
    // widens until every field keeps a usable width.
    form->ensurePolished();
    int captionWidth = 0;
    int fieldWidth = FieldWidth;
    for (int row = 0; row < rows->rowCount(); ++row) {
        // itemAt gives null where a row has nothing in that role.
        if (QLayoutItem *caption = rows->itemAt(row, QFormLayout::LabelRole))
            captionWidth = qMax(captionWidth, caption->sizeHint().width());
        if (QLayoutItem *field = rows->itemAt(row, QFormLayout::FieldRole))
            fieldWidth = qMax(fieldWidth, field->minimumSize().width());
    }
    const QMargins inner = rows->contentsMargins();
    const QMargins outer = layout->contentsMargins();
    // The spacing can be negative when the style sets none for the whole layout, hence the floor
    // of 0. The scroll bar's width is always counted, shown or not.
    const int around = qMax(0, rows->horizontalSpacing()) + inner.left() + inner.right()
        + scroll->verticalScrollBar()->sizeHint().width() + 2 * scroll->frameWidth() + outer.left() + outer.right();
    // With 40 around, a caption of 300 needs 300 + 160 + 40 = 500, more than the 470 set above, so
    // the dialog widens to 500 if no field asks for more than 160; a caption of 250 needs 450 and
    // changes nothing.
    if (captionWidth + FieldWidth + around > width())
        resize(captionWidth + fieldWidth + around, height());

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

TestInfo TestInfoDialog::info() const
{
    // Starts from the copy taken at construction, so whatever the dialog has no input for is
    // carried over.
    TestInfo info = m_info;
    const QList<const char *> &names = TestInfo::fieldNames();
    for (int i = 0; i < names.size(); ++i)
        info.setField(names.at(i), m_fields.at(i)->text());
    info.performanceClass = m_class->currentText();
    info.standardEdition = m_edition->currentText();
    // The copy already holds the old marks; without clearing, the new ones would land behind them.
    // Blank marks are appended too, so that index i stays check item i.
    info.checkMarks.clear();
    for (QLineEdit *mark : m_marks)
        info.checkMarks.append(mark->text());
    return info;
}
