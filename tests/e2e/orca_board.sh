#!/usr/bin/env bash
# Runs the simulator's board window beside the real program under the
# screen reader that Debian ships (Orca), with speech captured to a file,
# and checks what a blind user hears when the program's LED buttons are
# pressed from the keyboard: the board's "LED ON" and "LED OFF", once each,
# and the LED's state from Orca's status-bar key in the board's window.
# Everything runs in a network namespace that has only loopback.
#
#   orca_board.sh PROGRAM SIMULATOR
#
# It needs root (for the namespace) and the Debian packages orca,
# speech-dispatcher, openbox, xvfb and xdotool; it is run by hand, not by
# the test command.
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/status_texts.sh"
program=$(realpath "$1") simulator=$(realpath "$2")

screen=1280x800
. "$(dirname "${BASH_SOURCE[0]}")/orca_session.sh"

leds_in() { heard_since_mark "$1" | sed 's/ *$//' | grep -Ex 'LED O(N|FF)\.' | paste -sd'|'; }

mark "the board's window opens"
port=5096
QT_QPA_PLATFORM=xcb "$simulator" --port "$port" --window -geometry -0+0 >"$work/board.log" 2>&1 &
pids+=($!)
expect "the board's window opens" "Korvane board simulator - 127.0.0.1:$port frame." 20
mark "the status bar key"
xdotool keydown KP_Insert key --delay 60 KP_Enter KP_Enter keyup KP_Insert
expect "the status bar key" "LED OFF statusbar."

mark "the program opens"
QT_QPA_PLATFORM=xcb "$program" --host 127.0.0.1 --port "$port" -geometry +0+0 >"$work/program.log" 2>&1 &
pids+=($!)
expect "the program opens" "Board IP address text." 20
# The keys go to the program's window, which has the focus by now.
program_window=$(xdotool search --sync --onlyvisible --name '^Korvane Ethernet - ' | head -n1)
for _ in $(seq 100); do [ "$(xdotool getactivewindow)" = "$program_window" ] && break; sleep 0.05; done
step "Return on Connection" Tab Return
expect "Return on Connection" "$status_ok."
# LED ON is two stops back from Connection, LED OFF four on from LED ON.
step "Return on LED ON" shift+Tab shift+Tab Return
expect "Return on LED ON" "LED ON."
sleep 1
step "Return on LED OFF" Tab Tab Tab Tab Return
expect "Return on LED OFF" "LED OFF."
sleep 1
[ "$(leds_in "Return on LED ON")" = "LED ON." ] || fail "after LED ON the screen reader said $(leds_in "Return on LED ON")"
[ "$(leds_in "Return on LED OFF")" = "LED OFF." ] || fail "after LED OFF the screen reader said $(leds_in "Return on LED OFF")"
echo "--- what the screen reader said"
cat "$work/spoken.txt"
echo "PASS"
