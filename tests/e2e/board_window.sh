#!/usr/bin/env bash
# Runs the simulator with its board window in a real X server, beside the
# real program, and checks what a user and a screen reader are shown when
# the program's "LED ON" and "LED OFF" are clicked: the LED's pixels light
# up and go dark again, the accessibility bus tells "LED ON" and then
# "LED OFF", and the terminal output is what it is without the window.
# Then its window is closed, Ctrl+Q is pressed, SIGINT and SIGTERM are sent,
# and another client destroys its window: each ends it with status 0. Everything runs inside a network namespace
# of its own that has only loopback, with X sockets of its own.
#
#   board_window.sh PROGRAM SIMULATOR ARTEFACT_DIR
set -euo pipefail

program=$1 simulator=$2 artefacts=$3

. "$(dirname "${BASH_SOURCE[0]}")/x_session.sh"
heard() { grep -qx "$1" "$work/heard.log" 2>/dev/null; }
pixel() { convert "$1" -format "%[pixel:p{$2,$3}]" info:; }
lightness() { convert "$1" -format "%[fx:int(100*p{$2,$3}.lightness)]" info:; }

exec 3<> "$work/display"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 600); do [ -s "$work/display" ] && break; sleep 0.05; done
[ -s "$work/display" ] || fail "Xvfb did not start"
export DISPLAY=":$(head -n1 "$work/display")"

# The simulator as ./build.sh run starts it, at the top right, speaking to
# the accessibility bus as it does when a screen reader runs.
QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 \
    "$simulator" --port 0 --window -geometry -0+0 >"$work/board.log" 2>"$work/board.err" &
board_pid=$!
pids+=($board_pid)
wait_for "the simulator did not start" board_says '^listening on 127\.0\.0\.1:[0-9]+$'
port=$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$work/board.log")
board_window=$(xdotool search --sync --onlyvisible --name "^Korvane board simulator - 127\.0\.0\.1:$port\$" | head -n1)
[ -n "$board_window" ] || fail "the board's window did not appear"
/usr/bin/python3 "$(dirname "$0")/status_listener.py" korvane-board-sim \
    "$work/heard.log" >"$work/listener.log" 2>&1 &
pids+=($!)

QT_QPA_PLATFORM=xcb "$program" --host 127.0.0.1 --port "$port" -geometry +0+0 \
    >"$work/program.log" 2>&1 &
pids+=($!)
window=$(xdotool search --sync --onlyvisible --name '^Korvane Ethernet - ' | head -n1)
[ -n "$window" ] || fail "the program's window did not appear"

# The two windows side by side.
eval "$(xdotool getwindowgeometry --shell "$window")"
program_right=$((X + WIDTH))
eval "$(xdotool getwindowgeometry --shell "$board_window")"
[ "$X" -ge "$program_right" ] || fail "the board's window at x=$X covers the program's, which ends at x=$program_right"
# Qt places it a pixel short of the edge.
[ $((X + WIDTH)) -ge 1278 ] || fail "the board's window is not at the right edge (x=$X, width $WIDTH)"

# LED1 in the board's window: its picture lies at the layout's margin.
led=(354 54)
shot() { import -window "$board_window" "$1"; }
led_lightness() { shot "$work/now.png" && lightness "$work/now.png" "${led[@]}"; }
led_is_dark() { [ "$(led_lightness)" -lt 50 ]; }
led_is_lit() { [ "$(led_lightness)" -gt 80 ]; }
wait_for "the board's window was not painted dark" led_is_dark
shot "$artefacts/board-window-at-start.png"
convert "$artefacts/board-window-at-start.png" -crop 120x80+294+14 +repage "$work/led-dark.png"
wait_for "a screen reader does not find the LED's state" heard "reads LED OFF"

# The program's controls, from its layout.
frame_x=16 frame_y=288
click() { xdotool mousemove --window "$window" "$1" "$2" click 1; }
click $((frame_x + 188)) $((frame_y + 48)) # Connection
wait_for "the board's window does not list the client" board_says ' connected '
client=$(sed -n 's/^[^ ]* \([^ ]*\) connected .*/\1/p' "$work/board.log")
click $((frame_x + 284)) $((frame_y + 48)) # LED ON
wait_for "LED ON did not arrive" board_says " $client LED ON +10 03\$"
wait_for "the LED did not light up" led_is_lit
wait_for "a screen reader was not told of LED ON" heard "announced LED ON"
shot "$artefacts/board-window-lit.png"
import -window root "$artefacts/both-windows-lit.png"

click $((frame_x + 380)) $((frame_y + 48)) # LED OFF
wait_for "LED OFF did not arrive" board_says " $client LED OFF +10 00\$"
wait_for "the LED did not go dark" led_is_dark
wait_for "a screen reader was not told of LED OFF" heard "announced LED OFF"
shot "$artefacts/board-window-dark.png"
convert "$artefacts/board-window-dark.png" -crop 120x80+294+14 +repage "$work/led-dark-again.png"
changed=$(compare -metric AE -fuzz 3% "$work/led-dark.png" "$work/led-dark-again.png" null: 2>&1 || true)
[ "${changed%% *}" -eq 0 ] || fail "the LED looks different in the dark after LED OFF ($changed pixels)"

# The terminal output is the simulator's as ever, one flushed line an event.
expected="connected   board: LED OFF|LED ON      10 03|LED OFF     10 00"
seen=$(grep " $client " "$work/board.log" | cut -d' ' -f3- | paste -sd'|')
[ "$seen" = "$expected" ] || fail "the simulator printed $seen, not $expected"

# Closing the board's window ends the simulator, which lets go of the
# program's connection as SIGINT does.
/usr/bin/python3 "$(dirname "$0")/close_window.py" "$board_window"
status=0
wait "$board_pid" || status=$?
[ "$status" -eq 0 ] || fail "closing the window ended the simulator with status $status"
board_says " $client disconnected\$" || fail "the simulator did not let go of the program"
spoken=$(paste -sd'|' "$work/heard.log")
[ "$spoken" = "reads LED OFF|announced LED ON|announced LED OFF" ] \
    || fail "a screen reader heard $spoken"

# Ctrl+Q, SIGINT, SIGTERM and a window destroyed by another client
# (xdotool windowclose) end it cleanly too.
for stop in ctrl+q INT TERM windowclose; do
    log=$work/stop-$stop.log
    # Built with AddressSanitizer, the leak check leaves Qt's own leak of a
    # held key event aside (see the file), with stacks deep enough to tell.
    held_key=()
    [ "$stop" = ctrl+q ] && held_key=(LSAN_OPTIONS="suppressions=$(dirname "$0")/held-key-copy.supp"
        ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}fast_unwind_on_malloc=0")
    env "${held_key[@]}" QT_QPA_PLATFORM=xcb "$simulator" --port 0 --window >"$log" 2>&1 &
    pid=$!
    pids+=($pid)
    found=$(xdotool search --sync --onlyvisible --pid "$pid" --name '^Korvane board simulator' | head -n1)
    [ -n "$found" ] || fail "the simulator's window did not appear for $stop"
    if [ "$stop" = ctrl+q ]; then
        # Typed as a user does, to the window that has the focus.
        xdotool windowfocus --sync "$found" key ctrl+q
    elif [ "$stop" = windowclose ]; then
        xdotool windowclose "$found"
    else
        kill -"$stop" "$pid"
    fi
    status=0
    wait "$pid" || status=$?
    [ "$status" -eq 0 ] || { cat "$log"; fail "$stop ended the simulator with status $status"; }
done

echo "the simulator printed: $seen"
echo "a screen reader heard: $spoken"
echo "screenshots in $artefacts"
