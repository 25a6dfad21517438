// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "pages/flickerresult.h"
#include "pages/settingsummary.h"
#include "pages/stepresult.h"
#include "report/testinfo.h"
#include "steady/loadreading.h"
#include "steady/loadsteps.h"

#include <QDateTime>
#include <QString>
#include <QVector>

#include <array>

// One load step of the report: the meter's live values at that load, and
// the modulation result taken over for it.
struct LoadRow
{
    QString label; // fixed at creation; labels repeat, rows go by index
    bool hasData = false;
    double ua = 0, ub = 0, uc = 0; // V
    double uAvg = 0;               // V
    double ia = 0, ib = 0, ic = 0; // A
    double pf = 1.0;
    double power = 0;     // W
    double frequency = 0; // Hz
    bool hasDu = false;
    double du = 0; // voltage modulation, %
    bool hasBetaF = false;
    double betaF = 0; // steady-state frequency band, %
    QDateTime importedAt; // when the live values came in; not valid without

    // The reading's quantities; the row then has data, its modulation
    // results stay.
    void setReading(const LoadReading &reading);
};

// Everything the test report prints, gathered by the report page: the
// eleven load steps, the test information and the set-level results taken
// over from the test pages. Numbers that cannot be computed come back as
// NaN, which every outlet prints as "—"; values that are not finite count
// as absent wherever the report derives something from them.
class ReportData
{
public:
    enum Kind { Modulation = 0, LoadStep = 1, Setting = 2, Harmonics = 3, KindCount = 4 };
    static constexpr int RowCount = LoadSteps::Count;

    // The outcome of taking a result over: whether anything changed, and
    // the page's status text.
    struct Taken
    {
        bool changed;
        QString status;
    };

    ReportData();

    static QString kindName(int kind);
    // The load of a row in % of the rated power (0 for no load).
    static int nominalLoad(int row);

    // "额定电压 V" as a number; 0 when it is not a finite number.
    double ratedVoltage() const;
    // "额定频率 Hz" when above 0.1, else 50.
    double ratedFrequency() const;
    // "额定功率 kW" in W; 0 when it is not a finite number.
    double ratedPower() const;

    // The first no-load row with data (row 0, else row 10); -1 when none.
    int noLoadRow() const;
    // U0 and F0: average voltage and frequency of the no-load row; 0
    // without one.
    double noLoadVoltage() const;
    double noLoadFrequency() const;
    // The row's deviation from the no-load row in %; NaN without a usable
    // no-load value.
    double voltageFromNoLoad(const LoadRow &row) const;
    double frequencyFromNoLoad(const LoadRow &row) const;

    // Summary of section 三; NaN when it cannot be computed.
    double steadyVoltageDeviation() const; // δUst
    double frequencyBand() const;          // βfk
    double frequencyDrop() const;          // δfst, signed
    // The labels of the no-load and 100 % steps that lack live values
    // (hasLiveValues) or a modulation result (else); empty when both are
    // there. The set-level figures are judged only on complete steps.
    QStringList missingEndSteps(bool hasLiveValues) const;

    // Results taken over from the test pages, computed against the rated
    // values of the test information.
    Taken takeModulation(int row, const FlickerResult &result);
    Taken takeStep(bool decrease, const StepResult &result);
    Taken takeSetting(const SettingSummary &summary);
    Taken takeHarmonics(double thdU, double thdI);

    int syncedKinds() const;
    // Rows and set-level results back to their state at creation; the
    // test information stays.
    void clearResults();

    QVector<LoadRow> loadRows;
    TestInfo info;
    SettingRange voltageRange;   // up and down from the rated value, %
    SettingRange frequencyRange;
    bool thdValid = false;
    double thdU = 0; // %
    double thdI = 0; // %
    StepOutcome stepUp;
    StepOutcome stepDown;
    std::array<bool, KindCount> syncFlags{};
    std::array<QString, KindCount> syncTexts;
    // The date and time the report prints; not valid: the time it is
    // written. A session opened from the archive prints the time of its
    // last delivered report, so that the report issued again is the same.
    QDateTime printedAt;
};
