/*
 * Turns a WAV file into 16-bit samples in memory and cuts short pieces out of them for scrubbing.
 * Decoding checks format, size and completeness before it allocates, then converts block by block.
 * Cutting picks a range of whole frames, reverses it for backward scrubs and fades both ends.
 */
#include "core/sound/scrub_pcm.h"

#include <algorithm>
#include <cstring>
#include <new>

#include <QFile>

#include "core/sound/wav_file.h"
#include "core/util/numeric.h"

namespace morvane {

ScrubPcmLoad decode_scrub_pcm(const QString& path, qint64 max_bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {std::nullopt, file.errorString()};
    QString error;
    const std::optional<WavHeader> header = read_wav_header(file, &error);
    if (!header)
        return {std::nullopt, error};
    if (header->sample_width < 1 || header->sample_width > 4)
        return {std::nullopt, QStringLiteral("unsupported sample width")};
    if (header->channels > MAX_SCRUB_CHANNELS)
        return {std::nullopt, QStringLiteral("more than eight channels")};
    // Two bytes a sample whatever the file's width: 48000 stereo frames need 192000 bytes, even
    // from a 24-bit file.
    const qint64 bytes = header->declared_frames * header->channels * 2;
    if (bytes <= 0 || bytes > max_bytes)
        return {std::nullopt, QStringLiteral("decoded sound empty or too large")};
    if (header->truncated())
        return {std::nullopt, QStringLiteral("truncated sample data")};
    try {
        ScrubPcm pcm{header->sample_rate, header->channels, QByteArray()};
        pcm.samples.resize(bytes);
        auto* out = reinterpret_cast<std::int16_t*>(pcm.samples.data());
        WavBlockReader reader(file, *header);
        for (;;) {
            const QByteArray& block = reader.next();
            if (block.isEmpty())
                break;
            const qint64 samples = block.size() / header->sample_width;
            pcm_to_int16(block.constData(), samples, header->sample_width, out);
            out += samples;
        }
        // The buffer was sized from the declared frame count, so a short read would leave its tail
        // unfilled.
        if (reader.failed() || reader.frames_read() != header->declared_frames)
            return {std::nullopt, QStringLiteral("unreadable sample data")};
        return {std::move(pcm), {}};
    } catch (const std::bad_alloc&) {
        return {std::nullopt, QStringLiteral("not enough memory")};
    }
}

QByteArray reverse_frames(const QByteArray& payload, int channels)
{
    // At least one 16-bit sample, so a channel count of zero cannot lead to a division by zero.
    const qsizetype frame = std::max(2, channels * 2);
    const qsizetype frames = payload.size() / frame;
    if (frames <= 1)
        return payload.left(frames * frame);
    QByteArray reversed(frames * frame, Qt::Uninitialized);
    const char* in = payload.constData();
    char* out = reversed.data();
    for (qsizetype i = 0; i < frames; ++i)
        std::memcpy(out + i * frame, in + (frames - 1 - i) * frame, size_t(frame));
    return reversed;
}

void click_fade(QByteArray& payload, int channels, int sample_rate)
{
    if (payload.isEmpty() || payload.size() % 2 != 0)
        return;
    channels = std::max(1, channels);
    const qsizetype samples = payload.size() / 2;
    const qsizetype frames = std::max<qsizetype>(1, samples / channels);
    // At 44100 Hz, 4 ms is 176 frames; a payload of 300 frames lowers that to 100. The limit of a
    // third keeps the two ramps from overlapping.
    const qsizetype fade =
        std::min<qsizetype>(std::max<qsizetype>(8, truncate_to_int(sample_rate * 0.004)), frames / 3);
    if (fade <= 1)
        return;
    auto* data = reinterpret_cast<std::int16_t*>(payload.data());
    for (qsizetype k = 0; k < fade; ++k) {
        // The outermost frame at each end becomes zero. With a fade of 8 the gains run 0, 0.125
        // and so on up to 0.875, and the next frame inward is untouched.
        const double gain = double(k) / double(fade);
        std::int16_t* head = data + k * channels;
        std::int16_t* tail = data + (frames - 1 - k) * channels;
        for (int c = 0; c < channels; ++c) {
            head[c] = std::int16_t(truncate_to_int(head[c] * gain));
            tail[c] = std::int16_t(truncate_to_int(tail[c] * gain));
        }
    }
}

QByteArray cut_audition(const ScrubPcm& pcm, qint64 position_ms, int duration_ms, int direction)
{
    if (pcm.samples.isEmpty() || pcm.sample_rate <= 0 || pcm.channels <= 0)
        return {};
    const qsizetype frame = std::max(2, pcm.channels * 2);
    const qint64 frames = pcm.samples.size() / frame;
    if (frames <= 1)
        return {};
    // A position past the end falls on the last frame, so a forward audition there is one frame
    // long.
    const qint64 at = clamp<qint64>(round_to_int(double(position_ms) * pcm.sample_rate / 1000.0), 0, frames - 1);
    const qint64 length =
        std::max<qint64>(1, round_to_int(double(std::max(15, duration_ms)) * pcm.sample_rate / 1000.0));
    qint64 start, end;
    if (direction < 0) {
        // The end is exclusive, so the +1 keeps the frame at the position itself. With at 100 and
        // length 50, frames 51 to 100 are cut and then played from 100 down to 51.
        end = std::min(frames, at + 1);
        start = std::max<qint64>(0, end - length);
    } else {
        start = at;
        end = std::min(frames, start + length);
    }
    QByteArray payload = pcm.samples.mid(start * frame, (end - start) * frame);
    if (direction < 0)
        payload = reverse_frames(payload, pcm.channels);
    // The fade writes to payload alone: data() detaches it from the cached samples should mid()
    // have returned them shared.
    click_fade(payload, pcm.channels, pcm.sample_rate);
    if (payload.size() < frame)
        return {};
    return payload;
}

} // namespace morvane
