#!/usr/bin/env bash
# Runs a command beside an X server with a window manager (openbox) and a
# Wine of its own (with_wine.sh), all in a network namespace that has only
# loopback, with X sockets and a keymap folder of this run's own, so that
# X servers of runs side by side never meet. DISPLAY names the server.
#
#   with_x_and_wine.sh COMMAND [ARGUMENT...]
#
# Exits 77 (skipped) where Wine or a namespace is missing, 1 where a tool
# is missing, otherwise with the command's status.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

if [ "${KORVANE_X_AND_WINE_INSIDE:-}" != 1 ]; then
    for tool in Xvfb:xvfb openbox:openbox /usr/bin/python3:python3; do
        command -v "${tool%%:*}" >/dev/null || { echo "FAIL: ${tool%%:*} is missing (Debian package ${tool#*:})"; exit 1; }
    done
    /usr/bin/python3 -c 'import Xlib' 2>/dev/null || { echo "FAIL: python3-xlib is missing"; exit 1; }
    [ "$(id -u)" -eq 0 ] || { echo "SKIP: needs root to make a namespace"; exit 77; }
    if ! refused=$(unshare -n -m true 2>&1); then
        echo "SKIP: the kernel refuses a namespace here: $refused"
        exit 77
    fi
    export KORVANE_X_AND_WINE_INSIDE=1
    exec unshare -n -m --propagation private bash "$0" "$@"
fi

ip link set lo up
mount -t tmpfs -o mode=1777 tmpfs /tmp/.X11-unix
mount -t tmpfs tmpfs /var/lib/xkb
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null; wait; rm -rf "$work"' EXIT
fail() {
    echo "FAIL: $1"
    for log in xvfb openbox; do echo "--- $log:"; cat "$work/$log.log"; done
    exit 1
}
wait_until() {
    local message=$1
    shift
    for _ in $(seq 600); do "$@" && return 0; sleep 0.05; done
    fail "$message"
}

# The X server and the window manager come first: Wine's desktop, made
# with its prefix, takes the display that it finds then.
exec 3<>"$work/display"
Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 &
wait_until "Xvfb did not start" test -s "$work/display"
export DISPLAY=":$(head -n1 "$work/display")"
openbox >"$work/openbox.log" 2>&1 &
window_manager_up() {
    /usr/bin/python3 -c 'from Xlib import display; d = display.Display(); exit(d.screen().root.get_full_property(d.intern_atom("_NET_SUPPORTING_WM_CHECK"), 0) is None)'
}
wait_until "openbox did not start" window_manager_up

# Then Wine's server, in a loopback-only network of its own.
status=0
bash "$here/with_wine.sh" "$@" || status=$?
exit "$status"
