#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what is missing, builds, and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
./scripts/build.sh
./scripts/build-release.sh
export QT_QPA_PLATFORM=offscreen
cd build
ctest --output-on-failure -j 4 "$@"
../scripts/package-test.sh
../scripts/test-sanitize.sh
../scripts/fuzz.sh
