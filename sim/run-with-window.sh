#!/usr/bin/env bash
# Starts the board simulator on 127.0.0.1, port 5000, or on a free port
# when 5000 is taken, and then the window with the simulator's address and
# port in its boxes, so that "Connection" reaches the simulator. The first
# line says what runs where; the simulator's own lines follow. Closing the
# window stops the simulator.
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

work=$(mktemp -d)
simulator_pid=
cleanup() {
    [ -z "$simulator_pid" ] || kill "$simulator_pid" 2>/dev/null || true
    # The simulator's last lines, passed on to the end.
    wait
    rm -rf "$work"
}
trap cleanup EXIT

# Starts the simulator on the port. Its first line, read from a pipe of
# our own, is "listening on HOST:PORT" once it listens; otherwise it says
# why not, and the simulator ends.
start_simulator() {
    mkfifo "$work/port-$1"
    "${simulator[@]}" --port "$1" >"$work/port-$1" 2>&1 &
    simulator_pid=$!
    exec {from_simulator}<"$work/port-$1"
    IFS= read -r first_line <&"$from_simulator" || first_line=
    if [[ $first_line =~ ^listening\ on\ (.+):([0-9]+)$ ]]; then
        host=${BASH_REMATCH[1]} port=${BASH_REMATCH[2]}
        return 0
    fi
    wait "$simulator_pid" || true
    simulator_pid=
    return 1
}

taken=
if ! start_simulator 5000; then
    taken=" (port 5000: ${first_line##*: })"
    exec {from_simulator}<&-
    if ! start_simulator 0; then
        { echo "$first_line"; cat <&"$from_simulator"; } >&2
        exit 1
    fi
fi
echo "Started the board simulator on $host:$port$taken and the window with that address and" \
    "port: press \"Connection\", then \"LED ON\" or \"LED OFF\". Closing the window stops the simulator."
echo "$first_line"
cat <&"$from_simulator" &
"${window[@]}" --host "$host" --port "$port"
