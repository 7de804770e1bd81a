/*
 * Puts the stored preferences into effect, runs the preferences dialog and watches memory while
 * the program is open. The dialog's choices go to the project, playback and exporter first; what
 * is then saved is largely read back from those objects. A repeating timer runs
 * check_runtime_health, which compares the memory level with last_memory_pressure, adapts its own
 * interval and trims history and caches under pressure. cleanup_memory frees the same kinds of
 * data on request, and closing() stops the timer.
 */
#include "ui/controllers/preferences_health.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QMainWindow>
#include <QTimer>

#include "canvas/raster_canvas.h"
#include "core/common/settings.h"
#include "core/health/memory.h"
#include "ui/commands/command_registry.h"
#include "ui/controllers/history_controller.h"
#include "ui/controllers/layer_commands.h"
#include "ui/dialogs/preferences_dialog.h"
#include "ui/export/export_controller.h"
#include "core/media/ffmpeg_locate.h"
#include "ui/lifecycle/project_access.h"
#include "ui/lifecycle/project_prompts.h"
#include "ui/lifecycle/project_session.h"
#include "ui/startup/failure_hooks.h"
#include "core/timeline/playback_controller.h"
#include "ui/timeline/timeline_control_bar.h"

namespace morvane {

namespace {

// Counts units of 1024 * 1024 bytes, so 1600000 available bytes give "1".
QString available_mib_text(const MemorySnapshot& snapshot)
{
    // Rounded down; 0 when the figure cannot be read.
    const std::int64_t mib = snapshot.available_bytes > 0 ? snapshot.available_bytes / (1024 * 1024) : 0;
    return QString::number(mib);
}

// The preview rate as stored: a whole number, else the fallback.
int stored_whole_number(const QVariant& value, int fallback)
{
    // Parsed as text so that fractions are refused, not rounded: " 30 " gives 30, while "29.97" or
    // a word gives the fallback.
    if (!value.isValid())
        return fallback;
    bool ok = false;
    const int number = value.toString().trimmed().toInt(&ok);
    return ok ? number : fallback;
}

} // namespace

void apply_stored_preferences(const ApplicationSettings& settings, RasterProject& project,
                              PlaybackController& playback, ExportController& exporter)
{
    project_access::set_low_memory_mode(project, settings.value(QStringLiteral("lowMemory"), false).toBool());

    const bool frame_accurate = settings.value(QStringLiteral("frameAccurate"), false).toBool();
    // The frameAccurate flag matters just when no previewMode is stored; a stored but empty mode
    // becomes Realtime.
    QString preview_mode =
        settings
            .value(QStringLiteral("previewMode"), frame_accurate ? QStringLiteral("Frame Accurate") : QStringLiteral("Realtime"))
            .toString();
    if (preview_mode.isEmpty())
        preview_mode = QStringLiteral("Realtime");
    // Without a usable stored rate the preview runs at the project's own rate.
    const int preview_fps = stored_whole_number(settings.value(QStringLiteral("previewFps")), project_access::fps(project));
    playback.set_preview_fps(preview_fps);
    playback.set_preview_mode(preview_mode);
    const QString ffmpeg_path = settings.value(QStringLiteral("ffmpegPath"), QString()).toString();
    // Playback receives the program that find_ffmpeg settles on, the exporter below the stored
    // text itself.
    playback.set_ffmpeg_path(find_ffmpeg(ffmpeg_path));

    exporter.set_ffmpeg_path(ffmpeg_path);
    exporter.set_gpu_media_acceleration(settings.value(QStringLiteral("gpuMediaAcceleration"), true).toBool());
}

PreferencesHealth::PreferencesHealth(Workspace workspace, ProjectSession& session, ProjectPrompts& prompts,
                                     RasterCanvas& canvas, PlaybackController& playback, ExportController& exporter,
                                     TimelineControlBar& timeline_controls, HistoryController& history,
                                     LayerCommands& layers)
    : CommandFamily(workspace.window),
      last_memory_pressure(QString::fromLatin1(MEMORY_NORMAL)),
      _workspace(std::move(workspace)),
      _session(session),
      _prompts(prompts),
      _canvas(canvas),
      _playback(playback),
      _exporter(exporter),
      _timeline_controls(timeline_controls),
      _history(history),
      _layers(layers)
{
    _workspace.commands.add(QStringLiteral("cleanup_memory"), [this] { cleanup_memory(); });
    _workspace.commands.add(QStringLiteral("preferences"), [this] { preferences(); });

    // The window is the timer's parent and deletes it; this object keeps a plain pointer for
    // closing() and the checks.
    runtime_health_timer = new QTimer(&_workspace.window);
    runtime_health_timer->setSingleShot(false);
    runtime_health_timer->setInterval(runtime_health_interval_ms(last_memory_pressure));
    connect_guarded(runtime_health_timer, &QTimer::timeout, this, &PreferencesHealth::check_runtime_health);
    runtime_health_timer->start();
    // The first check waits for the event loop, so it runs after construction but without waiting
    // a full interval.
    QTimer::singleShot(0, this, guarded([this] { check_runtime_health(); }));
}

RasterProject& PreferencesHealth::_project() const { return _session.project(); }

void PreferencesHealth::closing() { runtime_health_timer->stop(); }

void PreferencesHealth::preferences()
{
    // The path the exporter uses now is shown first, the stored one when the exporter has none.
    QString path = _exporter.ffmpeg_path;
    if (path.isEmpty())
        path = _workspace.settings.value(QStringLiteral("ffmpegPath"), QString()).toString();
    PreferencesDialog dialog(project_access::low_memory_mode(_project()), _playback.frame_accurate, path,
                             _exporter.gpu_media_acceleration, &_workspace.window);
    // A set run_preferences_dialog answers in place of the modal dialog, and its result is taken
    // as the acceptance.
    const bool accepted = run_preferences_dialog ? run_preferences_dialog(dialog) : dialog.exec() == QDialog::Accepted;
    if (!accepted)
        return;

    const bool low_memory = dialog.low_memory->isChecked();
    project_access::set_low_memory_mode(_project(), low_memory);
    _playback.set_frame_accurate(dialog.frame_accurate->isChecked());
    // Follows set_frame_accurate, so the control bar shows the mode and rate that playback holds
    // after the change.
    _timeline_controls.set_preview_options(_playback.preview_fps, _playback.preview_mode);

    const QString typed = dialog.ffmpeg_path->text().trimmed();
    const QString found = find_ffmpeg(typed);
    _exporter.set_ffmpeg_path(found);
    _exporter.set_gpu_media_acceleration(dialog.gpu_media->isChecked());
    _playback.set_ffmpeg_path(found);

    ApplicationSettings& settings = _workspace.settings;
    settings.setValue(QStringLiteral("lowMemory"), low_memory);
    settings.setValue(QStringLiteral("frameAccurate"), _playback.frame_accurate);
    settings.setValue(QStringLiteral("previewMode"), _playback.preview_mode);
    settings.setValue(QStringLiteral("previewFps"), _playback.preview_fps);
    // The program found is stored, not the typed text; when none is found the stored path becomes
    // empty.
    settings.setValue(QStringLiteral("ffmpegPath"), found);
    settings.setValue(QStringLiteral("gpuMediaAcceleration"), _exporter.gpu_media_acceleration);
    settings.sync();

    // Trimming comes after the low-memory mode is set, so it works under the new choice.
    _history.trim();
    _project().cleanup_memory(std::nullopt, low_memory);

    // An empty field asks for no particular program, so finding none is reported only when
    // something was typed.
    if (!typed.isEmpty() && found.isEmpty()) {
        _prompts.notice(&_workspace.window, QStringLiteral("The selected FFmpeg executable was not found."));
        return;
    }
    // A typed path that does not exist gives way to the program found elsewhere: say which.
    _workspace.status(found.isEmpty() ? QStringLiteral("Preferences applied")
                                      : QStringLiteral("Preferences applied; FFmpeg: ") + found);
}

void PreferencesHealth::cleanup_memory()
{
    _project().cleanup_memory(std::nullopt, true);
    _canvas.release_preview_caches(true);
    _layers._layer_thumbnail_cache.clear();
    _history.trim();
    // Comes after the caches and history have let go of their data, so that memory can be
    // reclaimed too.
    reclaim_memory();
    _workspace.status(QStringLiteral("Rebuildable caches cleaned and history rebalanced"));
}

void PreferencesHealth::check_runtime_health()
{
    // A check that starts while another is running returns at once, so the two cannot trim the
    // same caches in turn.
    if (runtime_health_busy)
        return;
    runtime_health_busy = true;
    // The destructor clears the flag on each way out, exceptions included; a flag left set would
    // silence all later checks.
    struct ClearBusy {
        bool& busy;
        ~ClearBusy() { busy = false; }
    } clear_busy{runtime_health_busy};

    const MemorySnapshot snapshot = memory_snapshot();
    const QString level = memory_pressure(snapshot);
    const int interval = runtime_health_interval_ms(level);
    // Setting the interval of a running QTimer restarts its countdown, so it is touched only when
    // the value differs.
    if (runtime_health_timer->interval() != interval)
        runtime_health_timer->setInterval(interval);

    // Saved before being overwritten; the recovery branch needs to know that the last check was
    // not normal.
    const QString previous = last_memory_pressure;
    last_memory_pressure = level;
    const bool project_level_changed = _project().set_memory_pressure(level);

    const bool critical = level == QLatin1String(MEMORY_CRITICAL);
    if (level != QLatin1String(MEMORY_NORMAL)) {
        // History and thumbnails are trimmed at each check under pressure, since they can grow
        // again in between.
        _history.trim();
        _layers._trim_layer_thumbnail_cache(critical);
        // Preview caches are released and the status shown on a change of level, not at each tick,
        // so a lasting shortage does not keep emptying them or repeating the message.
        if (project_level_changed) {
            _canvas.release_preview_caches(critical);
            if (critical) {
                _layers._layer_thumbnail_cache.clear();
                reclaim_memory();
            }
            _workspace.status(QStringLiteral("Memory protection active: ") + level + QStringLiteral(" (")
                              + available_mib_text(snapshot) + QStringLiteral(" MB available)"));
        }
    } else if (previous != QLatin1String(MEMORY_NORMAL)) {
        // Reached on the first normal check after pressure; later normal checks do nothing here.
        _layers._trim_layer_thumbnail_cache();
        _workspace.status(QStringLiteral("Memory pressure recovered; normal cache limits restored"));
    }
}

} // namespace morvane
