// SPDX-License-Identifier: GPL-3.0-or-later
#include "linkerror.h"

#include "text/uitext.h"

#include <QFileInfo>

// Sorts a serial port error into a kind the user can act on, and turns a kind into text. Where the
// error code alone does not settle the kind, the device file is looked at as it stands during the
// call, so the answer can change once an adapter is plugged or pulled. Nothing is kept between
// calls.
QString portDevicePath(const QString &portName)
{
    const bool isPath = portName.startsWith(QLatin1Char('/')) || portName.startsWith(QLatin1String("./"))
        || portName.startsWith(QLatin1String("../"));
    return isPath ? portName : QStringLiteral("/dev/") + portName;
}

LinkError linkErrorOf(QSerialPort::SerialPortError error, const QString &portName)
{
    const QFileInfo device(portDevicePath(portName));
    switch (error) {
    case QSerialPort::NoError:
        return LinkError::None;
    case QSerialPort::DeviceNotFoundError:
        return LinkError::NotFound;
    case QSerialPort::PermissionError:
        // EACCES, EBUSY and a held lock file all end up here.
        if (device.exists() && !(device.isReadable() && device.isWritable()))
            return LinkError::PermissionDenied;
        // A device that exists gets here only if this user may read and write it, so the refusal
        // is put down to another holder.
        return device.exists() ? LinkError::InUse : LinkError::NotFound;
    case QSerialPort::ResourceError:
        return LinkError::Removed;
    case QSerialPort::ReadError:
    case QSerialPort::WriteError:
        // A failed read with /dev/ttyUSB0 gone gives Removed; with the file still there, Other.
        return device.exists() ? LinkError::Other : LinkError::Removed;
    default:
        return LinkError::Other;
    }
}

QString linkErrorText(LinkError kind, const QString &detail)
{
    switch (kind) {
    case LinkError::None:
        return QString();
    case LinkError::Removed:
        return uiText("设备已移除");
    case LinkError::PermissionDenied: {
        QString text = uiText("没有访问串口的权限");
#ifdef Q_OS_LINUX
        text += uiText(" (请将当前用户加入 dialout 组, 然后重新登录)");
#endif
        return text;
    }
    case LinkError::InUse:
        return uiText("串口已被其他程序占用");
    case LinkError::NotFound:
        return uiText("串口不存在");
    case LinkError::Other:
        break;
    }
    return detail.isEmpty() ? uiText("串口读写错误") : uiText("串口读写错误 (%1)").arg(detail);
}
