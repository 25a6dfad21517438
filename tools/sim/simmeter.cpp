// SPDX-License-Identifier: GPL-3.0-or-later
#include "simmeter.h"

#include "data/codenames.h"
#include "data/measurementitem.h"
#include "link/kvcodec.h"

#include <QtMath>

#include <algorithm>
#include <cmath>

namespace {

// Bounds-checked writers into a reply's data field; a field that would
// reach past the end is left out, so every reply keeps its catalogue length.
void putByte(QByteArray &data, int at, quint8 value)
{
    if (at >= 0 && at < data.size())
        data[at] = char(value);
}

// Writes the high byte first: 0x1234 becomes 0x12 at `at` and 0x34 at `at + 1`. putU32 builds on
// this, so every integer in a reply is big-endian.
void putU16(QByteArray &data, int at, quint16 value)
{
    putByte(data, at, quint8(value >> 8));
    putByte(data, at + 1, quint8(value & 0xFF));
}

void putU32(QByteArray &data, int at, quint32 value)
{
    putU16(data, at, quint16(value >> 16));
    putU16(data, at + 2, quint16(value & 0xFFFF));
}

void putFloat(QByteArray &data, int at, double value)
{
    // The four bytes are tested as a group, so a float is written whole or not at all. The data
    // keeps its size only while floatPayload yields exactly four bytes.
    if (at >= 0 && at + 4 <= data.size())
        data.replace(at, 4, floatPayload(float(value)));
}

// Reference phase and four extremes: the layout shared by the modulation
// result (0x61) and the setting summary (0x74).
void putExtremes(QByteArray &data, quint8 refPhase, const SimGenerator::Extremes &e)
{
    // One phase byte and four floats take 17 bytes. Maximum goes before minimum and voltage before
    // frequency.
    putByte(data, 0, refPhase);
    putFloat(data, 1, e.umax);
    putFloat(data, 5, e.umin);
    putFloat(data, 9, e.fmax);
    putFloat(data, 13, e.fmin);
}

QByteArray meterFrame(quint8 command, const QByteArray &data)
{
    QByteArray frame;
    frame.reserve(data.size() + Kv::FrameOverhead);
    frame.append(char(Kv::MeterStart));
    frame.append(char(SimMeter::Address));
    frame.append(char(command));
    frame.append(data);
    // The sum covers everything appended so far, from the start byte to the last data byte, so
    // this has to stay the final append.
    frame.append(char(sum8(frame)));
    return frame;
}

// Brings a value from the primary side back to the meter terminals: 23 V at a ratio of 10 gives
// 2.3 V. The sign of the ratio is ignored, and a ratio of practically zero leaves the value
// undivided instead of producing infinity.
double divideByRatio(double value, double ratio)
{
    return std::abs(ratio) > 1e-9 ? value / std::abs(ratio) : value;
}

void scale(QVector<float> &values, double factor)
{
    for (float &v : values)
        v = float(v * factor);
}

// 250 / 10000.0 gives 0.025 V per code, so code 13000 stands for 325 V. The divisor must be a
// double, since integer division would give 0.
constexpr double RecordVoltsPerCode = SimGenerator::RecordCoefficient / 10000.0;

} // namespace

SimMeter::SimMeter(quint32 seed)
    : m_generator(seed)
{
}

// feed() uses this to find where a request ends, so a command missing from the list is read as a
// frame without payload, and its checksum is expected right after the command byte.
int SimMeter::requestPayloadLength(quint8 command)
{
    switch (command) {
    case 0x3A: case 0x3B: case 0x3C:
    case 0x58: case 0x59: case 0x5A: case 0x5B: case 0x5C:
    case 0x7A:
        return 4;
    default:
        return 0;
    }
}

// A silent command is still parsed and logged by feed(), but respond() is not run for it, so it
// changes no meter state either.
void SimMeter::setSilent(quint8 command, bool silent)
{
    if (silent)
        m_silent.insert(command);
    else
        m_silent.remove(command);
}

// Arms the corruption until the command next produces a non-empty reply. Requests that go
// unanswered in between do not use it up.
void SimMeter::setCorruptOnce(quint8 command)
{
    m_corruptOnce.insert(command);
}

namespace {
int replyDataKey(quint8 command, int selector)
{
    // The command sits in the high byte and the selector in the low one: 0x7A with selector 7
    // gives 0x7A07. A selector of -1 is masked to 0xFF, so 0x61 without one gives 0x61FF.
    return (int(command) << 8) | (selector & 0xFF);
}
} // namespace

// Replaces the generated data for a command. The bytes are sent as given, without a check against
// the catalogue length. The selector counts for 0x7A alone; for other commands it is dropped, to
// match the lookup in respond().
void SimMeter::setReplyData(quint8 command, const QByteArray &data, int selector)
{
    m_replyData.insert(replyDataKey(command, command == 0x7A ? selector : -1), data);
}

void SimMeter::clearReplyData()
{
    m_replyData.clear();
}

// Only stores the profile. Its times count from the moment it starts, which is the next valid
// request or stepLoad() call, and a second call before then replaces the first.
void SimMeter::setLoadProfile(const QVector<SimGenerator::LoadChange> &profile, double ratedKw,
                              double recoverySeconds)
{
    m_pendingProfile = profile;
    m_ratedKw = ratedKw;
    m_recoverySeconds = recoverySeconds;
    m_profilePending = true;
}

void SimMeter::startPendingProfile()
{
    if (!m_profilePending)
        return;
    // Cleared before the start, so one profile is started once and later requests do not restart
    // it.
    m_profilePending = false;
    QVector<SimGenerator::LoadChange> changes = m_pendingProfile;
    // Turns relative times into times on the generator's clock: with the clock at 12 s, a change
    // at 5 s lands at 17 s. The shift is made on a copy, so m_pendingProfile keeps its relative
    // times.
    for (SimGenerator::LoadChange &c : changes)
        c.time += m_generator.time();
    m_generator.setLoadBank(changes, m_ratedKw * 1000.0, m_recoverySeconds);
}

void SimMeter::stepLoad(double percent)
{
    // A waiting profile has to start first; started later, its setLoadBank() call would replace
    // the load bank this step acts on. Without a load bank the step does nothing.
    startPendingProfile();
    if (m_generator.hasLoadBank())
        m_generator.changeLoad(m_generator.time(), percent);
}

// Bytes may arrive in pieces of any size. Complete requests are answered in order, and an
// unfinished one stays in m_input for the next call, so one call can return no exchange or
// several.
QList<SimMeter::Exchange> SimMeter::feed(const QByteArray &bytes)
{
    m_input.append(bytes);
    QList<Exchange> exchanges;
    for (;;) {
        const int start = m_input.indexOf(char(Kv::HostStart));
        if (start < 0) {
            m_input.clear();
            break;
        }
        m_input.remove(0, start);
        // For a foreign address only the start byte is dropped, because the byte after it may
        // itself begin a real request. With a single byte buffered the address is still unknown,
        // and the size test below waits for more.
        if (m_input.size() >= 2 && quint8(m_input.at(1)) != Address) {
            m_input.remove(0, 1);
            continue;
        }
        if (m_input.size() < 3)
            break;
        const quint8 command = quint8(m_input.at(2));
        const int length = Kv::FrameOverhead + requestPayloadLength(command);
        if (m_input.size() < length)
            break;
        // A wrong sum may mean that the start byte was noise and a real frame begins inside these
        // bytes. Dropping one byte and searching again finds it, where dropping the whole length
        // would lose it.
        if (quint8(m_input.at(length - 1)) != sum8(m_input.left(length - 1))) {
            m_input.remove(0, 1);
            continue;
        }
        Exchange e { command, m_input.mid(Kv::DataStart, length - Kv::FrameOverhead), {}, false };
        m_input.remove(0, length);
        // Runs before the reply is built, so the first valid request already reads a set with the
        // load bank attached.
        startPendingProfile();
        m_received.append({ e.command, e.payload });
        if (!m_silent.contains(command)) {
            e.reply = respond(command, e.payload);
            // The order of the two tests matters: remove() runs only when there is a reply to
            // damage, so an empty reply leaves the corruption armed.
            if (!e.reply.isEmpty() && m_corruptOnce.remove(command)) {
                // Inverting the checksum byte always changes it, for example 0x5A to 0xA5, while
                // the length and all other bytes stay intact.
                e.reply[e.reply.size() - 1] = char(~quint8(e.reply.back()));
                e.corrupted = true;
            }
        }
        exchanges.append(e);
    }
    return exchanges;
}

// Energy is integrated with the steady state at the start of the interval, before the generator's
// clock moves. Power counts as constant over one call, so load changes inside a long interval
// enter the energy only from the next call on.
void SimMeter::advance(double seconds)
{
    if (seconds <= 0)
        return;
    if (m_state.energyRunning) {
        double dt = seconds;
        // A limit of 0 or less means no limit. With 1 minute set and 50 s counted, a call for 30 s
        // adds 10 s of energy and stops the count, while the clock still moves by 30 s. The max()
        // covers a limit set below the time already counted.
        if (m_state.energyMinutes > 0) {
            const double left = m_state.energyMinutes * 60.0 - m_state.energySeconds;
            if (left <= dt) {
                dt = std::max(0.0, left);
                m_state.energyRunning = false;
            }
        }
        double p = 0, q = 0;
        for (int k = 0; k < 3; ++k) {
            if (!phaseActive(k))
                continue;
            const SimGenerator::Phase ph = m_generator.steadyPhase(k);
            const double s = ph.voltage * ph.current * m_state.pt * m_state.ct;
            p += s * std::cos(qDegreesToRadians(ph.angle));
            q += s * std::sin(qDegreesToRadians(ph.angle));
        }
        // Watts times seconds over 3600 gives watt-hours: 24000 W for 60 s adds 400 Wh.
        m_state.activeEnergy += p * dt / 3600.0;
        m_state.reactiveEnergy += q * dt / 3600.0;
        m_state.energySeconds += dt;
    }
    m_generator.advance(seconds);
}

// Wiring code 0x20 leaves only the first phase in use. Phase 0 is active in every mode, which
// liveValues() relies on when it divides by the number of active phases.
bool SimMeter::phaseActive(int phase) const
{
    return phase == 0 || m_state.wiring != 0x20;
}

QByteArray SimMeter::respond(quint8 command, const QByteArray &payload)
{
    const int length = replyLength(command, payload);
    // A command without a usable reply length is refused before apply(), so it changes nothing.
    if (length < Kv::FrameOverhead)
        return {};
    // State changes come before the data is built, so the reply already shows the new setting.
    // They also come before the fixed data lookup, so a command with fixed data still takes
    // effect.
    apply(command, payload);
    const int selector = command == 0x7A && !payload.isEmpty() ? quint8(payload.at(0)) : -1;
    const auto fixed = m_replyData.constFind(replyDataKey(command, selector));
    if (fixed != m_replyData.cend())
        return meterFrame(command, *fixed);
    // Starts as zeros, so whatever the fill functions skip is sent as 0.
    QByteArray data(length - Kv::FrameOverhead, '\0');
    fill(command, payload, data);
    return meterFrame(command, data);
}

void SimMeter::apply(quint8 command, const QByteArray &payload)
{
    // Decoded for every command but used only by those that carry a float. 0x3C reads the same
    // four bytes as an integer instead.
    const double value = floatAt(payload, 0);
    const quint8 ref = m_state.refPhase;
    switch (command) {
    case 0x35: case 0x36: case 0x37: case 0x38:
        m_state.wiring = wiringCodeForCommand(command);
        break;
    case 0x3A:
        m_state.pt = value;
        break;
    case 0x3B:
        m_state.ct = value;
        break;
    case 0x3C:
        m_state.energyMinutes = qint32(u32At(payload, 0));
        break;
    case 0x3D: case 0x3E:
        m_state.panelLocked = command == 0x3D;
        break;
    case 0x40: case 0x41:
        // Starting and stopping leave the counters alone, so a restart continues the sum. Once the
        // time limit is used up, a restart stops again at the next advance() unless 0x42 has
        // cleared the seconds.
        m_state.energyRunning = command == 0x41;
        break;
    case 0x42:
        m_state.activeEnergy = m_state.reactiveEnergy = m_state.energySeconds = 0;
        break;
    case 0x50: case 0x51: case 0x52:
        m_state.refPhase = command - 0x50;
        break;
    case 0x53: case 0x54: case 0x55: case 0x56: case 0x57:
        m_state.recordMode = command - 0x53;
        break;
    case 0x58:
        // The payload carries the band times 100: 230 is stored as 2.3. The settings reply 0x4A
        // sends the divided value.
        m_state.voltageBand = value / 100.0;
        break;
    case 0x59:
        m_state.frequencyBand = value / 100.0;
        break;
    case 0x5A:
        m_state.ratedVoltage = value;
        break;
    case 0x5B:
        m_state.ratedFrequency = value;
        break;
    case 0x5C:
        m_state.ratedNoLoadFrequency = value;
        break;
    case 0x60: {
        m_flicker.valid = true;
        m_flicker.refPhase = ref;
        m_flicker.values = m_generator.flickerRun(ref);
        // The generator works in terminal volts, so the voltages are scaled here, once, with the
        // ratio in force during the run. Changing pt later does not alter the stored result.
        const double pt = m_state.pt;
        m_flicker.values.umax *= pt;
        m_flicker.values.umin *= pt;
        break;
    }
    case 0x62: case 0x63: {
        const bool increase = command == 0x62;
        // Slot 0 holds the last load increase and slot 1 the last decrease, so a new run
        // overwrites only its own kind. Bands and ratios are stored with the capture because the
        // settings may change before 0x7A reads it.
        StepRecord &r = m_steps[increase ? 0 : 1];
        r.valid = true;
        r.refPhase = ref;
        r.voltageBand = m_state.voltageBand;
        r.frequencyBand = m_state.frequencyBand;
        r.pt = m_state.pt;
        r.ct = m_state.ct;
        // The voltage band is set in primary volts, while stepTest() compares terminal volts: a
        // band of 23 V at pt 10 is passed as 2.3 V. The frequency band needs no conversion.
        r.capture = m_generator.stepTest(increase, ref, divideByRatio(r.voltageBand, r.pt), r.frequencyBand);
        scale(r.capture.voltage, r.pt);
        scale(r.capture.current, r.ct);
        r.capture.voltageExtreme *= r.pt;
        r.capture.currentExtreme *= r.ct;
        break;
    }
    case 0x70: case 0x72:
        m_state.harmonicActive = command == 0x70;
        break;
    case 0x76: case 0x77: {
        const bool frequency = command == 0x77;
        SettingRecord &r = m_settings[frequency ? 1 : 0];
        r.valid = true;
        // The runs stay in terminal units, because fillSettingCurve() sends them that way. The
        // factor is kept beside them for extreme(), which does scale.
        r.scale = frequency ? 1.0 : m_state.pt;
        for (int k = 0; k < 3; ++k)
            r.runs[k] = m_generator.settingRun(frequency, k);
        m_settingRefPhase = ref;
        break;
    }
    case 0x78: {
        WaveRecord &r = m_record;
        r.valid = true;
        r.refPhase = ref;
        r.mode = m_state.recordMode;
        // The record reply has an integer field for the ratio, so 1.4 is stored as 1. The live
        // values use the same rounded number and therefore agree with that reply.
        r.pt = qint32(std::lround(m_state.pt));
        r.samples = m_generator.record(r.mode, ref);
        // Both iterators are dereferenced below, so record() has to return at least one sample.
        const auto range = std::minmax_element(r.samples.cbegin(), r.samples.cend());
        r.umin = *range.first;
        r.umax = *range.second;
        // A peak derived from the noiseless rms current: 10 A at ct 1 gives about 14.1 A. The live
        // block reports its negative as the minimum.
        r.currentPeak = M_SQRT2 * m_generator.steadyPhase(ref).current * m_state.ct;
        break;
    }
    default:
        break;
    }
}

// Gives 0 before the first run, so a summary requested early holds zeros instead of reading an
// empty vector.
double SimMeter::SettingRecord::extreme(int phase, bool high) const
{
    const QVector<double> &run = runs[qBound(0, phase, 2)];
    if (!valid || run.isEmpty())
        return 0;
    const auto range = std::minmax_element(run.cbegin(), run.cend());
    return (high ? *range.second : *range.first) * scale;
}

SimGenerator::Extremes SimMeter::settingExtremes() const
{
    // Voltage and frequency runs share this phase, and the later run sets it. Each run stores all
    // three phases, so the other quantity can still be looked up for the new phase.
    const quint8 ref = m_settingRefPhase;
    return { m_settings[0].extreme(ref, true), m_settings[0].extreme(ref, false),
             m_settings[1].extreme(ref, true), m_settings[1].extreme(ref, false) };
}

void SimMeter::fill(quint8 command, const QByteArray &payload, QByteArray &data)
{
    switch (command) {
    case 0x98: case 0x99: case 0x9A:
        fillBlock(itemListForCommand(command), 0, data);
        return;
    case 0x44:
        putByte(data, 0, m_state.wiring);
        return;
    case 0x4A: {
        const double values[] = { m_state.pt, m_state.ct, m_state.voltageBand, m_state.frequencyBand,
                                  m_state.ratedVoltage, m_state.ratedFrequency, m_state.ratedNoLoadFrequency };
        for (int i = 0; i < 7; ++i)
            putFloat(data, 4 * i, values[i]);
        return;
    }
    case 0x61:
        putExtremes(data, m_flicker.valid ? m_flicker.refPhase : m_state.refPhase, m_flicker.values);
        return;
    case 0x74:
        putExtremes(data, m_settingRefPhase, settingExtremes());
        return;
    case 0x71:
        fillWaveforms(data);
        return;
    case 0x73:
        fillHarmonics(data);
        return;
    case 0x7A: {
        // Reading the first byte relies on requestPayloadLength() giving 0x7A four payload bytes;
        // an empty payload must not get here.
        const quint8 selector = quint8(payload.at(0));
        if (selector <= 5)
            fillSettingCurve(selector, data);
        else if (selector == 7)
            fillRecord(data);
        else
            fillStep(payload, data);
        return;
    }
    default:
        break;
    }
    // Commands the host program never sends, except the acknowledgements:
    // the leading items of the live block, after the reference phase where
    // the data length leaves one byte over.
    const int lead = data.size() % 4;
    if (lead)
        putByte(data, 0, m_state.refPhase);
    // With 1 to 3 data bytes, lead equals the size and no float fits. Skipping the block then also
    // avoids drawing noise for values that would not be sent.
    if (data.size() > lead)
        fillBlock(fullItemList(), lead, data);
}

void SimMeter::fillBlock(const QList<MeasurementItem> &items, int offset, QByteArray &data)
{
    // Taken once, so all items of a reply belong to the same reading. A key without a value, such
    // as a test result before its run or an inactive phase, is sent as 0.
    const QHash<QString, double> values = liveValues();
    for (int i = 0; i < items.size(); ++i)
        putFloat(data, offset + 4 * i, values.value(items.at(i).key));
}

// Not a plain getter: each call draws new noise from the generator, so two calls give different
// readings and shift the random sequence.
QHash<QString, double> SimMeter::liveValues()
{
    QHash<QString, double> v;
    const double pt = m_state.pt;
    const double ct = m_state.ct;
    double sumU = 0, sumI = 0, sumP = 0, sumS = 0, sumQ = 0;
    int active = 0;
    for (int k = 0; k < 3; ++k) {
        // Every phase draws its noise, so the wiring mode does not shift the
        // random sequence of later readings.
        const SimGenerator::Phase ph = m_generator.phase(k);
        if (!phaseActive(k))
            continue;
        const QString n = QString::number(k + 1);
        const double u = ph.voltage * pt;
        const double i = ph.current * ct;
        const double phi = qDegreesToRadians(ph.angle);
        v[QLatin1Char('U') + n] = u;
        v[QLatin1Char('I') + n] = i;
        v[QLatin1Char('P') + n] = u * i * std::cos(phi);
        v[QLatin1Char('S') + n] = u * i;
        v[QLatin1Char('Q') + n] = u * i * std::sin(phi);
        v[QLatin1String("PF") + n] = std::cos(phi);
        v[QLatin1String("Deg") + n] = ph.angle;
        sumU += u;
        sumI += i;
        sumP += u * i * std::cos(phi);
        sumS += u * i;
        sumQ += u * i * std::sin(phi);
        ++active;
    }
    // Voltage and current are averaged over the active phases, while the powers below are summed.
    v[QStringLiteral("SU")] = sumU / active;
    v[QStringLiteral("SI")] = sumI / active;
    v[QStringLiteral("SP")] = sumP;
    v[QStringLiteral("SS")] = sumS;
    v[QStringLiteral("SQ")] = sumQ;
    const double spf = sumS > 0 ? sumP / sumS : 0.0;
    v[QStringLiteral("SPF")] = spf;
    // Rounding can push the quotient slightly past 1, where acos would return NaN; the bound turns
    // that into 0 degrees.
    v[QStringLiteral("SDeg")] = qRadiansToDegrees(std::acos(qBound(-1.0, spf, 1.0)));

    // Drawn once and shared, so the active phases and the total show the same frequency within one
    // reading.
    const double f = m_generator.frequency();
    v[QStringLiteral("F1")] = f;
    v[QStringLiteral("SF")] = f;
    for (int k = 1; k < 3; ++k) {
        if (phaseActive(k))
            v[QStringLiteral("F%1").arg(k + 1)] = f;
    }
    v[QStringLiteral("RUN_Time")] = m_generator.time();

    if (m_flicker.valid) {
        v[QStringLiteral("BD_Time")] = SimGenerator::FlickerDuration;
        v[QStringLiteral("BD_Umax")] = m_flicker.values.umax;
        v[QStringLiteral("BD_Umin")] = m_flicker.values.umin;
        v[QStringLiteral("BD_Fmax")] = m_flicker.values.fmax;
        v[QStringLiteral("BD_Fmin")] = m_flicker.values.fmin;
    }
    const char *const stepKeys[2][5] = {
        { "TJ_Umin", "TJ_Fmin", "TJ_Imax", "TJ_Utime", "TJ_Ftime" },
        { "TX_Umax", "TX_Fmax", "TX_Imin", "TX_Utime", "TX_Ftime" },
    };
    for (int d = 0; d < 2; ++d) {
        const SimGenerator::StepCapture &c = m_steps[d].capture;
        if (!m_steps[d].valid)
            continue;
        // The order has to match the columns of stepKeys, as the two are paired by index.
        const double values[5] = { c.voltageExtreme, c.frequencyExtreme, c.currentExtreme,
                                   c.voltageRecovery, c.frequencyRecovery };
        for (int i = 0; i < 5; ++i)
            v[QLatin1String(stepKeys[d][i])] = values[i];
    }
    const SimGenerator::Extremes zd = settingExtremes();
    if (m_settings[0].valid) {
        v[QStringLiteral("ZD_Umax")] = zd.umax;
        v[QStringLiteral("ZD_Umin")] = zd.umin;
        v[QStringLiteral("ZD_Utime")] = SimGenerator::SettingDuration;
    }
    if (m_settings[1].valid) {
        v[QStringLiteral("ZD_Fmax")] = zd.fmax;
        v[QStringLiteral("ZD_Fmin")] = zd.fmin;
        v[QStringLiteral("ZD_Ftime")] = SimGenerator::SettingDuration;
    }
    if (m_record.valid) {
        // Code to terminal volts to primary volts: 13000 * 0.025 * 10 gives 3250 V at pt 10.
        v[QStringLiteral("LB_Umax")] = m_record.umax * RecordVoltsPerCode * m_record.pt;
        v[QStringLiteral("LB_Umin")] = m_record.umin * RecordVoltsPerCode * m_record.pt;
        v[QStringLiteral("LB_time")] = m_record.samples.size() / SimGenerator::recordRate(m_record.mode);
        v[QStringLiteral("LB_Imax")] = m_record.currentPeak;
        v[QStringLiteral("LB_Imin")] = -m_record.currentPeak;
    }

    v[QStringLiteral("En")] = m_state.activeEnergy;
    v[QStringLiteral("Varh")] = m_state.reactiveEnergy;
    v[QStringLiteral("T")] = m_state.energySeconds / 60.0;
    v[QStringLiteral("PT")] = pt;
    v[QStringLiteral("CT")] = ct;
    v[QStringLiteral("U_ST")] = m_state.voltageBand;
    v[QStringLiteral("F_ST")] = m_state.frequencyBand;
    v[QStringLiteral("Urr")] = m_state.ratedVoltage;
    v[QStringLiteral("Frr")] = m_state.ratedFrequency;
    v[QStringLiteral("Fir")] = m_state.ratedNoLoadFrequency;
    return v;
}

void SimMeter::fillHarmonics(QByteArray &data)
{
    if (!m_state.harmonicActive)
        return;
    const QVector<double> voltage = m_generator.harmonics(false);
    const QVector<double> current = m_generator.harmonics(true);
    for (int k = 0; k < SimGenerator::HarmonicCount; ++k) {
        // The 50 voltage floats fill bytes 1 to 200 and the current block starts at 241, so bytes
        // 201 to 240 stay zero.
        putFloat(data, 1 + 4 * k, voltage.at(k));
        putFloat(data, 241 + 4 * k, current.at(k));
    }
}

void SimMeter::fillWaveforms(QByteArray &data)
{
    if (!m_state.harmonicActive)
        return;
    const QVector<qint16> voltage = m_generator.cycle(false, m_state.refPhase);
    const QVector<qint16> current = m_generator.cycle(true, m_state.refPhase);
    for (int k = 0; k < SimGenerator::CycleSamples; ++k) {
        // The 128 voltage codes end at byte 256 and the current codes follow directly at 257. The
        // cast keeps the two's complement bits, so -1 is sent as 0xFFFF.
        putU16(data, 1 + 2 * k, quint16(voltage.at(k)));
        putU16(data, 257 + 2 * k, quint16(current.at(k)));
    }
}

void SimMeter::fillStep(const QByteArray &payload, QByteArray &data) const
{
    // Only 0x63 selects the decrease; any other selector that reaches this function reads the
    // increase.
    const StepRecord &r = m_steps[quint8(payload.at(0)) == 0x63 ? 1 : 0];
    const SimGenerator::StepCapture &c = r.capture;
    putByte(data, 0, r.valid ? r.refPhase : m_state.refPhase);
    // Before a run the current settings stand in for the stored ones and the capture's results are
    // zero, so the header is complete either way. The ten floats take bytes 1 to 40.
    const double header[] = {
        r.valid ? r.voltageBand : m_state.voltageBand,
        r.valid ? r.frequencyBand : m_state.frequencyBand,
        r.valid ? r.pt : m_state.pt,
        r.valid ? r.ct : m_state.ct,
        c.voltageRecovery, c.frequencyRecovery,
        c.voltageExtreme, c.frequencyExtreme, c.currentExtreme,
        c.duration,
    };
    for (int k = 0; k < 10; ++k)
        putFloat(data, 1 + 4 * k, header[k]);
    if (!r.valid)
        return;
    const quint8 quantity = payload.size() > 2 ? quint8(payload.at(2)) : 0;
    const QVector<float> &curve = quantity == 0 ? c.voltage : quantity == 1 ? c.frequency : c.current;
    // The sample count is sent as a float too, ahead of the samples: a curve of 1000 values runs
    // from byte 45 to 4044.
    putFloat(data, 41, curve.size());
    for (int i = 0; i < curve.size(); ++i)
        putFloat(data, 45 + 4 * i, curve.at(i));
}

void SimMeter::fillSettingCurve(quint8 selector, QByteArray &data) const
{
    // Selectors 0 to 5 pair a phase with a quantity: the half gives the phase and the remainder
    // the quantity, so 5 is the frequency of phase 2 and 4 its voltage.
    const int phase = selector / 2;
    const bool frequency = selector % 2;
    const SettingRecord &r = m_settings[frequency ? 1 : 0];
    // Codes of 0.1 V or 0.01 Hz at the meter terminals.
    const double codesPerUnit = frequency ? 100.0 : 10.0;
    putByte(data, 0, quint8(phase));
    putByte(data, 1, quint8(frequency));
    putU16(data, 2, quint16(codesPerUnit));
    putU32(data, 4, quint32(qint32(std::lround(m_state.pt))));
    if (!r.valid)
        return;
    const QVector<double> &run = r.runs[phase];
    // Each starts at the far end of the range, so the first sample replaces both.
    qint16 high = -32768, low = 32767;
    for (int i = 0; i < run.size(); ++i) {
        // 230.04 V becomes code 2300 and 50.02 Hz becomes 5002. Values beyond 16 bits are held at
        // the limit, because the cast alone would wrap them to the other sign.
        const qint16 code = qint16(qBound(-32768L, std::lround(run.at(i) * codesPerUnit), 32767L));
        high = std::max(high, code);
        low = std::min(low, code);
        putU16(data, 32 + 2 * i, quint16(code));
    }
    putU16(data, 8, quint16(high));
    putU16(data, 10, quint16(low));
    putU16(data, 12, quint16(run.size()));
}

void SimMeter::fillRecord(QByteArray &data) const
{
    const WaveRecord &r = m_record;
    putByte(data, 0, r.valid ? r.refPhase : m_state.refPhase);
    putByte(data, 1, r.valid ? r.mode : m_state.recordMode);
    // From here on the layout matches the setting curve: scale at 2, ratio at 4, maximum at 8,
    // minimum at 10, count at 12 and samples from 32. The samples are already codes and go out
    // unconverted.
    putU16(data, 2, SimGenerator::RecordCoefficient);
    putU32(data, 4, quint32(r.valid ? r.pt : qint32(std::lround(m_state.pt))));
    if (!r.valid)
        return;
    putU16(data, 8, quint16(r.umax));
    putU16(data, 10, quint16(r.umin));
    putU16(data, 12, quint16(r.samples.size()));
    for (int i = 0; i < r.samples.size(); ++i)
        putU16(data, 32 + 2 * i, quint16(r.samples.at(i)));
}
