// Timeline sound: the waveform peaks of a long sound, the streamed extraction of a long WAV
// file with its peak memory, the scrub bus's decode of 24-bit PCM against a plain copy of the
// same bytes, and one scrub audition.

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include <QFile>
#include <QTemporaryDir>

#include "bench_fixtures.h"
#include "core/sound/scrub_pcm.h"
#include "core/sound/waveform.h"

using namespace morvane;

namespace {

// Appends the lowest byte first, as WAV requires, whatever the byte order of the machine:
// 0x01020304 becomes 04 03 02 01.
void put32(QByteArray& out, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        out.append(char((v >> (8 * i)) & 0xFF));
}

// A PCM WAV header for `frames` frames.
QByteArray wav_header(int channels, int rate, int bits, qint64 frames)
{
    const int block = channels * bits / 8;
    // The size field has 32 bits, so the samples must stay below 4 GiB. Ten minutes of 16-bit
    // stereo at 48 kHz take 28,800,000 * 4 = 115,200,000 bytes.
    const quint32 data = quint32(frames * block);
    QByteArray h = "RIFF";
    // The RIFF size leaves out its own first 8 bytes: the header is 44 bytes long, so 36 of them
    // count, plus the samples.
    put32(h, 36 + data);
    h += "WAVEfmt ";
    put32(h, 16);
    // Format 1 is PCM. Both fields are 16 bits wide, written as a low byte and a zero high byte,
    // so the channel count must be below 256.
    h.append(char(1)).append(char(0)).append(char(channels)).append(char(0));
    put32(h, quint32(rate));
    put32(h, quint32(rate * block));
    h.append(char(block)).append(char(0)).append(char(bits)).append(char(0));
    h += "data";
    put32(h, data);
    return h;
}

// A file of noise-like samples behind the header, written in pieces.
QString write_wav(const QTemporaryDir& dir, const char* name, int channels, int rate, int bits, qint64 frames)
{
    // The file is deleted together with `dir`, so the caller must keep the directory for as long
    // as it uses the path.
    const QString path = dir.filePath(QString::fromLatin1(name));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write(wav_header(channels, rate, bits, frames));
    QByteArray piece(1 << 20, Qt::Uninitialized);
    quint32 seed = 12345;
    // One piece of 1 MiB is filled and then written over and over. The fixed seed gives the same
    // file in every run, and the top byte is taken because the low bits of such a generator repeat
    // quickly.
    for (char& c : piece) {
        seed = seed * 1664525u + 1013904223u;
        c = char(seed >> 24);
    }
    qint64 left = frames * channels * bits / 8;
    while (left > 0) {
        // The last piece is cut to what is left: 115,200,000 bytes are 109 full pieces and one of
        // 905,216.
        const qint64 n = std::min<qint64>(left, piece.size());
        file.write(piece.constData(), n);
        left -= n;
    }
    return path;
}

constexpr qint64 TEN_MINUTES_48K = 10ll * 60 * 48000;

void BM_CompressPeaksTenMinutes(benchmark::State& state)
{
    std::vector<std::int16_t> samples(static_cast<size_t>(TEN_MINUTES_48K));
    // The mask keeps the values in 0 to 32767, so they fit a signed 16-bit sample: i = 5 gives
    // 39595 and, masked, 6827.
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = std::int16_t((i * 7919) & 0x7FFF);
    for (auto _ : state)
        benchmark::DoNotOptimize(compress_peaks(samples).data());
    state.counters["samples"] = double(samples.size());
}
BENCHMARK(BM_CompressPeaksTenMinutes)->Unit(benchmark::kMillisecond);

void BM_ExtractWaveformTenMinutesStereo(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString path = write_wav(dir, "long.wav", 2, 48000, 16, TEN_MINUTES_48K);
    // Reset after the file is written, so that writing it does not count towards the peak; the
    // baseline is then read before the first extraction.
    bench::reset_peak_memory();
    const std::int64_t before = bench::resident_bytes();
    for (auto _ : state)
        benchmark::DoNotOptimize(extract_waveform(path).peaks.data());
    state.counters["file_mib"] = double(QFile(path).size()) / (1024.0 * 1024.0);
    state.counters["peak_growth_mib"] = double(bench::peak_resident_bytes() - before) / (1024.0 * 1024.0);
}
BENCHMARK(BM_ExtractWaveformTenMinutesStereo)->Unit(benchmark::kMillisecond);

void BM_ScrubDecode24BitAgainstMemcpy(benchmark::State& state)
{
    QTemporaryDir dir;
    // 100 MiB of 24-bit stereo samples.
    const qint64 frames = (100ll << 20) / 6;
    // The division rounds down to 17,476,266 frames, 4 bytes short of the full 100 MiB.
    const QString path = write_wav(dir, "s24.wav", 2, 48000, 24, frames);
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    const QByteArray bytes = file.readAll();
    bench::time_in_turn(
        state, "memcpy_ms",
        [&] {
            // A new buffer is allocated for each copy, so the plain copy bears the cost of fresh
            // memory too.
            auto copy = std::make_unique<QByteArray>(bytes.size(), Qt::Uninitialized);
            std::memcpy(copy->data(), bytes.constData(), size_t(bytes.size()));
            return copy;
        },
        "decode_ms", [&] { return std::make_unique<ScrubPcmLoad>(decode_scrub_pcm(path)); }, [] {});
}
BENCHMARK(BM_ScrubDecode24BitAgainstMemcpy)->Unit(benchmark::kMillisecond);

void BM_OneAudition(benchmark::State& state)
{
    ScrubPcm pcm;
    pcm.sample_rate = 48000;
    pcm.channels = 2;
    // At four bytes per stereo frame this is ten seconds of sound.
    pcm.samples = QByteArray(48000 * 4 * 10, '\x11');
    int direction = 1;
    for (auto _ : state) {
        // Backward every other time: cut, reverse and fade.
        benchmark::DoNotOptimize(cut_audition(pcm, 5000, 115, direction).constData());
        // Switching direction makes the reported time an average of forward and backward
        // auditions.
        direction = -direction;
    }
}
BENCHMARK(BM_OneAudition)->Unit(benchmark::kMicrosecond);

} // namespace
