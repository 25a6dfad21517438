// SPDX-License-Identifier: GPL-3.0-or-later
#include "paramblock.h"

#include "link/kvcodec.h"

// Turns the reply into seven values read four bytes apart from Kv::DataStart; a frame under 35
// bytes returns the default block, zeros with valid false.
ParamBlock decodeParamBlock(const QByteArray &frame)
{
    ParamBlock block;
    if (frame.size() < 35)
        return block;
    auto at = [&frame](int dataOffset) { return double(floatAt(frame, Kv::DataStart + dataOffset)); };
    block.PT = at(0);
    block.CT = at(4);
    block.U_ST = at(8);
    block.F_ST = at(12);
    block.Urr = at(16);
    block.Frr = at(20);
    block.Fir = at(24);
    block.valid = true;
    return block;
}
