/*
 * Tests playback without waiting for real time: the controller reads a clock that the test sets,
 * and the test calls tick itself where the timer would. A tick moves the project's current frame
 * and emits signals, which SignalLog records, while RecordingSound records the calls made to the
 * sound side. Realtime mode works out the frame from elapsed time; Frame Accurate mode moves one
 * frame per tick. Since elapsed time is counted from start, or from a later restart of the clock,
 * the value of now at those calls matters as much as at the ticks.
 */
#include <algorithm>
#include <cmath>
#include <memory>

#include <QGuiApplication>
#include <QtTest>

#include "core/common/image.h"
#include "core/project/raster_project.h"
#include "core/timeline/playback_controller.h"
#include "signal_log.h"
#include "support/test_environment.h"

using namespace morvane;
using test::SignalLog;

namespace {

// The sound side, writing down what playback asks of it.
class RecordingSound : public PlaybackSound {
public:
    // The list belongs to the test and is held by reference, so it must outlive the controller
    // that owns this object.
    explicit RecordingSound(QStringList& log) : _log(log) { }
    void request(int frame, bool play, bool force) override
    {
        // Flags appear only when set: "request 13 play forced" has both, "request 12 forced" is a
        // forced move without playing, and "request 11" has neither.
        _log << QStringLiteral("request %1%2%3").arg(frame).arg(play ? " play" : "").arg(force ? " forced" : "");
    }
    void upkeep(int frame) override { _log << QStringLiteral("upkeep %1").arg(frame); }
    void pause() override { _log << QStringLiteral("pause"); }

private:
    QStringList& _log;
};

// A 24 fps project of frames 0..20 playing IN..OUT, with the controller on a clock the test sets.
struct Playback {
    // The defaults give four frames, 10 to 13, short enough for a test to pass a wrap or a bounce
    // within a few ticks.
    explicit Playback(int in = 10, int out = 13, const QString& mode = QStringLiteral("Cycle"),
                      std::unique_ptr<PlaybackSound> sound = nullptr, int fps = 24)
        : project(32, 32, fps)
    {
        project.set_frame_range(0, 20);
        project.set_playback_range(in, out);
        set_mode(mode);
        PlaybackServices services;
        // The lambda reads now through this, so the object has to stay where it was built for as
        // long as the controller lives.
        services.clock = [this] { return now; };
        services.sound = std::move(sound);
        controller = std::make_unique<PlaybackController>(project, std::move(services));
    }

    void set_mode(const QString& mode)
    {
        // Settings are replaced as a whole, so the change is made on a copy that keeps the other
        // values.
        SceneSettings settings = project.scene().settings();
        settings.playback_mode = mode;
        project.replace_settings(settings);
    }

    // One tick at `seconds` after the start; the frames published so far.
    void tick_at(double seconds)
    {
        // Seconds count from 100.0, the clock's first value, and not from the latest start. A test
        // that starts again after ticking must set now back or allow for the difference.
        now = 100.0 + seconds;
        controller->tick();
    }

    double now = 100.0;
    RasterProject project;
    // Declared last and so destroyed first, while the project and the clock value it uses still
    // exist.
    std::unique_ptr<PlaybackController> controller;
};

QString frames_of(const QStringList& lines)
{
    QStringList frames;
    // Cuts off "frame ", which is six characters, so the lines must already be filtered to that
    // prefix.
    for (const QString& line : lines)
        frames << line.mid(6);
    return frames.join(QLatin1Char(','));
}

} // namespace

class PlaybackControllerTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs the function of the same name without _data once for each row. The interval is
    // 1000 / fps rounded to whole milliseconds: 24 gives 41.67 and so 42, 120 gives 8.33 and so 8.
    void timer_interval_data()
    {
        QTest::addColumn<int>("fps");
        QTest::addColumn<int>("interval");
        QTest::newRow("24") << 24 << 42;
        QTest::newRow("25") << 25 << 40;
        QTest::newRow("30") << 30 << 33;
        QTest::newRow("60") << 60 << 17;
        QTest::newRow("120") << 120 << 8;
        QTest::newRow("240") << 240 << 4;
        // 1000 / 16 is 62.5 and 1000 / 80 is 12.5; rounding halves up would give 63 and 13
        // instead.
        QTest::newRow("16 halves to even") << 16 << 62;
        QTest::newRow("80 halves to even") << 80 << 12;
        QTest::newRow("0 counts as 1") << 0 << 1000;
        QTest::newRow("above 240 counts as 240") << 500 << 4;
    }

    void timer_interval()
    {
        QFETCH(int, fps);
        QFETCH(int, interval);
        Playback p;
        p.controller->set_preview_fps(fps);
        QCOMPARE(p.controller->timer_interval_ms(), interval);
        p.controller->start();
        QVERIFY(p.controller->timer().isActive());
        QCOMPARE(p.controller->timer().interval(), interval);
        QCOMPARE(p.controller->timer().timerType(), Qt::PreciseTimer);
    }

    void realtime_follows_the_clock_however_late_the_ticks_come()
    {
        Playback p(10, 13);
        // Starting on IN makes the offset zero, which the formula below depends on.
        p.project.set_current_frame(10);
        p.controller->start();
        SignalLog log(*p.controller);
        // frame(t) = IN + floor(t x 24) mod 4, whatever the spacing of the ticks.
        for (const double t : {0.01, 0.05, 0.051, 0.3, 0.31, 1.0, 7.77, 7.8, 100.02}) {
            p.tick_at(t);
            // For example, 7.77 s is 186.48 frames, and 186 mod 4 = 2 gives frame 12. Irregular
            // spacing shows that no error builds up from tick to tick.
            const int expected = 10 + int(std::floor(t * 24)) % 4;
            QCOMPARE(p.project.scene().current_frame(), expected);
        }
        // A tick on the frame already shown publishes nothing.
        log.take();
        // 100.02 s and 100.03 s are 2400.48 and 2400.72 frames, so both fall in frame 2400, which
        // is frame 10.
        p.tick_at(100.03);
        QCOMPARE(log.take(QStringLiteral("frame")), QStringList{});
    }

    void realtime_ticks_keep_in_step_with_the_frames_data()
    {
        QTest::addColumn<int>("fps");
        QTest::addColumn<int>("preview");
        // The most frames a single tick may advance.
        QTest::addColumn<int>("max_step");
        // Rounded up, the interval is longer than a frame at the project rate in the first rows.
        QTest::newRow("24 fps, 42 ms") << 24 << 24 << 1;
        QTest::newRow("48 fps, 21 ms") << 48 << 48 << 1;
        QTest::newRow("60 fps, 17 ms") << 60 << 60 << 1;
        QTest::newRow("25 fps, 40 ms") << 25 << 25 << 1;
        QTest::newRow("24 fps previewed at 30") << 24 << 30 << 1;
        // A slower preview rate skips frames by design, on its own interval.
        QTest::newRow("24 fps previewed at 12") << 24 << 12 << 3;
    }

    void realtime_ticks_keep_in_step_with_the_frames()
    {
        QFETCH(int, fps);
        QFETCH(int, preview);
        QFETCH(int, max_step);
        Playback p(0, 20, QStringLiteral("Cycle"), nullptr, fps);
        p.project.set_current_frame(0);
        p.controller->set_preview_fps(preview);
        p.controller->start();
        // A precise timer on the injected clock: a repeating timer fires each interval after
        // its last timeout, a restarted one its interval after the restart; each fire comes a
        // little after it is due, up to 2 ms late, as the event loop lets it.
        double scheduled = p.controller->timer().interval() / 1000.0;
        // The starting frame counts as shown, and each later change of frame adds one.
        int shown = 1;
        int last = 0;
        for (int k = 0; scheduled < 60.0; ++k) {
            // The lateness runs through 0.2, 1.2, 2.2, 0.7 and 1.7 ms and repeats, so it varies
            // while the test stays repeatable.
            const double fired = scheduled + 0.0002 + (k * 7 % 5) * 0.0005;
            // Read before the tick, because the tick may set another interval and the schedule
            // below depends on whether it did.
            const int interval_before = p.controller->timer().interval();
            p.tick_at(fired);
            const int frame = p.project.scene().current_frame();
            QCOMPARE(frame, int(std::floor(fired * fps)) % 21);
            // Adding 21 keeps the difference positive across the wrap: from 20 to 0 is (0 - 20 +
            // 21) mod 21 = 1 step.
            const int step = (frame - last + 21) % 21;
            QVERIFY2(step <= max_step, qPrintable(QStringLiteral("%1 to %2 at %3 s").arg(last).arg(frame).arg(fired)));
            shown += step > 0 ? 1 : 0;
            last = frame;
            const int interval = p.controller->timer().interval();
            // Corrections may shorten the interval, but never below 1 ms, and may lengthen it by
            // at most 1 ms over the nominal one.
            QVERIFY(interval >= 1 && interval <= p.controller->timer_interval_ms() + 1);
            // With a slower preview rate the interval must stay at its nominal value, since there
            // is no frame to keep in step with.
            if (max_step > 1)
                QCOMPARE(interval, p.controller->timer_interval_ms());
            // An unchanged interval counts from the time the tick was due, so lateness does not
            // add up. A changed one restarts the timer and counts from the moment it fired.
            scheduled = interval != interval_before ? fired + interval / 1000.0 : scheduled + interval / 1000.0;
        }
        // At 24 fps this asks for at least 1438 frames in the minute. The row previewed at 12
        // shows about every second frame, hence the divisor of 2 and a floor of 718.
        QVERIFY(shown >= 60 * fps / std::min(max_step, 2) - 2);
    }

    void realtime_starts_from_the_current_frame()
    {
        Playback p(10, 13);
        p.project.set_current_frame(12);
        p.controller->start();
        // The extra millisecond puts the tick just past the frame boundary, where rounding in the
        // division cannot drop it into the frame before. Frame 12 has offset 2, so one frame later
        // is 13 and two frames later wraps to 10.
        p.tick_at(1.0 / 24 + 0.001);
        QCOMPARE(p.project.scene().current_frame(), 13);
        p.tick_at(2.0 / 24 + 0.001);
        QCOMPARE(p.project.scene().current_frame(), 10);
    }

    void ping_pong_shows_each_end_once_per_bounce_data()
    {
        QTest::addColumn<QString>("preview");
        QTest::newRow("realtime") << QStringLiteral("Realtime");
        QTest::newRow("frame accurate") << QStringLiteral("Frame Accurate");
    }

    void ping_pong_shows_each_end_once_per_bounce()
    {
        QFETCH(QString, preview);
        Playback p(10, 13, QStringLiteral("Ping Pong"));
        p.project.set_current_frame(10);
        p.controller->set_preview_mode(preview);
        SignalLog log(*p.controller);
        p.controller->start();
        // Each tick falls in the middle of a frame, away from the boundaries. A full bounce over
        // four frames is 2 x (4 - 1) = 6 long, so the eight ticks cover one bounce and the first
        // two frames of the next. The first tick publishes the starting frame although it is
        // already current.
        for (int k = 0; k < 8; ++k)
            p.tick_at((k + 0.5) / 24);
        QCOMPARE(frames_of(log.take(QStringLiteral("frame"))), QStringLiteral("10,11,12,13,12,11,10,11"));
    }

    void ping_pong_over_one_frame_keeps_showing_it_data() { ping_pong_shows_each_end_once_per_bounce_data(); }

    void ping_pong_over_one_frame_keeps_showing_it()
    {
        QFETCH(QString, preview);
        // With a single frame the bounce length 2 x (1 - 1) is zero, so it cannot be used as a
        // divisor, and there is no neighbour to step to.
        Playback p(7, 7, QStringLiteral("Ping Pong"));
        p.controller->set_preview_mode(preview);
        p.controller->start();
        for (int k = 0; k < 5; ++k) {
            p.tick_at((k + 0.5) / 24);
            QCOMPARE(p.project.scene().current_frame(), 7);
        }
        QVERIFY(p.controller->playing);
    }

    void realtime_once_publishes_out_and_stops_in_that_tick()
    {
        Playback p(10, 13, QStringLiteral("Once"));
        // Playback starts on the last frame, so a single tick has to both show it and end the run.
        p.project.set_current_frame(13);
        p.controller->start();
        SignalLog log(*p.controller);
        p.tick_at(0.001);
        QCOMPARE(log.take(QStringLiteral("frame")), QStringList{"frame 13"});
        QVERIFY(!p.controller->playing);
        QVERIFY(!p.controller->timer().isActive());

        // From IN, a late tick lands on OUT and stops.
        p.project.set_current_frame(10);
        p.controller->start();
        // Five seconds are 120 frames, far beyond the range. Once must hold at OUT here, where
        // Cycle would take the remainder and wrap.
        p.tick_at(5.0);
        QCOMPARE(p.project.scene().current_frame(), 13);
        QVERIFY(!p.controller->playing);
    }

    void frame_accurate_steps_every_tick_and_once_keeps_out_one_tick()
    {
        Playback p(10, 13, QStringLiteral("Once"));
        p.project.set_current_frame(10);
        p.controller->set_frame_accurate(true);
        SignalLog log(*p.controller);
        p.controller->start();
        // The clock does not matter: all ticks at one moment.
        for (int k = 0; k < 4; ++k)
            p.tick_at(0);
        QCOMPARE(frames_of(log.take(QStringLiteral("frame"))), QStringLiteral("10,11,12,13"));
        QVERIFY(p.controller->playing);
        // The fourth tick only showed OUT. This fifth one finds nothing left to show, so it stops
        // without publishing a frame.
        p.tick_at(0);
        QVERIFY(!p.controller->playing);
        QCOMPARE(p.project.scene().current_frame(), 13);
        QCOMPARE(log.take(QStringLiteral("frame")), QStringList{});

        // The controller stays frame accurate and stands on 13, so the new run shows 13 first and
        // then wraps to 10.
        p.set_mode(QStringLiteral("Cycle"));
        p.controller->start();
        for (int k = 0; k < 2; ++k)
            p.tick_at(0);
        QCOMPARE(frames_of(log.take(QStringLiteral("frame"))), QStringLiteral("13,10"));
    }

    void start_and_stop_tell_their_state_once()
    {
        Playback p(10, 13);
        p.project.set_current_frame(3);
        const QString id = p.project.scene().layers().front().id;
        *p.project.edit_image(3, id) = empty_image(32, 32);
        // Gives the project a changed drawing, so that the empty dirty set after the start proves
        // the start dealt with it. Frame 3 lies outside the playback range, so this is not limited
        // to the frames about to play.
        p.project.mark_dirty(3, id);
        SignalLog log(*p.controller);

        // Stopping while stopped emits nothing, and neither does the second start further down.
        p.controller->stop();
        QCOMPARE(log.take(), QStringList{});
        p.controller->start();
        // Outside IN..OUT playback starts at IN, told before the state; drawings are encoded.
        QCOMPARE(log.take(), (QStringList{"frame 10", "proxies 10,11,12,13", "playing"}));
        QVERIFY(p.project.dirty().empty());
        p.controller->start();
        QCOMPARE(log.take(), QStringList{});
        p.controller->toggle();
        QCOMPARE(log.take(), QStringList{"stopped"});
        // Stopping leaves the current frame where playback had brought it.
        QCOMPARE(p.project.scene().current_frame(), 10);

        p.project.set_current_frame(12);
        // A start inside the range keeps the current frame, so no frame line comes and the proxies
        // begin at 12.
        p.controller->toggle();
        QCOMPARE(log.take(), (QStringList{"proxies 12,13,10,11", "playing"}));
        p.controller->shutdown();
        // A second shutdown is allowed and adds no further "stopped".
        p.controller->shutdown();
        QCOMPARE(log.take(), QStringList{"stopped"});
        QVERIFY(!p.controller->timer().isActive());
    }

    // A request names four frames from the current one on, as IN + (frame - IN + i) mod length for
    // i from 0 to 3. Ranges shorter than four repeat frames to fill it: 0 to 1 from frame 1 gives
    // 1,0,1,0.
    void proxy_requests_wrap_within_the_range_data()
    {
        QTest::addColumn<int>("in");
        QTest::addColumn<int>("out");
        QTest::addColumn<int>("frame");
        QTest::addColumn<QString>("expected");
        QTest::newRow("two frames") << 0 << 1 << 1 << "proxies 1,0,1,0";
        QTest::newRow("one frame") << 5 << 5 << 5 << "proxies 5,5,5,5";
        QTest::newRow("near OUT") << 10 << 13 << 12 << "proxies 12,13,10,11";
    }

    void proxy_requests_wrap_within_the_range()
    {
        QFETCH(int, in);
        QFETCH(int, out);
        QFETCH(int, frame);
        QFETCH(QString, expected);
        Playback p(in, out);
        p.project.set_current_frame(frame);
        SignalLog log(*p.controller);
        p.controller->start();
        QCOMPARE(log.take(QStringLiteral("proxies")), QStringList{expected});
    }

    void proxy_requests_are_spaced_and_never_repeat_a_frame()
    {
        Playback p(0, 20);
        p.project.set_current_frame(0);
        // One frame per tick makes the frame known at each tick whatever the clock says, so the
        // times below test only the spacing of requests.
        p.controller->set_frame_accurate(true);
        SignalLog log(*p.controller);
        p.controller->start();
        // Drops the request made by the start at time 0, which still counts as the last request
        // for the spacing.
        log.take();
        // Frames 0 to 4, each asked for only when 0.04 s passed since the last request.
        p.tick_at(0.01);
        p.tick_at(0.03);
        p.tick_at(0.05);
        p.tick_at(0.06);
        p.tick_at(0.095);
        // The ticks at 0.01 and 0.03 come too soon after the start. Frame 2 at 0.05 asks, frame 3
        // comes only 0.01 s later, and frame 4 at 0.095 is 0.045 s after the last request.
        QCOMPARE(log.take(QStringLiteral("proxies")), (QStringList{"proxies 2,3,4,5", "proxies 4,5,6,7"}));
        // A start asks at once, also for the frame asked for last.
        p.controller->stop();
        log.take();
        // The clock has not moved since the request for frame 4, so neither the spacing nor the
        // repeated frame may hold this one back.
        p.controller->start();
        QCOMPARE(log.take(QStringLiteral("proxies")), QStringList{"proxies 4,5,6,7"});
    }

    void preview_rate_changes_the_tick_rate_but_not_time()
    {
        Playback p(0, 20);
        p.project.set_current_frame(0);
        p.controller->start();
        p.tick_at(0.2);
        p.controller->set_preview_fps(60);
        // The running timer takes the new interval at once, without another start.
        QCOMPARE(p.controller->timer().interval(), 17);
        p.tick_at(0.5);
        // 0.5 s at 24 fps is 12 frames from the start. Had the new rate restarted the clock at
        // frame 4, the 0.3 s since then would give only frame 11.
        QCOMPARE(p.project.scene().current_frame(), 12);
    }

    void a_clock_restart_continues_from_the_frame_on_screen()
    {
        Playback p(10, 13, QStringLiteral("Ping Pong"));
        p.project.set_current_frame(10);
        SignalLog log(*p.controller);
        p.controller->start();
        for (int k = 0; k < 5; ++k)
            p.tick_at((k + 0.5) / 24);
        QCOMPARE(p.project.scene().current_frame(), 12);
        // The ticks showed 10, 11, 12, 13 and 12, so the frame on screen belongs to the leg
        // running back to IN.
        QCOMPARE(p.controller->direction, -1);
        log.take();

        // Into Frame Accurate on a backward leg: on backwards from the frame shown.
        p.controller->set_frame_accurate(true);
        // The first tick after the change shows frame 12 again, and the next two step back from
        // it.
        p.tick_at(1.0);
        p.tick_at(1.0);
        p.tick_at(1.0);
        QCOMPARE(frames_of(log.take(QStringLiteral("frame"))), QStringLiteral("12,11,10"));

        // Back to Realtime mid-leg, or a timing change: forward from the frame shown.
        p.controller->set_frame_accurate(false);
        p.tick_at(1.0 + 0.5 / 24);
        p.tick_at(1.0 + 1.5 / 24);
        QCOMPARE(frames_of(log.take(QStringLiteral("frame"))), QStringLiteral("10,11"));
        p.now = 200.0;
        // Called after the clock has jumped to 200.0, so the jump does not count as playing time.
        // The following ticks are again half a frame and one and a half frames on, giving 11 and
        // then 12.
        p.controller->project_timing_changed();
        p.tick_at(100.0 + 0.5 / 24);
        p.tick_at(100.0 + 1.5 / 24);
        QCOMPARE(frames_of(log.take(QStringLiteral("frame"))), QStringLiteral("11,12"));
    }

    void sound_follows_wraps_and_is_silent_on_backward_legs()
    {
        QStringList sound;
        // The list is declared before the Playback object and so outlives the controller that
        // writes to it.
        Playback p(10, 13, QStringLiteral("Cycle"), std::make_unique<RecordingSound>(sound));
        // One frame at 24 fps is 41.67 ms, rounded to 42.
        QCOMPARE(p.controller->frame_position_ms(1), 42);
        p.project.set_current_frame(13);
        p.controller->start();
        QCOMPARE(sound, QStringList{"request 13 play forced"});
        sound.clear();
        // The wrap from OUT to IN puts the sound back at IN and keeps it playing.
        p.tick_at(1.5 / 24);
        QCOMPARE(p.project.scene().current_frame(), 10);
        QCOMPARE(sound, QStringList{"request 10 play forced"});
        sound.clear();
        p.tick_at(2.5 / 24);
        // An ordinary step forward only asks for upkeep; a request is kept for starts, jumps and
        // backward legs.
        QCOMPARE(sound, QStringList{"upkeep 11"});

        p.controller->stop();
        p.set_mode(QStringLiteral("Ping Pong"));
        p.project.set_current_frame(12);
        // The earlier ticks moved the clock on. Setting it back before the start makes the times
        // given to tick_at count from this start.
        p.now = 100.0;
        p.controller->start();
        sound.clear();
        // Two frames after 12 the bounce has passed 13 and come back to 12. The frame number is
        // the same as at the start but the leg now runs backward, so the sound is moved there
        // without playing and then paused.
        p.tick_at(2.5 / 24);
        QCOMPARE(p.project.scene().current_frame(), 12);
        QCOMPARE(sound, (QStringList{"request 12 forced", "pause"}));
        sound.clear();
        p.tick_at(3.5 / 24);
        // Further along the backward leg the position still follows the frames, but without force
        // and without another pause.
        QCOMPARE(sound, QStringList{"request 11"});
    }

    void a_new_project_stops_and_takes_its_rate()
    {
        Playback p(10, 13);
        p.controller->start();
        SignalLog log(*p.controller);
        RasterProject other(16, 16, 12);
        other.set_frame_range(0, 5);
        other.set_playback_range(0, 5);
        p.controller->set_project(other);
        // The switch ends the running playback by itself; the new project plays only after another
        // start.
        QCOMPARE(log.take(), QStringList{"stopped"});
        other.set_current_frame(0);
        p.controller->start();
        // One and a half frames at 12 fps are 0.125 s, which gives frame 1. At the first project's
        // 24 fps the same time would give frame 3.
        p.tick_at(0.5 / 12 + 1.0 / 12);
        QCOMPARE(other.scene().current_frame(), 1);
        // The second project is declared after the controller's owner and so is destroyed first.
        // Playback has to end while that project still exists.
        p.controller->shutdown();
    }
};

MORVANE_TEST_MAIN(PlaybackControllerTest)
#include "test_playback_controller.moc"
