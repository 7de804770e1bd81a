#pragma once

#include <memory>

#include <QObject>
#include <QString>
#include <QTimer>

#include "core/common/background_jobs.h"
#include "core/sound/scrub_pcm.h"
#include "core/timeline/sound_port.h"

namespace morvane {

// Plays scrub auditions: the linked WAV file held whole as 16-bit samples, each audition a
// short faded snippet cut from them on a sink of its own, at most one at a time. The file is
// decoded on a worker; until it is ready every audition says false and the caller falls back to
// the media player. GUI thread.
class WavScrubBus : public QObject {
    Q_OBJECT

public:
    explicit WavScrubBus(SoundSinkFactory& sinks, QObject* parent = nullptr);
    ~WavScrubBus() override;

    // Starts decoding the file (made absolute) unless it is the one held or being decoded; true
    // when that file is ready now.
    bool load(const QString& path);
    bool is_ready() const { return _pcm.has_value(); }
    QString path() const { return _path; }
    // A snippet of `duration_ms` from `position_ms`, backward when `direction` < 0, through a new
    // sink with the volume clamped to 0..1; the sink is stopped max(25, duration + 32) ms later.
    // False when not ready or nothing could be played.
    bool audition(qint64 position_ms, int duration_ms, int direction = 1, double volume = 0.82);
    void stop();
    void unload();

    // For tests: blocks until a running decode has finished and its result is taken.
    void wait_for_decode();
    const QTimer& stop_timer() const { return _stop_timer; }
    bool snippet_playing() const { return bool(_sink); }

Q_SIGNALS:
    void ready_changed(bool ready);

private:
    SoundSinkFactory& _sinks;
    QString _path;           // held or being decoded
    std::optional<ScrubPcm> _pcm;
    std::unique_ptr<SoundSink> _sink;
    QTimer _stop_timer;
    BackgroundJobs _jobs{1};
    Job _decode;
};

} // namespace morvane
