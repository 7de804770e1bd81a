#include "ui/export/export_controller.h"

#include "core/media/ffmpeg_locate.h"

namespace morvane {

ExportController::ExportController(RasterProject& project) : _project(&project) { }

void ExportController::set_project(RasterProject& project) { _project = &project; }
void ExportController::set_ffmpeg_path(const QString& path) { ffmpeg_path = find_ffmpeg(path); }
void ExportController::set_gpu_media_acceleration(bool enabled) { gpu_media_acceleration = enabled; }

void ExportController::current_png() { }
void ExportController::png_sequence() { }
void ExportController::mp4() { }
void ExportController::gif() { }
void ExportController::lottie_json() { }
void ExportController::webgl_html5() { }

} // namespace morvane
