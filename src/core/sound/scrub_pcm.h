#pragma once

// The 16-bit sound a scrub auditions from, and the cutting of one audition out of it.

#include <cstdint>
#include <optional>

#include <QByteArray>
#include <QString>

namespace morvane {

// The largest decoded sound (frames × channels × 2 bytes) a scrub holds in memory.
inline constexpr qint64 MAX_SCRUB_CACHE_BYTES = 536870912;
inline constexpr int MAX_SCRUB_CHANNELS = 8;

struct ScrubPcm {
    int sample_rate = 0;
    int channels = 0;
    QByteArray samples; // interleaved signed 16-bit little-endian
};

struct ScrubPcmLoad {
    std::optional<ScrubPcm> pcm;
    QString error;
};

// A PCM WAV file of 8, 16, 24 or 32 bits and at most eight channels, whole, as 16-bit samples
// (the upper bits of each). Refused: other files, truncated data, an empty or over-cap sound.
ScrubPcmLoad decode_scrub_pcm(const QString& path, qint64 max_bytes = MAX_SCRUB_CACHE_BYTES);

// The frames of `payload` in reverse order (the channels inside a frame keep theirs), cut to
// whole frames first.
QByteArray reverse_frames(const QByteArray& payload, int channels);

// Raises the first and lowers the last F frames linearly from silence, F being 4 ms of sound
// (at least 8 frames, at most a third of the payload); a payload too short for F > 1 is left.
void click_fade(QByteArray& payload, int channels, int sample_rate);

// The audition at `position_ms` lasting `duration_ms` (at least 15), forward from the position
// or, backward, ending on it in reverse; faded. Empty when there is nothing to play.
QByteArray cut_audition(const ScrubPcm& pcm, qint64 position_ms, int duration_ms, int direction);

} // namespace morvane
