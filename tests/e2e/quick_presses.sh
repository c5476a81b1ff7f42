#!/usr/bin/env bash
# Presses the program's LED buttons from the keyboard faster than a press
# takes (each holds the window for 200 ms), with real X input, while a
# listener on the accessibility bus makes Qt hold every key until the bus
# has answered, as a screen reader does; and checks that the simulator
# receives every press, in order. Everything runs inside a network
# namespace of its own that has only loopback.
#
#   quick_presses.sh PROGRAM SIMULATOR [orca]
#
# With "orca", the listener is Debian's screen reader itself, run as
# orca_session.sh runs it (root and the Debian packages orca,
# speech-dispatcher and openbox); that is run by hand, not by the test
# command.
set -euo pipefail
program=$(realpath "$1") simulator=$(realpath "$2") listener=${3:-bare}

if [ "$listener" = orca ]; then
    . "$(dirname "${BASH_SOURCE[0]}")/orca_session.sh"
    . "$(dirname "${BASH_SOURCE[0]}")/waits.sh"
    # Each row: KEY, the time between presses in ms, the presses on each button.
    rows=("Return 100 10" "space 100 10" "Return 40 10" "space 40 10")
else
    . "$(dirname "${BASH_SOURCE[0]}")/x_session.sh"
    exec 3<>"$work/display"
    Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 &
    pids+=($!)
    wait_up_to 30 "Xvfb did not start" test -s "$work/display"
    export DISPLAY=":$(head -n1 "$work/display")"
    # The program speaks to the accessibility bus as it does when a screen
    # reader runs.
    export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
    # Each row: how long the listener keeps each key (ms: at once, and
    # longer than Qt waits for the bus), KEY, the time between presses in
    # ms (a quick hand, a held key's auto-repeat), the presses on each button.
    rows=("0 Return 100 10" "0 space 40 10" "150 Return 100 10" "150 space 40 10")
fi
commands() { grep -Ec ' LED (ON|OFF) +10 ' "$work/board.log" || true; }
commands_at_least() { [ "$(commands)" -ge "$1" ]; }

"$simulator" --port 0 >"$work/board.log" 2>&1 &
pids+=($!)
wait_for "the simulator did not start" board_says '^listening on 127\.0\.0\.1:[0-9]+$'
port=$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$work/board.log")

QT_QPA_PLATFORM=xcb "$program" --host 127.0.0.1 --port "$port" -geometry +0+0 \
    >"$work/program.log" 2>&1 &
pids+=($!)
window=$(xdotool search --sync --onlyvisible --name '^Korvane Ethernet - ' | head -n1)
[ -n "$window" ] || fail "the window did not appear"
# Keys go to the window with the input focus, also without a window manager.
xdotool windowfocus --sync "$window"
focused() { [ "$(xdotool getwindowfocus)" = "$window" ]; }
wait_for "the window did not take the focus" focused

# The address box has the focus: Connection is the next stop, LED ON two
# back from there, LED OFF four on from LED ON.
xdotool key --delay 100 Tab Return
wait_for "Connection did not reach the simulator" board_says ' connected '
xdotool key --delay 100 shift+Tab shift+Tab

listener_pid=
start_listener() {
    if [ -n "$listener_pid" ]; then kill "$listener_pid"; wait "$listener_pid" || true; fi
    : >"$work/listener.log"
    /usr/bin/python3 "$(dirname "$0")/key_listener.py" "$1" >"$work/listener.log" 2>&1 &
    listener_pid=$!
    pids+=($listener_pid)
    wait_for "the key listener did not start" grep -qx listening "$work/listener.log"
}

# Each row presses LED ON, goes on to LED OFF, presses it as often and comes
# back to LED ON, every key at the row's rate.
for row in "${rows[@]}"; do
    if [ "$listener" = orca ]; then
        read -r key delay presses <<<"$row"
        about="$key every $delay ms under Orca"
    else
        read -r hold key delay presses <<<"$row"
        start_listener "$hold"
        about="$key every $delay ms, the listener keeping each key $hold ms"
    fi
    keys=() expected=()
    for _ in $(seq "$presses"); do keys+=("$key"); expected+=("LED ON"); done
    keys+=(Tab Tab Tab Tab)
    for _ in $(seq "$presses"); do keys+=("$key"); expected+=("LED OFF"); done
    keys+=(shift+Tab shift+Tab shift+Tab shift+Tab)
    before=$(commands)
    xdotool key --delay "$delay" "${keys[@]}"
    all_arrived() { commands_at_least $((before + 2 * presses)); }
    wait_up_to 60 "$about: $(($(commands) - before)) of $((2 * presses)) presses arrived" all_arrived
    seen=$(grep -E ' LED (ON|OFF) +10 ' "$work/board.log" | tail -n +$((before + 1)) \
        | sed -E 's/^[^ ]+ [^ ]+ //; s/ +10 .*//' | paste -sd'|')
    want=$(printf '%s\n' "${expected[@]}" | paste -sd'|')
    [ "$seen" = "$want" ] || fail "$about: the board received $seen, not $want"
    echo "$about: $((2 * presses)) of $((2 * presses)) presses, in order"
done
echo "PASS"
