/*
 * Applies the preferences and keeps memory use in step with what the machine has left. Preferences
 * go first to the project, playback and exporter, and are then stored mostly from what those hold.
 * The health check turns a memory snapshot into a level, which decides its own timer interval, the
 * project's pressure level and how much of the history, thumbnails and preview caches to give up.
 * The cleanup command releases the same things on request.
 */
#include "ui/main_window/main_window.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QTimer>

#include "canvas/raster_canvas.h"
#include "core/health/memory.h"
#include "ui/controllers/history_controller.h"
#include "ui/dialogs/preferences_dialog.h"
#include "ui/export/export_controller.h"
#include "ui/export/ffmpeg_lookup.h"
#include "ui/lifecycle/project_access.h"
#include "ui/timeline/playback_controller.h"
#include "ui/timeline/timeline_control_bar.h"

namespace morvane {

namespace {

// Whole mebibytes: 1,572,864 available bytes, one and a half, give "1".
QString available_mib_text(const MemorySnapshot& snapshot)
{
    // Rounded down; 0 when the figure cannot be read.
    const std::int64_t mib = snapshot.available_bytes > 0 ? snapshot.available_bytes / (1024 * 1024) : 0;
    return QString::number(mib);
}

} // namespace

void MainWindow::_preferences()
{
    // The exporter's current path wins; the stored setting is read only when that is empty.
    QString path = exporter->ffmpeg_path;
    if (path.isEmpty())
        path = settings.value(QStringLiteral("ffmpegPath"), QString()).toString();
    PreferencesDialog dialog(project_access::low_memory_mode(project()), playback->frame_accurate, path,
                             exporter->gpu_media_acceleration, this);
    const bool accepted = run_preferences_dialog ? run_preferences_dialog(dialog) : dialog.exec() == QDialog::Accepted;
    if (!accepted)
        return;

    const bool low_memory = dialog.low_memory->isChecked();
    project_access::set_low_memory_mode(project(), low_memory);
    playback->set_frame_accurate(dialog.frame_accurate->isChecked());
    // Read back from playback after set_frame_accurate, so the bar shows the values playback now
    // holds.
    timeline_controls->set_preview_options(playback->preview_fps, playback->preview_mode);

    const QString typed = dialog.ffmpeg_path->text().trimmed();
    const QString found = find_ffmpeg(typed);
    exporter->set_ffmpeg_path(found);
    exporter->set_gpu_media_acceleration(dialog.gpu_media->isChecked());
    playback->set_ffmpeg_path(found);

    settings.setValue(QStringLiteral("lowMemory"), low_memory);
    settings.setValue(QStringLiteral("frameAccurate"), playback->frame_accurate);
    settings.setValue(QStringLiteral("previewMode"), playback->preview_mode);
    settings.setValue(QStringLiteral("previewFps"), playback->preview_fps);
    settings.setValue(QStringLiteral("ffmpegPath"), found);
    settings.setValue(QStringLiteral("gpuMediaAcceleration"), exporter->gpu_media_acceleration);
    settings.sync();

    // Comes after the low-memory mode is set, because the history limits depend on that mode.
    families.find<HistoryController>()->trim();
    project().cleanup_memory(std::nullopt, low_memory);

    if (!typed.isEmpty() && found.isEmpty()) {
        prompts.notice(this, QStringLiteral("The selected FFmpeg executable was not found."));
        return;
    }
    // A typed path that does not exist gives way to the program found elsewhere: say which.
    _status(found.isEmpty() ? QStringLiteral("Preferences applied")
                            : QStringLiteral("Preferences applied; FFmpeg: ") + found);
}

void MainWindow::_cleanup_memory()
{
    project().cleanup_memory(std::nullopt, true);
    canvas->release_preview_caches(true);
    _layer_thumbnail_cache.clear();
    families.find<HistoryController>()->trim();
    reclaim_memory();
    _status(QStringLiteral("Rebuildable caches cleaned and history rebalanced"));
}

void MainWindow::_check_runtime_health()
{
    if (_runtime_health_busy)
        return;
    _runtime_health_busy = true;
    // Clears the flag on every way out, exceptions included; a flag left set would make each later
    // check return at once.
    struct ClearBusy {
        bool& busy;
        ~ClearBusy() { busy = false; }
    } clear_busy{_runtime_health_busy};

    const MemorySnapshot snapshot = memory_snapshot();
    const QString level = memory_pressure(snapshot);
    const int interval = runtime_health_interval_ms(level);
    // Setting the interval of a running QTimer restarts its countdown, so an unchanged value is
    // left alone.
    if (_runtime_health_timer->interval() != interval)
        _runtime_health_timer->setInterval(interval);

    // Kept before it is overwritten, since the recovery branch needs the level of the check
    // before.
    const QString previous = _last_memory_pressure;
    _last_memory_pressure = level;
    const bool project_level_changed = project().set_memory_pressure(level);

    const bool critical = level == QLatin1String(MEMORY_CRITICAL);
    // The history and thumbnails are trimmed at every check above normal, the canvas caches only
    // when set_memory_pressure reports a change: three critical checks in a row can trim three
    // times yet release once.
    if (level != QLatin1String(MEMORY_NORMAL)) {
        families.find<HistoryController>()->trim();
        _trim_layer_thumbnail_cache(critical);
        if (project_level_changed) {
            canvas->release_preview_caches(critical);
            if (critical) {
                _layer_thumbnail_cache.clear();
                reclaim_memory();
            }
            _status(QStringLiteral("Memory protection active: ") + level + QStringLiteral(" (")
                    + available_mib_text(snapshot) + QStringLiteral(" MB available)"));
        }
    } else if (previous != QLatin1String(MEMORY_NORMAL)) {
        _trim_layer_thumbnail_cache();
        _status(QStringLiteral("Memory pressure recovered; normal cache limits restored"));
    }
}

} // namespace morvane
