#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the program and the simulator as released (Release, GCC's full
# optimisation) into ./build-release with every warning an error: some
# warnings (-Wmaybe-uninitialized) only show at that optimisation level.
# No tests are built; the other builds run them.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DKV_BUILD_TESTS=OFF -DCMAKE_CXX_FLAGS=-Werror "$@"
cmake --build build-release -j "$(nproc)"
