#!/usr/bin/env bash
# Runs every benchmark: headless on the offscreen platform, or in a real X
# server with KORVANE_BENCH_PLATFORM=xvfb. Each prints one line a figure.
#   run.sh BUILD_BENCH_DIR
set -euo pipefail
dir=$1
xvfb=
if [ "${KORVANE_BENCH_PLATFORM:-offscreen}" = xvfb ]; then
    exec 3<> "$(mktemp)"
    display_file=/proc/self/fd/3
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset >/dev/null 2>&1 &
    xvfb=$!
    trap 'kill "$xvfb"' EXIT
    until [ -s "$display_file" ]; do sleep 0.1; done
    export DISPLAY=":$(head -n1 "$display_file")" QT_QPA_PLATFORM=xcb
else
    export QT_QPA_PLATFORM=offscreen
fi
echo "cores: $(nproc), platform: $QT_QPA_PLATFORM"
"$dir/bench_click_to_wire"
"$dir/bench_startup"
"$dir/bench_led_command"
# Needs root for its namespaces, and Xvfb and xdotool.
if [ "$(id -u)" -eq 0 ] && command -v Xvfb >/dev/null && command -v xdotool >/dev/null; then
    bash "$(dirname "$0")/close_in_burst.sh" "$dir/../app/korvane-ethernet" "$dir/../sim/korvane-board-sim"
else
    echo "close amid a burst: skipped (needs root, Xvfb and xdotool)"
fi
