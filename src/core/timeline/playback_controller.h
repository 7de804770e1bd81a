#pragma once

#include <memory>
#include <optional>

#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include "core/timeline/playback_clock.h"
#include "core/timeline/sound_port.h"

namespace morvane {

class RasterProject;

// What playback reads the time from and plays sound through.
struct PlaybackServices {
    PlaybackClock clock = steady_seconds;
    // None plays no sound.
    std::unique_ptr<PlaybackSound> sound;
};

// Plays the playback range IN..OUT into the project's current frame on a precise timer. In
// Realtime the frame follows the clock at the project rate, so late ticks skip frames instead of
// slowing time, and a timer meant to show every frame is kept in step with the frames' due
// times; in Frame Accurate every tick shows the next frame. The playback mode (Cycle,
// Ping Pong, Once) is read from the project at every tick. Each new frame is announced, the
// frames after it are offered for pre-rendering, and the sound follows. GUI thread only.
class PlaybackController : public QObject {
    Q_OBJECT

public:
    explicit PlaybackController(RasterProject& project, QObject* parent = nullptr);
    PlaybackController(RasterProject& project, PlaybackServices services, QObject* parent = nullptr);
    ~PlaybackController() override;

    // Read by the workspace; changed only by the operations below.
    bool playing = false;
    bool scrubbing = false;
    bool frame_accurate = false;
    int preview_fps = 24;
    QString preview_mode = QStringLiteral("Realtime");
    // The FFmpeg program for decoding sound, as the caller located it; empty when none.
    QString ffmpeg_path;

    double started_at = 0;
    int start_frame = 0;
    int last_frame = -1;
    int direction = 1;

    void start();
    void stop();
    void toggle();
    // Stops, ends a scrub and releases the sound; a second call finds nothing to do.
    void shutdown();
    // Stops, takes the project, forgets the last proxy request, then follows its timing and
    // loads its sound.
    void set_project(RasterProject& project);
    // After a change of the frame rate or a timeline undo or redo: a running playback goes on
    // from the frame on screen.
    void project_timing_changed();
    void set_preview_fps(int rate);
    // "Frame Accurate" exactly, else "Realtime".
    void set_preview_mode(const QString& text);
    void set_frame_accurate(bool enabled);
    void set_ffmpeg_path(const QString& path) { ffmpeg_path = path; }

    // Loads the project's linked sound into the player unless it is loaded already (or always
    // when forced); an empty link unloads.
    void prepare_audio(bool force = false);
    // The sound position of a frame: from the start of the frame range at the project rate.
    qint64 frame_position_ms(int frame) const;
    void sync_audio(std::optional<int> frame = std::nullopt, bool force = true);
    // Links `path` (as given; empty unlinks) as the project's sound: stops playback, forgets the
    // stored waveform and length (saying waveform_changed), marks the project modified, loads
    // the sound with a new waveform extraction and parks it at the current frame. The caller
    // checks the file first.
    void link_audio(const QString& path);

    // Scrubbing stops playback; the sound gives short auditions of the frames scrubbed to.
    void begin_scrub();
    void end_scrub();
    void scrub_to_frame(int frame);

    // max(4, round(1000 / preview rate)) milliseconds.
    int timer_interval_ms() const;
    const QTimer& timer() const { return _timer; }
    // One timer timeout; public so that tests step playback on their own clock.
    void tick();

    RasterProject& project() const { return *_project; }
    double now() const { return _clock(); }
    PlaybackSound& sound() const { return *_sound; }

Q_SIGNALS:
    void frame_changed(int frame);
    void state_changed(bool playing);
    // The frame shown and the three after it, wrapped within IN..OUT.
    void precache_requested(const QList<int>& frames);
    void waveform_changed();
    void audio_status_changed(const QString& text);

private:
    void _restart_clock();
    // Realtime: `since_due` seconds after the due time of the frame the tick reached.
    void _pace_next_tick(double since_due, int fps);
    void _publish(int frame, bool seek);
    void _request_proxies(int frame, bool forced);

    RasterProject* _project;
    PlaybackClock _clock;
    std::unique_ptr<PlaybackSound> _sound;
    QTimer _timer;
    std::optional<int> _last_precache_frame;
    double _last_precache_time = 0;
};

} // namespace morvane
