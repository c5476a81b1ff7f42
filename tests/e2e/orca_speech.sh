#!/usr/bin/env bash
# Runs the real window under the screen reader that Debian ships (Orca),
# keyboard only, with speech captured to a file, and checks what a blind
# user hears after each status change and before the next key. Everything
# runs in a network namespace that has only loopback; the boards are the
# simulator on 127.0.0.1, and a port whose packets are dropped.
#
#   orca_speech.sh PROGRAM SIMULATOR
#
# It needs root (for the namespace and the packet filter) and the Debian
# packages orca, speech-dispatcher, openbox, xvfb, xdotool, nftables; it
# is run by hand, not by the test command.
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/status_texts.sh"
program=$(realpath "$1") simulator=$(realpath "$2")

more_tools=(nft)
. "$(dirname "${BASH_SOURCE[0]}")/orca_session.sh"

port=5098 silent_port=5097
"$simulator" --port "$port" >"$work/board.log" 2>&1 &
board_pid=$!
pids+=($board_pid)
# A board that lost its power: every packet to its port is dropped.
nft -f - <<END
table inet korvane_orca {
  chain input {
    type filter hook input priority 0;
    tcp dport $silent_port drop
  }
}
END

QT_QPA_PLATFORM=xcb "$program" --host 127.0.0.1 --port "$port" >"$work/program.log" 2>&1 &
pids+=($!)

# Every status text spoken in the step, once each, in order.
statuses_in() {
    heard_since_mark "$1" | grep -E "($status_ok|$status_failed|$status_connecting_spoken|$status_send_failed)" \
        | sed 's/ *$//' | paste -sd'|'
}

start="window opens"
mark "$start"
expect "$start" "Korvane Ethernet - https://community.korvane.example/ frame." 20
expect "$start" "Board IP address text."
# Each box is read whole, to its last character.
expect "$start" "127.0.0.1."

step "Return on Connection" Tab Return
expect "Return on Connection" "$status_ok."
mark "the board goes away"; kill "$board_pid"
expect "the board goes away" "$status_failed."
"$simulator" --port "$port" >"$work/board.log" 2>&1 &
pids+=($!)
board_pid=$!
sleep 1
step "Return on Connection again" Return
expect "Return on Connection again" "$status_ok."
mark "the board goes away again"; kill "$board_pid"
expect "the board goes away again" "$status_failed."

# To the silent board: the port box is the next stop after "Connection".
step "Return towards a silent board" Tab ctrl+a 5 0 9 7 shift+Tab Return
expect "Return towards a silent board" "5098 selected."
expect "Return towards a silent board" "$status_connecting_spoken"
step "LED ON while the attempt is pending" shift+Tab shift+Tab Return
expect "LED ON while the attempt is pending" "127.0.0.1 selected."
expect "LED ON while the attempt is pending" "$status_send_failed."
expect "LED ON while the attempt is pending" "$status_failed." 6

step "the title key" KP_Insert+KP_Enter
expect "the title key" "Korvane Ethernet - https://community.korvane.example/"
# Orca's key pressed twice, the Orca key held, as a user does: the status
# once, with its role. Orca takes two presses of its key less than half a
# second apart for one double press, so the title key's press must be
# older than that.
sleep 0.6
mark "the status bar key"
xdotool keydown KP_Insert key --delay 60 KP_Enter KP_Enter keyup KP_Insert
expect "the status bar key" "$status_failed statusbar."
sleep 1
status_said=$(heard_since_mark "the status bar key" | grep -cF "$status_failed" || true)
[ "$status_said" = 1 ] || fail "the status bar key spoke the status $status_said times"
heard_since_mark "the status bar key" | grep -qx 'Status\.' && fail "the status bar key spoke \"Status.\""

# From "LED ON" to the "Send Data" box, which is read whole too.
step "Tab to the Send Data box" Tab Tab Tab Tab Tab
expect "Tab to the Send Data box" "Send Data text."
expect "Tab to the Send Data box" "Send Data selected."

for check in "Return on Connection|$status_ok." \
    "the board goes away|$status_failed." \
    "Return on Connection again|$status_ok." \
    "the board goes away again|$status_failed." \
    "Return towards a silent board|$status_connecting_spoken" \
    "LED ON while the attempt is pending|$status_send_failed.|$status_failed." \
    "window opens|"; do
    step_name=${check%%|*} expected=${check#*|}
    [ "$(statuses_in "$step_name")" = "$expected" ] \
        || fail "after \"$step_name\" the screen reader said $(statuses_in "$step_name"), not $expected"
done
echo "--- what the screen reader said"
cat "$work/spoken.txt"
echo "PASS"
