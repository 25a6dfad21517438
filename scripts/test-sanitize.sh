#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the checked build (scripts/build-sanitize.sh) and runs every test
# in it, under AddressSanitizer, UndefinedBehaviorSanitizer and
# LeakSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/build-sanitize.sh
source ./scripts/sanitize-env.sh
# The fast unwinder of allocations is enough for the suppressions: they
# name the library that called the allocator, the first frame it always
# finds, and what a suppressed block holds is not reported either. The
# slow one made the checked run some twenty times slower, past QtTest's
# five minutes per test function on two cores.
export QT_QPA_PLATFORM=offscreen
cd build-sanitize
ctest --output-on-failure -j 4 "$@"
