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
