// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "data/classverdict.h"

class ReportData;

// The report's quantities as the document computes and prints them.
VerdictInput verdictInput(const ReportData &data);

// The report judged against the class and the edition of its test
// information (a class text that is not G1 to G4 counts as G2, the
// dialog's default).
ClassVerdict reportVerdict(const ReportData &data);
