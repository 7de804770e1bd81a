/*
 * Stands in for a real player and real sinks by noting requests instead of making sound. The
 * player logs to the test's list and changes only its own fields; its status signal is sent by
 * report() alone. Sinks append to a list they share with their factory, so a snippet can still be
 * read after its sink is gone.
 */
#include "core/sound/recording_sound.h"

namespace morvane {

void RecordingSoundPlayer::set_source(const QString& path)
{
    _source = path;
    _position = 0;
    _playing = false;
    _status = path.isEmpty() ? Status::NoMedia : next_status;
    _log << QStringLiteral("source %1").arg(path);
}

void RecordingSoundPlayer::set_position_ms(qint64 position)
{
    _position = position;
    _log << QStringLiteral("seek %1").arg(position);
}

void RecordingSoundPlayer::play()
{
    _playing = true;
    _log << QStringLiteral("play");
}

void RecordingSoundPlayer::pause()
{
    if (_playing)
        _log << QStringLiteral("pause");
    _playing = false;
}

void RecordingSoundPlayer::report(Status status, bool loaded)
{
    _status = status;
    Q_EMIT status_changed(status, loaded);
}

namespace {

class RecordingSink : public SoundSink {
public:
    RecordingSink(SoundFormat format, std::shared_ptr<QList<RecordedSnippet>> snippets)
        : _format(format), _snippets(std::move(snippets))
    {
    }
    // Dropping a sink counts as stopping it, so its last snippet ends up marked as stopped.
    ~RecordingSink() override { stop(); }
    bool play(const QByteArray& samples, double volume) override
    {
        // Taken before the append, the size is the new entry's index, which stop() uses later.
        _index = _snippets->size();
        _snippets->append({_format, samples, volume, false});
        return true;
    }
    void stop() override
    {
        if (_index >= 0)
            (*_snippets)[_index].stopped = true;
    }
    QString error() const override { return {}; }

private:
    SoundFormat _format;
    std::shared_ptr<QList<RecordedSnippet>> _snippets;
    qsizetype _index = -1;
};

} // namespace

SoundSinkFactory::Opened RecordingSinkFactory::open(const SoundFormat& format)
{
    if (!refuse.isEmpty())
        return {nullptr, refuse};
    return {std::make_unique<RecordingSink>(format, snippets), {}};
}

} // namespace morvane
