#!/usr/bin/env bash
# One korvane-led run with one command, as a whole process, beside the tools
# that scripts use for the same job and a C program as the floor, against
# the board simulator on 127.0.0.1, inside a network namespace that has
# only loopback: wall time (hyperfine) and peak resident memory (GNU time).
#   one_shot.sh KORVANE_LED C_FLOOR BOARD_SIMULATOR [RUNS]
# Needs root for the namespace, and the Debian packages hyperfine, time,
# socat and netcat-openbsd; a tool that is missing is left out, saying so.
set -euo pipefail
led=$1 floor=$2 simulator=$3 runs=${4:-60}

if [ "${KORVANE_BENCH_IN_NAMESPACE:-}" != 1 ]; then
    export KORVANE_BENCH_IN_NAMESPACE=1
    exec unshare -n sh -c 'ip link set lo up && exec "$@"' sh bash "$0" "$@"
fi
command -v hyperfine >/dev/null || { echo "one-shot: needs hyperfine (apt-get install hyperfine)" >&2; exit 1; }

log=$(mktemp)
trap 'kill "$board" 2>/dev/null || true; rm -f "$log" "$log.hyperfine"' EXIT
"$simulator" --port 0 >"$log" &
board=$!
until grep -q '^listening on' "$log"; do sleep 0.05; done
port=$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$log")

names=(korvane-led c-floor)
commands=("$led --host 127.0.0.1 --port $port on" "$floor 127.0.0.1 $port")
if command -v socat >/dev/null; then
    names+=(socat)
    commands+=("printf '\\020\\003' | socat -u - TCP:127.0.0.1:$port")
else
    echo "one-shot: socat is not installed, left out" >&2
fi
if command -v nc.openbsd >/dev/null; then
    names+=(netcat)
    commands+=("printf '\\020\\003' | nc.openbsd -N 127.0.0.1 $port")
else
    echo "one-shot: netcat-openbsd is not installed, left out" >&2
fi

arguments=()
for index in "${!names[@]}"; do
    arguments+=(--command-name "${names[$index]}" "${commands[$index]}")
done
json=$(mktemp)
# Through a shell, whose own start hyperfine measures and takes off, as the
# tools that read standard input need a pipe.
hyperfine --style none --warmup 5 --runs "$runs" --export-json "$json" "${arguments[@]}" \
    >/dev/null 2>"$log.hyperfine" || { cat "$log.hyperfine" >&2; exit 1; }
# The peak resident memory of the tool's own process, in MB, the largest of five runs.
peak_rss() {
    local largest=0 kb
    for _ in 1 2 3 4 5; do
        kb=$({ sh -c "$1" >/dev/null; } 2>&1 | tail -n1)
        [ "$kb" -gt "$largest" ] && largest=$kb
    done
    echo "$largest"
}
for index in "${!names[@]}"; do
    timed=${commands[$index]/#$led/\/usr\/bin\/time -f %M $led}
    timed=${timed/#$floor/\/usr\/bin\/time -f %M $floor}
    timed=${timed/| socat/| \/usr\/bin\/time -f %M socat}
    timed=${timed/| nc.openbsd/| \/usr\/bin\/time -f %M nc.openbsd}
    rss=$(peak_rss "$timed")
    python3 - "$json" "$index" "${names[$index]}" "$rss" <<'PY'
import json, sys
result = json.load(open(sys.argv[1]))["results"][int(sys.argv[2])]
times = sorted(result["times"])
print(f"one-shot {sys.argv[3]}: median_ms={result['median'] * 1000:.2f} "
      f"min_ms={times[0] * 1000:.2f} runs={len(times)} peak_rss_mb={int(sys.argv[4]) / 1024:.1f}")
PY
done
rm -f "$json"
