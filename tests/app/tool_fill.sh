#!/usr/bin/env bash
# The fill family chosen by hand under real X input: tool_fill.sh PROGRAM
# B picks the ink brush, a closed square is drawn round the middle of the frame, G picks the fill
# family and a click inside the square fills it; Save As, quit, and check_tool_fill.py reads the
# archive without any of the program's code and finds the inside filled and the outside empty.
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
    for i in 1 2 3 4 5 6; do xdo key bracketright; done
    # A closed square of 100 px, drawn in small steps the stroke follows. It starts and ends
    # along the top edge, past each other, so that the thin tapered ends leave no gap.
    r=50
    xdo mousemove --sync $((cx - r + 20)) $((cy - r)) mousedown 1
    for corner in "$((cx + r)) $((cy - r))" "$((cx + r)) $((cy + r))" "$((cx - r)) $((cy + r))" \
        "$((cx - r)) $((cy - r))" "$((cx + r - 20)) $((cy - r))"; do
        read -r tx ty <<<"$corner"
        read -r fx fy < <(xdotool getmouselocation --shell | awk -F= '/^X=/{x=$2} /^Y=/{y=$2} END{print x, y}')
        for step in 1 2 3 4 5 6 7 8 9 10; do
            xdo mousemove --sync $((fx + (tx - fx) * step / 10)) $((fy + (ty - fy) * step / 10))
        done
    done
    xdo mouseup 1
    [ "$(screen pixel "$cx" "$cy")" = ffffff ] || fail "the square's inside is not white before the fill"

    xdo key g
    xdo mousemove --sync "$cx" "$cy" click 1
    # The fill's mask is made off the GUI thread; the canvas shows it once it lands.
    filled() { [ "$(screen pixel "$cx" "$cy")" = 2f7fd3 ]; }
    poll 20 filled || fail "the click inside the square filled nothing on the canvas"

    focus "$main"
    xdo key ctrl+shift+s
    wait_window "^Save Project"
    focus "$window"
    xdo key ctrl+a
    xdo type --delay 2 "$work/fill"
    xdo key Return
    saved() { [ -f "$work/fill.morvane2d" ]; }
    poll 20 saved || fail "Save As wrote no fill.morvane2d"
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    exit 0
fi

source "$here/sandbox.sh"
require_tools import
mkdir -p "$sandbox/work"
run_x_session "$program" --session "$sandbox"
no_crash_record
python3 "$here/check_tool_fill.py" "$sandbox/work/fill.morvane2d" 2f7fd3 || fail "the archive holds no filled square"
echo "ok: tool fill"
