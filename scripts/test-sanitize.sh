#!/usr/bin/env bash
# Builds the checked build (scripts/build-sanitize.sh) and runs every test
# in it, under AddressSanitizer, UndefinedBehaviorSanitizer and
# LeakSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/build-sanitize.sh
source ./scripts/sanitize-env.sh
# Qt's libraries have no frame pointers: only the slow unwinder sees the
# plugin frames of an allocation that the suppressions name.
export ASAN_OPTIONS="$ASAN_OPTIONS:fast_unwind_on_malloc=0"
export QT_QPA_PLATFORM=offscreen
cd build-sanitize
ctest --output-on-failure -j 4 "$@"
