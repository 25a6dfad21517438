// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QAbstractButton>
#include <QBoxLayout>
#include <QLabel>
#include <QWidget>

// Finds the widgets a user would: buttons by their text, fields by the
// caption beside them.

template <typename T = QAbstractButton>
T *buttonNamed(QWidget *root, const QString &text)
{
    for (T *b : root->findChildren<T *>()) {
        if (b->text() == text)
            return b;
    }
    return nullptr;
}

// The widget of type T that shares a row with the caption label.
template <typename T>
T *besideCaption(QWidget *root, const QString &caption)
{
    for (QLabel *label : root->findChildren<QLabel *>()) {
        if (label->text() != caption)
            continue;
        for (QBoxLayout *row : root->findChildren<QBoxLayout *>()) {
            if (row->indexOf(label) < 0)
                continue;
            for (int i = 0; i < row->count(); ++i) {
                QWidget *w = row->itemAt(i)->widget();
                if (w != label && qobject_cast<T *>(w))
                    return qobject_cast<T *>(w);
            }
        }
    }
    return nullptr;
}

// The first widget of type T after the caption label in its row, for rows
// that hold several captioned fields ("采集周期 [spin] 窗口点数 [spin]").
template <typename T>
T *fieldAfterCaption(QWidget *root, const QString &caption)
{
    for (QLabel *label : root->findChildren<QLabel *>()) {
        if (label->text() != caption)
            continue;
        for (QBoxLayout *row : root->findChildren<QBoxLayout *>()) {
            const int at = row->indexOf(label);
            if (at < 0)
                continue;
            for (int i = at + 1; i < row->count(); ++i) {
                if (T *w = qobject_cast<T *>(row->itemAt(i)->widget()))
                    return w;
            }
        }
    }
    return nullptr;
}
