// SPDX-License-Identifier: GPL-3.0-or-later
#include "reportsink.h"

ReportSink::~ReportSink() = default;
