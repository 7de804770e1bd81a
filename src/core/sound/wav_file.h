#pragma once

// Reading PCM WAV files: the header, then the samples in blocks, never more than a block held
// beyond what the caller keeps.

#include <cstdint>
#include <optional>
#include <vector>

#include <QByteArray>
#include <QFile>
#include <QString>

namespace morvane {

struct WavHeader {
    int channels = 0;
    int sample_rate = 0;
    int sample_width = 0;            // bytes per sample
    qint64 data_offset = 0;
    qint64 declared_frames = 0;      // as the data chunk's size says
    qint64 present_frames = 0;       // what the file really holds

    int frame_bytes() const { return channels * sample_width; }
    bool truncated() const { return present_frames < declared_frames; }
};

// The header of a PCM WAV file (format tag 1, or 0xFFFE with the PCM sub-format): RIFF/WAVE,
// a "fmt " chunk, then the "data" chunk; other chunks are skipped with their pad byte. Empty,
// with `error` set, for anything else.
std::optional<WavHeader> read_wav_header(QFile& file, QString* error = nullptr);

// Sample frames of an opened PCM WAV file, in blocks.
class WavBlockReader {
public:
    // `file` is open and `header` was read from it; frames beyond present_frames are not read.
    WavBlockReader(QFile& file, const WavHeader& header, qint64 block_frames = 65536);
    // The next block of whole frames (empty at the end or on a read error; see failed()).
    const QByteArray& next();
    bool failed() const { return _failed; }
    qint64 frames_read() const { return _frames_read; }

private:
    QFile& _file;
    WavHeader _header;
    qint64 _block_frames;
    qint64 _frames_read = 0;
    bool _failed = false;
    QByteArray _block;
};

// Converts `frames` frames of little-endian PCM of `width` bytes (1 unsigned, 2, 3 or 4 signed)
// to signed 16-bit, keeping the upper bits, into `out` (frames × channels samples).
void pcm_to_int16(const char* in, qint64 samples, int width, std::int16_t* out);

} // namespace morvane
