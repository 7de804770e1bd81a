#pragma once

#include <QList>
#include <QObject>
#include <QString>

namespace morvane {

class RasterProject;

// Playback of the timeline: the seam the workspace connects and reads. Playback itself, sound
// and scrubbing are not built yet, so it never starts and never publishes a frame; it keeps the
// preview rate and mode the workspace gives it.
class PlaybackController : public QObject {
    Q_OBJECT

public:
    explicit PlaybackController(RasterProject& project, QObject* parent = nullptr);

    bool playing = false;
    bool scrubbing = false;
    bool frame_accurate = false;
    int preview_fps = 24;
    QString preview_mode = QStringLiteral("Realtime");
    // The FFmpeg program for decoding sound, as find_ffmpeg located it; empty when none.
    QString ffmpeg_path;

    void start();
    void stop();
    void toggle();
    void project_timing_changed();
    void set_project(RasterProject& project);
    void prepare_audio(bool force = false);
    void set_preview_fps(int rate);
    void set_preview_mode(const QString& text);
    void set_frame_accurate(bool enabled);
    void set_ffmpeg_path(const QString& path);
    void begin_scrub();
    void end_scrub();
    void scrub_to_frame(int frame);
    void shutdown();

Q_SIGNALS:
    void frame_changed(int frame);
    void state_changed(bool playing);
    void precache_requested(const QList<int>& frames);
    void waveform_changed();
    void audio_status_changed(const QString& text);

private:
    RasterProject* _project;
};

} // namespace morvane
