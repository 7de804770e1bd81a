#!/usr/bin/env bash
# The colour drag under a private X server, with real X input: colour_drop.sh PROGRAM
# Presses on the Tool page's drawing-colour button, drags onto the blank canvas and releases; the
# canvas's colour-drop fill paints the frame. Save As, quit, and check_colour_drop.py reads the
# archive without any of the program's code and finds the frame filled with the dragged colour.
set -u
program=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)

fail() { echo "FAIL: $*" >&2; exit 1; }

if [ "${2:-}" = "--session" ]; then
    source "$here/windows.sh"
    begin_work_session "$3"

    start_program
    # The drawing-colour button wears the drawing colour; the panel is the right third. The
    # window is polled until it is laid out and painted, and holds still for two looks.
    find_still_spot 2f7fd3 'X + WIDTH * 2 / 3' Y 'X + WIDTH' 'Y + HEIGHT' "no drawing-colour button on screen"
    bx=$spot_x by=$spot_y
    dx=$((X + WIDTH / 2 - 100)) dy=$((Y + HEIGHT / 2 - 60))
    [ "$(screen pixel "$dx" "$dy")" = ffffff ] || fail "the canvas is not blank white at the drop point"
    xdo mousemove --sync "$bx" "$by" mousedown 1
    # Past the start-drag distance, then across to the canvas in steps the drag loop follows.
    for step in 1 2 3 4 5 6 7 8; do
        xdo mousemove --sync $((bx + (dx - bx) * step / 8)) $((by + (dy - by) * step / 8))
        sleep 0.1
    done
    xdo mouseup 1
    # The fill is committed off the event that dropped it; the canvas shows it once it lands.
    for i in $(seq 100); do
        [ "$(screen pixel "$dx" "$dy")" = 2f7fd3 ] && break
        sleep 0.1
    done
    [ "$(screen pixel "$dx" "$dy")" = 2f7fd3 ] || fail "the drop painted nothing on the canvas"

    save_as_and_end "$work/drop"
    exit 0
fi

source "$here/sandbox.sh"
require_tools import
mkdir -p "$sandbox/work"
run_x_session "$program" --session "$sandbox"
no_crash_record
python3 "$here/check_colour_drop.py" "$sandbox/work/drop.morvane2d" 2f7fd3 || fail "the archive holds no dropped fill"
echo "ok: colour drop"
