// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "simgenerator.h"

#include "data/measurementitem.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <array>

// The meter's side of the serial protocol as a pure state machine: host
// bytes go in (in any pieces, with noise), reply frames come out. Frames
// with a wrong start, address or checksum are skipped byte by byte, as a
// slave on a shared line does. Settings, energy registers and test results
// persist between commands; test results are complete as soon as their
// start command is acknowledged. Time only moves through advance().
class SimMeter
{
public:
    static constexpr quint8 Address = 1;

    // Everything the set commands change, plus the energy registers.
    // Tolerance bands are held in V and Hz (the set commands write them in
    // units of 0.01).
    struct State {
        double pt = 1;
        double ct = 1;
        double voltageBand = 2.3;    // U_ST
        double frequencyBand = 0.25; // F_ST
        double ratedVoltage = 230;   // Urr
        double ratedFrequency = 50;  // Frr
        double ratedNoLoadFrequency = 52; // Fir
        qint32 energyMinutes = 0;    // accumulation time T; 0 = no limit
        quint8 wiring = 0x04;        // wiring-mode code as read by 0x44
        quint8 refPhase = 0;         // 0 A, 1 B, 2 C
        quint8 recordMode = 1;       // 0 P-P, 1 1000, 2 2000, 3 4000, 4 HAR
        bool panelLocked = false;
        bool energyRunning = false;
        bool harmonicActive = false;
        double activeEnergy = 0;     // Wh, primary side
        double reactiveEnergy = 0;   // Varh, primary side
        double energySeconds = 0;    // time accumulated so far
    };

    struct Frame {
        quint8 command;
        QByteArray payload;
    };

    // One valid host frame and what the meter did with it. The reply is
    // empty when the command is unknown or silenced.
    struct Exchange {
        quint8 command;
        QByteArray payload;
        QByteArray reply;
        bool corrupted;
    };

    explicit SimMeter(quint32 seed = 1);

    QList<Exchange> feed(const QByteArray &bytes);
    void advance(double seconds);

    const State &state() const { return m_state; }
    const QList<Frame> &receivedFrames() const { return m_received; }
    void clearReceivedFrames() { m_received.clear(); }

    // Fault injection. A silent command is received (and recorded) but
    // neither carried out nor answered; a corrupt-once command is carried
    // out and its first reply goes out with a wrong checksum.
    void setSilent(quint8 command, bool silent = true);
    void setCorruptOnce(quint8 command);

    // Exact reply contents for tests: from now on the command is answered
    // with `data` as its data field, whatever its length (so short and
    // malformed replies can be served too), after the command has been
    // carried out as usual. For 0x7A the override applies to requests whose
    // payload byte 0 equals `selector`; other commands ignore it (-1).
    void setReplyData(quint8 command, const QByteArray &data, int selector = -1);
    void clearReplyData();

    // A load bank on the set (see SimGenerator::setLoadBank): the profile's
    // times count from the next frame the meter receives, so a host that
    // connects later still finds the profile at its start.
    void setLoadProfile(const QVector<SimGenerator::LoadChange> &profile, double ratedKw, double recoverySeconds);
    // The bank set to another load now (at the time of the last frame
    // received), as its operator does; ignored without a load profile.
    void stepLoad(double percent);
    const SimGenerator &generator() const { return m_generator; }

    // Bytes of request data that follow the command code.
    static int requestPayloadLength(quint8 command);

private:
    struct StepRecord {
        bool valid = false;
        quint8 refPhase = 0;
        double voltageBand = 0, frequencyBand = 0, pt = 1, ct = 1;
        SimGenerator::StepCapture capture; // primary-side values
    };
    struct SettingRecord {
        bool valid = false;
        double scale = 1; // terminal to primary side
        std::array<QVector<double>, 3> runs; // per phase, terminal units
        double extreme(int phase, bool high) const; // primary side
    };
    struct FlickerRecord {
        bool valid = false;
        quint8 refPhase = 0;
        SimGenerator::Extremes values; // primary side
    };
    struct WaveRecord {
        bool valid = false;
        quint8 refPhase = 0, mode = 0;
        qint32 pt = 1;
        qint16 umax = 0, umin = 0;
        double currentPeak = 0; // A, primary side
        QVector<qint16> samples;
    };

    QByteArray respond(quint8 command, const QByteArray &payload);
    void apply(quint8 command, const QByteArray &payload);
    void fill(quint8 command, const QByteArray &payload, QByteArray &data);
    void fillBlock(const QList<MeasurementItem> &items, int offset, QByteArray &data);
    void fillStep(const QByteArray &payload, QByteArray &data) const;
    void fillSettingCurve(quint8 selector, QByteArray &data) const;
    void fillRecord(QByteArray &data) const;
    void fillHarmonics(QByteArray &data);
    void fillWaveforms(QByteArray &data);
    QHash<QString, double> liveValues();
    SimGenerator::Extremes settingExtremes() const;
    bool phaseActive(int phase) const;
    void startPendingProfile();

    SimGenerator m_generator;
    State m_state;
    QByteArray m_input;
    QList<Frame> m_received;
    QSet<quint8> m_silent;
    QSet<quint8> m_corruptOnce;
    QHash<int, QByteArray> m_replyData; // key: command << 8 | (selector & 0xFF), selector -1 as 0xFF
    FlickerRecord m_flicker;
    StepRecord m_steps[2]; // load increase, load decrease
    SettingRecord m_settings[2]; // voltage, frequency
    quint8 m_settingRefPhase = 0;
    WaveRecord m_record;
    QVector<SimGenerator::LoadChange> m_pendingProfile; // waits for the next frame
    bool m_profilePending = false;
    double m_ratedKw = 0, m_recoverySeconds = 0;
};
