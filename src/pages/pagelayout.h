// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class QBoxLayout;
class QHBoxLayout;
class QLabel;
class QSplitter;
class QVBoxLayout;
class QWidget;

// The frame the measurement pages share: a vertical layout with the page
// margins and spacing, the status line (object name "infoBar") on top.
QVBoxLayout *pageLayout(QWidget *page, QLabel *status);

// A row of controls (spacing 8) appended to a page or group layout.
QHBoxLayout *addToolRow(QBoxLayout *page);

// The page's main area, taking the spare height: a horizontal splitter with
// a side panel that keeps its size and a part that takes the spare width.
QSplitter *addSideBySide(QVBoxLayout *page, QWidget *side, QWidget *main);
