// SPDX-License-Identifier: GPL-3.0-or-later
#include "systemportenumerator.h"

#include <QSerialPortInfo>

// Copies Qt's list of available ports into plain entries, asking the system afresh at each call.
QList<SerialPortEntry> SystemPortEnumerator::ports() const
{
    QList<SerialPortEntry> list;
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts())
        list.append({ info.portName(), info.description() });
    return list;
}
