#!/usr/bin/env bash
# Drives korvane-ethernet.exe under Wine as a user would: in an X server
# with a window manager, with real X input, against the Linux build's board
# simulator, in a network namespace that has only loopback (Wine's server
# included). The address and port are typed, "Connection", "LED ON",
# "LED OFF" and "LED ON" pressed; the board must receive exactly those
# commands, and the status line must change from "Connection - Fail" and
# stay so through the presses. Ctrl+Q, the close button and Alt+F4 each
# end the program.
#
#   real_window.sh PROGRAM.exe SIMULATOR [SCREENSHOT_DIR]
#
# PROGRAM.exe is run from its own folder, with nothing else on Wine's PATH,
# as a user who unpacked the zip runs it (with_x_and_wine.sh sets up the
# rest). Exits 77 (skipped) where Wine or a namespace is missing.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

fail() {
    echo "FAIL: $1"
    [ -z "${shots:-}" ] || cp "$work"/*.png "$shots/" 2>/dev/null || true
    for log in board program; do
        [ -s "$work/$log.log" ] && { echo "--- $log:"; cat "$work/$log.log"; }
    done
    exit 1
}
wait_up_to() {
    local seconds=$1 message=$2
    shift 2
    for _ in $(seq $((seconds * 20))); do "$@" && return 0; sleep 0.05; done
    fail "$message"
}
wait_for() { wait_up_to 30 "$@"; }

if [ "${KORVANE_WINE_WINDOW_INSIDE:-}" != 1 ]; then
    for tool in xdotool:xdotool import:imagemagick compare:imagemagick; do
        command -v "${tool%%:*}" >/dev/null || { echo "FAIL: ${tool%%:*} is missing (Debian package ${tool#*:})"; exit 1; }
    done
    KORVANE_WINE_WINDOW_INSIDE=1 exec bash "$here/with_x_and_wine.sh" bash "$0" "$@"
fi

program=$(realpath "$1") simulator=$(realpath "$2") shots=${3:-}
[ -z "$shots" ] || mkdir -p "$shots"
work=$(mktemp -d)
pids=()
clean_up() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap clean_up EXIT
board_says() { grep -Eq "$1" "$work/board.log"; }
commands() { grep -E ' LED (ON|OFF) +10 ' "$work/board.log" | sed -E 's/^[^ ]+ [^ ]+ //; s/ +/ /g' | paste -sd'|'; }
commands_are() { [ "$(commands)" = "$1" ]; }

"$simulator" --port 0 >"$work/board.log" 2>&1 &
pids+=($!)
wait_for "the simulator did not start" board_says '^listening on 127\.0\.0\.1:[0-9]+$'
port=$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$work/board.log")

# Keys go to the window that has the focus, as the keyboard's do (XTEST);
# the pointer moves to positions inside the window, from its layout.
frame_x=16 frame_y=288
address=($((frame_x + 68)) $((frame_y + 25)))
port_box=($((frame_x + 68)) $((frame_y + 49)))
connection=($((frame_x + 188)) $((frame_y + 48)))
led_on=($((frame_x + 284)) $((frame_y + 48)))
led_off=($((frame_x + 380)) $((frame_y + 48)))
status_area=121x25+$((frame_x + 8))+$((frame_y + 64))

# The program's window, once Wine has mapped it.
window=
start_program() {
    (cd "$(dirname "$program")" && exec "$KORVANE_WINE" "$program") >"$work/program.log" 2>&1 &
    program_pid=$!
    pids+=($program_pid)
    window=$(xdotool search --sync --onlyvisible --name '^Korvane Ethernet - ' | head -n1)
    [ -n "$window" ] || fail "the window did not appear"
    xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowfocus --sync "$window"
}
program_gone() { ! kill -0 "$program_pid" 2>/dev/null; }
click() { xdotool mousemove --window "$window" "$1" "$2" click 1; }
type_into() {
    click "$1" "$2"
    xdotool key ctrl+a
    xdotool type "$3"
}
pixel() { convert "$1" -format "%[pixel:p{$2,$3}]" info:; }
# The status line's part of a screenshot, as a picture of its own.
status_of() { convert "$1" -crop "$status_area" +repage "$2"; }
same_picture() { [ "$(compare -metric AE "$1" "$2" null: 2>&1 || true)" = 0 ]; }

start_program
shot=$work/start.png
painted() { import -window "$window" "$shot" && [ "$(pixel "$shot" $((frame_x + 11)) $((frame_y + 25)))" = "srgb(255,255,128)" ]; }
wait_for "the window was not painted" painted
[ -z "$shots" ] || cp "$shot" "$shots/wine-window-at-start.png"
[ "$(pixel "$shot" $((frame_x + 11)) $((frame_y + 49)))" = "srgb(128,255,128)" ] \
    || fail "the port box is not light green"
green=$(convert "$shot" -crop 200x120+120+70 +repage -fx 'g>r*1.3&&g>b*1.3' -format '%[fx:mean]' info:)
[ "$(awk "BEGIN { print ($green > 0.3) }")" = 1 ] || fail "the photograph of the green board is missing (JPEG plugin?)"
status_of "$shot" "$work/status-failed.png"

# The status is read as pictures: the start's "Connection - Fail", and
# the text once the first command has reached the board, which only a
# connected window sends: "Connection - OK", or "LED Send - Fail" had the
# send failed. That text must differ from the first and stay through
# the presses that follow.
type_into "${address[@]}" 127.0.0.1
type_into "${port_box[@]}" "$port"
click "${connection[@]}"
wait_for "Connection did not reach the simulator" board_says ' connected '
click "${led_on[@]}"
wait_for "LED ON did not arrive ($(commands))" commands_are "LED ON 10 03"
import -window "$window" "$work/connected.png"
status_of "$work/connected.png" "$work/status-connected.png"
same_picture "$work/status-failed.png" "$work/status-connected.png" \
    && fail "the status still reads \"Connection - Fail\" after Connection"
click "${led_off[@]}"
wait_for "LED OFF did not arrive ($(commands))" commands_are "LED ON 10 03|LED OFF 10 00"
click "${led_on[@]}"
wait_for "the second LED ON did not arrive ($(commands))" commands_are "LED ON 10 03|LED OFF 10 00|LED ON 10 03"
board_says 'malformed|incomplete|LED value' && fail "the board received bytes that are no LED command"
import -window "$window" "$work/sent.png"
[ -z "$shots" ] || cp "$work/sent.png" "$shots/wine-window-connected.png"
status_of "$work/sent.png" "$work/status-sent.png"
same_picture "$work/status-connected.png" "$work/status-sent.png" \
    || fail "the status changed during the LED presses"

# Each way of closing ends the program, and the board sees the link end.
xdotool key ctrl+q
wait_for "Ctrl+Q did not end the program" program_gone
wait_for "the board did not see the connection end" board_says ' disconnected$'
start_program
wait_for "the window was not painted again" painted
/usr/bin/python3 "$here/../e2e/close_window.py" "$window"
wait_for "the close button did not end the program" program_gone
start_program
wait_for "the window was not painted a third time" painted
xdotool key alt+F4
wait_for "Alt+F4 did not end the program" program_gone
echo "korvane-ethernet.exe under Wine: the board received $(commands); Ctrl+Q, the close button and Alt+F4 each ended it"
