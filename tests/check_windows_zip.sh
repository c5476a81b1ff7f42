#!/usr/bin/env bash
# Checks the Windows zip of korvane-led: the program file with its version
# and icon, its manual as text and the licence, nothing else, each text
# with Windows's line ends.
#
#   check_windows_zip.sh ZIP
set -euo pipefail
zip=$1
fail() { echo "FAIL: $1"; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
unzip -q "$zip" -d "$work" || fail "$zip does not unpack"
listed=$(cd "$work" && find . -type f | sort | tr '\n' ' ')
[ "$listed" = "./LICENSE.txt ./korvane-led.exe ./korvane-led.txt " ] || fail "$zip holds: $listed"

# The program's version: the package's, without a +N of the packaging's.
version=$(sed -n '1s/.*(\(.*\)).*/\1/p' "$(dirname "$0")/../debian/changelog")
version=${version%%+*}
bash "$(dirname "$0")/wine/check_exe_identity.sh" "$work/korvane-led.exe" "$version"
for text in korvane-led.txt LICENSE.txt; do
    lines=$(wc -l <"$work/$text")
    crlf=$(grep -c $'\r$' "$work/$text" || true)
    [ "$lines" -gt 0 ] && [ "$lines" = "$crlf" ] || fail "$text has $crlf of $lines lines ended CRLF"
done
grep -q 'ACKNOWLEDGEMENT' "$work/korvane-led.txt" || fail "the manual lacks its ACKNOWLEDGEMENT section"
grep -qP '[^\x00-\x7f]' "$work/korvane-led.txt" && fail "the manual is not plain ASCII"
echo "$(basename "$zip"): korvane-led.exe ($(stat -c %s "$work/korvane-led.exe") bytes), its manual and the licence"
