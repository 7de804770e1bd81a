/*
 * Moves a project's current frame through IN..OUT and keeps sound and proxy requests in step.
 * start() sets the time base and the timer; each timeout runs tick(), which works out a frame and
 * passes it to _publish(), and that updates the project, emits frame_changed, asks for proxies and
 * informs the sound. Realtime derives the frame from started_at and start_frame, Frame Accurate
 * from last_frame and direction, so a restart renews started_at, start_frame and last_frame
 * together. Scrubbing and playing exclude each other: start() clears the first, begin_scrub()
 * stops the second.
 */
#include "core/timeline/playback_controller.h"

#include <algorithm>
#include <cmath>
#include <cstdint>


#include "core/common/constants.h"
#include "core/health/crash_log.h"
#include "core/project/raster_project.h"
#include "core/util/numeric.h"

namespace morvane {

namespace {

constexpr double PRECACHE_SPACING_S = 0.04;
// The least a Realtime tick is kept after the due time of the frame it shows.
constexpr double TICK_AFTER_DUE_MIN_S = 0.0005;

const QString PING_PONG = QStringLiteral("Ping Pong");
const QString ONCE = QStringLiteral("Once");
const QString FRAME_ACCURATE = QStringLiteral("Frame Accurate");
const QString REALTIME = QStringLiteral("Realtime");

} // namespace

PlaybackController::PlaybackController(RasterProject& project, QObject* parent)
    : PlaybackController(project, PlaybackServices{}, parent)
{
}

PlaybackController::PlaybackController(RasterProject& project, PlaybackServices services, QObject* parent)
    : QObject(parent), preview_fps(std::max(1, project.scene().fps())), start_frame(project.scene().frame_start()),
      _project(&project), _clock(services.clock ? std::move(services.clock) : PlaybackClock(steady_seconds)),
      _sound(std::move(services.sound))
{
    if (!_sound)
        _sound = std::make_unique<PlaybackSound>();
    // The unique_ptr is the sole owner; a QObject parent would delete the sound a second time.
    _sound->setParent(nullptr);
    _timer.setTimerType(Qt::PreciseTimer);
    _timer.setSingleShot(false);
    connect(&_timer, &QTimer::timeout, this, [this] {
        // Nothing may leave a timer's slot; a failed tick is recorded and stops playback rather
        // than fail again every few milliseconds.
        try {
            tick();
        } catch (...) {
            append_crash_record(std::current_exception());
            _timer.stop();
            playing = false;
            Q_EMIT state_changed(false);
        }
    });
    connect(_sound.get(), &PlaybackSound::status_text, this, &PlaybackController::audio_status_changed);
    connect(_sound.get(), &PlaybackSound::waveform_changed, this, &PlaybackController::waveform_changed);
    _sound->attach(*this);
}

PlaybackController::~PlaybackController() = default;

int PlaybackController::timer_interval_ms() const
{
    // 24 fps gives 41.67, rounded to 42 ms; 1000 fps would give 1 and is held at 4.
    return std::max(4, static_cast<int>(round_half_even(1000.0 / std::max(1, preview_fps))));
}

void PlaybackController::toggle()
{
    if (playing)
        stop();
    else
        start();
}

void PlaybackController::start()
{
    if (playing)
        return;
    scrubbing = false;
    _sound->stop_scrub();
    _project->commit_all();
    playing = true;
    started_at = _clock();
    _sound->playback_started();
    const SceneModel& scene = _project->scene();
    if (scene.current_frame() < scene.playback_start() || scene.current_frame() > scene.playback_end()) {
        _project->set_current_frame(scene.playback_start());
        Q_EMIT frame_changed(scene.current_frame());
    }
    const int current = scene.current_frame();
    start_frame = current;
    direction = 1;
    // One before the current frame, so the first Frame Accurate tick shows the current frame
    // itself and _publish() does not take it as already shown.
    last_frame = current - 1;
    _timer.start(timer_interval_ms());
    _sound->request(current, true, true);
    _request_proxies(current, true);
    Q_EMIT state_changed(true);
}

void PlaybackController::stop()
{
    const bool was_playing = playing;
    playing = false;
    _timer.stop();
    _last_precache_frame.reset();
    _sound->stop_scrub();
    _sound->pause();
    if (was_playing)
        Q_EMIT state_changed(false);
}

void PlaybackController::shutdown()
{
    stop();
    scrubbing = false;
    _sound->release();
}

void PlaybackController::set_project(RasterProject& project)
{
    // Runs while _project still points at the old project, so listeners to state_changed see the
    // one that was playing.
    stop();
    _project = &project;
    _last_precache_frame.reset();
    _last_precache_time = 0;
    project_timing_changed();
    prepare_audio(true);
}

void PlaybackController::_restart_clock()
{
    started_at = _clock();
    start_frame = _project->scene().current_frame();
    // One step back, so the next Frame Accurate tick lands on the frame on screen.
    last_frame = start_frame - direction;
    _timer.start(timer_interval_ms());
}

void PlaybackController::project_timing_changed()
{
    if (!playing)
        return;
    _restart_clock();
    _sound->request(_project->scene().current_frame(), true, true);
}

void PlaybackController::set_preview_fps(int rate)
{
    preview_fps = clamp(rate, 1, MAX_FPS);
    // Only the tick spacing changes: in Realtime the frame still comes from the clock and the
    // project rate, while Frame Accurate plays faster or slower.
    if (playing)
        _timer.start(timer_interval_ms());
}

void PlaybackController::set_preview_mode(const QString& text)
{
    frame_accurate = text == FRAME_ACCURATE;
    preview_mode = frame_accurate ? FRAME_ACCURATE : REALTIME;
    // Frame Accurate leaves started_at behind; without a new time base, a switch to Realtime would
    // jump to where the clock says playback should be.
    if (playing)
        _restart_clock();
}

void PlaybackController::set_frame_accurate(bool enabled) { set_preview_mode(enabled ? FRAME_ACCURATE : REALTIME); }

void PlaybackController::tick()
{
    if (!playing)
        return;
    const SceneModel& scene = _project->scene();
    const QString& mode = scene.playback_mode;
    const int in = scene.playback_start();
    const int out = scene.playback_end();
    const std::int64_t span = std::max(1, out - in + 1);

    if (!frame_accurate) {
        const double elapsed = _clock() - started_at;
        const int fps = std::max(1, scene.fps());
        const std::int64_t base = clamp<std::int64_t>(start_frame - in, 0, span - 1);
        // Whole frames due since the start: 0.5 s at 24 fps gives 12, however many ticks arrived.
        const std::int64_t step = std::max<std::int64_t>(0, truncate_to_int(elapsed * fps));
        _pace_next_tick(elapsed - double(step) / fps, fps);
        const std::int64_t offset = base + step;
        if (mode == PING_PONG) {
            if (span <= 1) {
                direction = 1;
                _publish(in, false);
                return;
            }
            // Both ends appear once per turn. With IN 1 and OUT 5 the period is 8: positions 0 to
            // 4 show 1 to 5, positions 5 to 7 show 4, 3 and 2, and position 8 is 1 again.
            const std::int64_t period = 2 * (span - 1);
            const std::int64_t position = offset % period;
            const int previous = direction;
            int frame;
            if (position <= span - 1) {
                direction = 1;
                frame = in + static_cast<int>(position);
            } else {
                direction = -1;
                frame = out - static_cast<int>(position - (span - 1));
            }
            _publish(frame, direction != previous);
        } else if (mode == ONCE) {
            direction = 1;
            _publish(in + static_cast<int>(std::min(span - 1, offset)), false);
            if (offset >= span - 1)
                stop();
        } else {
            const int frame = in + static_cast<int>(offset % span);
            // A frame lower than the last one means the loop has passed OUT, and the sound must
            // seek. With IN 1 and OUT 10, offset 12 shows 1 + 12 % 10 = 3.
            const bool wrapped = last_frame >= in && frame < last_frame;
            direction = 1;
            _publish(frame, wrapped);
        }
        return;
    }

    int frame = last_frame + direction;
    if (direction > 0 && frame > out) {
        if (mode == ONCE) {
            // OUT stays on screen for one whole tick before playback ends.
            direction = 1;
            _publish(out, false);
            stop();
            return;
        }
        // OUT was just shown, so the way back begins one frame below it. A one-frame range has no
        // such frame and takes the branch below.
        if (mode == PING_PONG && out > in) {
            direction = -1;
            frame = out - 1;
            last_frame = out;
            _sound->pause();
        } else {
            frame = in;
            direction = 1;
            // With IN equal to OUT, last_frame would already be IN and _publish() would skip the
            // frame as shown.
            last_frame = in - 1;
            _sound->request(in, true, true);
        }
    } else if (direction < 0 && frame < in) {
        direction = 1;
        frame = std::min(out, in + 1);
        last_frame = in;
        _sound->request(frame, true, true);
    }
    // No seek here, as the turns above have already dealt with the sound.
    _publish(frame, false);
}

void PlaybackController::_pace_next_tick(double since_due, int fps)
{
    // A timer meant to show every frame, whose interval is no shorter than a frame, lands its
    // ticks at a fixed or (rounded up: 42 ms against 41.7 at 24 fps) a drifting distance after
    // the frames' due times. A tick too close after a due time shows the previous frame again
    // when it comes a hair early, and one drifted past the next due time skips a frame. Before
    // either, the next tick is brought to just after its frame's due time, and the timer goes
    // on at its interval from there.
    const int interval = timer_interval_ms();
    int next = interval;
    // At 30 fps the interval rounds to 33 ms, and 33 * 30 = 990 is under 1000: such a timer
    // outruns the frames and is left alone.
    if (preview_fps >= fps && std::int64_t{interval} * fps >= 1000) {
        const double period = 1.0 / fps;
        // At 24 fps, a tick 31 ms after its due time would put the next one 31.3 ms late, beyond
        // 0.75 * 41.7 = 31.25. So the next comes in ceil(10.67) + 1 = 12 ms, about 1.3 ms after
        // its frame is due.
        const double next_since_due = since_due + interval / 1000.0 - period;
        if (next_since_due < TICK_AFTER_DUE_MIN_S || next_since_due > 0.75 * period)
            next = static_cast<int>(std::ceil((period - since_due) * 1000.0)) + 1;
    }
    // Starting a QTimer counts its interval anew, so it is left running when nothing changes.
    // After a corrected tick, this also brings the usual interval back.
    if (_timer.interval() != next)
        _timer.start(next);
}

void PlaybackController::_publish(int frame, bool seek)
{
    const SceneModel& scene = _project->scene();
    frame = clamp(frame, scene.playback_start(), scene.playback_end());
    if (frame == last_frame) {
        // A tick on the frame already shown does no drawing work.
        if (direction > 0)
            _sound->upkeep(frame);
        else
            _sound->request(frame, false, false);
        return;
    }
    last_frame = frame;
    _project->set_current_frame(frame);
    _project->evict_around(frame);
    Q_EMIT frame_changed(frame);
    _request_proxies(frame, false);
    if (seek) {
        _sound->request(frame, direction > 0, true);
        if (direction < 0)
            _sound->pause();
    } else if (direction > 0) {
        _sound->upkeep(frame);
    } else {
        _sound->request(frame, false, false);
    }
}

void PlaybackController::_request_proxies(int frame, bool forced)
{
    const double now = _clock();
    if (!forced
        && ((_last_precache_frame && *_last_precache_frame == frame) || now - _last_precache_time < PRECACHE_SPACING_S))
        return;
    _last_precache_frame = frame;
    _last_precache_time = now;
    const int in = _project->scene().playback_start();
    const std::int64_t span = std::max(1, _project->scene().playback_end() - in + 1);
    // With IN 1 and OUT 10, frame 9 gives 9, 10, 1, 2. A range shorter than four frames repeats
    // some.
    QList<int> frames;
    for (int k = 0; k < 4; ++k)
        frames.append(in + static_cast<int>(floor_mod(std::int64_t{frame} - in + k, span)));
    Q_EMIT precache_requested(frames);
}

// --- Sound ----------------------------------------------------------------------------------

qint64 PlaybackController::frame_position_ms(int frame) const
{
    const SceneModel& scene = _project->scene();
    // Counts from the scene's first frame, not from IN: with frame_start 1 at 24 fps, frame 25 is
    // at 1000 ms. Earlier frames give 0.
    const double seconds = double(frame - scene.frame_start()) / std::max(1, scene.fps());
    return std::max<qint64>(0, round_to_int(seconds * 1000.0));
}

void PlaybackController::prepare_audio(bool force) { _sound->prepare(force); }

void PlaybackController::sync_audio(std::optional<int> frame, bool force)
{
    _sound->request(frame.value_or(_project->scene().current_frame()), false, force);
}

void PlaybackController::link_audio(const QString& path)
{
    stop();
    SceneSettings settings = _project->scene().settings();
    settings.audio_path = path;
    settings.audio_waveform.clear();
    settings.audio_duration_ms = 0;
    _project->replace_settings(settings);
    _project->set_modified(true);
    // The view drops the band it drew from the peaks just forgotten.
    Q_EMIT waveform_changed();
    // The new link must be in the project by now, since prepare() loads the sound the project
    // names.
    _sound->prepare(true);
    if (!path.isEmpty())
        sync_audio(std::nullopt, true);
}

void PlaybackController::begin_scrub()
{
    if (playing)
        stop();
    scrubbing = true;
    _sound->begin_scrub();
}

void PlaybackController::scrub_to_frame(int frame)
{
    if (scrubbing)
        _sound->scrub_to(frame);
}

void PlaybackController::end_scrub()
{
    if (!scrubbing)
        return;
    // scrubbing stays true until the sound has ended its scrub, so the sound can still read it
    // through the controller.
    _sound->end_scrub();
    scrubbing = false;
}

} // namespace morvane
