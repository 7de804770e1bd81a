#!/usr/bin/env bash
# Process-level checks of the built program: run_self_tests.sh PROGRAM CASE
# Every case runs with HOME, the XDG folders and the settings in a private temporary folder.
set -u
program=$1
case_name=$2
here=$(cd "$(dirname "$0")" && pwd)
source "$here/sandbox.sh"
log="$sandbox/state/Morvane2D/logs/Morvane2D_crash.log"

fail() { echo "FAIL: $*" >&2; exit 1; }

# Runs the program with a time limit; sets `status`.
run() {
    timeout 120 "$@"
    status=$?
}

expect_status() {
    [ "$status" -eq "$1" ] || fail "exit code $status, expected $1"
}

expect_no_log() {
    [ ! -e "$log" ] || { cat "$log" >&2; fail "a crash record was written"; }
}

case $case_name in
offscreen)
    QT_QPA_PLATFORM=offscreen run "$program" --startup-self-test
    expect_status 0
    expect_no_log
    ;;
platform-default)
    # The self-test picks the offscreen platform itself when none is set.
    (unset QT_QPA_PLATFORM DISPLAY WAYLAND_DISPLAY; run "$program" --startup-self-test; exit "$status")
    status=$?
    expect_status 0
    expect_no_log
    ;;
xvfb)
    command -v xvfb-run >/dev/null || { echo "xvfb-run is not installed"; exit 77; }
    run xvfb-run -a env QT_QPA_PLATFORM=xcb "$program" --startup-self-test
    expect_status 0
    expect_no_log
    ;;
runtime)
    # Both switches, and the runtime switch alone, end the process before Qt is started: a
    # platform that does not exist would otherwise make it fail.
    QT_QPA_PLATFORM=no-such-platform run "$program" --runtime-self-test --startup-self-test
    expect_status 0
    QT_QPA_PLATFORM=no-such-platform run "$program" --startup-self-test --runtime-self-test
    expect_status 0
    QT_QPA_PLATFORM=no-such-platform run "$program" --runtime-self-test
    expect_status 0
    expect_no_log
    ;;
construction-failure)
    # The normal start: the failure box (closed at once under the injected failure), exit 1.
    MORVANE_TEST_FAIL_CONSTRUCTION=1 QT_QPA_PLATFORM=offscreen run "$program"
    expect_status 1
    python3 "$here/check_crash_record.py" "$log" 1 "std::runtime_error" || fail "crash log after the normal start"
    # The self-test captures the same failure.
    MORVANE_TEST_FAIL_CONSTRUCTION=1 QT_QPA_PLATFORM=offscreen run "$program" --startup-self-test
    expect_status 1
    python3 "$here/check_crash_record.py" "$log" 2 "std::runtime_error" || fail "crash log after the self-test"
    ;;
construction-failure-no-log)
    # No folder for the log can be made: the start still ends with 1 (the box says no log could
    # be saved) and nothing is written anywhere.
    touch "$sandbox/not-a-folder"
    XDG_STATE_HOME="$sandbox/not-a-folder" HOME="$sandbox/not-a-folder" TMPDIR="$sandbox/not-a-folder" \
        MORVANE_TEST_FAIL_CONSTRUCTION=1 QT_QPA_PLATFORM=offscreen run "$program"
    expect_status 1
    found=$(find "$sandbox" -name 'Morvane2D_crash*.log')
    [ -z "$found" ] || fail "a crash log was written: $found"
    ;;
*)
    fail "unknown case $case_name"
    ;;
esac
echo "ok: $case_name"
