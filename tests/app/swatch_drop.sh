#!/usr/bin/env bash
# A palette swatch dragged onto the canvas under a private X server, with real X input:
# swatch_drop.sh PROGRAM
# Opens the Color Wheel window, types a colour into its HEX field, adds it to the project palette
# and drags the new swatch onto the blank canvas; the canvas's colour-drop fill paints the
# frame. Save As, quit, and check_colour_drop.py reads the archive without any of the program's
# code and finds the frame filled with the swatch's colour.
set -u
program=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
colour=d94444

fail() { echo "FAIL: $*" >&2; exit 1; }

if [ "${2:-}" = "--session" ]; then
    source "$here/windows.sh"
    begin_work_session "$3"
    # Polls the screen until `screen find` succeeds in the box; prints the centre it found.
    find_on_screen() {
        local found
        for i in $(seq 100); do
            found=$(screen find "$@") && { echo "$found"; return 0; }
            sleep 0.1
        done
        return 1
    }

    start_program
    eval "$(xdo getwindowgeometry --shell "$main")"
    mx=$X my=$Y mw=$WIDTH mh=$HEIGHT
    xdo key ctrl+shift+w
    wait_window '^Color Wheel$'
    wheel=$window
    focus "$wheel"
    eval "$(xdo getwindowgeometry --shell "$wheel")"
    wx=$X wy=$Y ww=$WIDTH wh=$HEIGHT
    # The selected tab, "Project Palette", wears the accent colour: the HEX field lies just
    # above the tabs and "Add Current" just below. The window scrolls its content to the widget
    # that takes the focus, so the tab is found again after each click.
    find_tab() {
        tab=$(find_on_screen e83e6c "$wx" "$wy" $((wx + ww)) $((wy + wh))) || fail "no palette tab on screen"
        read -r tx ty <<<"$tab"
    }
    find_tab
    xdo mousemove --sync $((wx + ww / 2)) $((ty - 39)) click 1
    xdo key ctrl+a
    xdo type --delay 2 "#$colour"
    xdo key Return
    find_on_screen "$colour" "$wx" "$wy" $((wx + ww)) "$ty" >/dev/null || fail "the HEX field did not take #$colour"
    find_tab
    xdo mousemove --sync $((tx + 35)) $((ty + 36)) click 1
    sleep 0.2
    find_tab
    swatch=$(find_on_screen "$colour" "$wx" $((ty + 50)) $((wx + ww)) $((wy + wh))) \
        || fail "Add Current made no swatch of #$colour"
    read -r sx sy <<<"$swatch"

    dx=$((mx + mw / 2 + 100)) dy=$((my + mh / 2 - 60))
    [ "$dx" -gt $((wx + ww)) ] || [ "$dx" -lt "$wx" ] || [ "$dy" -lt "$wy" ] || [ "$dy" -gt $((wy + wh)) ] \
        || fail "the Color Wheel window covers the drop point"
    [ "$(screen pixel "$dx" "$dy")" = ffffff ] || fail "the canvas is not blank white at the drop point"
    xdo mousemove --sync "$sx" "$sy" mousedown 1
    for step in 1 2 3 4 5 6 7 8; do
        xdo mousemove --sync $((sx + (dx - sx) * step / 8)) $((sy + (dy - sy) * step / 8))
        sleep 0.1
    done
    xdo mouseup 1
    for i in $(seq 100); do
        [ "$(screen pixel "$dx" "$dy")" = "$colour" ] && break
        sleep 0.1
    done
    [ "$(screen pixel "$dx" "$dy")" = "$colour" ] || fail "the drop painted nothing on the canvas"

    save_as_and_end "$work/swatch"
    exit 0
fi

source "$here/sandbox.sh"
require_tools import
mkdir -p "$sandbox/work"
run_x_session "$program" --session "$sandbox"
no_crash_record
python3 "$here/check_colour_drop.py" "$sandbox/work/swatch.morvane2d" "$colour" || fail "the archive holds no dropped fill"
echo "ok: swatch drop"
