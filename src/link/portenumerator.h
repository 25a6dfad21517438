// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QString>

// One serial port the system offers.
struct SerialPortEntry
{
    QString name;        // what the port is opened by ("ttyUSB0", "COM3")
    QString description; // may be empty

    bool operator==(const SerialPortEntry &other) const
    {
        return name == other.name && description == other.description;
    }
    bool operator!=(const SerialPortEntry &other) const { return !(*this == other); }
};

// Where the port list comes from. The main window asks again every second,
// so plugging or pulling an adapter shows without a click; a test puts in
// a list of its own.
class PortEnumerator
{
public:
    virtual ~PortEnumerator() = default;
    virtual QList<SerialPortEntry> ports() const = 0;
};
