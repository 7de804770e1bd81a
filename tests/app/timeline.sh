#!/usr/bin/env bash
# The timeline strip under real X input: timeline.sh PROGRAM
# A click on the cell of frame 7 shows frame 7 in the frame label; a drag along the waveform band
# from frame 3 to frame 20 shows the frames it passes and ends on frame 20, which the program's
# dump at exit names.
set -u
program=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)

fail() { [ -n "${MORVANE_E2E_SCREENSHOT:-}" ] && [ -n "${DISPLAY:-}" ] && timeout 30 import -window root "$MORVANE_E2E_SCREENSHOT"; echo "FAIL: $*" >&2; exit 1; }

if [ "${2:-}" = "--session" ]; then
    source "$here/windows.sh"
    begin_session "$3"
    need_screen_reader

    start_program "$sandbox/ended.drawing"
    eval "$(xdo getwindowgeometry --shell "$main")"
    # The strip is the window's last row: from its bottom, the 16 px scroll bar, the waveform
    # band (at least 30 px), the minimap (12 px or more), then the cells; 28 px per frame.
    bottom=$((Y + HEIGHT))
    wave_y=$((bottom - 26))
    cell_y=$((bottom - 78))
    x_of() { echo $((X + $1 * 28 + 14)); }
    # The toolbar row, whose right end is the frame label.
    label() { timeout 30 import -window root -crop "${WIDTH}x40+$X+$((Y + 30))" -depth 8 rgb:- | md5sum; }
    label_changed() { [ "$(label)" != "$1" ]; }

    at_start=$(label)
    xdo mousemove "$(x_of 7)" "$cell_y" click 1
    poll 20 label_changed "$at_start" || fail "a click on frame 7's cell left the frame label as it was"
    at_seven=$(label)

    xdo mousemove "$(x_of 3)" "$wave_y" mousedown 1
    poll 20 label_changed "$at_seven" || fail "pressing the waveform band at frame 3 left the frame label"
    at_three=$(label)
    for frame in 6 9 12 15 18 20; do
        xdo mousemove "$(x_of $frame)" "$wave_y"
        sleep 0.05
    done
    poll 20 label_changed "$at_three" || fail "dragging along the waveform band left the frame label"
    xdo mouseup 1
    quit_program
    read -r _ frame _ <"$sandbox/ended.drawing" || fail "the program left no drawing dump"
    [ "$frame" = 20 ] || fail "the drag ended on frame $frame, not 20"
    exit 0
fi

source "$here/sandbox.sh"
require_tools
run_x_session "$program" --session "$sandbox"
no_crash_record
echo "ok: timeline"
