#pragma once

#include <QString>

namespace morvane {

class RasterProject;

// Exports and media import of the workspace: the seam the workspace builds and calls. Not
// built yet: the export commands do nothing. `ffmpeg_path` is the program find_ffmpeg gives for
// the path the workspace hands over.
class ExportController {
public:
    explicit ExportController(RasterProject& project);

    QString ffmpeg_path;
    bool gpu_media_acceleration = true;

    void set_project(RasterProject& project);
    void set_ffmpeg_path(const QString& path);
    void set_gpu_media_acceleration(bool enabled);

    void current_png();
    void png_sequence();
    void mp4();
    void gif();
    void lottie_json();
    void webgl_html5();

private:
    RasterProject* _project;
};

} // namespace morvane
