#pragma once

// The one object through which the workspace exports the scene: it keeps the located ffmpeg and
// the GPU switch, renders the export frames, runs the preparation every export starts with, and
// streams frames into ffmpeg behind a progress dialog. MP4 and GIF are here; PNG, PNG sequence,
// Lottie and WebGL, which need no ffmpeg, are in image_web_exports.cpp.

#include <functional>
#include <optional>
#include <set>

#include <QImage>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include "core/export/web_export.h"
#include "core/media/frame_stream.h"
#include "core/media/movie_commands.h"
#include "ui/export/export_prompts.h"

namespace morvane {

class RasterProject;

// What the controller uses of the window; each part is skipped when the window gives none.
struct ExportWindow {
    // The parent of every dialog and box.
    QPointer<QWidget> parent;
    // Writes a text being edited on the canvas into its layer.
    std::function<void()> sync_text_editor;
    // Applies a pending layer-filter preview.
    std::function<void()> flush_layer_filter_preview;
    std::function<void(const QString&)> status;
};

struct PreparedExport {
    bool ok = true;
    QString message;
};

struct Mp4ExportResult {
    bool ok = false;
    QString detail;
    // The encoder that wrote the movie, or the one cancelled.
    QString encoder;
};

class ExportController {
public:
    explicit ExportController(RasterProject& project);

    // The remembered ffmpeg program: what find_ffmpeg gave, or what the user located.
    QString ffmpeg_path;
    bool gpu_media_acceleration = true;
    // The dialogs; tests answer them.
    ExportPrompts prompts = default_export_prompts();
    // The waits of the streaming endings; tests shorten them.
    StreamTimeouts stream_timeouts;

    void attach_window(ExportWindow window);
    void set_project(RasterProject& project);
    // ffmpeg_path becomes find_ffmpeg(path); the encoder set is asked again.
    void set_ffmpeg_path(const QString& path);
    void set_gpu_media_acceleration(bool enabled);

    // The ffmpeg to use; with `ask`, the user may point at one when none is found. A chosen
    // file is kept only when "-version" says it is ffmpeg.
    QString _ffmpeg(bool ask = true);
    // The EXPORT_CODECS encoders this ffmpeg lists, asked once per ffmpeg path setting.
    std::set<QString> available_encoders();
    // The working hardware encoder when the GPU switch is on, else the first CPU one listed.
    QString preferred_encoder();
    int _worker_count(std::int64_t frame_bytes = 0) const;
    // The full-size final frame; transparent where the background is, unless forced.
    QImage frame_image(int frame, bool force_background = false);

    // Finishes a text edit and a filter preview and runs one event pass, so the exported frames
    // hold them. Every export starts with it, before any dialog.
    PreparedExport _prepare_export_state();
    void _export_status(const QString& message) const;
    // Streams the project's frame range into `command` behind the progress dialog
    // "<task_name>...", then trims the project's caches.
    StreamOutcome _stream_frames_to_ffmpeg(const QStringList& command, const QString& task_name);

    // The encoders to try, in order, each passing its test encode.
    QStringList _codec_candidates(const QString& ffmpeg, const QString& requested, bool allow_fallback);
    // The whole MP4 export to `output`, without dialogs: each candidate writes a hidden partial
    // file beside it, checked by ffprobe, which replaces `output` in one step.
    Mp4ExportResult _export_mp4_file(const QString& output, const Mp4ExportSettings& settings);
    // The GIF export to `output`, through a partial file in the same folder that replaces it
    // only when ffmpeg succeeded.
    StreamOutcome _export_gif_file(const QString& output);

    // Every frame of the range rendered once and encoded as PNG, each distinct image kept once,
    // behind the progress dialog `label`; none when cancelled or when a frame could not be
    // encoded, which the box `failure` then reports.
    std::optional<EmbeddedFrames> _collect_embedded_frames(const QString& label, const QString& failure);

    // The Export menu's commands; each opens its own dialogs and reports its own failures.
    void current_png();
    void png_sequence();
    void mp4();
    void gif();
    void lottie_json();
    void webgl_html5();

private:
    QWidget* _parent() const { return _window.parent.data(); }
    // Runs the preparation and finds ffmpeg (asking), saying why not in a box; empty then.
    QString _ready_ffmpeg(const char* missing_message);
    MovieShape _movie_shape() const;

    RasterProject* _project;
    ExportWindow _window;
    std::optional<std::set<QString>> _encoder_cache;
};

} // namespace morvane
