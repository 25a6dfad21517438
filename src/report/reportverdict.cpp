// SPDX-License-Identifier: GPL-3.0-or-later
#include "reportverdict.h"

#include "report/reportdata.h"

VerdictInput verdictInput(const ReportData &data)
{
    // Non-finite summaries stay as they come: the verdict counts them "未测",
    // as the document prints them "—".
    VerdictInput in;
    in.voltageDeviation = data.steadyVoltageDeviation();
    in.frequencyBand = data.frequencyBand();
    in.frequencyDroop = data.frequencyDrop();
    if (data.voltageRange.valid) {
        in.voltageRise = data.voltageRange.rise;
        in.voltageFall = data.voltageRange.fall;
    }
    if (data.frequencyRange.valid) {
        in.frequencyRise = data.frequencyRange.rise;
        in.frequencyFall = data.frequencyRange.fall;
    }
    // One step is no steady state: δUst, δfst and βfk span no load to
    // full load.
    in.voltageDeviationLacks = data.missingEndSteps(true);
    in.frequencyDroopLacks = in.voltageDeviationLacks;
    in.frequencyBandLacks = data.missingEndSteps(false);
    in.loadIncrease = stepQuantities(data.stepUp);
    in.loadDecrease = stepQuantities(data.stepDown);
    return in;
}

ClassVerdict reportVerdict(const ReportData &data)
{
    return judgeClass(verdictInput(data),
                      parsePerformanceClass(data.info.performanceClass).value_or(PerformanceClass::G2),
                      standardEdition(data.info.standardEdition));
}
