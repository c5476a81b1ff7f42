#!/usr/bin/env bash
# One korvane-led run with one command, as a whole process: korvane-led.exe
# under Wine (its server already running) beside the Linux build, against
# the board simulator on 127.0.0.1, in a loopback-only namespace of Wine's
# own (tests/wine/with_wine.sh); the median wall time of each (hyperfine).
#   one_shot_wine.sh KORVANE_LED KORVANE_LED_EXE BOARD_SIMULATOR [RUNS]
# Needs root for the namespace, and the Debian packages wine64,
# wine64-preloader and hyperfine.
set -euo pipefail
led=$1 exe=$2 simulator=$3 runs=${4:-60}

if [ -z "${KORVANE_WINE:-}" ]; then
    exec bash "$(dirname "$0")/../tests/wine/with_wine.sh" bash "$0" "$@"
fi
command -v hyperfine >/dev/null || { echo "one-shot: needs hyperfine (apt-get install hyperfine)" >&2; exit 1; }

log=$(mktemp)
json=$(mktemp)
trap 'kill "$board" 2>/dev/null || true; rm -f "$log" "$json"' EXIT
"$simulator" --port 0 >"$log" &
board=$!
until grep -q '^listening on' "$log"; do sleep 0.05; done
port=$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$log")

hyperfine --style none --warmup 5 --runs "$runs" --export-json "$json" -N \
    --command-name linux "$led --host 127.0.0.1 --port $port on" \
    --command-name wine "$KORVANE_WINE $exe --host 127.0.0.1 --port $port on" >/dev/null
python3 - "$json" <<'EOF'
import json
import statistics
import sys

for result in json.load(open(sys.argv[1]))["results"]:
    print(f"one-shot {result['command']}: median_ms={statistics.median(result['times']) * 1000:.2f}")
EOF
