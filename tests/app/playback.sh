#!/usr/bin/env bash
# The built program plays a drawn project: playback.sh PROGRAM MAKER
# MAKER writes a project whose playback range 1..2 holds a red and a blue key at 2 fps; the
# program opens it, Shift+Space plays it, and the middle of the canvas must show both colours
# over a few seconds; Shift+Space again stops, and the frame the program ends on lies in 1..2.
set -u
program=$(realpath "$1")
maker=$(realpath "$2")
here=$(cd "$(dirname "$0")" && pwd)

fail() { [ -n "${MORVANE_E2E_SCREENSHOT:-}" ] && [ -n "${DISPLAY:-}" ] && timeout 30 import -window root "$MORVANE_E2E_SCREENSHOT"; echo "FAIL: $*" >&2; exit 1; }

if [ "${3:-}" = "--session" ]; then
    source "$here/windows.sh"
    begin_session "$4"
    need_screen_reader

    open_project "$sandbox/ended.drawing" "$sandbox/two_keys.morvane2d"
    eval "$(xdo getwindowgeometry --shell "$main")"
    cx=$((X + WIDTH / 2)) cy=$((Y + HEIGHT / 2))
    before=$(pixel $cx $cy)
    focus "$main"
    xdo key shift+space
    seen=" "
    for i in $(seq 30); do
        sleep 0.1
        colour=$(pixel $cx $cy)
        case $seen in *" $colour "*) ;; *) seen="$seen$colour " ;; esac
    done
    focus "$main"
    xdo key shift+space
    red=0 blue=0
    for colour in $seen; do
        IFS=, read -r r g b <<<"$colour"
        [ "$r" -gt 200 ] && [ "$g" -lt 60 ] && [ "$b" -lt 60 ] && red=1
        [ "$b" -gt 200 ] && [ "$r" -lt 60 ] && [ "$g" -lt 60 ] && blue=1
    done
    [ "$red" = 1 ] && [ "$blue" = 1 ] || fail "the canvas showed only$seen while playing (before: $before)"
    quit_program
    read -r _ frame _ <"$sandbox/ended.drawing" || fail "the program left no drawing dump"
    [ "$frame" -ge 1 ] && [ "$frame" -le 2 ] || fail "playback stopped on frame $frame, outside 1..2"
    exit 0
fi

source "$here/sandbox.sh"
require_tools
QT_QPA_PLATFORM=offscreen "$maker" "$sandbox/two_keys.morvane2d" || fail "the project could not be written"
run_x_session "$program" "$maker" --session "$sandbox"
no_crash_record
echo "ok: playback"
