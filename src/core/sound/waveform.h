#pragma once

// The waveform peaks the timeline draws: one peak per equal slice of the sound, each the slice's
// largest absolute sample over the whole sound's largest.

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include <QString>

namespace morvane {

inline constexpr int WAVEFORM_TARGET_PEAKS = 2048;
inline constexpr int MIN_WAVEFORM_PEAKS = 64;
inline constexpr int MAX_WAVEFORM_PEAKS = 4096;
inline constexpr int WAVEFORM_FFMPEG_TIMEOUT_MS = 45000;

// Peaks of a sound whose sample count is known before the samples arrive, so that they can be
// fed in blocks. The target is clamped to 64..4096; slices are ceil(count / target) samples,
// so every sample lands in one and there are at most `target` peaks.
class PeakAccumulator {
public:
    PeakAccumulator(qint64 sample_count, int target);
    void add(std::int16_t sample)
    {
        const int magnitude = sample < 0 ? -int(sample) : int(sample);
        _slice_peak = std::max(_slice_peak, magnitude);
        if (++_in_slice == _step)
            _close_slice();
    }
    // Whole samples at once, slice by slice in tight loops.
    void add(std::span<const std::int16_t> samples);
    std::vector<double> finish();

private:
    void _close_slice();

    qint64 _step = 1;
    qint64 _in_slice = 0;
    int _slice_peak = 0;
    int _loudest = 0;
    std::vector<int> _slices;
};

std::vector<double> compress_peaks(std::span<const std::int16_t> samples, int target = WAVEFORM_TARGET_PEAKS);

struct Waveform {
    std::vector<double> peaks;
    std::int64_t duration_ms = 0;
};

// Says true when the caller no longer wants the result; asked between blocks and while ffmpeg
// runs, which is then killed.
using WaveformCancelled = std::function<bool()>;

// The peaks and length of a WAV file: a 16-bit PCM file's first channel read here in blocks,
// anything else (other widths, files this reader refuses) decoded through ffmpeg to 8 kHz mono.
// Empty and 0 when nothing could be read, memory included. Any thread.
Waveform extract_waveform(const QString& path, const QString& ffmpeg_path = QString(),
                          int target = WAVEFORM_TARGET_PEAKS, const WaveformCancelled& cancelled = {});

} // namespace morvane
