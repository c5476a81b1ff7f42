#!/usr/bin/env bash
# Starts the programs of "./build.sh run" as it does (sim/run-with-window.sh)
# in a real X server and checks what a newcomer sees: the first line says
# where the simulator listens, the window's boxes hold that address and
# port, "Connection" reaches that simulator, and closing the window stops
# it. Once with port 5000 free, once with it taken. Everything runs inside
# a network namespace of its own that has only loopback, where port 5000
# is the test's to give or take.
#
#   run_command.sh PROGRAM SIMULATOR
set -euo pipefail

program=$1 simulator=$2
here=$(cd "$(dirname "$0")" && pwd)

. "$here/x_session.sh"

exec 3<>"$work/display"
Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 &
pids+=($!)
wait_for "Xvfb did not start" test -s "$work/display"
export DISPLAY=":$(head -n1 "$work/display")"

boxes() { /usr/bin/python3 "$here/read_boxes.py" "Korvane Ethernet" 2>/dev/null; }
boxes_hold() { [ "$(boxes)" = "$1" ]; }
run_says() { grep -Eq "$1" "$work/run.log"; }
listening_on() { [ -n "$(ss -Hltn "sport = :$1")" ]; }

# One run as build.sh starts it. The first line names the simulator's
# port, and a note when 5000 was taken.
run_as_build_sh_does() {
    local note_pattern=$1
    QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 \
        bash "$here/../../sim/run-with-window.sh" "$simulator" -- "$program" >"$work/run.log" 2>&1 &
    local run=$!
    pids+=($run)
    local window
    window=$(timeout 20 xdotool search --sync --onlyvisible --name '^Korvane Ethernet - ' | head -n1)
    [ -n "$window" ] || fail "the window did not appear"
    local started='^Started the board simulator on 127\.0\.0\.1:([0-9]+)'$note_pattern' and the window with that address and port: '
    [[ $(head -n1 "$work/run.log") =~ $started ]] || fail "the first line does not say where the simulator listens"
    port=${BASH_REMATCH[1]}
    listening_on "$port" || fail "nothing listens on port $port, which the first line names"
    wait_for "the window's boxes do not hold 127.0.0.1 and $port" boxes_hold "127.0.0.1|$port"

    /usr/bin/python3 "$here/press_button.py" "Korvane Ethernet" Connection || fail "cannot press Connection"
    wait_for "Connection did not reach the simulator" run_says "^[0-9:.]+ 127\.0\.0\.1:[0-9]+ connected "

    /usr/bin/python3 "$here/close_window.py" "$window"
    local status=0
    wait "$run" || status=$?
    [ "$status" -eq 0 ] || fail "the run command ended with status $status after the window closed"
    run_says "^[0-9:.]+ 127\.0\.0\.1:[0-9]+ disconnected$" || fail "the simulator did not see the window go"
    listening_on "$port" && fail "the simulator still listens on port $port after the window closed"
    return 0
}

run_as_build_sh_does ''
[ "$port" = 5000 ] || fail "the simulator took port $port although 5000 was free"
echo "port 5000 free: the window holds 127.0.0.1 and 5000 and reaches the simulator"

"$simulator" --port 5000 >"$work/other.log" 2>&1 &
pids+=($!)
wait_for "the other simulator did not take port 5000" listening_on 5000
run_as_build_sh_does ' \(port 5000: [^)]+\)'
[ "$port" != 5000 ] || fail "the run command's simulator took port 5000, which was taken"
grep -q ' connected ' "$work/other.log" && fail "Connection reached the program on port 5000"
echo "port 5000 taken: the window holds 127.0.0.1 and $port and reaches the simulator there"
echo PASS
