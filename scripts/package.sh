#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Debian package build/kv7300_<version>_<arch>.deb: installs what
# is missing, builds into ./build (reusing what is there), packs with CPack.
# Install it with: apt install ./build/kv7300_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
./scripts/build.sh
rm -f build/kv7300_*.deb
(cd build && cpack -G DEB)
ls build/kv7300_*.deb
