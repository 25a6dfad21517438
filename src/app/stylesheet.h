// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// The one application style sheet. Pages pick their look through object
// names ("primaryBtn", "metricValue", "infoBar", ...), never inline colours.
QString appStyleSheet();
