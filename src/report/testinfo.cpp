// SPDX-License-Identifier: GPL-3.0-or-later
#include "testinfo.h"

// Each text is both the key under which TestInfo stores a field and the caption the dialog shows,
// so text stored under an old wording is not found after an entry is reworded.
const QList<const char *> &TestInfo::fieldNames()
{
    static const QList<const char *> names = {
        "机组型号",     "机组编号",     "额定功率 kW",     "功率因数",     "额定电压 V",
        "额定电流 A",   "额定频率 Hz",  "引擎型号 / 编号", "引擎编号",     "电机型号 / 编号",
        "电机编号",     "环境温度 ℃",   "相对湿度 %",      "大气压力 kPa", "试验人员",
        "机组原产地",   "引擎原产地",   "电机原产地",      "控制屏型号",   "调速器",
        "励磁方式",     "AVR 型号",     "视在功率 kVA",    "机组生产日期", "控制屏编号",
        "引擎出厂日期", "电机出厂日期",
    };
    return names;
}

const QList<const char *> &TestInfo::checkItems()
{
    // Marks are kept by position, not by text: inserting or moving an item here attaches marks
    // already entered to other items.
    static const QList<const char *> items = {
        "检查机组外观",
        "测量电缆和控制屏对地绝缘电阻",
        "测量励磁绕组对地绝缘电阻",
        "测量绝缘介电强度",
        "检查常温启动性能 (启动三次)",
        "检查控制屏指示装置的工作情况",
        "检查超速停机",
        "检查高水温保护",
        "检查油压保护",
        "检查紧急停机",
        "检查电池充电",
        "检查机组运行状况",
    };
    return items;
}
