// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The load steps of the steady-state test, in the order they are run: no
// load, up to 110 % of the rated power and back down to no load again.
class LoadSteps
{
public:
    static constexpr int Count = 11;

    // The load of a step in % of the rated power (0 for no load; 0 for a
    // step out of range).
    static int nominalLoad(int step);
};
