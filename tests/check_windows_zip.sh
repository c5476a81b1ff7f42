#!/usr/bin/env bash
# Checks the Windows zip: the three programs, with their versions and
# icons, the DLLs and Qt's plugins that they load and nothing else that
# Windows lacks, their manuals as text, the licence and the libraries'
# notices, each text with Windows's line ends. With the Linux build's
# simulator named, it then runs the window from the unpacked zip under
# Wine, in a fresh prefix with nothing else on its PATH, as a user would.
#
#   check_windows_zip.sh ZIP [SIMULATOR]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
zip=$1 simulator=${2:-}
fail() { echo "FAIL: $1"; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
unzip -q "$zip" -d "$work" || fail "$zip does not unpack"
programs="korvane-board-sim.exe korvane-ethernet.exe korvane-led.exe"
libraries="Qt6Core.dll Qt6Gui.dll Qt6Network.dll Qt6Widgets.dll libgcc_s_seh-1.dll libstdc++-6.dll libwinpthread-1.dll"
plugins="imageformats/qico.dll imageformats/qjpeg.dll platforms/qoffscreen.dll platforms/qwindows.dll styles/qwindowsvistastyle.dll"
texts="LICENSE.txt THIRD-PARTY.txt korvane-board-sim.txt korvane-ethernet.txt korvane-led.txt"
expected=$(printf '%s\n' $programs $libraries $plugins $texts | sort | tr '\n' ' ')
listed=$(cd "$work" && find . -path ./licenses -prune -o -type f -printf '%P\n' | sort | tr '\n' ' ')
[ "$listed" = "$expected" ] || fail "$zip holds: $listed (not $expected)"
for licence in LGPL-3.0-only.txt GPL-3.0-only.txt qt6-base-copyright.txt qt6-base-source.txt \
    gcc-copyright.txt mingw-w64-copyright.txt; do
    [ -s "$work/licenses/$licence" ] || fail "$zip lacks licenses/$licence"
done

# The program's version: the package's, without a +N of the packaging's.
version=$(sed -n '1s/.*(\(.*\)).*/\1/p' "$here/../debian/changelog")
version=${version%%+*}
for program in korvane-led.exe korvane-ethernet.exe; do
    bash "$here/wine/check_exe_identity.sh" "$work/$program" "$version"
done
# The window opens no console; the others are console programs.
subsystem() { x86_64-w64-mingw32-objdump -p "$work/$1" | awk '$1 == "Subsystem" { print $2 }'; }
[ "$(subsystem korvane-ethernet.exe)" = 00000002 ] || fail "korvane-ethernet.exe is not a GUI program"
for program in korvane-board-sim.exe korvane-led.exe; do
    [ "$(subsystem "$program")" = 00000003 ] || fail "$program is not a console program"
done

# Every DLL that a file of the zip imports is in the zip or one of
# Windows's own, as Wine implements them; api-ms-win-... names are API
# sets, which Windows's loader (Wine's too) maps onto its own DLLs.
wine_dlls=/usr/lib/x86_64-linux-gnu/wine/x86_64-windows
in_zip=$(cd "$work" && find . -name '*.dll' -printf '%f\n' | tr '[:upper:]' '[:lower:]')
for file in $programs $libraries $plugins; do
    for import in $(x86_64-w64-mingw32-objdump -p "$work/$file" | awk '/DLL Name:/ { print tolower($3) }'); do
        grep -qxF "$import" <<<"$in_zip" && continue
        [[ $import == api-ms-win-* ]] && continue
        [ -e "$wine_dlls/$import" ] || [ ! -d "$wine_dlls" ] || fail "$file imports $import, which neither the zip nor Windows has"
    done
done

for text in $texts; do
    lines=$(wc -l <"$work/$text")
    crlf=$(grep -c $'\r$' "$work/$text" || true)
    [ "$lines" -gt 0 ] && [ "$lines" = "$crlf" ] || fail "$text has $crlf of $lines lines ended CRLF"
done
grep -q 'ACKNOWLEDGEMENT' "$work/korvane-led.txt" || fail "the manual lacks its ACKNOWLEDGEMENT section"
for manual in korvane-led.txt korvane-ethernet.txt korvane-board-sim.txt; do
    grep -qP '[^\x00-\x7f]' "$work/$manual" && fail "$manual is not plain ASCII"
done
echo "$(basename "$zip"): the three programs, $(echo $libraries $plugins | wc -w) DLLs and plugins, the manuals and the licences, $(stat -c %s "$zip") bytes"

if [ -n "$simulator" ]; then
    # The console programs start from the zip, with the DLLs beside them.
    for program in korvane-board-sim korvane-led; do
        status=0
        answer=$(bash "$here/wine/with_wine.sh" bash "$here/wine/run_windows_program.sh" \
            "$work/$program.exe" --version 2>&1) || status=$?
        [ "$status" = 77 ] && break
        [ "$status" = 0 ] && [ "$(tr -d '\r' <<<"$answer")" = "$program $version" ] \
            || fail "$program.exe from the zip answers --version with status $status: $answer"
    done
    status=0
    bash "$here/wine/real_window.sh" "$work/korvane-ethernet.exe" "$simulator" || status=$?
    [ "$status" = 77 ] && echo "note: the window from the zip was not run: Wine or a namespace is missing"
    [ "$status" = 0 ] || [ "$status" = 77 ] || fail "the window from the unpacked zip does not work under Wine"
fi
