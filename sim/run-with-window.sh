#!/usr/bin/env bash
# Starts the board simulator on 127.0.0.1, port 5000, or on a free port
# when 5000 is taken, and then the window with the simulator's address and
# port in its boxes, so that "Connection" reaches the simulator. The first
# line says what runs where; the simulator's own lines follow. Where there
# is a display the simulator shows the board in a window too; on X11 the
# program's window opens at the top left, the board's at the top right (on
# Wayland the compositor places them). Closing the program's window stops
# the simulator.
#
#   run-with-window.sh SIMULATOR [OPTION...] -- WINDOW_PROGRAM [OPTION...]
set -euo pipefail

simulator=()
while [ $# -gt 0 ] && [ "$1" != -- ]; do
    simulator+=("$1")
    shift
done
if [ ${#simulator[@]} -eq 0 ] || [ $# -lt 2 ]; then
    echo "usage: $0 SIMULATOR [OPTION...] -- WINDOW_PROGRAM [OPTION...]" >&2
    exit 2
fi
shift
window=("$@")
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    simulator+=(--window -geometry -0+0)
    window+=(-geometry +0+0)
fi

work=$(mktemp -d)
simulator_pid=
cleanup() {
    [ -z "$simulator_pid" ] || kill "$simulator_pid" 2>/dev/null || true
    # The simulator's last lines, passed on to the end.
    wait
    rm -rf "$work"
}
trap cleanup EXIT

# Starts the simulator on the port and reads its lines, from a pipe of our
# own, up to "listening on HOST:PORT"; a simulator that cannot listen says
# why in its last line and ends. The lines before are kept for later.
start_simulator() {
    mkfifo "$work/port-$1"
    "${simulator[@]}" --port "$1" >"$work/port-$1" 2>&1 &
    simulator_pid=$!
    exec {from_simulator}<"$work/port-$1"
    early_lines=()
    while IFS= read -r line <&"$from_simulator"; do
        if [[ $line =~ ^listening\ on\ (.+):([0-9]+)$ ]]; then
            host=${BASH_REMATCH[1]} port=${BASH_REMATCH[2]}
            early_lines+=("$line")
            return 0
        fi
        early_lines+=("$line")
    done
    wait "$simulator_pid" || true
    simulator_pid=
    exec {from_simulator}<&-
    return 1
}

taken=
if ! start_simulator 5000; then
    why="the simulator ended without a word"
    [ ${#early_lines[@]} -eq 0 ] || why=${early_lines[-1]}
    taken=" (port 5000: ${why##*: })"
    if ! start_simulator 0; then
        echo "The board simulator did not start:" >&2
        printf '%s\n' "${early_lines[@]}" >&2
        exit 1
    fi
fi
echo "Started the board simulator on $host:$port$taken and the window with that address and" \
    "port: press \"Connection\", then \"LED ON\" or \"LED OFF\". Closing the window stops the simulator."
printf '%s\n' "${early_lines[@]}"
cat <&"$from_simulator" &
"${window[@]}" --host "$host" --port "$port"
