#pragma once

// The program's sound on Qt Multimedia. Qt 6.4 crashes when a player with an audio output
// attached plays while there is no output device (no sound server), so no output is made or
// attached while QMediaDevices lists none; the picture plays on without sound.

#include <memory>

#include <QAudioOutput>
#include <QElapsedTimer>
#include <QMediaPlayer>
#include <QPointer>

#include "core/timeline/sound_port.h"

class QMediaDevices;

namespace morvane {

inline constexpr const char* NO_AUDIO_DEVICE_TEXT = "No audio output device: playing without sound";
inline constexpr const char* NO_WAV_DECODER_TEXT = "The system's media framework cannot decode WAV audio";

// Where Qt 6.4 would use GStreamer (Linux and the other Unix systems but macOS), picks Qt's FFmpeg
// media backend instead unless QT_MEDIA_BACKEND names one; it must run before anything of Qt
// Multimedia is made, and every Qt sound class here calls it first. The GStreamer player on
// PulseAudio starts its first play well over a second late and then skips ahead, so the first play
// after linking a sound was heard late, cut, or not at all.
void choose_media_backend();

class QtSoundPlayer : public SoundPlayerPort {
    Q_OBJECT

public:
    explicit QtSoundPlayer(QObject* parent = nullptr);
    ~QtSoundPlayer() override;

    void set_source(const QString& path) override;
    QString source() const override { return _source; }
    // While playing: where the player was last told to be plus the time since. Its own reports
    // come every 100 ms or so and lag by the output's latency (about 130 ms on PulseAudio), and
    // a re-seek only restarts that lag, so chasing them would cut the sound every 0.35 s.
    qint64 position_ms() const override;
    void set_position_ms(qint64 position) override;
    qint64 duration_ms() const override;
    bool is_playing() const override;
    void play() override;
    void pause() override;
    Status status() const override;
    QString error_text() const override;

    bool has_output() const { return _output != nullptr; }

private:
    void _follow_devices();
    void _drop_player();
    void _commanded(qint64 position);

    QString _source;
    QMediaDevices* _devices;
    QPointer<QMediaPlayer> _player;
    QPointer<QAudioOutput> _output;
    qint64 _commanded_position = 0;
    QElapsedTimer _since_command;
};

class QtSoundSinkFactory : public SoundSinkFactory {
public:
    Opened open(const SoundFormat& format) override;
};

// The sound of playback on the system's default output.
std::unique_ptr<PlaybackSound> make_system_playback_sound();

} // namespace morvane
