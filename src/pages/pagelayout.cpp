// SPDX-License-Identifier: GPL-3.0-or-later
#include "pagelayout.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QSplitter>
#include <QVBoxLayout>

// Lays out the common frame of a page, top to bottom: pageLayout comes first and puts the status
// line on top, then tool rows and the splitter are appended in call order.
QVBoxLayout *pageLayout(QWidget *page, QLabel *status)
{
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(14, 12, 14, 12);
    layout->setSpacing(10);
    status->setObjectName(QStringLiteral("infoBar"));
    layout->addWidget(status);
    return layout;
}

QHBoxLayout *addToolRow(QBoxLayout *page)
{
    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    page->addLayout(row);
    return row;
}

QSplitter *addSideBySide(QVBoxLayout *page, QWidget *side, QWidget *main)
{
    auto *splitter = new QSplitter(Qt::Horizontal);
    splitter->addWidget(side);
    splitter->addWidget(main);
    // Index 0 is the side panel, so widening the page goes to index 1.
    splitter->setStretchFactor(0, 0);
    splitter->setStretchFactor(1, 1);
    page->addWidget(splitter, 1);
    return splitter;
}
