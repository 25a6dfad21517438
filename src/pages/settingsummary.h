// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QVector>
#include <QtGlobal>

// The meter's setting test summary, the reply to 0x74: the reference phase
// code and the extreme voltage and frequency reached while the set's
// setting was moved over its range. A half that was not run reads as
// zeros.
struct SettingSummary
{
    quint8 refPhase = 0;
    float ZD_Umax = 0; // V
    float ZD_Umin = 0; // V
    float ZD_Fmax = 0; // Hz
    float ZD_Fmin = 0; // Hz
};

// The same layout as the modulation result; a frame of 20 bytes or less
// decodes to all zero.
SettingSummary decodeSettingSummary(const QByteArray &frame);

// The raw codes of one setting curve (0x7A with selector 0 .. 5): signed
// 16-bit, at most 200; empty for a frame of 35 bytes or less.
QVector<qint16> decodeSettingCurve(const QByteArray &frame);

// A setting range relative to the rated value, in %: rise = (max - rated)
// / rated x 100, fall = (rated - min) / rated x 100. Not valid when an
// extreme is not a positive finite number (that half was not run) or the
// rated value is missing.
struct SettingRange
{
    bool valid = false;
    double rise = 0;
    double fall = 0;
};

SettingRange settingRange(double maximum, double minimum, double rated);
