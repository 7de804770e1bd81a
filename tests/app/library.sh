#!/usr/bin/env bash
# The pose and shape library under real X input: library.sh PROGRAM
# A stroke is drawn on frame 0 and selected whole (Ctrl+A); in the library window (Ctrl+Shift+L)
# it is saved into My Shapes under a typed name. Insert adds a blank frame, the shape is applied
# there from the gallery, undone and redone; then the built-in "Speech Balloon Classic" is
# applied, which makes a layer of its own. Save As writes the project and Export Library Bundle
# writes the library; check_library.py reads both with Python's zipfile alone.
set -u
program=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)

fail() { echo "FAIL: $*" >&2; exit 1; }

if [ "${2:-}" = "--session" ]; then
    source "$here/windows.sh"
    begin_work_session "$3"

    start_program
    find_frame_centre

    xdo key b
    for i in 1 2 3 4 5 6 7 8; do xdo key bracketright; done
    xdo mousemove --sync $((cx - 80)) $((cy - 20)) mousedown 1
    for step in $(seq 16); do xdo mousemove --sync $((cx - 80 + step * 10)) $((cy - 20 + step * 3)); done
    xdo mouseup 1
    xdo key ctrl+a
    # The canvas shows white where the stroke runs on a frame without it.
    on_stroke() { [ "$(screen pixel "$cx" $((cy + 4)))" != ffffff ]; }
    off_stroke() { [ "$(screen pixel "$cx" $((cy + 4)))" = ffffff ]; }
    poll 20 on_stroke || fail "the stroke does not show where it was drawn"

    # The library window, laid out from its top-left corner: the source list under the title,
    # the name field and the save button above the action row at the bottom.
    xdo key ctrl+shift+l
    wait_window "^Pose & Shape Library$"
    library=$window
    focus "$library"
    eval "$(xdo getwindowgeometry --shell "$library")"
    lx=$X ly=$Y lw=$WIDTH lh=$HEIGHT
    xdo mousemove --sync $((lx + 110)) $((ly + 76)) click 1
    sleep 0.5
    xdo key Down Return
    sleep 0.5
    xdo mousemove --sync $((lx + 120)) $((ly + lh - 88)) click 1
    xdo type --delay 2 "Swoosh"
    xdo key Return
    saved_shape() { grep -q '"Swoosh"' "$XDG_DATA_HOME/Morvane/Morvane 2D/user_library/library.json" 2>/dev/null; }
    poll 20 saved_shape || fail "the library holds no shape named Swoosh"

    focus "$main"
    xdo key Insert
    poll 20 off_stroke || fail "the frame added after the stroke is not blank"
    focus "$library"
    # The first cell of the gallery, below the title, the source list and the search field.
    xdo mousemove --sync $((lx + 88)) $((ly + 230)) click --repeat 2 --delay 80 1
    poll 20 on_stroke || fail "the applied shape does not show on the blank frame"
    focus "$main"
    xdo key ctrl+z
    poll 20 off_stroke || fail "Undo left the applied shape on the canvas"
    xdo key ctrl+y
    poll 20 on_stroke || fail "Redo did not bring the applied shape back"

    focus "$library"
    xdo mousemove --sync $((lx + 110)) $((ly + 98)) click 1
    sleep 0.5
    xdo key Down Down Down Down Down Return
    sleep 1
    xdo mousemove --sync $((lx + 88)) $((ly + 230)) click --repeat 2 --delay 80 1
    sleep 1

    focus "$main"
    xdo key ctrl+alt+shift+e
    # The library window stays open beside the dialog.
    wait_window "^Export Pose & Shape Library"
    focus "$window"
    xdo key ctrl+a
    xdo type --delay 2 "$work/library"
    xdo key Return
    wait_gone "^Export Pose & Shape Library"
    exported() { [ -f "$work/library.mvlib" ]; }
    poll 20 exported || fail "Export Library Bundle wrote no library.mvlib"
    save_as_and_end "$work/scene"
    exit 0
fi

source "$here/sandbox.sh"
require_tools import
mkdir -p "$sandbox/work"
run_x_session "$program" --session "$sandbox"
no_crash_record
python3 "$here/check_library.py" "$sandbox/work/scene.morvane2d" "$sandbox/work/library.mvlib" \
    || fail "the saved project or library is not what was done"
echo "ok: library"
