#!/usr/bin/env bash
# Runs every cell of the lossy-link benchmark side by side, each in its own
# loopback-only network namespace (it needs root), and prints one line a
# cell: false alarms at 10 % and 15 % loss, idle and with a press every 2 s,
# then the detection times, for the window's link and for korvane-led, and
# korvane-led's one-shots against the fake board and the board on lwIP. With REFUSE_CAP_LIBRARY (tests/support's
# korvane_no_rto_cap), every cell runs twice, its line starting with the kernel:
# "capped" as this machine's is, "uncapped" as Debian 12's, which refuses the
# cap on the retransmission time-out.
#   lossy_link.sh BUILD_BENCH_DIR [SECONDS_PER_CELL [DETECTION_RUNS [REFUSE_CAP_LIBRARY]]]
# SECONDS_PER_CELL defaults to $KORVANE_LOSSY_BENCH_SECONDS or 60,
# DETECTION_RUNS to 5; the whole run takes about as long as one cell, or as
# the slowest detections where those take longer.
set -euo pipefail
dir=$1
seconds=${2:-${KORVANE_LOSSY_BENCH_SECONDS:-60}}
runs=${3:-5}
refuseCap=${4:-}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

cells=()
for client in window led; do
    for loss in 10 15; do
        for mode in idle presses; do
            cells+=("$client false-alarms $loss $mode $seconds")
        done
    done
    for case in clean synack synacks-1.5s idle; do
        cells+=("$client detection $case $runs")
    done
done
for board in linux lwip; do
    for loss in 10 15; do
        for handshake in any synack resent; do
            cells+=("one-shots $board $loss $handshake $seconds")
        done
    done
done

kernels=(capped)
[ -z "$refuseCap" ] || kernels+=(uncapped)
jobs=()
for kernel in "${kernels[@]}"; do
    for cell in "${cells[@]}"; do
        jobs+=("$kernel $cell")
    done
done

pids=()
for i in "${!jobs[@]}"; do
    read -r kernel cell <<<"${jobs[$i]}"
    preload=()
    [ "$kernel" = capped ] || preload=(env "LD_PRELOAD=$refuseCap")
    # shellcheck disable=SC2086 # the cell is a list of words
    { "${preload[@]}" "$dir/bench_lossy_link" $cell 2>&1 | sed "s/^/$kernel /"; } >"$out/$i" &
    pids+=($!)
done
status=0
for i in "${!jobs[@]}"; do
    if wait "${pids[$i]}"; then
        cat "$out/$i"
    else
        code=$?
        [ "$code" -eq 77 ] && { cat "$out/$i"; exit 77; }
        echo "failed ($code): ${jobs[$i]}"
        cat "$out/$i"
        status=1
    fi
done
exit "$status"
