// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>

// The meter's parameter block, the reply to 0x4A. U_ST and F_ST come in
// volts and hertz here; the parameter page shows and writes them in units
// of 0.01.
struct ParamBlock {
    double PT = 0;
    double CT = 0;
    double U_ST = 0;
    double F_ST = 0;
    double Urr = 0;
    double Frr = 0;
    double Fir = 0;
    bool valid = false;
};

ParamBlock decodeParamBlock(const QByteArray &frame);
