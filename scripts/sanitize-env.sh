# SPDX-License-Identifier: GPL-3.0-or-later
# Sourced by test-sanitize.sh and fuzz.sh: how the checked build reports.
# Leak detection stays on; the suppressions cover only leaks inside Qt's
# offscreen platform plugin and fontconfig, never the project's own code.
kv_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export ASAN_OPTIONS="detect_leaks=1:check_initialization_order=1"
export LSAN_OPTIONS="suppressions=$kv_root/scripts/lsan-suppressions.txt:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export ASAN_SYMBOLIZER_PATH="${ASAN_SYMBOLIZER_PATH:-$(command -v llvm-symbolizer || true)}"
