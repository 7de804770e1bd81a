#pragma once

#include <memory>

#include <QByteArray>
#include <QObject>
#include <QString>

namespace morvane {

class PlaybackController;

// The sound player playback drives, shaped on a media player: one source, a position, play and
// pause, and what the player reports. Positions and durations are the last the player reported.
class SoundPlayerPort : public QObject {
    Q_OBJECT

public:
    // Ready covers loaded, buffering, buffered, stalled and at the end.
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
    // The player's own words for its last error; empty when none.
    virtual QString error_text() const = 0;

Q_SIGNALS:
    // `loaded` is true for the statuses that mean the whole media is there (loaded, buffered).
    void status_changed(morvane::SoundPlayerPort::Status status, bool loaded);
    void error_occurred(const QString& message);
    // Something a user should know about the sound device, such as there being none.
    void notice(const QString& text);
};

// Raw samples for short auditions.
struct SoundFormat {
    int sample_rate = 44100;
    int channels = 2;
    int bytes_per_sample = 2;
};

// One audition's output. Destroying it stops it.
class SoundSink {
public:
    virtual ~SoundSink() = default;
    // False, with error() saying why, when the samples cannot be played.
    virtual bool play(const QByteArray& samples, double volume) = 0;
    virtual void stop() = 0;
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

// The sound side of playback: the linked sound loaded, kept in step with the frames playback
// publishes, and auditioned while scrubbing. The controller calls it; it reads the controller's
// project, clock and state. A default one does nothing.
class PlaybackSound : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // Once, by the controller that takes it.
    virtual void attach(PlaybackController& controller) { (void)controller; }
    // (Re)loads the project's linked sound unless it is loaded already (always when forced).
    virtual void prepare(bool force) { (void)force; }
    // Moves the sound to the frame's position (always when forced, else when it is off by more
    // than a little) and starts it when asked to play; never pauses it.
    virtual void request(int frame, bool play, bool force) { (void)frame, (void)play, (void)force; }
    // Keeps a playing sound near a frame of a forward tick.
    virtual void upkeep(int frame) { (void)frame; }
    // Pauses the sound and forgets any wish to play it.
    virtual void pause() { }
    virtual void release() { }
    virtual void begin_scrub() { }
    virtual void scrub_to(int frame) { (void)frame; }
    virtual void end_scrub() { }
    // Ends a scrub's audition and its timers, as playback starting or stopping does.
    virtual void stop_scrub() { }
    // Playback started: notices about the device may be said again.
    virtual void playback_started() { }

Q_SIGNALS:
    void status_text(const QString& text);
    void waveform_changed();
};

} // namespace morvane
