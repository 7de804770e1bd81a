/*
 * Runs the MP4 and GIF exports from menu command to finished file. A command first settles pending
 * edits and finds ffmpeg, then asks its questions, and hands the path to a file-level method
 * without dialogs. That method streams rendered frames into ffmpeg, which writes a partial file
 * that is renamed over the target only on success. MP4 tries several encoders in turn, while GIF
 * has one attempt. The remembered ffmpeg path and the cached encoder set are shared by these
 * steps.
 */
#include "ui/export/export_controller.h"

#include <filesystem>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "canvas/performance_governor.h"
#include "core/common/constants.h"
#include "core/health/memory.h"
#include "core/media/child_process.h"
#include "core/media/ffmpeg_locate.h"
#include "core/media/media_capabilities.h"
#include "core/media/movie_checks.h"
#include "core/project/raster_project.h"
#include "ui/export/export_progress.h"

namespace morvane {

namespace {

// A file the user chose is run once and kept only when it introduces itself as ffmpeg.
bool says_it_is_ffmpeg(const QString& path)
{
    // Both output streams are merged, so the banner is found on either one; it must be the very
    // first text.
    const ProcessResult result =
        run_process({path, {QStringLiteral("-version")}, 8000, ProcessOutput::Merged, {}});
    return result.exited() && result.output.startsWith("ffmpeg version");
}

// `partial` replaces `target` in one step; the reason when it cannot.
std::optional<QString> replace_with(const QString& partial, const QString& target)
{
    // The error_code form reports a failure instead of throwing, and the UTF-16 path keeps names
    // outside the local code page intact.
    std::error_code error;
    std::filesystem::rename(std::filesystem::path(partial.toStdU16String()),
                            std::filesystem::path(target.toStdU16String()), error);
    if (!error)
        return std::nullopt;
    return QString::fromLocal8Bit(error.message().c_str());
}

QString with_suffix(const QString& path, const QString& suffix)
{
    // "clip.MP4" stays as it is, "clip" becomes "clip.mp4" and "clip.mov" becomes "clip.mov.mp4".
    return path.endsWith(suffix, Qt::CaseInsensitive) ? path : path + suffix;
}

} // namespace

ExportController::ExportController(RasterProject& project) : _project(&project) { }

void ExportController::attach_window(ExportWindow window) { _window = std::move(window); }

// Only the address is kept, so the project must outlive its use here or be replaced first.
void ExportController::set_project(RasterProject& project) { _project = &project; }

void ExportController::set_ffmpeg_path(const QString& path)
{
    ffmpeg_path = find_ffmpeg(path);
    // The cached set describes the previous program, so it is dropped and the next query probes
    // again.
    _encoder_cache.reset();
}

void ExportController::set_gpu_media_acceleration(bool enabled) { gpu_media_acceleration = enabled; }

QString ExportController::_ffmpeg(bool ask)
{
    // The search is repeated on each call, starting from the remembered path, so a program that
    // has since disappeared is not handed out on the strength of an earlier find.
    const QString found = find_ffmpeg(ffmpeg_path);
    if (!found.isEmpty()) {
        ffmpeg_path = found;
        return found;
    }
    if (!ask || !prompts.locate_ffmpeg)
        return {};
    const QString chosen = prompts.locate_ffmpeg(_parent());
    if (chosen.isEmpty() || !says_it_is_ffmpeg(chosen))
        return {};
    ffmpeg_path = chosen;
    return chosen;
}

std::set<QString> ExportController::available_encoders()
{
    if (_encoder_cache)
        return *_encoder_cache;
    const QString ffmpeg = _ffmpeg(false);
    // This empty answer is not cached, so a program located later is still probed.
    if (ffmpeg.isEmpty())
        return {};
    const MediaCapabilities capabilities = probe_media_capabilities(ffmpeg);
    std::set<QString> available;
    for (const ExportCodec& codec : EXPORT_CODECS) {
        const QString encoder = QString::fromLatin1(codec.encoder);
        // Encoders that ffmpeg lists but EXPORT_CODECS does not name are left out.
        if (capabilities.encoders.count(encoder))
            available.insert(encoder);
    }
    _encoder_cache = available;
    return available;
}

QString ExportController::preferred_encoder()
{
    const QString ffmpeg = _ffmpeg(false);
    const std::set<QString> available = available_encoders();
    if (gpu_media_acceleration && !ffmpeg.isEmpty()) {
        const QString hardware = preferred_hardware_encoder(ffmpeg, available);
        if (!hardware.isEmpty())
            return hardware;
    }
    // The order is the preference. These names are only checked against the listing; the test
    // encode happens in _codec_candidates. An empty result means that none is listed.
    for (const char* encoder : {"libx264", "libopenh264", "mpeg4"})
        if (available.count(QString::fromLatin1(encoder)))
            return QString::fromLatin1(encoder);
    return {};
}

int ExportController::_worker_count(std::int64_t frame_bytes) const
{
    const SceneModel& scene = _project->scene();
    return recommended_worker_count(frame_bytes, std::nullopt, scene.memory_pressure_level(), scene.low_memory_mode());
}

QImage ExportController::frame_image(int frame, bool force_background)
{
    return _project->export_frame_image(frame, force_background);
}

PreparedExport ExportController::_prepare_export_state()
{
    // The label moves ahead of each step, so the message names the one that threw: a failure while
    // syncing text reads "Could not finalize the active text edit before export".
    QString label = QStringLiteral("current project state");
    try {
        if (_window.sync_text_editor) {
            label = QStringLiteral("active text edit");
            _window.sync_text_editor();
        }
        if (_window.flush_layer_filter_preview) {
            label = QStringLiteral("layer filter preview");
            _window.flush_layer_filter_preview();
        }
        process_ui_events();
    } catch (const std::exception& error) {
        return {false, QStringLiteral("Could not finalize the %1 before export: %2").arg(label, QString::fromUtf8(error.what()))};
    }
    // The scene cache names the revisions each composite was built from, so no stale entry can
    // be served to the first export frame.
    return {};
}

void ExportController::_export_status(const QString& message) const
{
    if (_window.status)
        _window.status(message);
}

MovieShape ExportController::_movie_shape() const
{
    const SceneModel& scene = _project->scene();
    // Both ends of the range count: frames 1 to 24 make 24 - 1 + 1 = 24. A range whose end lies
    // before its start still gives 1.
    return {scene.width, scene.height, scene.fps(), std::max(1, scene.frame_end() - scene.frame_start() + 1)};
}

StreamOutcome ExportController::_stream_frames_to_ffmpeg(const QStringList& command, const QString& task_name)
{
    const SceneModel& scene = _project->scene();
    const int first = scene.frame_start();
    const int last = scene.frame_end();
    StreamOutcome outcome;
    {
        // The hooks hold references to this progress object, so they live in the same block. The
        // block also closes the dialog before the caches are trimmed.
        ExportProgress progress(_parent(), task_name + QStringLiteral("..."), first, last);
        FrameStreamHooks hooks;
        // The background is forced in for both movie formats.
        hooks.render = [this](int frame) { return frame_image(frame, true); };
        hooks.cancelled = [&progress] { return progress.cancelled(); };
        hooks.progress = [&progress](int frame) { progress.set_value(frame); };
        hooks.event_pass = [] { process_ui_events(); };
        outcome = stream_frames_to_ffmpeg({command, first, last, scene.width, scene.height}, hooks, stream_timeouts);
    }
    // Trimming follows every outcome that is returned, including a cancelled or failed stream.
    _project->cleanup_memory(_project->scene().current_frame(), false);
    return outcome;
}

QStringList ExportController::_codec_candidates(const QString& ffmpeg, const QString& requested, bool allow_fallback)
{
    const bool automatic = requested == QLatin1String(AUTO_CODEC);
    // The requested encoder leads the list. Asking for libopenh264 with fallback on and the GPU
    // switch off gives libopenh264, libx264, mpeg4, provided each passes its test. Without
    // fallback, an explicit request stands alone.
    QStringList names{automatic ? preferred_encoder() : requested};
    if (allow_fallback || automatic) {
        if (gpu_media_acceleration)
            names << preferred_hardware_encoder(ffmpeg, available_encoders());
        names << QStringLiteral("libx264") << QStringLiteral("libopenh264") << QStringLiteral("mpeg4");
    }
    QStringList candidates;
    for (const QString& name : names)
        if (!name.isEmpty() && !candidates.contains(name) && encoder_works(ffmpeg, name))
            candidates << name;
    return candidates;
}

Mp4ExportResult ExportController::_export_mp4_file(const QString& output, const Mp4ExportSettings& settings)
{
    // mp4() has prepared once already, but its dialogs let events run in between, and this method
    // can also be called directly.
    const PreparedExport prepared = _prepare_export_state();
    if (!prepared.ok)
        return {false, prepared.message, {}};
    const QString ffmpeg = _ffmpeg(false);
    if (ffmpeg.isEmpty())
        return {false, QStringLiteral("MP4 export requires FFmpeg."), {}};
    const QString folder = QFileInfo(output).absolutePath();
    // Missing parent folders are created too; a folder that already exists counts as success.
    if (!QDir().mkpath(folder))
        return {false, QStringLiteral("The export folder is not writable: could not create ") + folder, {}};

    const QString requested = settings.codec.isEmpty() ? QString::fromLatin1(AUTO_CODEC) : settings.codec;
    const QStringList candidates = _codec_candidates(ffmpeg, requested, settings.fallback);
    if (candidates.isEmpty())
        return {false, QStringLiteral("No working MP4 encoder was found in this FFmpeg installation."), {}};

    const QString audio = _project->scene().settings().audio_path.trimmed();
    const QString ffprobe = find_ffprobe(ffmpeg);
    // Audio is checked before any frame is rendered, so a bad link fails at once instead of after
    // a long encode. An empty path skips the checks and gives a movie without sound.
    if (!audio.isEmpty()) {
        if (!is_supported_timeline_audio(audio))
            return {false,
                    QStringLiteral("Final MP4 audio export supports WAV timeline audio only. Replace the timeline "
                                   "audio with a .wav file."),
                    {}};
        if (!QFileInfo(audio).isFile())
            return {false, QStringLiteral("Linked WAV audio was not found: ") + audio, {}};
        if (!audio_input_usable(ffprobe, audio))
            return {false, QStringLiteral("Linked WAV audio is unreadable or does not contain an audio stream."), {}};
    }

    const MovieShape shape = _movie_shape();
    QStringList failures;
    for (const QString& encoder : candidates) {
        // Each attempt writes to a partial path, so an existing movie at the output stays
        // untouched until the rename.
        const QString partial = partial_output_path(output);
        const StreamOutcome streamed =
            _stream_frames_to_ffmpeg(mp4_command(ffmpeg, encoder, settings, shape, partial, audio),
                                     QStringLiteral("Exporting MP4 (%1)").arg(encoder));
        // Cancelling ends the whole export; it does not move on to the next encoder.
        if (streamed.cancelled()) {
            QFile::remove(partial);
            return {false, QString::fromLatin1(EXPORT_CANCELLED), encoder};
        }
        QString detail = streamed.detail;
        if (streamed.ok) {
            // A successful ffmpeg run is not enough: the file must also pass the video check and,
            // when audio is linked, the audio check. A failed check or a refused rename counts
            // against this encoder, and the next one is tried.
            CheckResult check = verify_video_output(ffprobe, partial);
            if (check.ok && !audio.isEmpty())
                check = verify_audio_output(ffprobe, partial);
            if (check.ok) {
                const std::optional<QString> refused = replace_with(partial, output);
                if (!refused)
                    return {true, {}, encoder};
                detail = *refused;
            } else {
                detail = check.detail;
            }
        }
        failures << encoder + QStringLiteral(": ") + (detail.isEmpty() ? QStringLiteral("encoder failed") : detail);
        QFile::remove(partial);
    }
    if (failures.isEmpty())
        return {false, QStringLiteral("MP4 export failed"), {}};
    // Only the last four reasons are shown: six failures start at index 2, and three start at
    // index 0.
    return {false, failures.mid(std::max<qsizetype>(0, failures.size() - 4)).join(QLatin1Char('\n')), {}};
}

// Unlike the MP4 counterpart, this does not run the preparation itself; gif() has done so through
// _ready_ffmpeg, and another caller must do the same first.
StreamOutcome ExportController::_export_gif_file(const QString& output)
{
    const QString ffmpeg = _ffmpeg(false);
    if (ffmpeg.isEmpty())
        return {false, QStringLiteral("GIF export requires FFmpeg.")};
    const QString partial = partial_output_path(output);
    StreamOutcome outcome =
        _stream_frames_to_ffmpeg(gif_command(ffmpeg, _movie_shape(), partial), QStringLiteral("Exporting animated GIF"));
    if (outcome.ok) {
        if (const std::optional<QString> refused = replace_with(partial, output))
            outcome = {false, *refused};
    }
    // One removal covers all endings. After a successful rename nothing is left under the partial
    // name, so it does nothing.
    QFile::remove(partial);
    return outcome;
}

// An empty result means that the user has already been told why, so callers return without a
// message of their own.
QString ExportController::_ready_ffmpeg(const char* missing_message)
{
    const PreparedExport prepared = _prepare_export_state();
    if (!prepared.ok) {
        prompts.critical(_parent(), prepared.message);
        return {};
    }
    const QString ffmpeg = _ffmpeg(true);
    if (ffmpeg.isEmpty())
        prompts.information(_parent(), QString::fromLatin1(missing_message));
    return ffmpeg;
}

void ExportController::mp4()
{
    if (_ready_ffmpeg("MP4 export requires FFmpeg.").isEmpty())
        return;
    const std::optional<Mp4ExportSettings> settings =
        prompts.mp4_settings(_parent(), available_encoders(), gpu_media_acceleration);
    // Dismissing the settings or the file dialog is a choice, not a failure, and ends the command
    // silently.
    if (!settings)
        return;
    QString path = prompts.save_file(_parent(), QStringLiteral("Export MP4"), QStringLiteral("Morvane2D.mp4"),
                                     QStringLiteral("MP4 Video (*.mp4)"));
    if (path.isEmpty())
        return;
    path = with_suffix(path, QStringLiteral(".mp4"));
    const Mp4ExportResult result = _export_mp4_file(path, *settings);
    // The result has no cancelled flag, so a cancel is recognised by its detail text, which must
    // stay exactly EXPORT_CANCELLED.
    if (!result.ok && result.detail != QLatin1String(EXPORT_CANCELLED))
        prompts.critical(_parent(), QStringLiteral("MP4 export failed.\n\n") + result.detail);
}

void ExportController::gif()
{
    if (_ready_ffmpeg("GIF export requires FFmpeg.").isEmpty())
        return;
    QString path = prompts.save_file(_parent(), QStringLiteral("Export Animated GIF"), QStringLiteral("Morvane2D.gif"),
                                     QStringLiteral("Animated GIF (*.gif)"));
    if (path.isEmpty())
        return;
    path = with_suffix(path, QStringLiteral(".gif"));
    const StreamOutcome outcome = _export_gif_file(path);
    // Here the stream outcome itself knows about a cancel, which is likewise not reported.
    if (!outcome.ok && !outcome.cancelled())
        prompts.critical(_parent(), QStringLiteral("GIF export failed.\n\n") + outcome.detail);
}

} // namespace morvane
