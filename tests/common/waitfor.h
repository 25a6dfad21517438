// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>

// Runs a real event loop until pred() holds or timeoutMs passes; returns
// pred()'s last value. Unlike QTRY_* (which sleeps 10 ms between event
// batches), this lets a reply that arrives in hundreds of small pieces
// flow at its own pace.
bool waitFor(const std::function<bool()> &pred, int timeoutMs = 5000);
