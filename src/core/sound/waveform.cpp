/*
 * Reduces a sound to normalised peaks and a length in milliseconds. extract_waveform first tries
 * read_16bit, which feeds blocks to a PeakAccumulator; an empty optional from it sends the file to
 * decode_through_ffmpeg, which collects the whole output and compresses it in one go. An
 * accumulator serves one sound: its step is fixed from the sample count at construction, and
 * finish() scales by the loudest slice, so it comes after all samples.
 */
#include "core/sound/waveform.h"

#include <algorithm>
#include <new>

#include <QFile>
#include <QFileInfo>

#include "core/media/child_process.h"
#include "core/media/ffmpeg_locate.h"
#include "core/media/movie_checks.h"
#include "core/sound/wav_file.h"
#include "core/util/numeric.h"

namespace morvane {

PeakAccumulator::PeakAccumulator(qint64 sample_count, int target)
{
    const qint64 wanted = clamp(target, MIN_WAVEFORM_PEAKS, MAX_WAVEFORM_PEAKS);
    // Rounds up: 10000 samples for 2048 peaks give a step of 5 and so 2000 slices. Without samples
    // the step is still 1.
    _step = std::max<qint64>(1, (std::max<qint64>(0, sample_count) + wanted - 1) / wanted);
    _slices.reserve(size_t(std::min<qint64>(wanted, std::max<qint64>(0, sample_count))));
}

void PeakAccumulator::_close_slice()
{
    _slices.push_back(_slice_peak);
    _loudest = std::max(_loudest, _slice_peak);
    _slice_peak = 0;
    _in_slice = 0;
}

void PeakAccumulator::add(std::span<const std::int16_t> samples)
{
    size_t at = 0;
    while (at < samples.size()) {
        // Takes no more than the open slice still needs; a slice left unfilled goes on in the next
        // call, so block borders do not show in the peaks.
        const size_t take = std::min<size_t>(size_t(_step - _in_slice), samples.size() - at);
        int peak = _slice_peak;
        for (size_t i = at; i < at + take; ++i) {
            // Widened to int, because the magnitude of -32768 does not fit a signed 16-bit value.
            const int value = samples[i];
            peak = std::max(peak, value < 0 ? -value : value);
        }
        _slice_peak = peak;
        _in_slice += qint64(take);
        at += take;
        if (_in_slice == _step)
            _close_slice();
    }
}

std::vector<double> PeakAccumulator::finish()
{
    // The last slice may be shorter than _step.
    if (_in_slice > 0)
        _close_slice();
    // At least 1, so silence gives zeros instead of a division by zero. With a loudest of 8000, a
    // slice peak of 2000 becomes 0.25.
    const double scale = std::max(1, _loudest);
    std::vector<double> peaks;
    peaks.reserve(_slices.size());
    for (const int peak : _slices)
        peaks.push_back(clamp(peak / scale, 0.0, 1.0));
    _slices.clear();
    return peaks;
}

std::vector<double> compress_peaks(std::span<const std::int16_t> samples, int target)
{
    PeakAccumulator peaks(qint64(samples.size()), target);
    peaks.add(samples);
    return peaks.finish();
}

namespace {

std::int64_t duration_of(qint64 frames, int rate)
{
    return round_to_int(double(frames) / std::max(1, rate) * 1000.0);
}

// The first channel of a 16-bit file, in blocks; empty when the file is not one this reads.
std::optional<Waveform> read_16bit(const QString& path, int target, const WaveformCancelled& cancelled)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const std::optional<WavHeader> header = read_wav_header(file);
    if (!header || header->sample_width != 2)
        return std::nullopt;
    PeakAccumulator peaks(header->present_frames, target);
    WavBlockReader reader(file, *header);
    const int stride = header->channels;
    for (;;) {
        const QByteArray& block = reader.next();
        if (block.isEmpty())
            break;
        // An empty Waveform, not an empty optional: the caller takes it as the answer and does not
        // start ffmpeg for a cancelled job.
        if (cancelled && cancelled())
            return Waveform{};
        const auto* samples = reinterpret_cast<const std::int16_t*>(block.constData());
        const qsizetype count = block.size() / 2;
        // Blocks hold whole frames, so index 0 is the first channel in each and stride steps over
        // the others.
        for (qsizetype i = 0; i < count; i += stride)
            peaks.add(samples[i]);
    }
    // Peaks gathered before a read error are dropped, and the file goes to ffmpeg.
    if (reader.failed())
        return std::nullopt;
    return Waveform{peaks.finish(), duration_of(header->present_frames, header->sample_rate)};
}

Waveform decode_through_ffmpeg(const QString& path, const QString& ffmpeg_path, int target,
                               const WaveformCancelled& cancelled)
{
    const QString program = find_ffmpeg(ffmpeg_path);
    if (program.isEmpty())
        return {};
    ProcessRun run;
    run.program = program;
    // The path is a file name, never a protocol or an option, whatever it starts with.
    run.arguments = {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-protocol_whitelist"),
                     QStringLiteral("file,pipe"), QStringLiteral("-i"), QStringLiteral("file:") + path,
                     QStringLiteral("-vn"), QStringLiteral("-ac"), QStringLiteral("1"), QStringLiteral("-ar"),
                     QStringLiteral("8000"), QStringLiteral("-f"), QStringLiteral("s16le"), QStringLiteral("pipe:1")};
    run.timeout_ms = WAVEFORM_FFMPEG_TIMEOUT_MS;
    run.output = ProcessOutput::OutputOnly;
    // The callback is inverted: it answers true while the result is still wanted.
    const ProcessResult result =
        run_process(run, cancelled ? std::function<bool()>([&cancelled] { return !cancelled(); }) : nullptr);
    if (!result.succeeded() || result.output.size() < 2)
        return {};
    const auto* samples = reinterpret_cast<const std::int16_t*>(result.output.constData());
    const qsizetype count = result.output.size() / 2;
    // The rate must match the -ar argument: 12000 samples at 8000 Hz last 1500 ms.
    return {compress_peaks({samples, size_t(count)}, target), duration_of(count, 8000)};
}

} // namespace

Waveform extract_waveform(const QString& path, const QString& ffmpeg_path, int target,
                          const WaveformCancelled& cancelled)
{
    try {
        if (!QFileInfo(path).isFile() || !is_supported_timeline_audio(path))
            return {};
        const QString absolute = QFileInfo(path).absoluteFilePath();
        if (std::optional<Waveform> direct = read_16bit(absolute, target, cancelled))
            return std::move(*direct);
        if (cancelled && cancelled())
            return {};
        return decode_through_ffmpeg(absolute, ffmpeg_path, target, cancelled);
    } catch (const std::bad_alloc&) {
        return {};
    }
}

} // namespace morvane
