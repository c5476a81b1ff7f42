#!/usr/bin/env bash
# Runs a test command beside a Wine of its own, inside a network namespace
# of its own that has only loopback.
#
#   with_wine.sh [--server] COMMAND [ARGUMENT...]
#
# Wine's sockets are made by its server, wineserver, so its server must
# start inside that namespace: the prefix is a fresh temporary folder, whose
# server no other Wine shares, made there, and the server is ended before
# the command starts and again at the end, once the command is done. With
# --server, for a command that stays in this namespace, the server and
# Wine's services are started here before it, with no pipe of the command's
# to hold or to write to. The command finds Wine's loader in KORVANE_WINE,
# its server in KORVANE_WINESERVER and the prefix in WINEPREFIX.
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

end_wine() {
    "$KORVANE_WINESERVER" -k 2>/dev/null || true
    "$KORVANE_WINESERVER" -w 2>/dev/null || true
}
trap 'end_wine; rm -rf "$work"' EXIT

# A prefix is made on first use; made here, its notes (a 64-bit Wine has no
# 32-bit rundll32) stay out of the test's output. Into a file: the server
# would hold a pipe open until it ends.
if ! "$KORVANE_WINE" wineboot --init >"$work/wineboot.log" 2>&1; then
    echo "FAIL: wineboot could not make the prefix:"
    cat "$work/wineboot.log"
    exit 1
fi
end_wine

if [ "$1" = --server ]; then
    shift
    "$KORVANE_WINESERVER" --persistent </dev/null >/dev/null 2>&1
    "$KORVANE_WINE" cmd.exe /c exit </dev/null >/dev/null 2>&1
fi

status=0
"$@" || status=$?
exit "$status"
