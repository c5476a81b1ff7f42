#!/usr/bin/env bash
# Start-up to the first frame under Wine, in an X server with a window
# manager: korvane-ethernet's window against a bare window of the same
# widgets, built the same way (MinGW, Qt's DLLs beside it), taken in turns
# in one run; then the sizes of the Windows programs, of the DLLs they load
# and of the zip. Each start is timed from just before Wine's loader starts
# to the end of the window's first paint, on the wall clock that both sides
# read.
#
#   bench/wine_first_frame.sh BUILD_WINDOWS_DIR [ZIP] [RUNS]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
if [ "${KORVANE_BENCH_INSIDE:-}" != 1 ]; then
    KORVANE_BENCH_INSIDE=1 exec bash "$here/../tests/wine/with_x_and_wine.sh" bash "$0" "$@"
fi
bin=$(realpath "$1")/bin zip=${2:-} runs=${3:-20}

start_once() {
    local before after
    before=$(date +%s%N)
    after=$(cd "$bin" && "$KORVANE_WINE" bench_first_frame_probe.exe "$1" | tr -d '\r' | cut -d' ' -f1)
    echo $(((after - before) / 1000000))
}
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# The first start of a prefix loads every DLL from disk: left out.
start_once ours >/dev/null
start_once bare >/dev/null
: >"$bin/../ours.ms"
: >"$bin/../bare.ms"
for _ in $(seq "$runs"); do
    start_once ours >>"$bin/../ours.ms"
    start_once bare >>"$bin/../bare.ms"
done
peak=$(cd "$bin" && "$KORVANE_WINE" bench_first_frame_probe.exe ours | tr -d '\r' | cut -d' ' -f2)
echo "first frame under Wine ($runs runs each, median): korvane-ethernet.exe $(median <"$bin/../ours.ms") ms," \
    "bare window $(median <"$bin/../bare.ms") ms; peak working set of the window ${peak} KiB"
rm -f "$bin/../ours.ms" "$bin/../bare.ms"

size() { stat -c %s "$@" | awk '{ total += $1 } END { printf "%.0f KiB", total / 1024 }'; }
echo "sizes: korvane-ethernet.exe $(size "$bin/korvane-ethernet.exe"), korvane-board-sim.exe" \
    "$(size "$bin/korvane-board-sim.exe"), korvane-led.exe $(size "$bin/korvane-led.exe");" \
    "Qt's DLLs and plugins $(size "$bin"/Qt6{Core,Gui,Widgets,Network}.dll "$bin"/platforms/q{windows,offscreen}.dll \
        "$bin"/styles/*.dll "$bin"/imageformats/q{jpeg,ico}.dll), MinGW's runtime $(size "$bin"/lib*.dll)"
[ -z "$zip" ] || echo "the zip: $(size "$zip")"
