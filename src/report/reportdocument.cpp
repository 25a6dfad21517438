// SPDX-License-Identifier: GPL-3.0-or-later
#include "reportdocument.h"

#include "text/uitext.h"
#include "data/classlimits.h"
#include "data/reportnumber.h"
#include "data/valueformat.h"
#include "report/htmlsink.h"
#include "report/reportdata.h"
#include "report/reportsink.h"
#include "report/reportverdict.h"
#include "report/verdictdocument.h"
#include "report/xlsxsink.h"
#include "xlsx/xlsxsheet.h"

namespace {

// Turns report data into calls on a ReportSink that place text and numbers by row and column, so
// the workbook and the HTML preview share one layout. The Writer's section methods advance one
// shared row counter: each section starts where the one before ended, and the order of calls in
// writeReport is the order on paper. The data is only read here, and absent values become the
// missing mark instead of a zero. The workbook function adds column widths and page setup around
// this layout, while the preview function adds the verdict as a second HTML document.
constexpr int Columns = 14;
// Only the workbook uses these; the HTML sink is not given them. A fifteenth width would not
// compile, but a missing one would silently become 0.
const double ColumnWidths[Columns] = { 9, 12, 10, 10, 10, 10, 10, 10, 16, 15, 14, 14, 10, 10 };

// The style codes the report uses.
constexpr int Title = StyleBold | StyleCenter;                              // 5
constexpr int Boxed = StyleBorder;                                          // 2
constexpr int BoxedCentred = StyleBorder | StyleCenter;                     // 6
constexpr int BoxedRight = StyleBorder | StyleRight;                        // 18
constexpr int BoxedGrey = StyleBorder | StyleShade;                         // 10
constexpr int Heading = StyleBold | StyleBorder | StyleShade;               // 11
// The style flags are single bits joined by OR: bold 1, border 2, centre 4 and shade 8 make 15.
constexpr int ColumnHead = StyleBold | StyleBorder | StyleCenter | StyleShade; // 15

// A label and the TestInfo field it shows; a null label is an empty pair.
struct Particular
{
    // An empty pair still goes through uiText and is drawn as two boxes, so that the line keeps
    // its full width.
    const char *label;
    // The key for TestInfo::field. It may differ from the printed label, as with 引擎型号, so changing
    // a label must not change the key.
    const char *field;
};

// Lays the report out line by line; every line writer advances the row.
class Writer
{
public:
    // Keeps references only: data and sink must outlive the writer.
    Writer(const ReportData &data, ReportSink &sink)
        : m_data(data)
        , m_sink(sink)
    {
    }

    void fullLine(const QString &text, int style)
    {
        m_sink.putSpan(m_row++, 0, 1, Columns, text, style);
    }

    // Three label/value pairs over the blocks 0-1/2-3, 4-5/6-7, 8-9/10-13.
    void particulars(const Particular (&pairs)[3])
    {
        // Labels are two columns wide. The third value is four wide, so that it ends at column 10
        // + 4 = 14, the edge of the grid.
        const int at[3][3] = { { 0, 2, 2 }, { 4, 6, 2 }, { 8, 10, 4 } }; // label, value, value width
        for (int i = 0; i < 3; ++i) {
            // A null field must not reach the lookup; it gives an empty value, which prints like a
            // field left blank.
            const QString value = pairs[i].field ? m_data.info.field(pairs[i].field) : QString();
            m_sink.putSpan(m_row, at[i][0], 1, 2, uiText(pairs[i].label), Boxed);
            m_sink.putSpan(m_row, at[i][1], 1, at[i][2], value.isEmpty() ? missingValue() : value, Boxed);
        }
        ++m_row;
    }

    // Two label/value pairs in 5 + 2 + 5 + 2 = 14 columns. The values arrive as finished text, so
    // the caller decides how an absent one reads.
    void summary(const QString &label1, const QString &value1, const QString &label2, const QString &value2)
    {
        m_sink.putSpan(m_row, 0, 1, 5, label1, BoxedGrey);
        m_sink.putSpan(m_row, 5, 1, 2, value1, BoxedCentred);
        m_sink.putSpan(m_row, 7, 1, 5, label2, BoxedGrey);
        m_sink.putSpan(m_row, 12, 1, 2, value2, BoxedCentred);
        ++m_row;
    }

    // The title takes row 0 and this line row 1. Advancing by two then leaves row 2 empty, and
    // section 一 starts at row 3.
    void titleBlock(const QDateTime &when)
    {
        fullLine(uiText("机组稳态性能测试报告"), Title);
        m_sink.putSpan(m_row, 0, 1, 4, uiText(standardEdition(m_data.info.standardEdition).titleLine), StylePlain);
        m_sink.putSpan(m_row, 4, 1, 5,
                       uiText("试验日期: %1").arg(when.date().toString(QStringLiteral("yyyy-MM-dd"))), StylePlain);
        m_sink.putSpan(m_row, 9, 1, 5,
                       uiText("试验时间: %1").arg(when.time().toString(QStringLiteral("HH:mm:ss"))), StylePlain);
        m_row += 2;
    }

    void technicalData()
    {
        fullLine(uiText("一、技术规格"), Heading);
        // Each pair is the printed label, then the field key. The last line has two real pairs and
        // one empty one.
        const Particular lines[8][3] = {
            { { "机组型号", "机组型号" }, { "机组编号", "机组编号" }, { "视在功率 kVA", "视在功率 kVA" } },
            { { "额定功率 kW", "额定功率 kW" }, { "功率因数", "功率因数" }, { "额定电压 V", "额定电压 V" } },
            { { "额定电流 A", "额定电流 A" }, { "额定频率 Hz", "额定频率 Hz" }, { "控制屏型号", "控制屏型号" } },
            { { "控制屏编号", "控制屏编号" }, { "机组生产日期", "机组生产日期" }, { "机组原产地", "机组原产地" } },
            { { "引擎型号", "引擎型号 / 编号" }, { "引擎编号", "引擎编号" }, { "引擎出厂日期", "引擎出厂日期" } },
            { { "调速器", "调速器" }, { "引擎原产地", "引擎原产地" }, { "电机型号", "电机型号 / 编号" } },
            { { "电机编号", "电机编号" }, { "电机出厂日期", "电机出厂日期" }, { "电机原产地", "电机原产地" } },
            { { "励磁方式", "励磁方式" }, { "AVR 型号", "AVR 型号" }, { nullptr, nullptr } },
        };
        for (const auto &line : lines)
            particulars(line);
    }

    void testItems()
    {
        fullLine(uiText("二、试验项目"), Heading);
        const Particular lines[2][3] = {
            { { "环境温度 ℃", "环境温度 ℃" }, { "相对湿度 %", "相对湿度 %" }, { "大气压力 kPa", "大气压力 kPa" } },
            { { "试验人员", "试验人员" }, { nullptr, nullptr }, { nullptr, nullptr } },
        };
        for (const auto &line : lines)
            particulars(line);

        // Two items share a line, so the list needs an even length. Item 3, for example, has k = 1
        // and half = 1: its text starts at column 7 and its mark at column 12.
        const QList<const char *> &items = TestInfo::checkItems();
        for (int k = 0; k < items.size() / 2; ++k) {
            for (int half = 0; half < 2; ++half) {
                const int item = 2 * k + half;
                const QString mark = m_data.info.checkMark(item);
                m_sink.putSpan(m_row, 7 * half, 1, 5, uiText(items.at(item)), Boxed);
                m_sink.putSpan(m_row, 7 * half + 5, 1, 2, mark.isEmpty() ? QStringLiteral("□") : mark, BoxedCentred);
            }
            ++m_row;
        }
        // The empty line before section 三.
        m_row += 1;
    }

    void steadyState()
    {
        fullLine(uiText("三、测量电压和额定频率的稳态参数"), Heading);
        // The order must match the column numbers written below: 0 the label, 1 to 9 the live
        // values, 10 and 11 the deviations, 12 and 13 the modulation results.
        const char *const headers[Columns] = { "负载",    "功率(kW)", "UA(V)",  "UB(V)",  "UC(V)",
                                               "IA(A)",   "IB(A)",    "IC(A)",  "功率因数", "频率(Hz)",
                                               "ΔU0(%)", "Δf0(%)",  "δu(%)", "βf(%)" };
        for (int c = 0; c < Columns; ++c)
            m_sink.putText(m_row, c, uiText(headers[c]), ColumnHead);
        ++m_row;

        // Numbers and the "—" of a missing one sit right, as in the page's table.
        for (const LoadRow &row : m_data.loadRows) {
            m_sink.putText(m_row, 0, row.label, BoxedCentred);
            if (row.hasData) {
                // The rows hold watts and the report prints kilowatts: 41200 W becomes 41.2, shown
                // with three decimals. The entries pair with decimals by index.
                const double values[9] = { row.power / 1000.0, row.ua, row.ub, row.uc, row.ia,
                                           row.ib, row.ic, row.pf, row.frequency };
                const int decimals[9] = { 3, 2, 2, 2, 4, 4, 4, 3, 3 };
                for (int i = 0; i < 9; ++i)
                    m_sink.putNumber(m_row, 1 + i, values[i], decimals[i], BoxedRight);
                // NaN without a no-load reference: the sink prints "—".
                m_sink.putNumber(m_row, 10, m_data.voltageFromNoLoad(row), 2, BoxedRight);
                m_sink.putNumber(m_row, 11, m_data.frequencyFromNoLoad(row), 4, BoxedRight);
            } else {
                for (int c = 1; c <= 11; ++c)
                    m_sink.putText(m_row, c, missingValue(), BoxedRight);
            }
            // The modulation results have flags of their own, because a row can hold them without
            // live values, or only one of the two.
            if (row.hasDu)
                m_sink.putNumber(m_row, 12, row.du, 3, BoxedRight);
            else
                m_sink.putText(m_row, 12, missingValue(), BoxedRight);
            if (row.hasBetaF)
                m_sink.putNumber(m_row, 13, row.betaF, 3, BoxedRight);
            else
                m_sink.putText(m_row, 13, missingValue(), BoxedRight);
            ++m_row;
        }

        // Rise and fall share one cell as text, so a single valid flag decides about both.
        auto range = [](const SettingRange &r) {
            return r.valid ? QStringLiteral("%1 / %2").arg(reportNumber(r.rise, 2), reportNumber(r.fall, 2))
                           : missingValue();
        };
        summary(uiText("稳态电压偏差 δUst (%)"), reportNumber(m_data.steadyVoltageDeviation(), 2),
                uiText("稳态频率带 βfk (%)"), reportNumber(m_data.frequencyBand(), 3));
        // A negative droop prints "—"; the verdict judges it as it is.
        const double droop = m_data.frequencyDrop();
        // The comparison is false for NaN as well, so a drop that cannot be computed takes the
        // same path as a negative one; 0 still prints as a number.
        summary(uiText("频率降 δfst (%)"), reportNumber(droop >= 0 ? droop : qQNaN(), 2),
                uiText("电压整定范围 上升/下降 (%)"), range(m_data.voltageRange));
        // The empty second pair draws its boxes without text and keeps the line as wide as the
        // others.
        summary(uiText("频率整定范围 上升/下降 (%)"), range(m_data.frequencyRange), QString(), QString());
        // Without harmonics the whole line is left out, and section 四 moves up by one row.
        if (m_data.thdValid)
            summary(uiText("波形正弦性畸变率 U (%)"), reportNumber(m_data.thdU, 2),
                    uiText("波形正弦性畸变率 I (%)"), reportNumber(m_data.thdI, 2));
    }

    void loadSteps()
    {
        fullLine(uiText("四、突加电压 / 突卸电压"), Heading);
        stepLine({ uiText("项目"), uiText("瞬态电压偏差 δu (%)"), uiText("电压恢复时间 (s)"),
                   uiText("瞬态频率偏差 δf (%)"), uiText("频率恢复时间 (s)") },
                 ColumnHead);
        // A half the meter did not deliver reads "—".
        auto values = [](const QString &label, const StepOutcome &step) {
            // The voltage flag covers deviation and recovery time together, and the frequency flag
            // does the same for its pair. The order follows the headings above.
            return QStringList{ label, reportNumber(step.voltageValid, step.du, 2),
                                reportNumber(step.voltageValid, step.tu, 3), reportNumber(step.frequencyValid, step.df, 2),
                                reportNumber(step.frequencyValid, step.tf, 3) };
        };
        stepLine(values(uiText("突加"), m_data.stepUp), BoxedCentred);
        stepLine(values(uiText("突卸"), m_data.stepDown), BoxedCentred);
    }

private:
    // Five spans over the columns 0-2, 3-5, 6-8, 9-10, 11-13.
    void stepLine(const QStringList &texts, int style)
    {
        // First column and width of each span: 3 + 3 + 3 + 2 + 3 = 14. The caller must pass five
        // texts, since at() does not allow an index beyond the list.
        const int at[5][2] = { { 0, 3 }, { 3, 3 }, { 6, 3 }, { 9, 2 }, { 11, 3 } };
        for (int i = 0; i < 5; ++i)
            m_sink.putSpan(m_row, at[i][0], 1, at[i][1], texts.at(i), style);
        ++m_row;
    }

    const ReportData &m_data;
    ReportSink &m_sink;
    // The next free row, counted from 0.
    int m_row = 0;
};

} // namespace

void writeReport(const ReportData &data, ReportSink &sink, const QDateTime &when)
{
    Writer writer(data, sink);
    // Callers that also archive the file pass their own time in, so that file and archive entry
    // agree.
    writer.titleBlock(data.printedAt.isValid() ? data.printedAt : when);
    writer.technicalData();
    writer.testItems();
    writer.steadyState();
    writer.loadSteps();
}

// The sheet is filled in memory first; the path is not touched before save().
bool writeReportXlsx(const QString &path, const ReportData &data, const QDateTime &when)
{
    XlsxSheet sheet(uiText("测试报告"));
    for (int c = 0; c < Columns; ++c)
        sheet.setColumnWidth(c, ColumnWidths[c]);
    // One A4 page, landscape: the report is handed over on paper.
    sheet.setPageSetup(XlsxPageSetup());
    // The sink writes into the sheet through this pointer, so the sheet has to be declared first
    // and outlive it.
    XlsxSink sink(&sheet);
    writeReport(data, sink, when);
    return sheet.save(path);
}

// Both parts come from the same data in one call, so the verdict shown always belongs to the
// report beside it.
QStringList reportPreviewParts(const ReportData &data, const QDateTime &when)
{
    HtmlSink report;
    writeReport(data, report, when);
    HtmlSink verdict;
    writeVerdict(reportVerdict(data), verdict);
    return { report.toHtml(), verdict.toHtml() };
}
