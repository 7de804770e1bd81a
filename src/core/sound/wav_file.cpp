/*
 * Finds the format and the sample data of a PCM WAV file, then hands the samples out in blocks.
 * read_wav_header walks the chunks and fills a WavHeader; WavBlockReader takes that header, seeks
 * to its data_offset once and reads on from there, so nothing else may move the shared QFile
 * between calls. pcm_to_int16 stands apart and turns samples of one to four bytes into 16-bit
 * ones.
 */
#include "core/sound/wav_file.h"

#include <algorithm>
#include <cstring>

#include <QFileInfo>

namespace morvane {

namespace {

quint16 le16(const unsigned char* p) { return quint16(p[0] | (p[1] << 8)); }
quint32 le32(const unsigned char* p) { return quint32(p[0]) | (quint32(p[1]) << 8) | (quint32(p[2]) << 16) | (quint32(p[3]) << 24); }

constexpr quint16 TAG_PCM = 1;
constexpr quint16 TAG_EXTENSIBLE = 0xFFFE;
// The tail every WAVE sub-format GUID shares after its two-byte format tag.
constexpr unsigned char GUID_TAIL[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                         0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

std::optional<WavHeader> refuse(QString* error, const char* text)
{
    if (error)
        *error = QString::fromLatin1(text);
    return std::nullopt;
}

} // namespace

std::optional<WavHeader> read_wav_header(QFile& file, QString* error)
{
    const qint64 size = file.size();
    unsigned char riff[12];
    if (!file.seek(0) || file.read(reinterpret_cast<char*>(riff), 12) != 12 || std::memcmp(riff, "RIFF", 4) != 0
        || std::memcmp(riff + 8, "WAVE", 4) != 0)
        return refuse(error, "not a RIFF WAVE file");
    WavHeader header;
    bool have_format = false;
    qint64 position = 12;
    // A chunk header takes 8 bytes, so a shorter tail ends the walk. Each pass moves on by at
    // least those 8 bytes, and qint64 holds any 32-bit length without overflow.
    while (position + 8 <= size) {
        unsigned char chunk[8];
        if (!file.seek(position) || file.read(reinterpret_cast<char*>(chunk), 8) != 8)
            return refuse(error, "unreadable chunk header");
        const qint64 length = le32(chunk + 4);
        const qint64 body = position + 8;
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            if (length < 16)
                return refuse(error, "format chunk too short");
            unsigned char format[40] = {};
            const qint64 wanted = std::min<qint64>(length, 40);
            if (file.read(reinterpret_cast<char*>(format), wanted) != wanted)
                return refuse(error, "format chunk truncated");
            quint16 tag = le16(format);
            if (tag == TAG_EXTENSIBLE) {
                // The sub-format GUID fills bytes 24 to 39: its first two are the real tag, the
                // other 14 must match the shared tail.
                if (wanted < 40 || std::memcmp(format + 26, GUID_TAIL, sizeof GUID_TAIL) != 0)
                    return refuse(error, "unknown extensible sub-format");
                tag = le16(format + 24);
            }
            if (tag != TAG_PCM)
                return refuse(error, "not integer PCM");
            header.channels = le16(format + 2);
            header.sample_rate = int(le32(format + 4));
            const int bits = le16(format + 14);
            // Rounds up to whole bytes, so 12 bits take (12 + 7) / 8 = 2.
            header.sample_width = (bits + 7) / 8;
            // frame_bytes() is a divisor below, so neither factor may be 0. A rate too large for
            // int turns negative and is refused here too.
            if (header.channels < 1 || header.sample_rate < 1 || header.sample_width < 1)
                return refuse(error, "bad format values");
            have_format = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            if (!have_format)
                return refuse(error, "data before format");
            header.data_offset = body;
            // A file cut short has fewer bytes than its chunk claims: with 4-byte frames, length
            // 1000 and 600 bytes left give 250 declared and 150 present frames.
            const qint64 present = std::clamp<qint64>(size - body, 0, length);
            header.declared_frames = length / header.frame_bytes();
            header.present_frames = present / header.frame_bytes();
            return header;
        }
        position = body + length + (length & 1);
    }
    return refuse(error, "no data chunk");
}

WavBlockReader::WavBlockReader(QFile& file, const WavHeader& header, qint64 block_frames)
    : _file(file), _header(header), _block_frames(std::max<qint64>(1, block_frames))
{
    _failed = !_file.seek(header.data_offset);
}

// The returned reference is to _block, which the next call overwrites.
const QByteArray& WavBlockReader::next()
{
    const qint64 frames = _failed ? 0 : std::min(_block_frames, _header.present_frames - _frames_read);
    if (frames <= 0) {
        _block.clear();
        return _block;
    }
    const qint64 bytes = frames * _header.frame_bytes();
    _block.resize(bytes);
    // A short read drops the whole block and sets _failed, so later calls give an empty block too.
    if (_file.read(_block.data(), bytes) != bytes) {
        _failed = true;
        _block.clear();
        return _block;
    }
    _frames_read += frames;
    return _block;
}

void pcm_to_int16(const char* in, qint64 samples, int width, std::int16_t* out)
{
    const auto* p = reinterpret_cast<const unsigned char*>(in);
    switch (width) {
    case 1:
        // Unsigned 8-bit silence is 128: 128 becomes 0, 0 becomes -32768 and 255 becomes 32512.
        for (qint64 i = 0; i < samples; ++i)
            out[i] = std::int16_t((int(p[i]) - 128) * 256);
        break;
    case 2:
        std::memcpy(out, in, size_t(samples) * 2);
        break;
    default:
        // The top two bytes of a little-endian sample are its value shifted right, sign kept.
        p += width - 2;
        // For 3 bytes, 56 34 12 holds 0x123456 and gives 0x1234.
        for (qint64 i = 0; i < samples; ++i, p += width)
            out[i] = std::int16_t(quint16(p[0] | (p[1] << 8)));
        break;
    }
}

} // namespace morvane
