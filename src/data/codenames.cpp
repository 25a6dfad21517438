// SPDX-License-Identifier: GPL-3.0-or-later
#include "codenames.h"

#include "text/uitext.h"

namespace {

// Turns one-byte codes into display names by fixed mappings. A code outside them comes back as a
// text holding its two-digit hex value, so there is something to show for every byte. What
// wiringCodeForCommand returns for a wiring command is a code that wiringModeName can name.
QString unknownCode(quint8 code)
{
    return uiText("未知 (0x%1)").arg(code, 2, 16, QLatin1Char('0')).toUpper();
}

} // namespace

QString wiringModeName(quint8 code)
{
    switch (code) {
    case 0x20:
        return uiText("单相2线 (1P2W)");
    case 0x08:
        return uiText("3相3线 (3P3W)");
    case 0x04:
        return uiText("3相4线 (3P4W)");
    case 0x10:
        return uiText("3电压3电流 (3V3A)");
    default:
        return unknownCode(code);
    }
}

QString recordModeName(quint8 code)
{
    static const char *const names[] = { "P-P", "1000", "2000", "4000", "HAR" };
    if (code <= 4)
        return QString::fromLatin1(names[code]);
    // The command codes run in the order of the table, so subtracting the first gives the index:
    // 0x55 is index 2, "2000".
    if (code >= 0x53 && code <= 0x57)
        return QString::fromLatin1(names[code - 0x53]);
    return unknownCode(code);
}

QString refPhaseName(quint8 code)
{
    static const char *const names[] = { "A相", "B相", "C相" };
    if (code <= 2)
        return uiText(names[code]);
    if (code >= 0x50 && code <= 0x52)
        return uiText(names[code - 0x50]);
    return unknownCode(code);
}

quint8 wiringCodeForCommand(quint8 command)
{
    switch (command) {
    case 0x35:
        return 0x20;
    case 0x36:
        return 0x08;
    case 0x37:
        return 0x04;
    case 0x38:
        return 0x10;
    default:
        // No wiring code of wiringModeName, which would show it as unknown.
        return 0;
    }
}
