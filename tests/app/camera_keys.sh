#!/usr/bin/env bash
# Camera keys set through real X input: camera_keys.sh PROGRAM MAKER
# MAKER writes a project with a red square in the middle of frame 0 of 0..12. The program opens
# it; K keys the camera at rest on frame 0; "+" steps to frame 12; the transform-key window,
# opened from the Animation menu, gets Pan / TX 120 and K keys it; playing then shows the middle
# of the canvas red and not red. Ctrl+S saves, a second start reopens the project, and
# check_camera_track.py reads both keys from project.json.
set -u
program=$(realpath "$1")
maker=$(realpath "$2")
here=$(cd "$(dirname "$0")" && pwd)

fail() { [ -n "${MORVANE_E2E_SCREENSHOT:-}" ] && [ -n "${DISPLAY:-}" ] && timeout 30 import -window root "$MORVANE_E2E_SCREENSHOT"; echo "FAIL: $*" >&2; exit 1; }

if [ "${3:-}" = "--session" ]; then
    source "$here/windows.sh"
    begin_session "$4"
    need_screen_reader
    archive="$sandbox/camera.morvane2d"
    is_red() { IFS=, read -r r g b <<<"$1"; [ "$r" -gt 200 ] && [ "$g" -lt 60 ] && [ "$b" -lt 60 ]; }

    open_project "$sandbox/first.drawing" "$archive"
    eval "$(xdo getwindowgeometry --shell "$main")"
    wx=$X wy=$Y
    # The canvas fills the middle of the window between the rail and the panel; its centre
    # shows the scene's centre.
    cx=$((wx + WIDTH / 2)) cy=$((wy + HEIGHT / 2))
    focus "$main"
    xdo key k
    for i in $(seq 12); do xdo key plus; done
    # Animation is the sixth menu of the bar; its first entry shows the transform-key window,
    # whose target list (the camera) takes the focus: two tabs reach Pan / TX.
    xdo mousemove --sync $((wx + 315)) $((wy + 21)) click 1
    sleep 0.5
    xdo key Down Return
    wait_window "Transform Keys & Auto Tween"
    panel=$window
    focus "$panel"
    xdo key Tab Tab ctrl+a
    xdo type --delay 2 "120"
    xdo key Tab
    focus "$main"
    xdo key k
    xdo key shift+space
    seen_red=0 seen_other=0
    for i in $(seq 40); do
        sleep 0.1
        if is_red "$(pixel $cx $cy)"; then seen_red=1; else seen_other=1; fi
    done
    focus "$main"
    xdo key shift+space
    [ "$seen_red" = 1 ] && [ "$seen_other" = 1 ] || fail "the middle of the canvas did not change while playing (red seen: $seen_red, other: $seen_other)"
    xdo key ctrl+s
    quit_program

    open_project "$sandbox/second.drawing" "$archive"
    quit_program
    exit 0
fi

source "$here/sandbox.sh"
require_tools
QT_QPA_PLATFORM=offscreen "$maker" "$sandbox/camera.morvane2d" || fail "the project could not be written"
run_x_session "$program" "$maker" --session "$sandbox"
no_crash_record
python3 "$here/check_camera_track.py" "$sandbox/camera.morvane2d" || fail "the saved camera track is not what was keyed"
echo "ok: camera keys"
