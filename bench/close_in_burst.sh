#!/usr/bin/env bash
# How long the window takes to go when asked to close amid a burst of LED
# presses: 20 clicks 20 ms apart on "LED ON", connected to the board
# simulator, then the window system's close request, or a SIGTERM; from the
# request to the window's disappearance, over several runs. In a real X
# server with real input, inside namespaces of its own that have only
# loopback and X sockets of their own.
#   close_in_burst.sh PROGRAM SIMULATOR [RUNS]
set -euo pipefail
program=$(realpath "$1") simulator=$(realpath "$2") runs=${3:-10}
here=$(dirname "$(realpath "$0")")

if [ "${KORVANE_BENCH_INSIDE:-}" != 1 ]; then
    exec unshare -n -m --propagation private env KORVANE_BENCH_INSIDE=1 bash "$0" "$@"
fi
ip link set lo up
mkdir -p /tmp/.X11-unix
mount -t tmpfs -o mode=1777 tmpfs /tmp/.X11-unix
work=$(mktemp -d)
pids=()
trap 'kill "${pids[@]}" 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$work"' EXIT

exec 3<>"$work/display"
Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp -noreset >/dev/null 2>&1 &
pids+=($!)
until [ -s "$work/display" ]; do sleep 0.05; done
export DISPLAY=":$(head -n1 "$work/display")" QT_QPA_PLATFORM=xcb
"$simulator" --port 0 >"$work/board.log" 2>&1 &
pids+=($!)
until grep -q '^listening on' "$work/board.log"; do sleep 0.05; done
port=$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$work/board.log")

# Positions inside the window, from its layout.
connection=(204 336) led_on=(300 336)
now_ms() { echo $(($(date +%s%N) / 1000000)); }
# Runs the burst, asks for the close in the given way, and prints the
# milliseconds from the request to the window's disappearance.
close_amid_burst() {
    "$program" --host 127.0.0.1 --port "$port" >"$work/program.log" 2>&1 &
    program_pid=$!
    window=$(xdotool search --sync --onlyvisible --pid "$program_pid" --name '^Korvane Ethernet - ' | head -n1)
    connections=$(grep -c ' connected ' "$work/board.log" || true)
    xdotool mousemove --window "$window" "${connection[@]}" click 1
    until [ "$(grep -c ' connected ' "$work/board.log")" -gt "$connections" ]; do sleep 0.02; done
    xdotool mousemove --window "$window" "${led_on[@]}" click --repeat 20 --delay 20 1
    requested=$(now_ms)
    case $1 in
    window) /usr/bin/python3 "$here/../tests/e2e/close_window.py" "$window" ;;
    SIGTERM) kill -TERM "$program_pid" ;;
    esac
    while xdotool search --onlyvisible --pid "$program_pid" --name '^Korvane Ethernet - ' >/dev/null 2>&1; do
        sleep 0.005
    done
    echo $(($(now_ms) - requested))
    wait "$program_pid" || true
}

declare -A told=([window]="the window system's close request" [SIGTERM]="SIGTERM")
for request in window SIGTERM; do
    times=()
    for _ in $(seq "$runs"); do times+=("$(close_amid_burst "$request")"); done
    sorted=($(printf '%s\n' "${times[@]}" | sort -n))
    echo "close amid 20 presses by ${told[$request]}, request to window gone (ms, $runs runs):" \
        "min ${sorted[0]}, median ${sorted[$((runs / 2))]}, max ${sorted[$((runs - 1))]}"
done
