// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "link/portenumerator.h"

// The ports the operating system enumerates (Qt SerialPort).
class SystemPortEnumerator : public PortEnumerator
{
public:
    QList<SerialPortEntry> ports() const override;
};
