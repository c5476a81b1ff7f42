#!/usr/bin/env bash
# Checks the library search path (RUNPATH or RPATH) of each program named:
# an empty entry is the folder the user starts it from, where a planted
# library would run, and every entry must be a folder that holds a library
# the program needs. Without a Qt outside the linker's own folders, a
# program has no entry at all.
#
#   check_runpath.sh PROGRAM...
set -euo pipefail
failures=0
fail() { echo "FAIL: $1"; failures=$((failures + 1)); }

# Whether the folder holds one of the libraries the program needs.
holds_needed() {
    local folder=$1 library
    while read -r library; do
        [ -e "$folder/$library" ] && return 0
    done < <(readelf -d "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
    return 1
}

for program in "$@"; do
    path=$(readelf -d "$program" | sed -n 's/.*(R\(UN\)\{0,1\}PATH).*\[\(.*\)\]/\2/p')
    if [ -z "$path" ]; then
        echo "ok: $program has no search path"
        continue
    fi
    # Each entry, the empty ones too.
    IFS=: read -r -a entries <<<"$path:"
    empty=0
    bad=()
    for entry in "${entries[@]}"; do
        folder=${entry//\$ORIGIN/$(dirname "$program")}
        if [ -z "$entry" ]; then
            empty=$((empty + 1))
        elif [ "${folder#/}" = "$folder" ] || ! holds_needed "$folder"; then
            bad+=("$entry")
        fi
    done
    [ "$empty" -eq 0 ] || fail "$program: $empty empty entries (the current folder) in its search path"
    [ ${#bad[@]} -eq 0 ] || fail "$program: search path entries that hold no library it needs: ${bad[*]}"
    [ "$empty" -gt 0 ] || [ ${#bad[@]} -gt 0 ] || echo "ok: $program searches $path"
done
[ "$failures" -eq 0 ] || { echo "$failures failed"; exit 1; }
