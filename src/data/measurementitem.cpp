// SPDX-License-Identifier: GPL-3.0-or-later
#include "measurementitem.h"

#include "text/uitext.h"
#include "link/kvcodec.h"

#include <iterator>

namespace {

// Describes the values of the meter's data blocks and reads them out of a frame. The position of a
// row in its table is the position of its value in the block, so the tables are both the display
// texts and the wire layout. A caller gets the list for a command from itemListForCommand and
// passes it with the frame to decodeDataBlock, which returns the values by key. The list must
// belong to the command that produced the frame, as the blocks differ in order and length.
struct ItemRow {
    const char *key;
    const char *name;
    const char *unit;
    const char *group;
};

// Block order of the full data block (command 0x9A).
const ItemRow fullItems[] = {
    { "U1", "A相电压", "V", "电压电流" },
    { "U2", "B相电压", "V", "电压电流" },
    { "U3", "C相电压", "V", "电压电流" },
    { "SU", "平均电压ΣU", "V", "电压电流" },
    { "I1", "A相电流", "A", "电压电流" },
    { "I2", "B相电流", "A", "电压电流" },
    { "I3", "C相电流", "A", "电压电流" },
    { "SI", "平均电流ΣI", "A", "电压电流" },
    { "P1", "A相有功", "W", "功率" },
    { "P2", "B相有功", "W", "功率" },
    { "P3", "C相有功", "W", "功率" },
    { "SP", "总有功ΣP", "W", "功率" },
    { "S1", "A相视在", "VA", "功率" },
    { "S2", "B相视在", "VA", "功率" },
    { "S3", "C相视在", "VA", "功率" },
    { "SS", "总视在ΣS", "VA", "功率" },
    { "Q1", "A相无功", "Var", "功率" },
    { "Q2", "B相无功", "Var", "功率" },
    { "Q3", "C相无功", "Var", "功率" },
    { "SQ", "总无功ΣQ", "Var", "功率" },
    { "PF1", "A功率因数", "", "功率" },
    { "PF2", "B功率因数", "", "功率" },
    { "PF3", "C功率因数", "", "功率" },
    { "SPF", "总功率因数ΣPF", "", "功率" },
    { "F1", "A相频率", "Hz", "频率角度" },
    { "F2", "F2", "Hz", "频率角度" },
    { "F3", "F3", "Hz", "频率角度" },
    { "SF", "F", "Hz", "频率角度" },
    { "Deg1", "A相角度", "°", "频率角度" },
    { "Deg2", "B相角度", "°", "频率角度" },
    { "Deg3", "C相角度", "°", "频率角度" },
    { "SDeg", "总角度ΣDeg", "°", "频率角度" },
    { "BD_Time", "波动时间", "s", "波动" },
    { "RUN_Time", "运行时间", "s", "状态" },
    { "BD_Umax", "波动Umax", "V", "波动" },
    { "BD_Umin", "波动Umin", "V", "波动" },
    { "BD_Fmax", "波动Fmax", "Hz", "波动" },
    { "BD_Fmin", "波动Fmin", "Hz", "波动" },
    { "TJ_Umin", "突加Umin", "V", "突加" },
    { "TJ_Imax", "突加Imax", "A", "突加" },
    { "TJ_Fmin", "突加Fmin", "Hz", "突加" },
    { "En", "有功电能", "Wh", "电能" },
    { "T", "累计时间", "分钟", "电能" },
    { "TJ_Utime", "突加U恢复时间", "s", "突加" },
    { "TJ_Ftime", "突加F恢复时间", "s", "突加" },
    { "TX_Umax", "突卸Umax", "V", "突卸" },
    { "TX_Imin", "突卸Imin", "A", "突卸" },
    { "TX_Fmax", "突卸Fmax", "Hz", "突卸" },
    { "ZD_Umax", "整定Umax", "V", "整定" },
    { "ZD_Umin", "整定Umin", "V", "整定" },
    { "TX_Utime", "突卸U时间", "s", "突卸" },
    { "TX_Ftime", "突卸F时间", "s", "突卸" },
    { "ZD_Utime", "整定U时间", "s", "整定" },
    { "ZD_Fmax", "整定Fmax", "Hz", "整定" },
    { "ZD_Fmin", "整定Fmin", "Hz", "整定" },
    { "ZD_Ftime", "整定F时间", "s", "整定" },
    { "LB_Umax", "录波Umax", "V", "录波" },
    { "LB_Umin", "录波Umin", "V", "录波" },
    { "LB_time", "录波时间", "s", "录波" },
    { "LB_Imax", "录波Imax", "A", "录波" },
    { "LB_Imin", "录波Imin", "A", "录波" },
    { "PT", "电压倍率", "", "设置量" },
    { "CT", "电流倍率", "", "设置量" },
    { "U_ST", "电压容差带", "V", "设置量" },
    { "F_ST", "频率容差带", "Hz", "设置量" },
    { "Urr", "额定电压", "V", "设置量" },
    { "Frr", "额定频率", "Hz", "设置量" },
    { "Fir", "额定空载频率", "Hz", "设置量" },
    { "Varh", "无功电能", "Varh", "电能" },
};
// A row added or lost would shift the values after it to the wrong keys. The count catches that,
// but not two rows swapped.
static_assert(std::size(fullItems) == 69, "the full data block holds 69 items");

// Partial data 1 (command 0x98) has an order of its own.
const ItemRow partial10Items[] = {
    { "U1", "A相电压", "V", "电压电流" },
    { "I1", "A相电流", "A", "电压电流" },
    { "P1", "A相有功", "W", "功率" },
    { "U2", "B相电压", "V", "电压电流" },
    { "I2", "B相电流", "A", "电压电流" },
    { "P2", "B相有功", "W", "功率" },
    { "U3", "C相电压", "V", "电压电流" },
    { "I3", "C相电流", "A", "电压电流" },
    { "P3", "C相有功", "W", "功率" },
    { "F1", "频率F", "Hz", "频率角度" },
};

// The order in which displayGroups lists the groups, which is not the order of the table: "电能"
// stands before "波动" here. Each group named in the rows needs an entry with the same spelling, or
// it will be absent from that list.
const char *const groupOrder[] = {
    "电压电流", "功率", "频率角度", "电能", "状态", "波动", "突加", "突卸", "整定", "录波", "设置量",
};

// The first `count` rows of a table. Deliberately not a template over the
// table's size: the instances for two tables differ in nothing else, the
// optimiser folds them into one and then warns that the shorter table is
// read through the longer one's type.
QList<MeasurementItem> buildList(const ItemRow *rows, int count)
{
    QList<MeasurementItem> list;
    list.reserve(count);
    for (int i = 0; i < count; ++i) {
        const ItemRow &s = rows[i];
        // Keys are plain ASCII identifiers that values are looked up by, so they bypass uiText.
        // Group names go through it here and in displayGroups alike, so that the two can be
        // compared.
        list.append({ QString::fromLatin1(s.key), uiText(s.name), uiText(s.unit), uiText(s.group) });
    }
    return list;
}

} // namespace

QList<MeasurementItem> fullItemList()
{
    // Built on the first call and kept, so the texts stay as uiText gave them then. Returning the
    // list by value is cheap, as QList shares its data.
    static const QList<MeasurementItem> list = buildList(fullItems, int(std::size(fullItems)));
    return list;
}

QList<MeasurementItem> partialItemList53()
{
    // This block is the start of the full one, rows 0 to 52, ending with "ZD_Utime". Inserting or
    // moving a row among these changes both layouts.
    static const QList<MeasurementItem> list = buildList(fullItems, 53);
    return list;
}

QList<MeasurementItem> partialItemList10()
{
    static const QList<MeasurementItem> list = buildList(partial10Items, int(std::size(partial10Items)));
    return list;
}

bool isDataBlockCommand(quint8 command)
{
    return command == 0x9A || command == 0x99 || command == 0x98;
}

// Any command other than 0x99 and 0x98 gets the full list, even one that carries no data block;
// isDataBlockCommand tells those apart.
QList<MeasurementItem> itemListForCommand(quint8 command)
{
    switch (command) {
    case 0x99:
        return partialItemList53();
    case 0x98:
        return partialItemList10();
    default:
        return fullItemList();
    }
}

QStringList displayGroups()
{
    static const QStringList groups = [] {
        QStringList g;
        for (const char *name : groupOrder)
            g << uiText(name);
        return g;
    }();
    return groups;
}

// Concerns display only: the three keys keep their rows in the full table, since removing them
// would shift the values behind, and decodeDataBlock still returns them.
bool isHiddenItem(const QString &key)
{
    return key == QLatin1String("F2") || key == QLatin1String("F3") || key == QLatin1String("SF");
}

QHash<QString, float> decodeDataBlock(const QByteArray &frame, const QList<MeasurementItem> &items)
{
    QHash<QString, float> values;
    values.reserve(items.size());
    // The index in the list selects the value, so the same position means different things: value
    // 1 is "U2" in the full block and "I1" in the block of 0x98. A list that was filtered or
    // sorted would give wrong values.
    for (int i = 0; i < items.size(); ++i)
        values.insert(items.at(i).key, dataBlockValue(frame, i));
    return values;
}

// Each value takes four bytes, packed without gaps from Kv::DataStart: index 3 is read 12 bytes
// after it.
float dataBlockValue(const QByteArray &frame, int index)
{
    return floatAt(frame, Kv::DataStart + 4 * index);
}
