#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs every Debian package needed to build, test, benchmark and demo the
# program. Safe to run again: apt-get skips what is already installed.
set -euo pipefail

packages=(
    build-essential cmake pkg-config
    qtbase5-dev qtbase5-dev-tools libqt5serialport5-dev
    libqt5sql5-sqlite libqt5sql5-psql postgresql
    qttranslations5-l10n
    fonts-noto-cjk xvfb xauth
    python3 python3-openpyxl
    # the tests print the report workbooks through LibreOffice, read PDFs with poppler and check them with qpdf
    libreoffice-calc-nogui poppler-utils qpdf
    dpkg-dev file desktop-file-utils x11-utils
    clang libclang-rt-14-dev llvm
    libdeflate-dev zlib1g-dev
    # a bay publishes to an MQTT broker; the tests run Mosquitto (with TLS certificates of their own)
    # and look at the board page in a headless chromium
    libmosquitto-dev mosquitto mosquitto-clients openssl chromium chromium-driver
)
# The board's MQTT.js comes from the npm registry (npm ci, at build time):
# with an npm already there (say Node.js from elsewhere, which Debian's npm
# package would conflict with) that one, else Debian's.
if ! command -v npm >/dev/null 2>&1; then
    packages+=(npm)
fi
# Reference libraries the benchmarks compare against; not used by the program.
bench_packages=(libxlsxwriter-dev libqcustomplot-dev)

if [ "$(id -u)" -ne 0 ]; then
    echo "install-deps.sh: run as root (apt-get needs it)" >&2
    exit 1
fi

missing=()
for p in "${packages[@]}" ${WITH_BENCH:+"${bench_packages[@]}"}; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
    echo "install-deps.sh: all packages present"
    exit 0
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update
apt-get install -y --no-install-recommends "${missing[@]}"
