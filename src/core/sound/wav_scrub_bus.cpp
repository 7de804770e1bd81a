/*
 * Keeps one decoded WAV in memory and plays short snippets of it. load() replaces what was held
 * and submits a decode, whose callback fills _pcm and emits ready_changed; audition() then cuts a
 * snippet and plays it on a fresh sink, which _stop_timer or the next audition ends. _path names
 * the wanted file from the moment of loading, before _pcm exists.
 */
#include "core/sound/wav_scrub_bus.h"

#include <algorithm>

#include <QCoreApplication>
#include <QFileInfo>

#include "core/util/numeric.h"

namespace morvane {

WavScrubBus::WavScrubBus(SoundSinkFactory& sinks, QObject* parent) : QObject(parent), _sinks(sinks)
{
    _stop_timer.setSingleShot(true);
    connect(&_stop_timer, &QTimer::timeout, this, &WavScrubBus::stop);
}

WavScrubBus::~WavScrubBus()
{
    _decode.cancel();
    stop();
}

bool WavScrubBus::load(const QString& path)
{
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    // canonicalFilePath() is empty for a file that does not exist.
    const QString source = canonical.isEmpty() ? info.absoluteFilePath() : canonical;
    if (source == _path && !_path.isEmpty())
        return is_ready();
    unload();
    _path = source;
    _jobs.next_generation();
    _decode = _jobs.submit(
        this, [source] { return decode_scrub_pcm(source); },
        [this, source](ScrubPcmLoad loaded) {
            // A result for a file no longer wanted is dropped.
            if (source != _path || !loaded.pcm)
                return;
            _pcm = std::move(loaded.pcm);
            Q_EMIT ready_changed(true);
        });
    return false;
}

void WavScrubBus::wait_for_decode()
{
    _jobs.wait();
    QCoreApplication::sendPostedEvents();
}

bool WavScrubBus::audition(qint64 position_ms, int duration_ms, int direction, double volume)
{
    if (!_pcm)
        return false;
    // Cut before stop(), so an empty snippet leaves the one now playing alone.
    const QByteArray payload = cut_audition(*_pcm, position_ms, duration_ms, direction);
    if (payload.isEmpty())
        return false;
    stop();
    SoundFormat format;
    format.sample_rate = _pcm->sample_rate;
    format.channels = _pcm->channels;
    format.bytes_per_sample = 2;
    SoundSinkFactory::Opened opened = _sinks.open(format);
    if (!opened.sink || !opened.sink->play(payload, clamp(volume, 0.0, 1.0))) {
        stop();
        return false;
    }
    _sink = std::move(opened.sink);
    // A 40 ms snippet gets 72 ms.
    _stop_timer.start(std::max(25, duration_ms + 32));
    return true;
}

void WavScrubBus::stop()
{
    _stop_timer.stop();
    if (_sink) {
        _sink->stop();
        _sink.reset();
    }
}

void WavScrubBus::unload()
{
    stop();
    _decode.cancel();
    // Read before _pcm is cleared, so the signal goes out only on a real change.
    const bool was_ready = is_ready();
    _path.clear();
    _pcm.reset();
    if (was_ready)
        Q_EMIT ready_changed(false);
}

} // namespace morvane
