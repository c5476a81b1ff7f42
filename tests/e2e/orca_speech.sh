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

if [ "${KORVANE_ORCA_INSIDE:-}" != 1 ]; then
    missing=()
    for tool in orca speech-dispatcher openbox Xvfb xdotool nft ip dbus-run-session; do
        command -v "$tool" >/dev/null || missing+=("$tool")
    done
    [ ${#missing[@]} -eq 0 ] || { echo "FAIL: missing: ${missing[*]}"; exit 1; }
    [ "$(id -u)" -eq 0 ] || { echo "SKIP: needs root to make a network namespace"; exit 77; }
    exec unshare -n dbus-run-session -- env KORVANE_ORCA_INSIDE=1 bash "$0" "$@"
fi

ip link set lo up
work=$(mktemp -d)
pids=()
cleanup() {
    # Orca ends on SIGINT once a key wakes it; speech-dispatcher by its pid file.
    if [ -n "${orca_pid:-}" ] && kill -0 "$orca_pid" 2>/dev/null; then
        kill -INT "$orca_pid" 2>/dev/null || true
        xdotool key shift 2>/dev/null || true
        for _ in $(seq 40); do kill -0 "$orca_pid" 2>/dev/null || break; sleep 0.05; done
        kill -9 "$orca_pid" 2>/dev/null || true
    fi
    speechd_pid=$(cat "$XDG_RUNTIME_DIR"/speech-dispatcher/pid/speech-dispatcher.pid 2>/dev/null || true)
    [ -n "$speechd_pid" ] && kill "$speechd_pid" 2>/dev/null || true
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    nft delete table inet korvane_orca 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $1"
    echo "--- spoken:"; cat "$work/spoken.txt" || true
    echo "--- orca:"; tail -20 "$work/orca.log" || true
    exit 1
}

# Speech goes to a file: speech-dispatcher's generic module with a
# "synthesizer" that appends each text, and audio to ALSA's null device.
export HOME=$work XDG_CONFIG_HOME=$work/config XDG_RUNTIME_DIR=$work/runtime
mkdir -p "$XDG_CONFIG_HOME/speech-dispatcher/modules" "$XDG_RUNTIME_DIR" "$work/orca"
chmod 700 "$XDG_RUNTIME_DIR"
printf 'pcm.!default { type null }\nctl.!default { type hw card 0 }\n' >"$work/.asoundrc"
cat >"$XDG_CONFIG_HOME/speech-dispatcher/speechd.conf" <<END
AddModule "capture" "sd_generic" "capture.conf"
DefaultModule capture
AudioOutputMethod "alsa"
END
cat >"$XDG_CONFIG_HOME/speech-dispatcher/modules/capture.conf" <<END
GenericExecuteSynth "printf '%s\\\\n' \\'\$DATA\\' >> $work/spoken.txt"
GenericCmdDependency "printf"
AddVoice "en" "MALE1" "en"
END
touch "$work/spoken.txt"

exec 3<>"$work/display"
Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp -noreset >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
export DISPLAY=":$(head -n1 "$work/display")"
openbox >/dev/null 2>&1 &
pids+=($!)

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

orca -u "$work/orca" --replace >"$work/orca.log" 2>&1 &
orca_pid=$!
for _ in $(seq 200); do grep -qx 'Screen reader on.' "$work/spoken.txt" && break; sleep 0.05; done
QT_QPA_PLATFORM=xcb "$program" --host 127.0.0.1 --port "$port" >"$work/program.log" 2>&1 &
pids+=($!)

# What was spoken since the last mark.
mark() { echo "=== $1" >>"$work/spoken.txt"; }
heard_since_mark() { awk -v m="=== $1" '$0 == m { on = 1; next } /^=== / { on = 0 } on' "$work/spoken.txt"; }
# Waits up to the seconds given for the line after the mark.
expect() {
    local step=$1 line=$2 seconds=${3:-5}
    for _ in $(seq $((seconds * 20))); do
        heard_since_mark "$step" | sed 's/ *$//' | grep -qxF "$line" && return 0
        sleep 0.05
    done
    fail "after \"$step\" the screen reader did not say \"$line\""
}
# Every status text spoken in the step, once each, in order.
statuses_in() {
    heard_since_mark "$1" | grep -E "($status_ok|$status_failed|$status_connecting_spoken|$status_send_failed)" \
        | sed 's/ *$//' | paste -sd'|'
}
step() { mark "$1"; xdotool key --delay 100 "${@:2}"; }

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
