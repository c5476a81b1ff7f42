#!/usr/bin/env bash
# Drives the built program in a real X server with real input, against the
# board simulator, and checks what the user and the board see. Everything
# runs inside a network namespace of its own that has only loopback, so
# nothing that is clicked can reach another host, and with X sockets of its
# own, so that the X servers of runs side by side never share one.
#
#   real_window.sh PROGRAM SIMULATOR ARTEFACT_DIR
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/status_texts.sh"

program=$1 simulator=$2 artefacts=$3

. "$(dirname "${BASH_SOURCE[0]}")/x_session.sh"
order_rows=()
# Whether the screen reader heard the line, at least the given number of times.
heard() { [ "$(grep -cx "$1" "$work/heard.log" 2>/dev/null)" -ge "${2:-1}" ]; }
commands_at_least() { [ "$(grep -Ec ' LED (ON|OFF) +10 ' "$work/board.log")" -ge "$1" ]; }

# X server on a display it picks itself.
exec 3<> "$work/display"
Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 &
pids+=($!)
wait_up_to 30 "Xvfb did not start" test -s "$work/display"
export DISPLAY=":$(head -n1 "$work/display")"

"$simulator" --port 0 >"$work/board.log" 2>&1 &
pids+=($!)
wait_for "the simulator did not start" board_says '^listening on 127\.0\.0\.1:[0-9]+$'
port=$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$work/board.log")

# The program speaks to the accessibility bus as it does when a screen
# reader runs; the listener reads the status line as a screen reader would.
QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 "$program" >"$work/program.log" 2>&1 &
program_pid=$!
pids+=($program_pid)
/usr/bin/python3 "$(dirname "$0")/status_listener.py" "Korvane Ethernet" \
    "$work/heard.log" >"$work/listener.log" 2>&1 &
status_listener=$!
pids+=($status_listener)
window=$(xdotool search --sync --onlyvisible --name '^Korvane Ethernet - ' | head -n1)
[ -n "$window" ] || fail "the window did not appear"
# Docks tie the window to its launcher and icon by its class.
desktop_entry=$(dirname "$0")/../../app/desktop/example.korvane.KorvaneEthernet.desktop
wm_class=$(sed -n 's/^StartupWMClass=//p' "$desktop_entry")
[ -n "$wm_class" ] || fail "the desktop entry names no StartupWMClass"
[ "$(xdotool search --onlyvisible --class "^$wm_class\$" | head -n1)" = "$window" ] \
    || fail "the window's class is not \"$wm_class\", as the desktop entry says"

# Positions inside the window, from its layout.
frame_x=16 frame_y=288
address=($((frame_x + 68)) $((frame_y + 25)))
port_box=($((frame_x + 68)) $((frame_y + 49)))
connection=($((frame_x + 188)) $((frame_y + 48)))
led_on=($((frame_x + 284)) $((frame_y + 48)))
led_off=($((frame_x + 380)) $((frame_y + 48)))
status_area=121x25+$((frame_x + 8))+$((frame_y + 64))

click() { xdotool mousemove --window "$window" "$1" "$2" click 1; }
type_into() {
    click "$1" "$2"
    xdotool key --window "$window" ctrl+a
    xdotool type --window "$window" "$3"
}
pixel() { convert "$1" -format "%[pixel:p{$2,$3}]" info:; }

# The window as it opens, once its first frame is painted.
eval "$(xdotool getwindowgeometry --shell "$window")"
[ "$WIDTH"x"$HEIGHT" = 462x385 ] || fail "the window is ${WIDTH}x${HEIGHT}, not 462x385"
shot=$artefacts/window-at-start.png
painted() {
    import -window "$window" "$shot" && [ "$(pixel "$shot" $((frame_x + 11)) $((frame_y + 25)))" = "srgb(255,255,128)" ]
}
wait_for "the window was not painted" painted
[ "$(convert "$shot" -format '%wx%h' info:)" = 462x385 ] || fail "the screenshot is not 462x385"
[ "$(pixel "$shot" $((frame_x + 11)) $((frame_y + 25)))" = "srgb(255,255,128)" ] \
    || fail "the address box is not light yellow"
[ "$(pixel "$shot" $((frame_x + 11)) $((frame_y + 49)))" = "srgb(128,255,128)" ] \
    || fail "the port box is not light green"
red=$(convert "$shot" -crop "$status_area" +repage -fx 'r>0.8&&g<0.3&&b<0.3' -format '%[fx:mean*w*h]' info:)
[ "${red%.*}" -gt 20 ] || fail "the status text is not red"
green=$(convert "$shot" -crop 200x120+120+70 +repage -fx 'g>r*1.3&&g>b*1.3' -format '%[fx:mean]' info:)
[ "$(awk "BEGIN { print ($green > 0.3) }")" = 1 ] \
    || fail "the photograph of the green board is missing"

# An LED press before "Connection" connects nowhere. A short wait only
# proves that nothing happens.
click "${led_on[@]}"
sleep 0.6
board_says ' connected ' && fail "an LED press made a connection"

# A board that drops the link after one command: a screen reader hears the
# status turn to OK, then to Fail.
"$simulator" --port 0 --close-after 1 >"$work/closer.log" 2>&1 &
pids+=($!)
closer_says() { grep -Eq "$1" "$work/closer.log"; }
wait_for "the second simulator did not start" closer_says '^listening on 127\.0\.0\.1:[0-9]+$'
closer_port=$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$work/closer.log")
wait_for "a screen reader does not find the status line" heard "reads $status_failed"
type_into "${address[@]}" 127.0.0.1
type_into "${port_box[@]}" "$closer_port"
click "${connection[@]}"
wait_for "a screen reader was not told of the connection" heard "announced $status_ok"
click "${led_on[@]}"
wait_for "a screen reader was not told of the lost connection" heard "announced $status_failed"

# A key typed after a click on a box lands in that box, before a later
# click moves the focus, however many LED presses hold the window, with
# the accessibility bus holding each key as a screen reader makes it do.
# Each row: PRESSES quick clicks on "LED ON" (no connection: each pauses),
# a click on the address box, "7", GAP ms, a click on the port box.
boxes() { /usr/bin/python3 "$(dirname "$0")/read_boxes.py" "Korvane Ethernet" 2>/dev/null; }
boxes_read() { [ "$(boxes)" = "$1" ]; }
# The address keeps a loopback form: one 7 of its own, one typed.
seven_in_address() { [[ "$(boxes)" =~ ^[^7]*7[^7]*7[^7]*\|6600$ ]]; }
for row in "0 0" "1 0" "2 0" "3 0" "4 0" "0 100" "1 100" "2 100" "3 100" "4 100"; do
    read -r presses gap <<<"$row"
    type_into "${address[@]}" 127.0.0.1
    type_into "${port_box[@]}" 6600
    wait_for "the boxes did not take their texts (they read $(boxes))" boxes_read "127.0.0.1|6600"
    input=(mousemove --window "$window" "${led_on[@]}")
    [ "$presses" -gt 0 ] && input+=(click --repeat "$presses" --delay 30 1)
    input+=(mousemove --window "$window" "${address[@]}" click 1 key 7)
    [ "$gap" -gt 0 ] && input+=(sleep "$(awk "BEGIN { print $gap / 1000 }")")
    input+=(mousemove --window "$window" "${port_box[@]}" click 1)
    xdotool "${input[@]}"
    wait_for "after $presses presses and a gap of $gap ms the boxes read $(boxes)" seven_in_address
    order_rows+=("$presses presses, gap $gap ms: $(boxes)")
done
type_into "${address[@]}" 127.0.0.1

# Connect to the simulator, then single presses.
type_into "${port_box[@]}" "$port"
convert "$shot" -crop "$status_area" +repage "$work/status-before.png"
click "${connection[@]}"
wait_for "Connection did not reach the simulator" board_says ' connected '
wait_for "a screen reader was not told of the new connection" heard "announced $status_ok" 2
click "${led_on[@]}"
wait_for "LED ON did not arrive" commands_at_least 1
click "${led_off[@]}"
wait_for "LED OFF did not arrive" commands_at_least 2
import -window "$window" "$artefacts/window-connected.png"
convert "$artefacts/window-connected.png" -crop "$status_area" +repage "$work/status-after.png"
changed=$(compare -metric AE "$work/status-before.png" "$work/status-after.png" null: 2>&1 || true)
[ "${changed%% *}" -gt 0 ] || fail "the status did not change after Connection"

# A burst of presses while the window is busy with the first.
xdotool mousemove --window "$window" "${led_on[@]}" click 1 \
    mousemove --window "$window" "${led_off[@]}" click 1 \
    mousemove --window "$window" "${led_off[@]}" click 1 \
    mousemove --window "$window" "${led_on[@]}" click 1 \
    mousemove --window "$window" "${led_off[@]}" click 1
wait_for "the burst did not arrive" commands_at_least 7
sleep 1 # nothing more may follow

expected="LED ON 10 03|LED OFF 10 00|LED ON 10 03|LED OFF 10 00|LED OFF 10 00|LED ON 10 03|LED OFF 10 00"
seen=$(grep -E ' LED (ON|OFF) +10 ' "$work/board.log" | sed -E 's/^[^ ]+ [^ ]+ //; s/ +/ /g' | paste -sd'|')
[ "$seen" = "$expected" ] || fail "the board received $seen, not $expected"
board_says 'malformed|incomplete|LED value' && fail "the board received bytes that are no LED command"

# A storm of presses, 20 ms apart, and a request to close the window in
# the middle of it, once the first of them has arrived. The clicks made
# before the request come first, each with its pause; once the window has
# closed, the board must be let go of at once, and nothing sent after the
# close. The storm of 200 clicks lasts 4 s at least, so that the request
# falls inside it also on a busy machine.
storm_clicks=200
seconds_of_day() { awk -F: '{ printf "%.3f", $1 * 3600 + $2 * 60 + $3 }'; }
now() { date +%H:%M:%S.%N | seconds_of_day; }
program_gone() { ! kill -0 "$program_pid" 2>/dev/null; }
window_gone() { ! xdotool search --onlyvisible --name '^Korvane Ethernet - ' >/dev/null 2>&1; }
xdotool mousemove --window "$window" "${led_on[@]}"
xdotool click --repeat "$storm_clicks" --delay 20 1 &
clicker=$!
pids+=($clicker)
wait_for "the storm did not begin" commands_at_least 8
requested_at=$(now)
/usr/bin/python3 "$(dirname "$0")/close_window.py" "$window"
wait_up_to 30 "the window did not close" window_gone
closed_at=$(now)
wait_for "the program did not end" program_gone
exited_at=$(now)
kill "$clicker" 2>/dev/null || true
wait "$clicker" || true
board_says ' disconnected$' || fail "the board did not see the connection end"
ended_at=$(grep ' disconnected$' "$work/board.log" | tail -n1 | cut -d' ' -f1 | seconds_of_day)
ms() { awk "BEGIN { printf \"%d\", ($1 - $2) * 1000 }"; }
echo "close requested to window gone: $(ms "$closed_at" "$requested_at") ms;" \
    "window gone to board let go: $(ms "$ended_at" "$closed_at") ms;" \
    "window gone to program gone: at most $(ms "$exited_at" "$closed_at") ms"
# The storm's pauses would hold on for seconds: 1 s is far below that.
[ "$(ms "$ended_at" "$closed_at")" -lt 1000 ] || fail "the board was let go of too late"
[ "$(ms "$exited_at" "$closed_at")" -lt 1000 ] || fail "the program ended too late"
storm=$(( $(grep -Ec ' LED (ON|OFF) +10 ' "$work/board.log") - 7 ))
[ "$storm" -gt 0 ] && [ "$storm" -lt "$storm_clicks" ] \
    || fail "$storm commands of the storm arrived: clicks after the close sent some"

spoken=$(paste -sd'|' "$work/heard.log")
[ "$spoken" = "reads $status_failed|announced $status_ok|announced $status_failed|announced $status_ok" ] \
    || fail "a screen reader heard $spoken"
printf 'typed while presses nest: %s\n' "${order_rows[@]}"
echo "the board received: $seen"
echo "a screen reader heard: $spoken"
kill "$status_listener"

# The ways a program is asked to end besides its close button, each time
# in a new run connected to the simulator, with a key listener on the bus
# as a screen reader has: the accessibility bridge then holds every key.
/usr/bin/python3 "$(dirname "$0")/key_listener.py" >"$work/keys.log" 2>&1 &
pids+=($!)
wait_for "the key listener did not start" grep -qx listening "$work/keys.log"
commands() { grep -Ec ' LED (ON|OFF) +10 ' "$work/board.log"; }
ends() { grep -c ' disconnected$' "$work/board.log"; }
# Starts the program, with the signals as a terminal's foreground job has
# them, and connects it to the simulator.
start_connected() {
    local connections
    connections=$(grep -c ' connected ' "$work/board.log")
    QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 \
        env --default-signal=INT,HUP,TERM "$program" --host 127.0.0.1 --port "$port" \
        >>"$work/program.log" 2>&1 &
    program_pid=$!
    pids+=($program_pid)
    window=$(xdotool search --sync --onlyvisible --pid "$program_pid" --name '^Korvane Ethernet - ' | head -n1)
    [ -n "$window" ] || fail "the window did not appear"
    # Clicked once its first frame is painted, as at the first start, so
    # that the wait for the connection begins when the program reads its
    # input, however long a loaded machine takes to get there.
    shot=$work/window-restarted.png
    wait_up_to 30 "the window was not painted" painted
    click "${connection[@]}"
    connected_again() { [ "$(grep -c ' connected ' "$work/board.log")" -gt "$connections" ]; }
    wait_up_to 30 "Connection did not reach the simulator" connected_again
}
# Waits for the program to end; its exit status, as the shell tells it, in $status.
ended_within() {
    wait_up_to "$1" "$2" program_gone
    status=0
    wait "$program_pid" || status=$?
}

# Ctrl+Q while LED presses are under way: the bridge holds the quit key's
# own keys past the close, and the quit must not be lost.
start_connected
before=$(commands)
typed_at=$(now)
xdotool mousemove --window "$window" "${led_on[@]}" click 1 sleep 0.08 \
    mousemove --window "$window" "${led_off[@]}" click 1 sleep 0.03 key ctrl+q
ended_within 10 "the program went on running after Ctrl+Q during LED presses"
quit_ms=$(ms "$(now)" "$typed_at")
[ "$(( $(commands) - before ))" = 2 ] || fail "Ctrl+Q during presses: $(( $(commands) - before )) commands of 2"
echo "Ctrl+Q during LED presses: the program ended, at most ${quit_ms} ms after the presses began"

# A session manager's SIGTERM, a terminal's SIGINT or hang-up, amid a burst
# of presses: every press made before it sends, the board is let go of,
# and the program ends as the signal ends it.
for signal in TERM INT HUP; do
    start_connected
    before=$(commands) ended_before=$(ends)
    xdotool mousemove --window "$window" "${led_on[@]}" click --repeat 20 --delay 20 1
    kill -"$signal" "$program_pid"
    signalled_at=$(now)
    ended_within 10 "the program did not end on SIG$signal"
    [ "$status" = $((128 + $(kill -l "$signal"))) ] \
        || fail "on SIG$signal the program ended with status $status, not as the signal ends it"
    all_sent() { [ "$(( $(commands) - before ))" -ge 20 ]; }
    wait_for "on SIG$signal $(( $(commands) - before )) of 20 commands arrived" all_sent
    [ "$(( $(commands) - before ))" = 20 ] || fail "on SIG$signal $(( $(commands) - before )) commands arrived, not 20"
    let_go() { [ "$(ends)" -gt "$ended_before" ]; }
    wait_for "on SIG$signal the board was not let go of" let_go
    echo "SIG$signal amid 20 presses: 20 of 20 commands, status $status," \
        "the program gone at most $(ms "$(now)" "$signalled_at") ms after the signal"
done

# Another client destroys the window without a close request.
start_connected
ended_before=$(ends)
destroyed_at=$(now)
xdotool windowclose "$window"
ended_within 10 "the program went on running after its window was destroyed"
let_go() { [ "$(ends)" -gt "$ended_before" ]; }
wait_for "the board was not let go of after the window was destroyed" let_go
echo "window destroyed: the program ended at most $(ms "$(now)" "$destroyed_at") ms later"
echo "screenshots in $artefacts"
