#!/usr/bin/env bash
# The program's sound with no sound server at all: sound_no_device.sh DRIVER
# Qt 6.4 lists no audio output then; the driver links, plays, scrubs and stops, and must end
# normally, with frames published and the status saying there is no device.
set -u
driver=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
source "$here/sandbox.sh"
fail() { echo "FAIL: $*" >&2; exit 1; }
command -v ffmpeg >/dev/null || { echo "SKIP: ffmpeg is not installed"; exit 77; }
# The private runtime folder holds no server socket; nothing may be autospawned either.
export PULSE_SERVER="unix:$sandbox/runtime/none"
mkdir -p "$XDG_CONFIG_HOME/pulse" && echo "autospawn = no" >"$XDG_CONFIG_HOME/pulse/client.conf"

ffmpeg -hide_banner -v error -f lavfi -i "sine=frequency=440:duration=4:sample_rate=48000" \
    -c:a pcm_s16le "$sandbox/tone.wav" || fail "no fixture"
QT_QPA_PLATFORM=offscreen timeout 60 "$driver" "$sandbox/tone.wav" >"$sandbox/driver.txt" 2>"$sandbox/driver.log" \
    || { cat "$sandbox/driver.log" >&2; fail "the driver ended with $?"; }
cat "$sandbox/driver.txt"
grep -q "^status No audio output device: playing without sound" "$sandbox/driver.txt" || fail "the status never said there is no device"
frames=$(sed -n 's/^frames //p' "$sandbox/driver.txt")
[ "${frames:-0}" -gt 20 ] || fail "only ${frames:-0} frames were published"
echo "PASS"
