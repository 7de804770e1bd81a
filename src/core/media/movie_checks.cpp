/*
 * Checks a sound file before it goes into a movie and a movie after it has been written. Plain
 * file checks come first where there are any, and without an ffprobe they alone decide. With one,
 * a check asks about the first video or audio stream and takes any printed text as proof that the
 * stream can be read. The two output checks share a helper that turns a failed probe into a
 * message, while the input check answers only yes or no.
 */
#include "core/media/movie_checks.h"

#include <QFileInfo>

#include "core/media/child_process.h"

namespace morvane {

namespace {

ProcessResult probe_stream(const QString& ffprobe, const char* stream, const char* entries, const QString& path,
                           int timeout_ms)
{
    // With "csv=p=0" ffprobe prints bare values and no section names, so a missing stream leaves
    // the output empty, which the callers test for. The "file:" prefix keeps a name with a colon
    // or a leading dash from being read as a protocol or an option.
    return run_process({ffprobe,
                        {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"),
                         QString::fromLatin1(stream), QStringLiteral("-show_entries"), QString::fromLatin1(entries),
                         QStringLiteral("-of"), QStringLiteral("csv=p=0"), QStringLiteral("file:") + QFileInfo(path).absoluteFilePath()},
                        timeout_ms,
                        ProcessOutput::Separate,
                        {}});
}

CheckResult stream_check(const QString& ffprobe, const char* stream, const char* entries, const QString& path,
                         const char* missing)
{
    const ProcessResult result = probe_stream(ffprobe, stream, entries, path, OUTPUT_PROBE_TIMEOUT_MS);
    if (!result.exited())
        return {false, result.failure_text};
    // ffprobe can exit with 0 although no stream matched, so empty output counts as a failure too.
    if (result.exit_code != 0 || decode_process_text(result.output).trimmed().isEmpty()) {
        const QString error = decode_process_text(result.error_output).trimmed();
        return {false, error.isEmpty() ? QString::fromLatin1(missing) : error};
    }
    return {true, {}};
}

} // namespace

bool is_supported_timeline_audio(const QString& path)
{
    const QString name = QFileInfo(path).fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // Covers both no dot (-1) and a name such as ".wav" (0). "Take.WAV" has its dot at 4 and gives
    // ".wav".
    if (dot <= 0)
        return false;
    const QString suffix = name.mid(dot).toLower();
    return suffix == QLatin1String(".wav") || suffix == QLatin1String(".wave");
}

bool audio_input_usable(const QString& ffprobe, const QString& path)
{
    const QFileInfo info(path);
    if (!is_supported_timeline_audio(path) || !info.exists() || !info.isFile())
        return false;
    if (ffprobe.isEmpty())
        return true;
    const ProcessResult result = probe_stream(ffprobe, "a:0", "stream=index", path, AUDIO_PROBE_TIMEOUT_MS);
    return result.succeeded() && !decode_process_text(result.output).trimmed().isEmpty();
}

CheckResult verify_video_output(const QString& ffprobe, const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists() || !info.isFile() || info.size() < MIN_MOVIE_BYTES)
        return {false, QStringLiteral("FFmpeg did not create a valid video file")};
    if (ffprobe.isEmpty())
        return {true, {}};
    return stream_check(ffprobe, "v:0", "stream=width,height", path, "The exported file has no readable video stream");
}

CheckResult verify_audio_output(const QString& ffprobe, const QString& path)
{
    if (ffprobe.isEmpty())
        return {true, {}};
    return stream_check(ffprobe, "a:0", "stream=codec_name", path, "The exported MP4 has no readable audio stream");
}

} // namespace morvane
