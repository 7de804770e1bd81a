#!/usr/bin/env bash
# The built program driven by real X input on a private X server: end_to_end.sh PROGRAM
# Two strokes, undo twice, redo once, Save As through the dialog, quit; a second start opens the
# file through the dialog and quits. Each run leaves the drawing it ended with in a dump file;
# check_end_to_end.py compares both with the archive, read without any of the program's code.
set -u
program=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)

fail() { echo "FAIL: $*" >&2; exit 1; }

# --- The session, run inside the X server ------------------------------------------------------
if [ "${2:-}" = "--session" ]; then
    source "$here/windows.sh"
    begin_session "$3"
    work="$sandbox/work"
    archive="$work/drawing.morvane2d"
    # For debugging: MORVANE_E2E_SCREENSHOT names a picture of the screen taken at a failure.
    fail() {
        [ -n "${MORVANE_E2E_SCREENSHOT:-}" ] && command -v import >/dev/null && timeout 30 import -window root "$MORVANE_E2E_SCREENSHOT"
        echo "FAIL: $*" >&2
        # What the program showed, to tell a lost key from a prompt or a hang.
        if [ -n "${pid:-}" ]; then
            echo "X input focus: $(timeout 5 xdotool getwindowfocus 2>/dev/null)" >&2
            local w
            for w in $(timeout 5 xdotool search --all --pid "$pid" 2>/dev/null); do
                echo "window $w \"$(timeout 5 xdotool getwindowname "$w" 2>/dev/null)\" $(timeout 5 xwininfo -id "$w" 2>/dev/null | grep 'Map State')" >&2
            done
        fi
        [ -n "${pid:-}" ] && kill "$pid" 2>/dev/null
        exit 1
    }
    cd "$work" || fail "no work folder"

    start_program "$sandbox/first.drawing"
    eval "$(xdo getwindowgeometry --shell "$main")"
    cx=$((X + WIDTH / 2)) cy=$((Y + HEIGHT / 2))
    # Stroke A runs across, stroke B down; after undo, undo, redo only A remains.
    xdo mousemove --sync $((cx - 240)) $((cy - 100)) mousedown 1 \
        mousemove --sync $((cx - 120)) $((cy - 96)) mousemove --sync $((cx)) $((cy - 100)) \
        mousemove --sync $((cx + 120)) $((cy - 104)) mousemove --sync $((cx + 240)) $((cy - 100)) mouseup 1
    xdo mousemove --sync $((cx + 20)) $((cy - 60)) mousedown 1 \
        mousemove --sync $((cx + 24)) $((cy)) mousemove --sync $((cx + 20)) $((cy + 60)) \
        mousemove --sync $((cx + 20)) $((cy + 120)) mouseup 1
    focus "$main"
    xdo key ctrl+z ctrl+z ctrl+y
    xdo key ctrl+shift+s
    # A new project's dialog starts in the documents (here: home) folder; the suffix is added.
    answer_file_dialog "^Save Project" "$work/drawing"
    # The save runs before the Exit key is handled.
    quit_program
    [ -f "$archive" ] || fail "Save As wrote no $archive: $(ls "$work")"

    start_program "$sandbox/second.drawing"
    xdo key ctrl+o
    # The open dialog starts in the folder of the last project, so the bare name finds it.
    answer_file_dialog "^Open Project" "$(basename "$archive")"
    quit_program
    exit 0
fi

# --- The check: a private sandbox and X server -------------------------------------------------
source "$here/sandbox.sh"
require_tools
mkdir -p "$sandbox/work"

run_x_session "$program" --session "$sandbox"
no_crash_record
python3 "$here/check_end_to_end.py" "$sandbox/work/drawing.morvane2d" "$sandbox/first.drawing" \
    "$sandbox/second.drawing" || fail "the drawing is not what was saved"
echo "ok: end-to-end"
