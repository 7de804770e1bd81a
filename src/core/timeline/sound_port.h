#pragma once

#include <memory>

#include <QByteArray>
#include <QObject>
#include <QString>

namespace morvane {

// The sound player playback drives, shaped on a media player: one source, a position, play and
// pause, and what the player reports. The program's own player arrives with timeline sound.
class SoundPlayerPort : public QObject {
    Q_OBJECT

public:
    enum class Status { NoMedia, Loading, Ready, Invalid };

    using QObject::QObject;

    // An empty path unloads.
    virtual void set_source(const QString& path) = 0;
    virtual QString source() const = 0;
    virtual qint64 position_ms() const = 0;
    virtual void set_position_ms(qint64 position) = 0;
    // 0 while unknown.
    virtual qint64 duration_ms() const = 0;
    virtual bool is_playing() const = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
    virtual Status status() const = 0;

Q_SIGNALS:
    void status_changed(morvane::SoundPlayerPort::Status status);
    void error_occurred(const QString& message);
};

// Raw samples for short auditions.
struct SoundFormat {
    int sample_rate = 44100;
    int channels = 2;
    int bytes_per_sample = 2;
};

class SoundSink {
public:
    virtual ~SoundSink() = default;
    // False, with error() saying why, when the samples cannot be played.
    virtual bool play(const QByteArray& samples) = 0;
    virtual QString error() const = 0;
};

class SoundSinkFactory {
public:
    struct Opened {
        std::unique_ptr<SoundSink> sink; // none when the format cannot be opened
        QString error;
    };
    virtual ~SoundSinkFactory() = default;
    virtual Opened open(const SoundFormat& format) = 0;
};

// What is said while no sound can be played.
inline constexpr const char* NO_SOUND_TEXT = "Playing without sound: timeline audio is not built yet";

// A player that plays nothing: it keeps its source and position, never reports playing, and
// answers every play from a pause with error_occurred(NO_SOUND_TEXT).
class SilentSoundPlayer : public SoundPlayerPort {
    Q_OBJECT

public:
    using SoundPlayerPort::SoundPlayerPort;

    void set_source(const QString& path) override;
    QString source() const override { return _source; }
    qint64 position_ms() const override { return _position; }
    void set_position_ms(qint64 position) override { _position = position; }
    qint64 duration_ms() const override { return 0; }
    bool is_playing() const override { return false; }
    void play() override;
    void pause() override { _asked_to_play = false; }
    Status status() const override { return _source.isEmpty() ? Status::NoMedia : Status::Ready; }

private:
    QString _source;
    qint64 _position = 0;
    bool _asked_to_play = false;
};

// Opens nothing, saying NO_SOUND_TEXT.
class SilentSoundSinkFactory : public SoundSinkFactory {
public:
    Opened open(const SoundFormat& format) override;
};

} // namespace morvane
