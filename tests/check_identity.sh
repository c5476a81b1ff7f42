#!/usr/bin/env bash
# Checks what the program is on the desktop: what `cmake --install` puts
# where, and the installed programs' library search path (install), that
# the desktop entry and metainfo validate (desktop), and that the Windows
# resource script compiles with the icon and version (windows). Exits 77,
# counted as skipped, where a tool is missing.
set -euo pipefail
check=$1 build=$2
id=example.korvane.KorvaneEthernet

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
skip() { echo "SKIP: $1"; exit 77; }
fail() { echo "FAIL: $1"; exit 1; }

case "$check" in
install)
    prefix=$(mktemp -d)
    trap 'rm -rf "$prefix"' EXIT
    cmake --install "$build" --prefix "$prefix" >/dev/null
    expected=(
        bin/korvane-ethernet
        bin/korvane-board-sim
        bin/korvane-led
        share/bash-completion/completions/korvane-led
        "share/applications/$id.desktop"
        "share/metainfo/$id.metainfo.xml"
        "share/icons/hicolor/scalable/apps/$id.svg"
    )
    for size in 16 22 24 32 48 64 128 256; do
        expected+=("share/icons/hicolor/${size}x${size}/apps/$id.png")
    done
    for file in "${expected[@]}"; do
        [ -s "$prefix/$file" ] || fail "cmake --install did not put $file"
    done
    [ -x "$prefix/bin/korvane-ethernet" ] || fail "the program is not executable"
    echo "installed ${#expected[@]} files where the desktop expects them"
    bash "$(dirname "$0")/check_runpath.sh" "$prefix"/bin/*
    ;;
desktop)
    command -v desktop-file-validate >/dev/null || skip "desktop-file-validate is not installed"
    command -v appstreamcli >/dev/null || skip "appstreamcli is not installed"
    source=$(dirname "$0")/../app/desktop
    desktop-file-validate "$source/$id.desktop"
    appstreamcli validate --pedantic --no-net "$build/app/$id.metainfo.xml"
    grep -qF "<release version=\"$version\"" "$build/app/$id.metainfo.xml" \
        || fail "the metainfo's release is not version $version"
    ;;
windows)
    command -v x86_64-w64-mingw32-windres >/dev/null || skip "x86_64-w64-mingw32-windres is not installed"
    resource=$(mktemp)
    trap 'rm -f "$resource"' EXIT
    # Debian's host preprocessor serves: the script includes no headers.
    x86_64-w64-mingw32-windres --preprocessor=cpp -O res "$build/app/korvane-ethernet.rc" -o "$resource"
    # The version strings are UTF-16: drop the zero bytes to read them.
    strings=$(tr -d '\000' <"$resource")
    for value in "FileVersion$version" "ProductVersion$version"; do
        grep -qa "$value" <<<"$strings" || fail "the resource lacks $value"
    done
    [ "$(stat -c %s "$resource")" -gt 50000 ] || fail "the resource lacks the icon"
    echo "the resource compiles with its icon and version $version"
    ;;
*) fail "unknown check $check" ;;
esac
