#!/usr/bin/env bash
# build.sh, run by an ordinary user where root built before, says which
# folders are not the user's and how to give them back, before any build
# could fail on them. Each row gives root a file in one folder of a copy
# of build.sh and runs the command as the user nobody.
set -euo pipefail

if [ "$(id -u)" -ne 0 ]; then
    echo "SKIP: needs root to own a build folder and to run as another user"
    exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# row COMMAND ROOT_FILE FOREIGN: FOREIGN is the folder list the message
# must name, or empty when it must say nothing of folders.
row() {
    local command=$1 root_file=$2 foreign=$3 clone output
    clone=$(mktemp -d "$work/clone.XXXXXX")
    cp "$(dirname "$0")/../build.sh" "$(dirname "$0")/../CMakePresets.json" "$clone/"
    mkdir -p "$clone/build" "$clone/debian"
    mkdir -p "$clone/$(dirname "$root_file")"
    touch "$clone/$root_file"
    chmod -R a+rX "$clone" "$work"
    chown -R nobody: "$clone"
    chown root: "$clone/$root_file"
    output=$(cd "$clone" && setpriv --reuid=nobody --regid=nogroup --clear-groups \
        env HOME="$clone" bash ./build.sh "$command" 2>&1 </dev/null) && status=0 || status=$?
    local wanted="    chown -R nobody: $foreign"
    if [ -n "$foreign" ] && { [ "$status" -ne 1 ] || ! grep -qxF -- "$wanted" <<<"$output"; }; then
        echo "FAIL: $command with root's $root_file: status $status, expected 1 and '$wanted':"
        echo "$output"
        failures=$((failures + 1))
    elif [ -z "$foreign" ] && grep -q "files of another user" <<<"$output"; then
        echo "FAIL: $command with root's $root_file: names folders of another user:"
        echo "$output"
        failures=$((failures + 1))
    else
        echo "ok: $command with root's $root_file"
    fi
}

row run build/CMakeCache.txt build
row run build/tests/deep/file build
row test build-asan/CMakeCache.txt build-asan
row test build-windows/led/korvane-led.exe build-windows
row test debian/files "debian"
row package build-package/obj/file build-package
row package build-windows/CMakeCache.txt build-windows
row windows build-windows/CMakeCache.txt build-windows
# run writes neither the package's folders nor the other builds; windows
# and package write no build/, windows nothing of the package's.
row run build-asan/CMakeCache.txt ""
row run debian/files ""
row package build/CMakeCache.txt ""
row windows build/CMakeCache.txt ""
row windows debian/files ""

[ "$failures" -eq 0 ] || { echo "$failures failed"; exit 1; }
