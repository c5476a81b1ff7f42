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

if [ "${KORVANE_ORCA_INSIDE:-}" != 1 ]; then
    missing=()
    for tool in orca speech-dispatcher openbox Xvfb xdotool ip dbus-run-session; do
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
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -noreset >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
export DISPLAY=":$(head -n1 "$work/display")"
openbox >/dev/null 2>&1 &
pids+=($!)

orca -u "$work/orca" --replace >"$work/orca.log" 2>&1 &
orca_pid=$!
for _ in $(seq 200); do grep -qx 'Screen reader on.' "$work/spoken.txt" && break; sleep 0.05; done

# What was spoken since the last mark.
mark() { echo "=== $1" >>"$work/spoken.txt"; }
heard_since_mark() { awk -v m="=== $1" '$0 == m { on = 1; next } /^=== / { on = 0 } on' "$work/spoken.txt"; }
expect() {
    local step=$1 line=$2 seconds=${3:-5}
    for _ in $(seq $((seconds * 20))); do
        heard_since_mark "$step" | sed 's/ *$//' | grep -qxF "$line" && return 0
        sleep 0.05
    done
    fail "after \"$step\" the screen reader did not say \"$line\""
}
leds_in() { heard_since_mark "$1" | sed 's/ *$//' | grep -Ex 'LED O(N|FF)\.' | paste -sd'|'; }
step() { mark "$1"; xdotool key --delay 100 "${@:2}"; }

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
