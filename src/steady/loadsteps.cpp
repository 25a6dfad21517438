// SPDX-License-Identifier: GPL-3.0-or-later
#include "loadsteps.h"

int LoadSteps::nominalLoad(int step)
{
    static const int loads[Count] = { 0, 25, 50, 75, 100, 110, 100, 75, 50, 25, 0 };
    // Step 5 gives 110; steps -1 and 11 give 0.
    return step >= 0 && step < Count ? loads[step] : 0;
}
