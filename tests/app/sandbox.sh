# Skips the check (exit 77) when a program it needs is missing: xvfb-run and xdotool, which every
# check under X drives, and the ones given.
require_tools() {
    local tool
    for tool in xvfb-run xdotool "$@"; do
        command -v "$tool" >/dev/null || { echo "$tool is not installed"; exit 77; }
    done
}

# Sourced by the process checks: a private temporary folder (removed at exit) holding HOME, the
# XDG folders and so the settings, so that no check touches the user's own. Sets `sandbox`.
sandbox=$(mktemp -d)
trap 'rm -rf "$sandbox"' EXIT
mkdir -p "$sandbox/home" "$sandbox/config" "$sandbox/data" "$sandbox/cache" "$sandbox/state" "$sandbox/runtime"
chmod 700 "$sandbox/runtime"
export HOME="$sandbox/home" XDG_CONFIG_HOME="$sandbox/config" XDG_DATA_HOME="$sandbox/data"
export XDG_CACHE_HOME="$sandbox/cache" XDG_STATE_HOME="$sandbox/state" XDG_RUNTIME_DIR="$sandbox/runtime"
unset MORVANE_TEST_FAIL_CONSTRUCTION

# Runs the calling check's session (`bash $0 ARGS...`) under a private X server and fails, with
# the program's log, unless it ended with 0. xvfb-run -a can lose the race for a display number
# against a server that other tests start at the same moment; the session did not begin then
# (it touches "$sandbox/session-started" first), and another attempt picks the next free number.
# The server runs with -noreset: by default it resets whenever its last client leaves, as each
# xdotool call does, and a reset drops a client still connecting, so that the program, started
# while the check polls, ends with "could not connect to display". The session's own waits
# have deadlines well inside its time-out, so a slow step fails with its own message.
run_x_session() {
    local attempt status
    for attempt in 1 2 3; do
        timeout 270 xvfb-run -a -s "-screen 0 1600x1000x24 -nolisten tcp -noreset" bash "$0" "$@"
        status=$?
        [ -e "$sandbox/session-started" ] && break
    done
    [ "$status" -eq 0 ] || { cat "$sandbox/program.log" >&2 2>/dev/null; fail "the session ended with $status"; }
}
# Fails when the program wrote a crash record.
no_crash_record() {
    local log="$sandbox/state/Morvane2D/logs/Morvane2D_crash.log"
    [ ! -e "$log" ] || { cat "$log" >&2; fail "a crash record was written"; }
}
