// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QSerialPort>
#include <QString>

// Why a port could not be opened or was lost, as a user understands it:
// Qt's error strings ("Unknown error", "Permission denied") say too little
// and read the same for a missing port and a busy one.
enum class LinkError {
    None,
    Removed,          // the device went away while open (adapter pulled)
    PermissionDenied, // the user may not open the device
    InUse,            // another program holds the port
    NotFound,         // no device of that name
    Other,            // anything else; told with the system's own words
};

// The kind of a port error. The device file decides where Qt's code is
// ambiguous: Qt reports a port locked by another program as a permission
// error too, and a vanished device as a read or write error.
LinkError linkErrorOf(QSerialPort::SerialPortError error, const QString &portName);

// The plain text of a kind, in the interface language; `detail` (the
// system's error string) is shown only for Other.
QString linkErrorText(LinkError kind, const QString &detail = QString());

// The file a port name refers to ("ttyUSB0" -> "/dev/ttyUSB0"; paths as
// they are).
QString portDevicePath(const QString &portName);
