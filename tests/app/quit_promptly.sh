#!/usr/bin/env bash
# The built program quits promptly: quit_promptly.sh PROGRAM
# Starts the workspace on a private X server, quits with Exit (Alt+F4) and measures how long the
# process outlives its window; with nothing to save it must end within 0.5 s.
set -u
program=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
limit_ms=500

fail() { echo "FAIL: $*" >&2; exit 1; }
now_ms() { date +%s%3N; }

if [ "${2:-}" = "--session" ]; then
    source "$here/windows.sh"
    begin_session "$3"
    "$program" >>"$sandbox/program.log" 2>&1 &
    pid=$!
    wait_workspace
    # Past the first health check and the second maximise of the reveal.
    sleep 1
    xdo windowfocus --sync "$main" key alt+F4 || fail "could not send Exit"
    for i in $(seq 600); do
        shown_windows >/dev/null
        # A poll cut off by its timeout (124) proves nothing; only one that found nothing does.
        case $? in 0 | 124) ;; *) break ;; esac
        sleep 0.01
    done
    closed=$(now_ms)
    while kill -0 "$pid" 2>/dev/null && [ $(($(now_ms) - closed)) -lt 10000 ]; do sleep 0.01; done
    ended=$(now_ms)
    kill -0 "$pid" 2>/dev/null && { kill -9 "$pid"; fail "the program was still running 10 s after its window closed"; }
    wait "$pid" || fail "the program ended with $?"
    lingered=$((ended - closed))
    echo "the process ended ${lingered} ms after its window closed"
    [ "$lingered" -le "$limit_ms" ] || fail "the process outlived its window by ${lingered} ms (at most ${limit_ms})"
    exit 0
fi

source "$here/sandbox.sh"
require_tools
run_x_session "$program" --session "$sandbox"
echo "ok: quits promptly"
