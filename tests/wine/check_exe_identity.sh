#!/usr/bin/env bash
# Checks what Windows shows of a program file: its version strings and
# numbers, its name, and the icon in its resources.
#
#   check_exe_identity.sh PROGRAM.exe VERSION
set -euo pipefail
program=$1 version=$2
fail() { echo "FAIL: $1"; exit 1; }

name=$(basename "$program")
# The version strings are UTF-16: drop the zero bytes to read them.
strings=$(tr -d '\000' <"$program")
for value in "FileVersion$version" "ProductVersion$version" "OriginalFilename$name"; do
    grep -qaF "$value" <<<"$strings" || fail "$name lacks $value"
done
# The icon is most of the resource section: its 15 images take 130 KiB.
hex=$(x86_64-w64-mingw32-objdump -h "$program" | awk '$2 == ".rsrc" { print $3 }')
size=$((16#${hex:-0}))
[ "$size" -gt 100000 ] || fail "$name lacks the icon (resources of $size bytes)"
echo "$name carries version $version and the icon (resources of $size bytes)"
