#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what is missing, builds, starts the simulated meter on a
# pseudo-terminal and the program connected to it. Extra arguments go to
# the simulator (for example: ./scripts/demo.sh --pace --noise 3).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
./scripts/build.sh

sim_out=$(mktemp)
./build/bin/kv7300-sim "$@" >"$sim_out" &
sim_pid=$!
trap 'kill "$sim_pid" 2>/dev/null || true; rm -f "$sim_out"' EXIT

for _ in $(seq 50); do
    device=$(head -n 1 "$sim_out" 2>/dev/null || true)
    [ -n "$device" ] && break
    sleep 0.1
done
if [ -z "${device:-}" ]; then
    echo "demo.sh: the simulated meter did not start" >&2
    exit 1
fi
echo "simulated meter on $device"

# The program finds its icon (appicon.ico) in the working directory.
./build/bin/kv7300 --port "$device" --connect
