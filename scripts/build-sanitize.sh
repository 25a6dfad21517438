#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Configures and builds into ./build-sanitize with clang: the program, the
# simulator, the tests and the fuzz targets, all with AddressSanitizer and
# UndefinedBehaviorSanitizer (any finding is fatal). -O1 keeps the checked
# build quick to run and its stack traces whole; Debug keeps the asserts.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build-sanitize \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" \
    -DKV_BUILD_FUZZ=ON "$@"
cmake --build build-sanitize -j "$(nproc)"
