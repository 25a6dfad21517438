#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Debian package (reusing ./build), unpacks it into a scratch
# root and checks it from there: the control fields, the files a desktop
# needs, the desktop entry, the installed programs run from a folder that
# has no icon file, and the board page as a broker serves it.
set -euo pipefail

cd "$(dirname "$0")/.."
repo=$(pwd)
started=$SECONDS
./scripts/package.sh >/dev/null

fail() {
    echo "package-test.sh: $*" >&2
    exit 1
}

debs=(build/kv7300_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "expected one build/kv7300_*.deb, found: ${debs[*]}"
deb=${debs[0]}

scratch=$(mktemp -d)
sim_pid=
app_pid=
cleanup() {
    [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
    [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null || true
    bash "$repo/scripts/mqtt-test-broker.sh" stop "$scratch/broker" >/dev/null 2>&1 || true
    rm -rf "$scratch"
}
trap cleanup EXIT
root=$scratch/root
dpkg -x "$deb" "$root"
# A folder without appicon.ico to start from, and settings and data (the
# trend journals a run left behind) kept out of the user's own folders.
work=$scratch/work
mkdir -p "$work"
export XDG_CONFIG_HOME=$scratch/config
export XDG_DATA_HOME=$scratch/data
cd "$work"

# Control fields.
field() { dpkg-deb -f "$OLDPWD/$deb" "$1"; }
[ "$(field Package)" = kv7300 ] || fail "package name is '$(field Package)'"
version=$(field Version)
[ -n "$version" ] || fail "no version"
[ -n "$(field Maintainer)" ] || fail "no maintainer"
field Depends | grep -q libqt5serialport5 || fail "Depends lacks the Qt serial port library: $(field Depends)"
field Recommends | grep -q fonts-noto-cjk || fail "Recommends lacks a CJK font: $(field Recommends)"
field Recommends | grep -q qttranslations5-l10n || fail "Recommends lacks Qt's translations: $(field Recommends)"
field Depends | grep -q libqt5sql5-sqlite || fail "Depends lacks Qt's SQLite driver (the archive): $(field Depends)"
field Recommends | grep -q libqt5sql5-psql || fail "Recommends lacks Qt's PostgreSQL driver: $(field Recommends)"
field Depends | grep -q libmosquitto1 || fail "Depends lacks libmosquitto (the bay's MQTT publishing): $(field Depends)"

# Files.
for f in usr/bin/kv7300 usr/bin/kv7300-sim usr/share/applications/kv7300.desktop \
         usr/share/man/man1/kv7300.1.gz usr/share/man/man1/kv7300-sim.1.gz \
         usr/share/doc/kv7300/copyright; do
    [ -f "$root/$f" ] || fail "missing /$f"
done
grep -q '^License: GPL-3.0+' "$root/usr/share/doc/kv7300/copyright" \
    || fail "the copyright file does not name the licence"
for size in 16 32 48 64 128 256; do
    png=$root/usr/share/icons/hicolor/${size}x${size}/apps/kv7300.png
    [ -f "$png" ] || fail "missing icon ${size}x${size}"
    file "$png" | grep -q "PNG image data, $size x $size" || fail "icon ${size}x${size} is: $(file -b "$png")"
done
for page in kv7300 kv7300-sim; do
    zcat "$root/usr/share/man/man1/$page.1.gz" | grep -q "^\.TH .* \"kv7300 $version\"" \
        || fail "man page $page carries no version $version"
done

# Desktop entry.
entry=$root/usr/share/applications/kv7300.desktop
desktop-file-validate "$entry" || fail "desktop-file-validate refused the entry"
grep -qx 'Exec=kv7300' "$entry" || fail "the entry does not run kv7300"
grep -qx 'Icon=kv7300' "$entry" || fail "the entry does not name the kv7300 icon"
grep -q '^Name\[zh_CN\]=' "$entry" || fail "the entry has no Chinese name"

# The programs, run from the package, without any display for the answers.
bin=$root/usr/bin
[ "$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$bin/kv7300" --version)" = "kv7300 $version" ] \
    || fail "kv7300 --version does not say 'kv7300 $version'"
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$bin/kv7300" --help | grep -q -- '--export-report PATH' \
    || fail "kv7300 --help does not list --export-report"

sim_out=$scratch/sim.out
"$bin/kv7300-sim" >"$sim_out" &
sim_pid=$!
device=
for _ in $(seq 100); do
    device=$(head -n 1 "$sim_out")
    [ -n "$device" ] && break
    kill -0 "$sim_pid" 2>/dev/null || fail "kv7300-sim ended before printing its device"
    sleep 0.1
done
[ -n "$device" ] || fail "kv7300-sim printed no device path"
[ -c "$device" ] || fail "kv7300-sim's first line '$device' is not a terminal device"

# The window gets the built-in icon when started from a folder without
# appicon.ico: on a virtual X display the window carries _NET_WM_ICON.
xvfb-run -a -s "-screen 0 1600x1000x24" bash -c '
    QT_QPA_PLATFORM=xcb "$1" --port "$2" &
    app=$!
    trap "kill $app 2>/dev/null" EXIT
    for _ in $(seq 300); do
        for id in $(xwininfo -root -tree | awk "/\(\"kv7300\" /{print \$1}"); do
            if xprop -id "$id" _NET_WM_ICON | grep -q "Icon (48 x 48)"; then
                exit 0
            fi
        done
        kill -0 $app 2>/dev/null || exit 2
        sleep 0.1
    done
    exit 1' icon-check "$bin/kv7300" "$device" || fail "the window of kv7300 started from $work has no icon"

kill "$sim_pid"
wait "$sim_pid" || fail "kv7300-sim did not end cleanly on SIGTERM"
sim_pid=

# The unattended report export, from a folder without an icon file.
report=$scratch/report.xlsx
QT_QPA_PLATFORM=offscreen timeout 120 "$bin/kv7300" --export-report "$report" \
    || fail "kv7300 --export-report failed"
/usr/bin/python3 - "$report" <<'PY' || fail "the exported report workbook does not read back"
import sys
import openpyxl

wb = openpyxl.load_workbook(sys.argv[1])
assert wb.sheetnames == ["测试报告"], wb.sheetnames
ws = wb["测试报告"]
assert ws["A1"].value == "机组稳态性能测试报告", ws["A1"].value
assert ws.max_row >= 42, ws.max_row
PY
echo "package-test.sh: report exported by the installed program reads back"

# The board, with MQTT.js and its licence, served by a broker's websockets
# listener straight from the installed folder (http_dir).
board=$root/usr/share/kv7300/board
for f in index.html board.js mqtt.min.js mqtt.js-LICENSE.md; do
    [ -s "$board/$f" ] || fail "missing /usr/share/kv7300/board/$f"
done
grep -q 'MIT License' "$board/mqtt.js-LICENSE.md" || fail "the board's mqtt.js-LICENSE.md is no MIT licence"
grep -q '^Files: board/mqtt.min.js' "$root/usr/share/doc/kv7300/copyright" \
    || fail "the copyright file does not name the board's MQTT.js"
bash "$repo/scripts/mqtt-test-broker.sh" start "$scratch/broker" "$board" >/dev/null \
    || fail "no broker to serve the board"
/usr/bin/python3 - "$(cat "$scratch/broker/ws-port")" "$board" <<'PY' || fail "the broker does not serve the installed board"
import sys
import urllib.request

port, board = sys.argv[1], sys.argv[2]
for name in ("", "index.html", "board.js", "mqtt.min.js"):
    with urllib.request.urlopen("http://127.0.0.1:%s/%s" % (port, name), timeout=30) as response:
        body = response.read()
    with open("%s/%s" % (board, name or "index.html"), "rb") as f:
        assert body == f.read(), name
PY
echo "package-test.sh: the installed board is served by the broker"

echo "package-test.sh: $(basename "$deb") passed in $((SECONDS - started)) s"
