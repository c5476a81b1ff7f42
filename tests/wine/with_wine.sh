#!/usr/bin/env bash
# Runs a test command beside a Wine of its own, inside a network namespace
# of its own that has only loopback.
#
#   with_wine.sh COMMAND [ARGUMENT...]
#
# Wine's sockets are made by its server, wineserver, so its server must
# start inside that namespace: the prefix is a fresh temporary folder, whose
# server no other Wine shares, made there with a server that stays until
# the command is done and is then ended with every program of the prefix.
# The command finds Wine's loader in KORVANE_WINE, its server in
# KORVANE_WINESERVER and the prefix in WINEPREFIX.
# Exits 77, counted as skipped, where Wine is missing or no namespace can
# be made; otherwise with the command's status.
set -euo pipefail

skip() { echo "SKIP: $1"; exit 77; }

if [ "${KORVANE_WINE_INSIDE:-}" != 1 ]; then
    # The first of the programs that is there.
    first_of() {
        local program
        for program in "$@"; do
            command -v "$program" && return
        done
        return 1
    }
    # Debian's wine64 alone has no /usr/bin/wine; its loader is here.
    wine=$(first_of /usr/lib/wine/wine64 wine64 wine) \
        || skip "Wine is not installed (Debian package wine64)"
    wineserver=$(first_of /usr/lib/wine/wineserver64 wineserver64 wineserver) \
        || skip "wineserver is not installed (Debian package wine64)"
    # Without it, a program fails to start now and then, with status 1 and
    # "failed to map the shared user data" (hidden by WINEDEBUG=-all).
    if [ "$wine" = /usr/lib/wine/wine64 ] && [ ! -e /usr/lib/wine/wine64-preloader ]; then
        echo "FAIL: Wine's preloader is not installed (Debian package wine64-preloader)"
        exit 1
    fi
    if [ "$(id -u)" -ne 0 ] && ! unshare -n true 2>/dev/null; then
        skip "needs root to make a network namespace"
    fi
    if ! refused=$(unshare -n true 2>&1); then
        skip "the kernel refuses a network namespace here: $refused"
    fi
    export KORVANE_WINE_INSIDE=1 KORVANE_WINE=$wine KORVANE_WINESERVER=$wineserver
    exec unshare -n bash -c 'ip link set lo up && exec bash "$0" "$@"' "$0" "$@"
fi

# Nothing but loopback here, whatever started this script.
interfaces=$(awk -F: 'NR > 2 { gsub(/ /, "", $1); print $1 }' /proc/net/dev)
[ "$interfaces" = lo ] || { echo "FAIL: not a loopback-only network: $interfaces"; exit 1; }

# The prefix and the server's socket folder, which Debian's Wine makes in
# TMPDIR, in one folder of this run's own.
work=$(mktemp -d)
mkdir "$work/tmp"
export WINEPREFIX=$work/prefix TMPDIR=$work/tmp
# No debugging chatter on standard error, and no offer to install Mono or
# Gecko, which would download them.
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

# Wine's processes of this prefix, its server's among them: Wine's
# programs (the loader, the preloader it starts programs with, the server)
# whose environment names it.
loader=$(readlink -f "$KORVANE_WINE")
preloader=$(readlink -f "$KORVANE_WINE-preloader")
server=$(readlink -f "$KORVANE_WINESERVER")
wine_processes() {
    local process
    for process in /proc/[0-9]*; do
        case $(readlink "$process/exe" 2>/dev/null) in
        "$loader" | "$preloader" | "$server") ;;
        *) continue ;;
        esac
        tr '\0' '\n' <"$process/environ" 2>/dev/null | grep -qxF "WINEPREFIX=$WINEPREFIX" \
            && echo "${process#/proc/}"
    done
}

# Ends the server and every program of the prefix, and waits until they
# and the server's socket are gone; what is left after a second is killed.
end_wine() {
    "$KORVANE_WINESERVER" -k 2>/dev/null || true
    "$KORVANE_WINESERVER" -w 2>/dev/null || true
    local attempt left
    for attempt in $(seq 40); do
        left=$(wine_processes)
        # The server's socket goes last.
        [ -z "$left" ] && ! compgen -G "$TMPDIR/wine-*/server-*/socket" >/dev/null && return 0
        # shellcheck disable=SC2086 # one process id a word
        [ "$attempt" -gt 20 ] && kill -KILL $left 2>/dev/null
        sleep 0.05
    done
    echo "FAIL: Wine's processes $left do not end"
    return 1
}
# The folder goes whatever the run's status, also when the run is stopped
# (a test's time-out, Ctrl+C): each prefix takes about 700 MB.
clean_up() {
    local status=$?
    end_wine || status=1
    rm -rf "$work"
    exit "$status"
}
trap clean_up EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

# The server starts first and stays, with no pipe of the command's to hold,
# and the prefix is made with it, which starts Wine's services too: one
# server for the whole run, never one that ends while a program connects.
mkdir "$WINEPREFIX"
"$KORVANE_WINESERVER" --persistent </dev/null >/dev/null 2>"$work/wineserver.log"
# A prefix is made on first use; made here, its notes (a 64-bit Wine has no
# 32-bit rundll32) stay out of the test's output. Into a file: the services
# would hold a pipe open until they end.
made=0
"$KORVANE_WINE" wineboot --init </dev/null >"$work/wineboot.log" 2>&1 || made=$?
if [ "$made" -ne 0 ]; then
    echo "FAIL: wineboot could not make the prefix (status $made):"
    cat "$work/wineboot.log"
    echo "Wine's server said:"
    cat "$work/wineserver.log"
    exit 1
fi

# A test program that would make a loopback-only network of its own stays
# in this one, where the server is.
export KORVANE_OWN_LOOPBACK_NETWORK=1
status=0
"$@" || status=$?
# Wine's server may have failed an assertion of its own (Wine 8 does in
# complete_async_poll when a poll's time-out meets an event), leaving its
# programs waiting for ever: say so.
if [ "$status" -ne 0 ] && [ -s "$work/wineserver.log" ]; then
    echo "Wine's server said:"
    cat "$work/wineserver.log"
fi
exit "$status"
