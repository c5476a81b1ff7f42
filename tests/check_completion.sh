#!/usr/bin/env bash
# Checks korvane-led's bash completion: what it offers after each kind of
# word, as bash splits a command line (with "=" breaking words, as it does
# by default, and without).
#   check_completion.sh COMPLETION_FILE
set -uo pipefail
# shellcheck source=/dev/null
source "$1"
failures=0

# offers "WORD WORD ..." EXPECTED...: the last word is the one being completed.
offers() {
    local line=$1
    shift
    read -ra COMP_WORDS <<<"korvane-led $line"
    [[ "$line" == *" " || -z "$line" ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    _korvane_led
    local got
    got=
    [ "${#COMPREPLY[@]}" -gt 0 ] && got=$(printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ')
    local expected
    expected=$(printf '%s\n' "$@" | sort | tr '\n' ' ')
    [ "$#" -eq 0 ] && expected=
    if [ "$got" != "$expected" ]; then
        echo "FAIL: 'korvane-led $line' offers '$got', expected '$expected'"
        failures=$((failures + 1))
    fi
}

offers "" on off
offers "-" -h -v - -- --host --port --pause --timeout --verbose --help --version
offers "--ve" --verbose --version
offers "- " # commands come from standard input
offers "on -" -h -v -- --host --port --pause --timeout --verbose --help --version
offers "on o" on off
offers "-- -" # after --, a word is a command
offers "--port 5000 o" on off
offers "--port = 5000 o" on off
offers "--pause " # a number
offers "--host local" localhost
offers "--host = local" localhost
offers "--host = " $(compgen -A hostname | sort -u)
offers "--host=local" --host=localhost

[ "$failures" -eq 0 ] && echo "the completion offers what it should"
[ "$failures" -eq 0 ]
