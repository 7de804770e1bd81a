#pragma once

#include <memory>
#include <optional>

#include <QObject>
#include <QString>
#include <QTimer>

#include "core/common/background_jobs.h"
#include "core/sound/waveform.h"
#include "core/timeline/sound_port.h"

namespace morvane {

class WavScrubBus;

// The sound of playback: the project's linked WAV file in a player, kept in step with the frames,
// its waveform peaks read on a worker into the project, and scrub auditions through the scrub
// bus, falling back to the player. GUI thread.
class TimelineSound : public PlaybackSound {
    Q_OBJECT

public:
    // Each sound position the player is asked for at most this far off is left alone.
    static constexpr qint64 SEEK_SLACK_MS = 18;
    static constexpr qint64 SEEK_TOLERANCE_MS = 120;
    static constexpr double CORRECTION_SPACING_S = 0.35;
    static constexpr int SCRUB_FLUSH_MS = 18;
    static constexpr double SCRUB_MEDIA_SYNC_S = 0.12;

    TimelineSound(std::unique_ptr<SoundPlayerPort> player, std::unique_ptr<SoundSinkFactory> sinks,
                  QObject* parent = nullptr);
    ~TimelineSound() override;

    void attach(PlaybackController& controller) override;
    void prepare(bool force) override;
    void request(int frame, bool play, bool force) override;
    void upkeep(int frame) override;
    void pause() override;
    void release() override;
    void begin_scrub() override;
    void scrub_to(int frame) override;
    void end_scrub() override;
    void stop_scrub() override;
    void playback_started() override { _last_notice.clear(); }

    // max(42, min(115, round(1000 / fps × 1.65))) ms.
    int audition_duration_ms() const;
    QString loaded_path() const { return _loaded_path; }
    SoundPlayerPort& player() const { return *_player; }
    WavScrubBus& bus() const { return *_bus; }

    // For tests, which run the timers' work themselves on their own clock.
    bool scrub_flush_pending() const { return _scrub_flush.isActive(); }
    void flush_scrub() { _flush(false); }
    const QTimer& audition_timer() const { return _audition_timer; }
    void end_audition();
    // Blocks until running waveform extractions have finished and delivers their results.
    void wait_for_waveform();

private:
    void _request_ms(qint64 target, bool play, bool force);
    qint64 _bounded(qint64 target) const;
    qint64 _length_ms() const;
    void _status_changed(SoundPlayerPort::Status status, bool loaded);
    void _player_error(const QString& message);
    void _report_error(const QString& detail);
    void _extract_waveform(const QString& path);
    void _flush(bool force);
    void _audition(int frame, qint64 target, bool force);
    double _now() const;

    PlaybackController* _controller = nullptr;
    std::unique_ptr<SoundPlayerPort> _player;
    std::unique_ptr<SoundSinkFactory> _sinks;
    WavScrubBus* _bus;
    QString _loaded_path;
    std::optional<qint64> _pending;
    bool _should_play = false;
    double _last_correction = 0;
    QString _last_error;
    QString _last_notice;
    BackgroundJobs _waveform_jobs{1};

    std::optional<int> _queued_frame;
    double _last_flush = 0;
    double _last_media_sync = 0;
    std::optional<int> _last_audition_frame;
    QTimer _scrub_flush;
    QTimer _audition_timer;
};

} // namespace morvane
