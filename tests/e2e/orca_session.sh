# The start that the screen-reader scripts share, sourced by them once their
# arguments are read. Before sourcing, a script may set screen (the X
# screen's size, 800x600 unless set) and more_tools (programs it needs
# besides those named here).
# First it checks what they need and enters a network namespace that has
# only loopback, with X sockets and a session bus of its own, by running the
# script again inside. Inside, it starts an X server, a window manager,
# speech-dispatcher speaking into a file and Orca, and sets up the work
# folder, the list of processes to end ("pids") and these helpers:
#   fail MESSAGE              prints what was spoken and Orca's log, exits 1
#   mark STEP                 a mark in the spoken text
#   heard_since_mark STEP     what was spoken after the mark
#   expect STEP LINE [SECONDS]  waits (5 s) for the line after the mark
#   step STEP KEY...          a mark, then the keys
# shellcheck shell=bash

if [ "${KORVANE_ORCA_INSIDE:-}" != 1 ]; then
    missing=()
    for tool in orca speech-dispatcher openbox Xvfb xdotool ip dbus-run-session ${more_tools[@]+"${more_tools[@]}"}; do
        command -v "$tool" >/dev/null || missing+=("$tool")
    done
    [ ${#missing[@]} -eq 0 ] || { echo "FAIL: missing: ${missing[*]}"; exit 1; }
    [ "$(id -u)" -eq 0 ] || { echo "SKIP: needs root to make a network namespace"; exit 77; }
    # X sockets and compiled keymaps of its own, where mounts can be made
    # private (see x_session.sh).
    namespaces=(-n)
    if unshare -n -m --propagation private true 2>/dev/null; then
        namespaces=(-n -m --propagation private)
        export KORVANE_ORCA_OWN_X_FILES=1
    fi
    exec unshare "${namespaces[@]}" dbus-run-session -- env KORVANE_ORCA_INSIDE=1 bash "$0" "$@"
fi

ip link set lo up
if [ "${KORVANE_ORCA_OWN_X_FILES:-}" = 1 ]; then
    mkdir -p /tmp/.X11-unix
    mount -t tmpfs -o mode=1777 tmpfs /tmp/.X11-unix
    mount -t tmpfs tmpfs /var/lib/xkb
fi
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
Xvfb -displayfd 3 -screen 0 "${screen:-800x600}x24" -nolisten tcp -noreset >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
export DISPLAY=":$(head -n1 "$work/display")"
openbox >/dev/null 2>&1 &
pids+=($!)

orca -u "$work/orca" --replace >"$work/orca.log" 2>&1 &
orca_pid=$!
for _ in $(seq 200); do grep -qx 'Screen reader on.' "$work/spoken.txt" && break; sleep 0.05; done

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
step() { mark "$1"; xdotool key --delay 100 "${@:2}"; }
