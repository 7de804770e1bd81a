#pragma once

// What ffprobe says about the sound going into a movie and the movie that came out. Each takes
// the ffprobe to run, or empty text when there is none, in which case the checks ask less.

#include <QString>

namespace morvane {

inline constexpr int AUDIO_PROBE_TIMEOUT_MS = 12000;
inline constexpr int OUTPUT_PROBE_TIMEOUT_MS = 15000;
// A movie smaller than this holds no frame.
inline constexpr qint64 MIN_MOVIE_BYTES = 1024;

struct CheckResult {
    bool ok = false;
    QString detail;
};

// The one rule for which sound files the timeline, its waveform, the movie import and the MP4
// export take: ".wav" or ".wave" in any case, the dot not being the first character of the name.
bool is_supported_timeline_audio(const QString& path);
// An existing WAV file; with ffprobe, one whose first audio stream ffprobe can name.
bool audio_input_usable(const QString& ffprobe, const QString& path);
// A file of at least MIN_MOVIE_BYTES; with ffprobe, one with a readable video stream.
CheckResult verify_video_output(const QString& ffprobe, const QString& path);
// With ffprobe, a readable audio stream; without, nothing is asked.
CheckResult verify_audio_output(const QString& ffprobe, const QString& path);

} // namespace morvane
