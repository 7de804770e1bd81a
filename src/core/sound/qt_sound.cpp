/*
 * Plays sound through Qt Multimedia in two ways: a player that loads a local file and can seek,
 * and a sink that is handed raw samples. Everything that touches Multimedia first settles which
 * backend Qt loads. The player object and its audio output come and go separately: a new source
 * replaces both, while a change of devices adds or removes just the output. Between commands the
 * playing position is estimated from a clock, which seeking and starting set anew.
 */
#include "core/sound/qt_sound.h"

#include <algorithm>

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioOutput>
#include <QAudioSink>
#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QMediaDevices>
#include <QMediaFormat>
#include <QMediaPlayer>
#include <QUrl>

#include "core/sound/timeline_sound.h"

namespace morvane {

void choose_media_backend()
{
    // The static initialiser runs once per process, so later calls cost nothing and can't change
    // the choice. Qt reads the variable when it loads its backend, so this must come before the
    // first use of Multimedia.
    static const bool chosen = [] {
#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
        // A backend named in the environment beforehand wins.
        if (!qEnvironmentVariableIsEmpty("QT_MEDIA_BACKEND"))
            return false;
        // Qt 6.4 gives up on Multimedia altogether when the backend it is told to use is missing.
        for (const QString& folder : QCoreApplication::libraryPaths()) {
            const QDir plugins(folder + QStringLiteral("/multimedia"));
            if (!plugins.entryList({QStringLiteral("*ffmpegmediaplugin*")}, QDir::Files).isEmpty()) {
                qputenv("QT_MEDIA_BACKEND", "ffmpeg");
                return true;
            }
        }
#endif
        return false;
    }();
    (void)chosen;
}

namespace {

bool have_output_device()
{
    choose_media_backend();
    return !QMediaDevices::audioOutputs().isEmpty();
}

// Qt 6.4's GStreamer player crashes in its constructor when GStreamer's base plugins are
// missing; they are what lists WAV among the formats it decodes.
bool can_decode_wav()
{
    choose_media_backend();
    // Asked once and kept for the life of the process.
    static const bool can = QMediaFormat().supportedFileFormats(QMediaFormat::Decode).contains(QMediaFormat::Wave);
    return can;
}

SoundPlayerPort::Status status_of(QMediaPlayer::MediaStatus status)
{
    switch (status) {
    case QMediaPlayer::NoMedia:
        return SoundPlayerPort::Status::NoMedia;
    case QMediaPlayer::LoadingMedia:
        return SoundPlayerPort::Status::Loading;
    case QMediaPlayer::InvalidMedia:
        return SoundPlayerPort::Status::Invalid;
    // Loaded, stalled, buffered and ended media all count as ready.
    default:
        return SoundPlayerPort::Status::Ready;
    }
}

} // namespace

// The comma expression settles the backend before QMediaDevices is constructed; the constructor's
// body would be too late.
QtSoundPlayer::QtSoundPlayer(QObject* parent) : SoundPlayerPort(parent), _devices((choose_media_backend(), new QMediaDevices(this)))
{
    connect(_devices, &QMediaDevices::audioOutputsChanged, this, &QtSoundPlayer::_follow_devices);
}

QtSoundPlayer::~QtSoundPlayer() { _drop_player(); }

void QtSoundPlayer::_drop_player()
{
    if (_player) {
        // Disconnected first, so that stopping and emptying the source send no signals on to this
        // object's listeners. Deletion is deferred because a listener may call in here from one of
        // the player's own signals.
        _player->disconnect(this);
        _player->stop();
        _player->setAudioOutput(nullptr);
        _player->setSource(QUrl());
        _player->deleteLater();
    }
    if (_output)
        _output->deleteLater();
    _player = nullptr;
    _output = nullptr;
}

// Brings the output into line with the devices present; when they already agree it does nothing.
// Without a player there is nothing to attach to, so set_source calls this again once it has made
// one. A returning device gets a new output, but paused playback isn't resumed.
void QtSoundPlayer::_follow_devices()
{
    if (!_player)
        return;
    if (have_output_device() && !_output) {
        _output = new QAudioOutput(this);
        _output->setMuted(false);
        _output->setVolume(1.0f);
        _player->setAudioOutput(_output);
    } else if (!have_output_device() && _output) {
        _player->pause();
        _player->setAudioOutput(nullptr);
        _output->deleteLater();
        _output = nullptr;
    }
}

void QtSoundPlayer::set_source(const QString& path)
{
    _drop_player();
    _source = path;
    _commanded_position = 0;
    // Until the next command there is no valid clock, so position_ms asks the player itself.
    _since_command.invalidate();
    if (path.isEmpty())
        return;
    if (!can_decode_wav()) {
        Q_EMIT error_occurred(QString::fromLatin1(NO_WAV_DECODER_TEXT));
        return;
    }
    _player = new QMediaPlayer(this);
    _follow_devices();
    // Connected before the source is set, so that no status or error from loading is missed.
    connect(_player, &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus status) {
        Q_EMIT status_changed(status_of(status),
                              status == QMediaPlayer::LoadedMedia || status == QMediaPlayer::BufferedMedia);
    });
    connect(_player, &QMediaPlayer::errorOccurred, this,
            [this](QMediaPlayer::Error, const QString& message) { Q_EMIT error_occurred(message); });
    _player->setSource(QUrl::fromLocalFile(path));
}

void QtSoundPlayer::_commanded(qint64 position)
{
    _commanded_position = position;
    _since_command.start();
}

// While playing, the position is the last commanded one plus the time since, capped at the
// duration once that is known. A seek to 2000 ms followed by 350 ms of playing gives 2350, or 2200
// if the sound is only 2200 ms long.
qint64 QtSoundPlayer::position_ms() const
{
    if (!_player)
        return 0;
    if (!is_playing() || !_since_command.isValid())
        return _player->position();
    const qint64 estimate = _commanded_position + _since_command.elapsed();
    const qint64 duration = _player->duration();
    return duration > 0 ? std::min(estimate, duration) : estimate;
}

void QtSoundPlayer::set_position_ms(qint64 position)
{
    if (!_player)
        return;
    _player->setPosition(position);
    _commanded(position);
}

qint64 QtSoundPlayer::duration_ms() const { return _player ? std::max<qint64>(0, _player->duration()) : 0; }

bool QtSoundPlayer::is_playing() const { return _player && _player->playbackState() == QMediaPlayer::PlayingState; }

void QtSoundPlayer::play()
{
    if (!_player)
        return;
    if (!_output) {
        Q_EMIT notice(QString::fromLatin1(NO_AUDIO_DEVICE_TEXT));
        return;
    }
    // Rebased only when starting or resuming, as time spent paused must not count; a repeated call
    // while playing leaves the running estimate alone.
    if (!is_playing())
        _commanded(_player->position());
    _player->play();
}

void QtSoundPlayer::pause()
{
    if (_player && _player->playbackState() == QMediaPlayer::PlayingState)
        _player->pause();
}

SoundPlayerPort::Status QtSoundPlayer::status() const
{
    return _player ? status_of(_player->mediaStatus()) : Status::NoMedia;
}

QString QtSoundPlayer::error_text() const { return _player ? _player->errorString() : QString(); }

namespace {

class QtSoundSink : public SoundSink {
public:
    QtSoundSink(const QAudioDevice& device, const QAudioFormat& format) : _sink(new QAudioSink(device, format)) { }
    ~QtSoundSink() override
    {
        stop();
        // The buffer is the sink's child, so both go once the audio machinery lets go of them.
        if (_sink)
            _sink->deleteLater();
    }
    bool play(const QByteArray& samples, double volume) override
    {
        // The sink reads from the buffer after this call returns, so the buffer must outlive it;
        // as the sink's child it does.
        auto* buffer = new QBuffer(_sink);
        buffer->setData(samples);
        buffer->open(QIODevice::ReadOnly);
        // Room for all samples at once, but at least 4096 bytes: 1000 bytes of samples give 4096,
        // 20000 give 20000. It must be set before start to take effect.
        _sink->setBufferSize(std::max<qsizetype>(4096, samples.size()));
        _sink->setVolume(volume);
        _sink->start(buffer);
        // Starting with a device returns nothing, so failure is read from the sink's error and
        // state.
        if (_sink->error() != QAudio::NoError || _sink->state() == QAudio::StoppedState) {
            _error = QStringLiteral("The audio sink did not start");
            return false;
        }
        return true;
    }
    void stop() override
    {
        if (_sink && _sink->state() != QAudio::StoppedState)
            _sink->stop();
    }
    QString error() const override { return _error; }

private:
    QPointer<QAudioSink> _sink;
    QString _error;
};

} // namespace

// On failure the sink is null and the text says why. Samples are taken as 16-bit integers, and a
// format the default device doesn't support is refused, not converted.
SoundSinkFactory::Opened QtSoundSinkFactory::open(const SoundFormat& format)
{
    if (!have_output_device())
        return {nullptr, QString::fromLatin1(NO_AUDIO_DEVICE_TEXT)};
    QAudioFormat audio;
    audio.setSampleRate(format.sample_rate);
    audio.setChannelCount(format.channels);
    audio.setSampleFormat(QAudioFormat::Int16);
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull() || !device.isFormatSupported(audio))
        return {nullptr, QStringLiteral("The audio device cannot play this format")};
    return {std::make_unique<QtSoundSink>(device, audio), {}};
}

std::unique_ptr<PlaybackSound> make_system_playback_sound()
{
    return std::make_unique<TimelineSound>(std::make_unique<QtSoundPlayer>(), std::make_unique<QtSoundSinkFactory>());
}

} // namespace morvane
