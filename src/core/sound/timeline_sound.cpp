/*
 * Keeps a media player in step with the animation's frames and plays short bursts of sound while
 * scrubbing. Requests turn a frame into milliseconds and seek at once if the player is ready;
 * otherwise the target and the wish to play wait in _pending and _should_play until the player's
 * status signal applies them. During playback upkeep() corrects drift. Scrubbing gathers frames in
 * _queued_frame, and _flush() passes the newest to the scrub bus, or to the player when the bus
 * declines.
 */
#include "core/sound/timeline_sound.h"

#include <algorithm>
#include <cstdlib>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include "core/health/crash_log.h"
#include "core/project/raster_project.h"
#include "core/media/movie_checks.h"
#include "core/sound/wav_scrub_bus.h"
#include "core/timeline/playback_controller.h"
#include "core/util/numeric.h"

namespace morvane {

namespace {

// Gives one form per file, so prepare() can compare paths as text. A file that does not exist has
// no canonical path; its absolute path is returned instead, which lets prepare() name it in its
// message.
QString linked_sound_path(const QString& link)
{
    QString path = link.trimmed();
    if (path.isEmpty())
        return {};
    // Only the bare tilde or a tilde and slash stand for the home directory; mid(1) keeps the
    // slash.
    if (path == QLatin1String("~") || path.startsWith(QLatin1String("~/")))
        path = QDir::homePath() + path.mid(1);
    const QFileInfo info(path);
    const QString resolved = info.canonicalFilePath();
    return resolved.isEmpty() ? info.absoluteFilePath() : resolved;
}

// Nothing may leave a timer's or a signal's slot.
template <typename Work>
void guarded(Work&& work)
{
    try {
        work();
    } catch (...) {
        append_crash_record(std::current_exception());
    }
}

} // namespace

// The bus is built on *_sinks, so _sinks must stay declared before _bus in the class.
TimelineSound::TimelineSound(std::unique_ptr<SoundPlayerPort> player, std::unique_ptr<SoundSinkFactory> sinks,
                             QObject* parent)
    : PlaybackSound(parent), _player(std::move(player)), _sinks(std::move(sinks)),
      _bus(new WavScrubBus(*_sinks, this))
{
    connect(_player.get(), &SoundPlayerPort::status_changed, this,
            [this](SoundPlayerPort::Status status, bool loaded) { guarded([&] { _status_changed(status, loaded); }); });
    connect(_player.get(), &SoundPlayerPort::error_occurred, this,
            [this](const QString& message) { guarded([&] { _player_error(message); }); });
    connect(_player.get(), &SoundPlayerPort::notice, this, [this](const QString& text) {
        // A repeated notice is shown once, until playback_started() clears the remembered text.
        if (text == _last_notice)
            return;
        _last_notice = text;
        Q_EMIT status_text(text);
    });
    _scrub_flush.setSingleShot(true);
    _scrub_flush.setInterval(SCRUB_FLUSH_MS);
    connect(&_scrub_flush, &QTimer::timeout, this, [this] { guarded([this] { _flush(false); }); });
    _audition_timer.setSingleShot(true);
    connect(&_audition_timer, &QTimer::timeout, this, [this] { guarded([this] { end_audition(); }); });
}

TimelineSound::~TimelineSound()
{
    _waveform_jobs.next_generation();
    // The bus holds a reference to the sinks; it goes first.
    delete _bus;
}

// The controller is not owned. prepare(), request() and the scrub calls use it without a null
// check, so this must come first.
void TimelineSound::attach(PlaybackController& controller) { _controller = &controller; }

double TimelineSound::_now() const { return _controller->now(); }

int TimelineSound::audition_duration_ms() const
{
    const double fps = std::max(1, _controller->project().scene().fps());
    // 24 fps gives 68.75, rounded to 69 ms; 12 fps gives 137.5, cut to 115; 60 fps gives 27.5,
    // raised to 42.
    return clamp(int(round_to_int(1000.0 / fps * 1.65)), 42, 115);
}

void TimelineSound::prepare(bool force)
{
    RasterProject& project = _controller->project();
    const QString path = linked_sound_path(project.scene().audio_path);
    // Every request passes through here, so an unchanged sound must return early or it would be
    // reloaded each time. A file that was refused leaves _loaded_path empty and is looked at again
    // on the next call.
    if (!force && path == _loaded_path && !_loaded_path.isEmpty())
        return;
    release();
    _last_error.clear();
    if (path.isEmpty())
        return;
    const QFileInfo info(path);
    if (!info.isFile()) {
        Q_EMIT status_text(QStringLiteral("Audio file not found: %1").arg(info.fileName()));
        return;
    }
    if (!is_supported_timeline_audio(path)) {
        Q_EMIT status_text(QStringLiteral("Only WAV timeline audio is supported"));
        return;
    }
    // Set before set_source(), because _status_changed() ignores signals while the path is empty.
    _loaded_path = path;
    _player->set_source(path);
    _bus->load(path);
    _pending = _controller->frame_position_ms(project.scene().current_frame());
    if (force || project.scene().audio_waveform.empty())
        _extract_waveform(path);
}

void TimelineSound::release()
{
    const bool had = !_loaded_path.isEmpty();
    // Cleared before the player is touched, so status signals set off by the pause or the empty
    // source are ignored.
    _loaded_path.clear();
    _pending.reset();
    _should_play = false;
    _waveform_jobs.next_generation();
    _scrub_flush.stop();
    _audition_timer.stop();
    _queued_frame.reset();
    _bus->unload();
    if (had) {
        _player->pause();
        _player->set_source({});
    }
}

qint64 TimelineSound::_length_ms() const
{
    // Either length may still be 0, such as before the peaks are read, so the longer one counts.
    return std::max<qint64>(_player->duration_ms(), _controller->project().scene().audio_duration_ms);
}

qint64 TimelineSound::_bounded(qint64 target) const
{
    target = std::max<qint64>(0, target);
    const qint64 length = _length_ms();
    // A 5000 ms sound allows targets up to 4999. While the length is unknown only the lower bound
    // holds.
    return length > 1 ? std::min(target, length - 1) : target;
}

void TimelineSound::request(int frame, bool play, bool force)
{
    _request_ms(_controller->frame_position_ms(frame), play, force);
}

void TimelineSound::_request_ms(qint64 target, bool play, bool force)
{
    prepare(false);
    if (_loaded_path.isEmpty())
        return;
    target = _bounded(target);
    // Stored even when the player is ready, and cleared again below once the seek is settled. If
    // it is not ready, both values stay for _status_changed() to carry out.
    _pending = target;
    _should_play = play;
    if (_player->status() == SoundPlayerPort::Status::Ready) {
        // With the target at 1000 ms, a player at 1010 is left alone and one at 1030 is moved,
        // since a needless seek would interrupt the sound.
        if (force || std::abs(_player->position_ms() - target) > SEEK_SLACK_MS) {
            _player->set_position_ms(target);
            _last_correction = _now();
        }
        _pending.reset();
    }
    if (play && !_player->is_playing())
        _player->play();
}

void TimelineSound::upkeep(int frame)
{
    if (_loaded_path.isEmpty() || !_controller->playing)
        return;
    const qint64 target = _controller->frame_position_ms(frame);
    const qint64 length = _length_ms();
    // Past the end of the sound the animation plays on silently.
    if (length > 0 && target >= length)
        return;
    const bool ready = _player->status() == SoundPlayerPort::Status::Ready;
    if (ready && !_player->is_playing())
        _player->play();
    if (!ready) {
        // _status_changed() seeks here once the sound is ready. Each call overwrites the target,
        // so a slow load starts at the latest frame and not where playback began.
        _pending = _bounded(target);
        _should_play = true;
        return;
    }
    const qint64 bounded = _bounded(target);
    const double now = _now();
    // Both conditions must hold: a player 200 ms off that was moved 0.2 s ago is left until 0.35 s
    // have passed, so corrections cannot follow one another on every frame.
    if (std::abs(_player->position_ms() - bounded) > SEEK_TOLERANCE_MS && now - _last_correction >= CORRECTION_SPACING_S) {
        _player->set_position_ms(bounded);
        _last_correction = now;
        _player->play();
    }
}

void TimelineSound::pause()
{
    _should_play = false;
    if (!_loaded_path.isEmpty())
        _player->pause();
}

void TimelineSound::_status_changed(SoundPlayerPort::Status status, bool loaded)
{
    if (_loaded_path.isEmpty())
        return;
    if (status == SoundPlayerPort::Status::Invalid) {
        const QString detail = _player->error_text().trimmed();
        _report_error(detail.isEmpty() ? QStringLiteral("Unsupported or unreadable audio file") : detail);
        return;
    }
    if (status != SoundPlayerPort::Status::Ready)
        return;
    // The seek comes before play(), so the sound does not start at the wrong place.
    if (_pending) {
        _player->set_position_ms(_bounded(*_pending));
        _pending.reset();
        _last_correction = _now();
    }
    // Playback or the scrub may have ended while the sound was loading, so the stored wish alone
    // is not enough.
    if (_should_play && (_controller->playing || _controller->scrubbing))
        _player->play();
    if (loaded)
        Q_EMIT status_text(QStringLiteral("Audio ready: %1").arg(QFileInfo(_loaded_path).fileName()));
}

void TimelineSound::_player_error(const QString& message)
{
    QString detail = message.trimmed();
    if (detail.isEmpty())
        detail = _player->error_text().trimmed();
    _report_error(detail.isEmpty() ? QStringLiteral("Audio playback failed") : detail);
}

void TimelineSound::_report_error(const QString& detail)
{
    // The same error is shown once; prepare() forgets it when it loads anew.
    if (detail == _last_error)
        return;
    _last_error = detail;
    Q_EMIT status_text(QStringLiteral("Audio error: %1").arg(detail));
}

void TimelineSound::_extract_waveform(const QString& path)
{
    _waveform_jobs.next_generation();
    // The worker gets copies of the two paths, so it need not touch the controller or the project,
    // which belong to the GUI thread.
    const QString ffmpeg = _controller->ffmpeg_path;
    _waveform_jobs.submit(
        this,
        [path, ffmpeg](const JobToken& token) {
            return extract_waveform(path, ffmpeg, WAVEFORM_TARGET_PEAKS, [&token] { return token.cancelled(); });
        },
        [this, path](Waveform waveform) {
            // A result for a released or replaced sound is dropped; so is an empty one, which
            // would wipe peaks the project holds.
            if (path != _loaded_path || waveform.peaks.empty())
                return;
            RasterProject& project = _controller->project();
            // The settings are edited as a copy and handed back whole, so peaks and duration
            // change together.
            SceneSettings settings = project.scene().settings();
            if (waveform.peaks.size() > size_t(MAX_WAVEFORM_PEAKS))
                waveform.peaks.resize(MAX_WAVEFORM_PEAKS);
            for (double& peak : waveform.peaks)
                peak = clamp(peak, 0.0, 1.0);
            settings.audio_waveform = std::move(waveform.peaks);
            settings.audio_duration_ms = std::max<std::int64_t>(0, waveform.duration_ms);
            project.replace_settings(settings);
            Q_EMIT waveform_changed();
        });
}

void TimelineSound::wait_for_waveform()
{
    _waveform_jobs.wait();
    // Results arrive as posted events, so waiting alone would not yet have put the peaks into the
    // project.
    QCoreApplication::sendPostedEvents();
}

// --- Scrubbing ------------------------------------------------------------------------------

void TimelineSound::begin_scrub()
{
    // Queueing the current frame gives the forced flush below something to play at once. _flush()
    // does nothing unless the controller's scrubbing flag is already set.
    _queued_frame = _controller->project().scene().current_frame();
    _last_flush = 0;
    _last_media_sync = 0;
    _last_audition_frame.reset();
    prepare(false);
    _bus->stop();
    if (!_loaded_path.isEmpty())
        _player->pause();
    _flush(true);
}

void TimelineSound::scrub_to(int frame)
{
    _queued_frame = frame;
    // Limits the work during a fast drag. If frames 11, 12 and 13 arrive within 18 ms of a flush,
    // each replaces the one before and the timer plays only 13.
    if (_now() - _last_flush >= SCRUB_FLUSH_MS / 1000.0)
        _flush(false);
    else if (!_scrub_flush.isActive())
        _scrub_flush.start();
}

void TimelineSound::_flush(bool force)
{
    if (!_controller->scrubbing || !_queued_frame)
        return;
    const int frame = *_queued_frame;
    _queued_frame.reset();
    const double now = _now();
    _last_flush = now;
    const qint64 target = _controller->frame_position_ms(frame);
    // Seeking the player is held to once in 0.12 s unless forced; flushes in between only note the
    // target, while the audition below still runs.
    if (force || now - _last_media_sync >= SCRUB_MEDIA_SYNC_S) {
        _request_ms(target, false, true);
        _last_media_sync = now;
    } else {
        _pending = target;
        _should_play = false;
    }
    _audition(frame, target, force);
}

void TimelineSound::_audition(int frame, qint64 target, bool force)
{
    // Backward only when the frame is lower than the last one auditioned; the first frame of a
    // scrub and a repeated frame play forward.
    const int direction = _last_audition_frame && frame < *_last_audition_frame ? -1 : 1;
    _last_audition_frame = frame;
    const int duration = audition_duration_ms();
    // True means the bus has taken the audition, and the player stays silent.
    if (_bus->audition(target, duration, direction))
        return;
    _request_ms(target, true, force);
    // The player would run on past the audition, so the timer pauses it. A 69 ms audition gets 94
    // ms, and a 42 ms one gets the minimum of 70.
    if (!_loaded_path.isEmpty())
        _audition_timer.start(std::max(70, duration + 25));
}

void TimelineSound::end_audition()
{
    // The timer may fire after normal playback has begun, which it must not pause.
    if (_controller->scrubbing && !_controller->playing && !_loaded_path.isEmpty())
        _player->pause();
}

void TimelineSound::end_scrub()
{
    // A frame still waiting is handled first, because this flush can start the player and the
    // audition timer again; the lines below then stop both.
    if (_queued_frame)
        _flush(true);
    _scrub_flush.stop();
    _audition_timer.stop();
    _should_play = false;
    _last_audition_frame.reset();
    _bus->stop();
    if (!_loaded_path.isEmpty())
        _player->pause();
    // A forced seek without play leaves the player exactly on the current frame, whatever position
    // the last audition reached.
    request(_controller->project().scene().current_frame(), false, true);
}

void TimelineSound::stop_scrub()
{
    // Unlike end_scrub(), this neither pauses nor seeks the player.
    _bus->stop();
    _audition_timer.stop();
}

} // namespace morvane
