#pragma once

// A player and sinks that play nothing and write down what they are asked, for tests of the
// sound side of playback without a sound device.

#include <memory>

#include <QByteArray>
#include <QList>
#include <QStringList>

#include "core/timeline/sound_port.h"

namespace morvane {

class RecordingSoundPlayer : public SoundPlayerPort {
    Q_OBJECT

public:
    // `log` outlives the player: "source <path>", "seek <ms>", "play", "pause" (only when playing).
    explicit RecordingSoundPlayer(QStringList& log, QObject* parent = nullptr) : SoundPlayerPort(parent), _log(log) { }

    void set_source(const QString& path) override;
    QString source() const override { return _source; }
    qint64 position_ms() const override { return _position; }
    void set_position_ms(qint64 position) override;
    qint64 duration_ms() const override { return _duration; }
    bool is_playing() const override { return _playing; }
    void play() override;
    void pause() override;
    Status status() const override { return _source.isEmpty() ? Status::NoMedia : _status; }
    QString error_text() const override { return _error_text; }

    // What a loaded source reports until told otherwise (Ready by default).
    Status next_status = Status::Ready;
    // The test's hand on what the player reports.
    void report(Status status, bool loaded = true);
    void drift_to(qint64 position) { _position = position; }
    void set_duration(qint64 duration) { _duration = duration; }
    void set_error_text(const QString& text) { _error_text = text; }

private:
    QStringList& _log;
    QString _source;
    qint64 _position = 0;
    qint64 _duration = 0;
    bool _playing = false;
    Status _status = Status::NoMedia;
    QString _error_text;
};

struct RecordedSnippet {
    SoundFormat format;
    QByteArray samples;
    double volume = 0;
    bool stopped = false;
};

class RecordingSinkFactory : public SoundSinkFactory {
public:
    Opened open(const SoundFormat& format) override;
    // Every snippet played, in order; shared with the sinks, which may outlive a test's look.
    std::shared_ptr<QList<RecordedSnippet>> snippets = std::make_shared<QList<RecordedSnippet>>();
    // When set, sinks refuse to open with this error.
    QString refuse;
};

} // namespace morvane
