# Sourced by the process checks that drive the program under X: polls of the windows of the
# process `pid`, each bounded, failing through the check's own `fail`.

# Every wait is bounded, so a stuck program fails the check instead of hanging it.
xdo() { timeout 30 xdotool "$@"; }
# One poll of the program's visible windows; a poll cut off by its timeout ends with 124.
shown_windows() { timeout 5 xdotool search --all --onlyvisible --pid "$pid" "$@" 2>/dev/null; }
# Sets `window` to the first visible window of the program whose title matches $1, or to its
# first visible window at all without $1. Polled rather than `search --sync`: a search that
# meets a window being destroyed ends with an X error.
wait_window() {
    local i
    for i in $(seq 600); do
        window=$(shown_windows ${1:+--name "$1"} | head -n 1)
        [ -n "$window" ] && return 0
        sleep 0.05
    done
    fail "no window${1:+ \"$1\"} appeared"
}
