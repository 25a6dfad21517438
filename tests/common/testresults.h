// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "pages/flickerresult.h"
#include "pages/settingsummary.h"
#include "pages/stepresult.h"

// Test page results as the pages hold them, from plain numbers.

inline FlickerResult flickerResult(double uMax, double uMin, double fMax, double fMin)
{
    FlickerResult r;
    r.BD_Umax = float(uMax);
    r.BD_Umin = float(uMin);
    r.BD_Fmax = float(fMax);
    r.BD_Fmin = float(fMin);
    return r;
}

// Times come first, then minima: stepResult(1.25, 2.5, 195.5, 47.6) sets TJ_Umin to exactly 195.5,
// but TJ_Fmin to the float nearest 47.6, which does not equal the double 47.6.
inline StepResult stepResult(double uTime, double fTime, double uMin, double fMin)
{
    StepResult r;
    r.TJ_Utime = float(uTime);
    r.TJ_Ftime = float(fTime);
    r.TJ_Umin = float(uMin);
    r.TJ_Fmin = float(fMin);
    return r;
}

// The maximum precedes the minimum in each pair: 241.5, 218.5 fill ZD_Umax, ZD_Umin.
inline SettingSummary settingSummary(double uMax, double uMin, double fMax, double fMin)
{
    SettingSummary s;
    s.ZD_Umax = float(uMax);
    s.ZD_Umin = float(uMin);
    s.ZD_Fmax = float(fMax);
    s.ZD_Fmin = float(fMin);
    return s;
}
