#!/usr/bin/env python3
"""Checks a recording of the sound device against the driver's steps.

measure_sound.py RECORDING.raw RECORD_START_MS DRIVER_OUTPUT
The recording is signed 16-bit mono at 48 kHz, its first sample dated RECORD_START_MS (to a few
tens of ms). Loudness is the RMS of 10 ms windows; pitch is sox's rough frequency (zero crossings)
of a stretch that is loud throughout. The fixture is 440 Hz for its first 2 s, then 880 Hz.
"""
import math
import struct
import subprocess
import sys

RATE = 48000
WINDOW_MS = 10
WINDOW = RATE * WINDOW_MS // 1000
LOUD = 1000.0
QUIET = 300.0


def main():
    raw, start_ms, driver = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    data = open(raw, "rb").read()
    samples = struct.unpack("<%dh" % (len(data) // 2), data[: len(data) // 2 * 2])
    loudness = []
    for first in range(0, len(samples) - WINDOW + 1, WINDOW):
        chunk = samples[first:first + WINDOW]
        loudness.append(math.sqrt(sum(x * x for x in chunk) / WINDOW))
    events = {}
    for line in open(driver, encoding="utf-8", errors="replace"):
        parts = line.split()
        if len(parts) == 3 and parts[0] == "event":
            events[parts[1]] = int(parts[2]) - start_ms

    def span(begin_ms, end_ms):
        first = max(0, int(begin_ms) // WINDOW_MS)
        return loudness[first:max(first, int(end_ms) // WINDOW_MS)]

    def loudest(begin_ms, end_ms):
        return max(span(begin_ms, end_ms) or [0.0])

    def onset(begin_ms, end_ms):
        for k, rms in enumerate(span(begin_ms, end_ms)):
            if rms > LOUD:
                return max(0, int(begin_ms) // WINDOW_MS) * WINDOW_MS + k * WINDOW_MS
        return None

    def pitch(begin_ms, length_ms):
        out = subprocess.run(["sox", "-t", "raw", "-r", str(RATE), "-e", "signed", "-b", "16", "-c", "1", raw,
                              "-n", "trim", "%.3f" % (begin_ms / 1000.0), "%.3f" % (length_ms / 1000.0), "stat"],
                             capture_output=True, text=True, check=True).stderr
        for line in out.splitlines():
            if line.startswith("Rough") and "frequency" in line:
                return int(line.split(":")[1])
        raise RuntimeError("sox gave no frequency:\n" + out)

    def near(freq, target):
        return abs(freq - target) <= 0.03 * target

    failures = []

    def expect(ok, text):
        print(("ok   " if ok else "FAIL ") + text)
        if not ok:
            failures.append(text)

    # Realtime play from frame 0 for 1.5 s: 440 Hz within about 1 s, then heard until Stop.
    play, stop = events["play"], events["stop"]
    heard_at = onset(play - 50, play + 1000)
    expect(heard_at is not None, "sound heard within 1 s of play (%s ms after it)"
           % ("never" if heard_at is None else heard_at - play))
    if heard_at is not None:
        freq = pitch(heard_at + 30, 400)
        expect(near(freq, 440), "the start of the sound is 440 Hz (%d Hz)" % freq)
        playing = span(heard_at, stop)
        expect(sum(rms > LOUD for rms in playing) >= 0.95 * len(playing),
               "the sound plays on until Stop (%d of %d windows loud)" % (sum(rms > LOUD for rms in playing), len(playing)))
    expect(loudest(stop + 300, events["pingpong"] - 100) < QUIET,
           "silence after Stop (loudest %.0f)" % loudest(stop + 300, events["pingpong"] - 100))

    # Ping Pong over frames 12..35 at 24 fps: forward for about 1 s from 0.5 s of the sound (440 Hz),
    # then a silent backward leg of about 1 s.
    pingpong = events["pingpong"]
    forward = span(pingpong + 200, pingpong + 850)
    expect(forward and min(forward) > LOUD, "the forward Ping Pong leg is heard throughout")
    if forward and min(forward) > LOUD:
        freq = pitch(pingpong + 250, 500)
        expect(near(freq, 440), "the forward leg is 440 Hz (%d Hz)" % freq)
    expect(loudest(pingpong + 1300, pingpong + 1850) < QUIET,
           "the backward Ping Pong leg is silent (loudest %.0f)" % loudest(pingpong + 1300, pingpong + 1850))

    # Scrubbing over frames 60..70 (2.5 s and on: 880 Hz), one audition every 200 ms: short bursts.
    scrub, scrub_end = events["scrub"], events["scrub_end"]
    stretch = span(scrub - 50, scrub_end + 200)
    bursts = []
    for k, rms in enumerate(stretch):
        if rms > LOUD and (k == 0 or stretch[k - 1] <= LOUD):
            bursts.append([k, k])
        if rms > LOUD:
            bursts[-1][1] = k
    lengths = [(b - a + 1) * WINDOW_MS for a, b in bursts]
    expect(len(bursts) >= 5 and max(lengths) <= 180,
           "scrub auditions come as short bursts (%d bursts of %s ms)" % (len(bursts), lengths))
    if bursts:
        a, b = max(bursts, key=lambda burst: burst[1] - burst[0])
        begin = scrub - 50 + a * WINDOW_MS
        if (b - a + 1) * WINDOW_MS >= 40:
            freq = pitch(begin + 10, (b - a - 1) * WINDOW_MS)
            expect(near(freq, 880), "the auditions are 880 Hz (%d Hz)" % freq)
        else:
            expect(False, "no audition long enough to measure")
    expect(loudest(scrub_end + 300, scrub_end + 700) < QUIET,
           "silence after the scrub (loudest %.0f)" % loudest(scrub_end + 300, scrub_end + 700))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
