# The start that the real-window scripts share, sourced by them once their
# arguments are read (artefacts, if set, names the folder for screenshots).
# First it checks what they need and enters a network
# namespace that has only loopback, with X sockets and a session bus of its
# own, by running the script again inside (skipping, status 77, where no
# namespace can be made). Inside, it sets up the work folder, the list of
# processes to end ("pids") and these helpers:
#   fail MESSAGE              prints the logs and exits 1
#   wait_up_to SECONDS MESSAGE COMMAND...
#   wait_for MESSAGE COMMAND... (10 s)
#   board_says REGEX          the simulator's output has the line
# shellcheck shell=bash

if [ "${KORVANE_E2E_INSIDE:-}" != 1 ]; then
    missing=()
    need_program() { command -v "$1" >/dev/null || missing+=("$1 (Debian package $2)"); }
    need_module() { /usr/bin/python3 -c "import $1" 2>/dev/null || missing+=("Python module $1 (Debian package $2)"); }
    need_program Xvfb xvfb
    need_program xdotool xdotool
    need_program import imagemagick
    need_program convert imagemagick
    need_program ip iproute2
    need_program ss iproute2
    need_program unshare util-linux
    need_program dbus-run-session dbus-daemon
    need_program /usr/bin/python3 python3
    if [ -x /usr/bin/python3 ]; then
        need_module Xlib python3-xlib
        need_module pyatspi python3-pyatspi
        need_module gi.repository.GLib python3-gi
    fi
    if [ ${#missing[@]} -gt 0 ]; then
        echo "FAIL: missing:"
        printf '  %s\n' "${missing[@]}"
        exit 1
    fi
    if [ "$(id -u)" -ne 0 ] && ! unshare -n true 2>/dev/null; then
        echo "SKIP: needs root to make a network namespace"
        exit 77
    fi
    if ! refused=$(unshare -n true 2>&1); then
        echo "SKIP: the kernel refuses a network namespace here: $refused"
        exit 77
    fi
    # X sockets of its own in a mount namespace, where mounts can be made
    # private; in a chroot, whose / is no mount point, without one.
    namespaces=(-n)
    if unshare -n -m --propagation private true 2>/dev/null; then
        namespaces=(-n -m --propagation private)
        export KORVANE_E2E_OWN_X_SOCKETS=1
    else
        # X servers in different network namespaces both take display 0 and
        # replace each other's socket file, which Python's X client uses:
        # then one run at a time.
        exec 9>/tmp/.korvane-e2e-display.lock
        flock 9
    fi
    # A session bus of its own, on which the accessibility bus starts, with
    # its socket in a runtime folder of its own.
    XDG_RUNTIME_DIR=$(mktemp -d)
    export XDG_RUNTIME_DIR KORVANE_E2E_RUNTIME=$XDG_RUNTIME_DIR
    exec unshare "${namespaces[@]}" \
        dbus-run-session -- env KORVANE_E2E_INSIDE=1 bash "$0" "$@"
fi

ip link set lo up
mkdir -p /tmp/.X11-unix
if [ "${KORVANE_E2E_OWN_X_SOCKETS:-}" = 1 ]; then
    mount -t tmpfs -o mode=1777 tmpfs /tmp/.X11-unix
    # Every server here is display 0 and compiles its keymap into
    # /var/lib/xkb/server-0.xkm, then deletes it: servers starting at the
    # same time read or delete each other's file and fail to start.
    mount -t tmpfs tmpfs /var/lib/xkb
fi
if [ -n "${artefacts:-}" ]; then mkdir -p "$artefacts"; fi
work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work" "$KORVANE_E2E_RUNTIME"
}
trap cleanup EXIT

# What each log in the work folder is.
log_names=(
    "xvfb.log:X server output" "board.log:simulator output" "board.err:simulator errors"
    "program.log:program output" "run.log:output of the run command"
    "heard.log:screen reader heard" "listener.log:listener output"
)
fail() {
    echo "FAIL: $1"
    local entry
    for entry in "${log_names[@]}"; do
        if [ -e "$work/${entry%%:*}" ]; then echo "--- ${entry#*:}:"; cat "$work/${entry%%:*}"; fi
    done
    exit 1
}

. "$(dirname "${BASH_SOURCE[0]}")/waits.sh"
