// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "pages/cutoffnotice.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QWidget>

#include <functional>

class KvTransport;
class QDoubleSpinBox;
class QLabel;
class QSpinBox;

// Reads the meter's parameter block and wiring mode and writes every
// setting the host can change, one request per action, reporting on a
// single status line.
class ParamPanel : public QWidget
{
    Q_OBJECT

public:
    explicit ParamPanel(QWidget *parent = nullptr);

    // Not owned.
    void setTransport(KvTransport *transport);
    void setConnected(bool ok);

public slots:
    // The read the connection makes: a failure a lost link cut off before
    // stays on the status line, unless this read fails too.
    void readParam();

signals:
    // After every successful parameter read, with Urr and Frr as read; the
    // test pages take them as their rated values.
    void ratedValuesRead(double ratedVoltage, double ratedFrequency);

private:
    using ReplyHandler = std::function<void(const QByteArray &frame)>;
    enum class Request { Read, Write };

    void readLine();
    void sendSimple(quint8 command, const QString &label);
    void sendFloat(quint8 command, double value, const QString &label);
    void sendInt32(quint8 command, int value, const QString &label);
    void sendValue(quint8 command, const QByteArray &payload, const QString &valueText,
                   const QString &label);
    void setWiring(quint8 command, const QString &buttonText);
    void clearEnergy();

    // Writes refuse a closed link with a notice (reads stay silent).
    bool guardWrite();
    // A write that reports its progress, its confirmation and its failure.
    void write(quint8 command, const QByteArray &payload, const QString &busyText,
               const QString &doneText, const QString &failFormat);
    // failFormat's lowest remaining placeholder takes the transport's
    // message; a read the lost link cut off says so instead.
    void send(quint8 command, const QByteArray &payload, ReplyHandler onReply,
              const QString &failFormat, Request kind);
    void showParams(const QByteArray &frame);
    void showWiring(const QByteArray &frame);

    KvTransport *m_transport = nullptr;
    // Wiring code the last confirmed wiring write should read back; 0: none.
    quint8 m_expectedWiring = 0;
    QLabel *m_status;
    CutOffNotice m_notice;
    QLabel *m_wiringValue = nullptr;
    QLabel *m_refValue = nullptr;
    QLabel *m_modeValue = nullptr;
    // PT, CT, U_ST, F_ST, Urr, Frr, Fir.
    QList<QDoubleSpinBox *> m_floatBoxes;
    QSpinBox *m_timeBox = nullptr;
};
