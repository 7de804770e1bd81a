#pragma once

// WAV files for the sound tests: written byte by byte where the header's shape matters, made by
// ffmpeg where its decoding is the reference.

#include <cstdint>
#include <vector>

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

#include "core/media/child_process.h"
#include "core/media/ffmpeg_locate.h"

namespace morvane::test {

inline void put16(QByteArray& out, int v) { out.append(char(v & 0xFF)).append(char((v >> 8) & 0xFF)); }
inline void put32(QByteArray& out, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        out.append(char((v >> (8 * i)) & 0xFF));
}

struct WavSpec {
    int tag = 1;              // 1 PCM, 3 float, 0xFFFE extensible
    int sub_tag = 1;          // of an extensible file
    int channels = 1;
    int rate = 8000;
    int bits = 16;
    QByteArray data;
    qint64 declared_bytes = -1; // the data chunk's size field; -1: the data's size
    QByteArray before_data;     // whole chunks placed between "fmt " and "data"
};

inline QByteArray wav_bytes(const WavSpec& spec)
{
    QByteArray fmt;
    const int block = spec.channels * ((spec.bits + 7) / 8);
    put16(fmt, spec.tag);
    put16(fmt, spec.channels);
    put32(fmt, quint32(spec.rate));
    put32(fmt, quint32(spec.rate * block));
    put16(fmt, block);
    put16(fmt, spec.bits);
    if (spec.tag == 0xFFFE) {
        put16(fmt, 22);
        put16(fmt, spec.bits);
        put32(fmt, 0);
        put16(fmt, spec.sub_tag);
        fmt.append(QByteArray::fromHex("000000001000800000aa00389b71"));
    }
    QByteArray body = "WAVE";
    body += "fmt ";
    put32(body, quint32(fmt.size()));
    body += fmt;
    body += spec.before_data;
    body += "data";
    put32(body, quint32(spec.declared_bytes < 0 ? spec.data.size() : spec.declared_bytes));
    body += spec.data;
    QByteArray file = "RIFF";
    put32(file, quint32(body.size()));
    return file + body;
}

inline QByteArray int16_bytes(const std::vector<std::int16_t>& samples)
{
    return QByteArray(reinterpret_cast<const char*>(samples.data()), qsizetype(samples.size() * 2));
}

inline bool write_file(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Runs ffmpeg quietly with `arguments`; its standard output.
inline QByteArray ffmpeg(const QStringList& arguments, bool* ok = nullptr)
{
    QStringList all{QStringLiteral("-hide_banner"), QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y")};
    all += arguments;
    const ProcessResult result = run_process({find_ffmpeg(), all, 60000, ProcessOutput::OutputOnly, {}});
    if (ok)
        *ok = result.succeeded();
    return result.output;
}

// A tone of `seconds` as a WAV file of the given ffmpeg PCM codec.
inline bool make_tone(const QString& path, const QString& codec, int rate, int channels, double seconds)
{
    bool ok = false;
    ffmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
            QStringLiteral("sine=frequency=440:sample_rate=%1:duration=%2").arg(rate).arg(seconds),
            QStringLiteral("-af"), QStringLiteral("volume=0.9"), QStringLiteral("-ac"), QString::number(channels),
            QStringLiteral("-c:a"), codec, path},
           &ok);
    return ok;
}

} // namespace morvane::test
