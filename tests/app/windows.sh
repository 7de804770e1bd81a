# Sourced by the process checks that drive the program under X: polls of the windows of the
# process `pid`, each bounded, failing through the check's own `fail`.

# Every wait is bounded, so a stuck program fails the check instead of hanging it.
xdo() { timeout 30 xdotool "$@"; }
# One poll of the program's visible windows; a poll cut off by its timeout ends with 124.
shown_windows() { timeout 5 xdotool search --all --onlyvisible --pid "$pid" "$@" 2>/dev/null; }
# Runs "$@" every 50 ms until it succeeds; false when it still fails after $1 seconds. The
# deadlines are generous: a machine loaded by parallel builds can take tens of seconds to show a
# window, and a deadline in seconds holds however long each poll takes.
poll() {
    local end=$((SECONDS + $1))
    shift
    until "$@"; do
        [ "$SECONDS" -lt "$end" ] || return 1
        sleep 0.05
    done
}
program_ended() { ! kill -0 "$pid" 2>/dev/null; }
# A program that ended before showing its window fails the check at once, with its log.
found_window() {
    window=$(shown_windows ${1:+--name "$1"} | head -n 1)
    [ -n "$window" ] && return 0
    program_ended && fail "the program ended before a window${1:+ \"$1\"} appeared"
    return 1
}
# Sets `window` to the first visible window of the program whose title matches $1, or to its
# first visible window at all without $1. Polled rather than `search --sync`: a search that
# meets a window being destroyed ends with an X error.
wait_window() { poll 90 found_window "${1:-}" || fail "no window${1:+ \"$1\"} appeared"; }

# A poll that timed out proves nothing: only a search that found nothing ends the wait.
window_gone() {
    shown_windows --name "$1" >/dev/null
    case $? in 0 | 124) return 1 ;; *) return 0 ;; esac
}
wait_gone() { poll 90 window_gone "$1" || fail "window \"$1\" stayed open"; }
# Waits until the workspace is the program's only window on screen. A dialog's own window can
# close before the rest of it: its file name completer stays up, holding the keyboard, until
# the dialog is destroyed, and a key sent meanwhile goes to it however the focus is set.
only_workspace_shown() {
    shown=$(shown_windows)
    [ "$shown" = "$main" ]
}
wait_alone() {
    local shown
    poll 90 only_workspace_shown || fail "windows besides the workspace stayed open: $(echo $shown)"
}
focus() { xdo windowfocus --sync "$1" || fail "could not focus window $1"; }

# The workspace of a check that sets `program` and `sandbox`: started, focused, quit.

# Waits for the workspace of the program just started as `pid`; sets `main`. The splash is the
# first window (its X name is empty). Esc ends it at once; when its countdown was faster, the
# key goes to the workspace, which ignores it.
wait_workspace() {
    wait_window
    xdo windowfocus --sync "$window" key Escape 2>/dev/null
    wait_window '^Morvane 2D [0-9]'
    main=$window
}
# Starts the program and waits for the workspace, focused; sets `pid` and `main`. $1, when
# given, names the file that receives the program's drawing at exit.
start_program() {
    MORVANE_TEST_DUMP_DRAWING=${1:-} "$program" >>"$sandbox/program.log" 2>&1 &
    pid=$!
    wait_workspace
    # The title is the program's name and version once, with no name appended by the platform.
    local title
    title=$(xdo getwindowname "$main")
    [[ $title =~ ^Morvane\ 2D\ [0-9.]+$ ]] || fail "the workspace is titled \"$title\""
    wait_alone
    focus "$main"
}
# Starts the program as start_program does and opens the project $2 through File > Open.
open_project() {
    start_program "$1"
    xdo key ctrl+o
    answer_file_dialog "^Open Project" "$2"
}
# Exit (Alt+F4) and wait for the process to end with 0.
quit_program() {
    focus "$main"
    xdo key alt+F4
    poll 90 program_ended || fail "the program did not end after Exit"
    wait "$pid" || fail "the program ended with $?"
}
# Fills the file name of the file dialog whose title matches $1 and accepts it.
answer_file_dialog() {
    wait_window "$1"
    focus "$window"
    xdo key ctrl+a
    xdo type --delay 2 "$2"
    xdo key Return
    wait_gone "$1"
    wait_alone
}

# The checks that read the screen and the saved archive, with `here` set to this folder.

# Skips the session (77) when ImageMagick's import, which reads the screen, is missing.
need_screen_reader() { command -v import >/dev/null || { echo "imagemagick is not installed"; exit 77; }; }
# The screen's pixel at (x, y) as "r,g,b" in decimal.
pixel() { timeout 30 import -window root -crop "1x1+$1+$2" -depth 8 txt:- | sed -n 's/.*(\([0-9]*\),\([0-9]*\),\([0-9]*\).*/\1,\2,\3/p' | head -n 1; }
# The screen's pixel at (x, y) as rrggbb, or the centre of the pixels of a colour in a box.
screen() { timeout 30 import -window root -depth 8 ppm:- | python3 "$here/check_colour_drop.py" --screen "$@"; }
# Polls the workspace `main` until pixels of the colour $1 show in the box $2 $3 $4 $5 (left, top,
# right, bottom: arithmetic over the window's X, Y, WIDTH and HEIGHT) and their centre and the
# window hold still for two looks; fails with $6 when they never do. Sets `spot_x` and `spot_y`
# to the centre, and X, Y, WIDTH and HEIGHT to the window's geometry.
find_still_spot() {
    local colour=$1 left=$2 top=$3 right=$4 bottom=$5 found= previous= i
    for i in $(seq 100); do
        eval "$(xdo getwindowgeometry --shell "$main")"
        found=$(screen find "$colour" $((left)) $((top)) $((right)) $((bottom))) || found=
        [ -n "$found" ] && [ "$found $X $Y $WIDTH $HEIGHT" = "$previous" ] && break
        previous="$found $X $Y $WIDTH $HEIGHT"
        sleep 0.1
    done
    [ -n "$found" ] || fail "$6"
    read -r spot_x spot_y <<<"$found"
}
# Sets `cx` and `cy` to the centre of the white frame left of the panel of the workspace `main`,
# polled until it is laid out and still.
find_frame_centre() {
    find_still_spot ffffff 'X + 70' 'Y + 80' 'X + WIDTH * 2 / 3' 'Y + HEIGHT * 2 / 3' "no white frame on screen"
    cx=$spot_x cy=$spot_y
}
# Save As to "$1.morvane2d" through the file dialog, then ends the program.
save_as_and_end() {
    local target="$1.morvane2d"
    focus "$main"
    xdo key ctrl+shift+s
    wait_window "^Save Project"
    focus "$window"
    xdo key ctrl+a
    xdo type --delay 2 "$1"
    xdo key Return
    saved() { [ -f "$target" ]; }
    poll 20 saved || fail "Save As wrote no $(basename "$target")"
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
}

# The start of a session in the sandbox $1: marks the session begun (run_x_session retries
# only a session that never began) and runs the program on X.
begin_session() {
    sandbox=$1
    touch "$sandbox/session-started"
    export QT_QPA_PLATFORM=xcb
    pid=
}
# The start of a session that works in "$sandbox/work": begun as above, stops the program on a
# failure.
begin_work_session() {
    begin_session "$1"
    work="$sandbox/work"
    fail() {
        echo "FAIL: $*" >&2
        [ -n "${pid:-}" ] && kill "$pid" 2>/dev/null
        exit 1
    }
    cd "$work" || fail "no work folder"
}
