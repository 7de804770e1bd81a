#!/usr/bin/env bash
# The program's sound heard on a real sound server: sound_device.sh DRIVER
# A user-mode PulseAudio with a null sink runs in a private runtime folder; the driver plays a
# WAV file (440 Hz for 2 s, then 880 Hz) through the playback controller while parec records the
# sink's monitor, and measure_sound.py checks the recording against the driver's steps. Skips
# (77) only when the server cannot start. MORVANE_KEEP_SOUND=FOLDER keeps the recording.
set -u
driver=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
source "$here/sandbox.sh"
fail() { echo "FAIL: $*" >&2; [ -e "$sandbox/pulse.log" ] && tail -20 "$sandbox/pulse.log" >&2; exit 1; }
command -v pulseaudio >/dev/null || { echo "SKIP: pulseaudio is not installed (scripts/install-deps)"; exit 77; }
for tool in pactl parec ffmpeg sox python3; do
    command -v $tool >/dev/null || fail "$tool is not installed (scripts/install-deps)"
done
# Only the private server may be reached, and no client may start one of its own.
unset PULSE_SERVER PULSE_SINK PULSE_SOURCE PULSE_LATENCY_MSEC PULSE_RUNTIME_PATH
mkdir -p "$XDG_CONFIG_HOME/pulse" && echo "autospawn = no" >"$XDG_CONFIG_HOME/pulse/client.conf"

pulse= recorder=
stop_children() {
    [ -n "$recorder" ] && kill "$recorder" 2>/dev/null && wait "$recorder" 2>/dev/null
    [ -n "$pulse" ] && kill "$pulse" 2>/dev/null && wait "$pulse" 2>/dev/null
    rm -rf "$sandbox"
}
trap stop_children EXIT

pulseaudio -n --daemonize=no --exit-idle-time=-1 --disable-shm=yes \
    -L "module-null-sink sink_name=morvane_null rate=48000 channels=1" -L module-native-protocol-unix \
    --log-target=stderr >"$sandbox/pulse.log" 2>&1 &
pulse=$!
for i in $(seq 100); do
    pactl info >/dev/null 2>&1 && break
    kill -0 "$pulse" 2>/dev/null || break
    sleep 0.1
done
pactl info >/dev/null 2>&1 || { echo "SKIP: a user-mode PulseAudio could not start:"; tail -5 "$sandbox/pulse.log"; exit 77; }
pactl set-default-sink morvane_null || fail "no null sink"

ffmpeg -hide_banner -v error -f lavfi -i "sine=frequency=440:duration=2:sample_rate=48000" \
    -f lavfi -i "sine=frequency=880:duration=2:sample_rate=48000" \
    -filter_complex "[0][1]concat=n=2:v=0:a=1,volume=4" -c:a pcm_s16le "$sandbox/tone.wav" || fail "no fixture"

# parec writes in bursts of its fragment size (2 s by default); a small latency keeps the file
# within a few tens of ms of the sink, so the recording's first sample can be dated from the bytes
# it holds (96 a millisecond) once it grows steadily.
parec -d morvane_null.monitor --format=s16le --rate=48000 --channels=1 --raw --latency-msec=10 \
    >"$sandbox/heard.raw" &
recorder=$!
for i in $(seq 200); do
    [ "$(stat -c %s "$sandbox/heard.raw")" -ge 19200 ] && break
    sleep 0.05
done
now=$(date +%s%3N) size=$(stat -c %s "$sandbox/heard.raw")
[ "$size" -gt 0 ] || fail "parec records nothing"
start=$((now - size / 96)); echo "$start" >"$sandbox/start.txt"
QT_QPA_PLATFORM=offscreen timeout 60 "$driver" "$sandbox/tone.wav" >"$sandbox/driver.txt" 2>"$sandbox/driver.log" \
    || { cat "$sandbox/driver.log" >&2; fail "the driver ended with $?"; }
sleep 0.3
kill "$recorder"; wait "$recorder" 2>/dev/null; recorder=
cat "$sandbox/driver.txt"
grep -q "^status Audio ready: tone.wav" "$sandbox/driver.txt" || fail "the player never reported the sound ready"
grep -q "No audio output device" "$sandbox/driver.txt" && fail "the server's sink was not seen as a device"
[ -n "${MORVANE_KEEP_SOUND:-}" ] && cp "$sandbox/heard.raw" "$sandbox/driver.txt" "$sandbox/start.txt" "$MORVANE_KEEP_SOUND"
python3 "$here/measure_sound.py" "$sandbox/heard.raw" "$start" "$sandbox/driver.txt" || fail "the recording does not match"
echo "PASS"
