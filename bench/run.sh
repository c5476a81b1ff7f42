#!/usr/bin/env bash
# Runs every benchmark: headless on the offscreen platform, or in a real X
# server with KORVANE_BENCH_PLATFORM=xvfb. Each prints one line a figure;
# with FIGURES_FILE, a run that ends well writes them there too, after a
# line that says when, how and under what load they were taken.
#   run.sh BUILD_BENCH_DIR KORVANE_LED BOARD_SIMULATOR [FIGURES_FILE]
set -euo pipefail
dir=$1 led=$2 simulator=$3 figures=${4:-}
if [ -n "$figures" ]; then
    taken=$(mktemp)
    exec 4>&1 > >(tee "$taken")
    tee_pid=$!
    echo "# ${KORVANE_BENCH_PLATFORM:+KORVANE_BENCH_PLATFORM=$KORVANE_BENCH_PLATFORM }cmake --build build --target bench," \
        "$(date -u '+%Y-%m-%d %H:%M UTC'), as $(id -un)," \
        "load average $(cut -d' ' -f1-3 /proc/loadavg) at the start"
fi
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
"$dir/bench_held_key_wait"
"$dir/bench_startup"
"$dir/bench_led_command"
# korvane-led beside socat, netcat and the C floor; it needs root for its
# loopback-only namespace and hyperfine.
if [ "$(id -u)" -eq 0 ] && command -v hyperfine >/dev/null; then
    bash "$(dirname "$0")/one_shot.sh" "$led" "$dir/bench_c_floor" "$simulator"
else
    echo "one-shot: skipped, it needs root and hyperfine"
fi
"$dir/bench_sim_storm"
"$dir/bench_flood_cpu"
if [ -x "$dir/bench_lwip_board_times" ]; then
    "$dir/bench_lwip_board_times"
else
    echo "lwip-board: skipped, liblwip-dev is not installed"
fi
# Needs root for its namespaces, and Xvfb and xdotool.
if [ "$(id -u)" -eq 0 ] && command -v Xvfb >/dev/null && command -v xdotool >/dev/null; then
    bash "$(dirname "$0")/close_in_burst.sh" "$dir/../app/korvane-ethernet" "$dir/../sim/korvane-board-sim"
else
    echo "close amid a burst: skipped (needs root, Xvfb and xdotool)"
fi
if [ -n "$figures" ]; then
    exec >&4 4>&-
    wait "$tee_pid"
    mv "$taken" "$figures"
    chmod 644 "$figures"
    echo "wrote $figures"
fi
