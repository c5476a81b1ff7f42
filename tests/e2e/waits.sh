# The waits that the real-window scripts share, sourced once their fail()
# and $work are defined.

# Waits, polling, until the command succeeds; fails with the message after
# the given number of seconds.
wait_up_to() {
    local seconds=$1 message=$2; shift 2
    for _ in $(seq $((seconds * 20))); do "$@" && return 0; sleep 0.05; done
    fail "$message"
}
wait_for() { wait_up_to 10 "$@"; }
board_says() { grep -Eq "$1" "$work/board.log"; }
