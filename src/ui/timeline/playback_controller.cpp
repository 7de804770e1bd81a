/*
 * Keeps the preview settings in public fields behind small setters: a rate is clamped before it is
 * stored, and a mode text is reduced to one of two modes, with the text and the flag changed
 * together.
 */
#include "ui/timeline/playback_controller.h"

#include "core/common/constants.h"
#include "core/util/numeric.h"
#include "ui/export/ffmpeg_lookup.h"
#include "ui/lifecycle/project_access.h"

namespace morvane {

PlaybackController::PlaybackController(RasterProject& project, QObject* parent)
    : QObject(parent), preview_fps(project_access::fps(project)), _project(&project)
{
}

void PlaybackController::start() { }
void PlaybackController::stop() { }
void PlaybackController::toggle() { }
void PlaybackController::project_timing_changed() { }

// Only the pointer changes; preview_fps keeps the rate taken from the project given to the
// constructor or set since.
void PlaybackController::set_project(RasterProject& project) { _project = &project; }

void PlaybackController::prepare_audio(bool) { }

void PlaybackController::set_preview_fps(int rate) { preview_fps = clamp(rate, 1, MAX_FPS); }

void PlaybackController::set_preview_mode(const QString& text)
{
    // A text other than "Frame Accurate", an empty one included, means Realtime.
    frame_accurate = text == QLatin1String("Frame Accurate");
    preview_mode = frame_accurate ? QStringLiteral("Frame Accurate") : QStringLiteral("Realtime");
}

void PlaybackController::set_frame_accurate(bool enabled)
{
    set_preview_mode(enabled ? QStringLiteral("Frame Accurate") : QStringLiteral("Realtime"));
}

void PlaybackController::set_ffmpeg_path(const QString& path) { ffmpeg_path = find_ffmpeg(path); }
void PlaybackController::begin_scrub() { }
void PlaybackController::end_scrub() { }
void PlaybackController::scrub_to_frame(int) { }
void PlaybackController::shutdown() { }

} // namespace morvane
