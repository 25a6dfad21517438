#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs each fuzz target of the checked build for a bounded time, starting
# from the committed seeds in fuzz/corpus/<target>. New inputs go to
# build-sanitize/fuzz/<target>/corpus, a crashing input to
# build-sanitize/fuzz/<target>/crash-*; any finding fails the run.
#   FUZZ_SECONDS  time per target (default 30)
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/build-sanitize.sh >/dev/null
source ./scripts/sanitize-env.sh
seconds=${FUZZ_SECONDS:-30}

# target and the longest input it is given: the record reply (60036 bytes)
# for the decoders; a step curve behind junk for the receive path; for the
# journal, room for lines of thousands of channels (a line longer than the
# loader keeps, 4 MiB, is a unit test case instead).
targets=("receive 16384" "decoders 65536" "journal 131072")
for entry in "${targets[@]}"; do
    read -r target max_len <<<"$entry"
    out=build-sanitize/fuzz/$target
    rm -rf "$out"
    mkdir -p "$out/corpus"
    echo "fuzz_$target: ${seconds} s"
    if ! build-sanitize/bin/fuzz_"$target" -max_total_time="$seconds" -max_len="$max_len" -timeout=10 \
        -print_final_stats=1 -artifact_prefix="$out/" "$out/corpus" "fuzz/corpus/$target" >"$out/log" 2>&1; then
        tail -n 60 "$out/log" >&2
        echo "fuzz.sh: fuzz_$target found a fault; the input is in $out/" >&2
        exit 1
    fi
    grep -E "stat::(number_of_executed_units|average_exec_per_sec|new_units_added|peak_rss_mb)" "$out/log" \
        | sed 's/^/    /'
done
