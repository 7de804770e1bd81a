#!/usr/bin/env bash
# The built program exports a movie: export_movie.sh PROGRAM MAKER
# MAKER writes a project of four frames at 2 fps (480 x 270, a red key at 1 and a blue one at 2);
# the program opens it, Export > MP4 Movie goes through the settings dialog and the file dialog,
# and ffprobe must find an H.264 movie of the project's size, rate and four frames.
set -u
program=$(realpath "$1")
maker=$(realpath "$2")
here=$(cd "$(dirname "$0")" && pwd)

fail() { [ -n "${MORVANE_E2E_SCREENSHOT:-}" ] && [ -n "${DISPLAY:-}" ] && timeout 30 import -window root "$MORVANE_E2E_SCREENSHOT"; echo "FAIL: $*" >&2; exit 1; }

if [ "${3:-}" = "--session" ]; then
    source "$here/windows.sh"
    begin_session "$4"

    open_project "$sandbox/ended.drawing" "$sandbox/two_keys.morvane2d"
    focus "$main"
    # A click opens File, the first menu; from there Left goes round to Help, Preferences and
    # then Export, the third from the end.
    xdo mousemove --window "$main" 30 20 click 1
    sleep 0.3
    xdo key Left
    sleep 0.2
    xdo key Left
    sleep 0.2
    xdo key Left
    sleep 0.3
    menu=
    for i in $(seq 200); do
        menu=$(shown_windows | grep -vx "$main" | head -n 1)
        [ -n "$menu" ] && break
        sleep 0.05
    done
    [ -n "$menu" ] || fail "the Export menu did not open"
    eval "$(xdo getwindowgeometry --shell "$menu")"
    # Six entries and one separator (after the fourth); MP4 Movie is the third entry.
    entry=$(((HEIGHT - 12) / 6))
    xdo mousemove $((X + WIDTH / 2)) $((Y + 4 + entry * 5 / 2)) click 1
    wait_window "^MP4 Export Settings"
    focus "$window"
    xdo key Return
    wait_gone "^MP4 Export Settings"
    answer_file_dialog "^Export MP4" "$sandbox/movie"
    # The export runs behind its progress dialog; the movie appears when it is done.
    for i in $(seq 1200); do
        [ -s "$sandbox/movie.mp4" ] && break
        sleep 0.05
    done
    [ -s "$sandbox/movie.mp4" ] || fail "no movie was written"
    wait_alone
    quit_program
    exit 0
fi

source "$here/sandbox.sh"
require_tools ffmpeg ffprobe
QT_QPA_PLATFORM=offscreen "$maker" "$sandbox/two_keys.morvane2d" || fail "the project could not be written"
run_x_session "$program" "$maker" --session "$sandbox"
probed=$(ffprobe -v error -count_frames -select_streams v:0 \
    -show_entries stream=codec_name,width,height,r_frame_rate,nb_read_frames -of csv=p=0 "$sandbox/movie.mp4")
[ "$probed" = "h264,480,270,2/1,4" ] || fail "ffprobe reads the movie as \"$probed\""
ls -A "$sandbox" | grep -q partial && fail "a partial file was left behind"
no_crash_record
echo "ok: export movie"
