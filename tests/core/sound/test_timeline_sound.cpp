#include <QGuiApplication>
#include <QTemporaryDir>
#include <QtTest>

#include "core/project/raster_project.h"
#include "core/sound/recording_sound.h"
#include "core/sound/timeline_sound.h"
#include "core/sound/wav_scrub_bus.h"
#include "core/timeline/playback_controller.h"
#include "support/test_environment.h"
#include "wav_fixtures.h"

using namespace morvane;
using namespace morvane::test;

namespace {

// A 24 fps project of frames 0..47 on a clock the test sets, with the recording player and sinks.
struct Sound {
    Sound() : project(32, 32, 24)
    {
        project.set_frame_range(0, 47);
        project.set_playback_range(0, 47);
        auto recording_player = std::make_unique<RecordingSoundPlayer>(log);
        auto recording_sinks = std::make_unique<RecordingSinkFactory>();
        player = recording_player.get();
        sinks = recording_sinks.get();
        auto timeline_sound = std::make_unique<TimelineSound>(std::move(recording_player), std::move(recording_sinks));
        sound = timeline_sound.get();
        PlaybackServices services;
        services.clock = [this] { return now; };
        services.sound = std::move(timeline_sound);
        controller = std::make_unique<PlaybackController>(project, std::move(services));
        QObject::connect(controller.get(), &PlaybackController::audio_status_changed, controller.get(),
                         [this](const QString& text) { statuses << text; });
    }

    void link(const QString& path)
    {
        SceneSettings settings = project.scene().settings();
        settings.audio_path = path;
        project.replace_settings(settings);
    }

    // Links a one-second 16-bit mono WAV file and lets its decode and waveform arrive.
    void link_wav(const QString& path)
    {
        std::vector<std::int16_t> samples(8000);
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = std::int16_t((i % 80) * 100);
        WavSpec spec;
        spec.data = int16_bytes(samples);
        QVERIFY(write_file(path, wav_bytes(spec)));
        link(path);
        controller->prepare_audio(true);
        settle();
        log.clear();
        statuses.clear();
    }

    void settle()
    {
        sound->wait_for_waveform();
        sound->bus().wait_for_decode();
    }

    QStringList take()
    {
        QStringList taken = log;
        log.clear();
        return taken;
    }

    QStringList log;
    QStringList statuses;
    double now = 100.0;
    RasterProject project;
    RecordingSoundPlayer* player;
    RecordingSinkFactory* sinks;
    TimelineSound* sound;
    std::unique_ptr<PlaybackController> controller;
};

} // namespace

class TimelineSoundTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    QString at(const QString& name) const { return dir.filePath(name); }

private Q_SLOTS:
    void frames_map_to_milliseconds()
    {
        Sound s;
        QCOMPARE(s.controller->frame_position_ms(12), 500);
        QCOMPARE(s.controller->frame_position_ms(1), 42);
        s.project.set_frame_range(10, 47);
        QCOMPARE(s.controller->frame_position_ms(10), 0);
        QCOMPARE(s.controller->frame_position_ms(4), 0);
        s.project.set_fps(16);
        QCOMPARE(s.controller->frame_position_ms(11), 62);
    }

    void refused_links_are_said_at_every_request()
    {
        Sound s;
        QVERIFY(write_file(at(QStringLiteral("song.mp3")), QByteArray("ID3")));
        s.link(at(QStringLiteral("gone.wav")));
        s.controller->prepare_audio();
        s.controller->sync_audio(3);
        QCOMPARE(s.statuses, (QStringList{"Audio file not found: gone.wav", "Audio file not found: gone.wav"}));
        s.statuses.clear();
        s.link(at(QStringLiteral("song.mp3")));
        s.controller->start();
        QCOMPARE(s.statuses, QStringList{"Only WAV timeline audio is supported"});
        QVERIFY(s.player->source().isEmpty());
        // Picture playback goes on without sound.
        s.now += 0.5;
        s.controller->tick();
        QCOMPARE(s.project.scene().current_frame(), 12);
    }

    void requests_seek_only_when_off_and_stay_within_the_sound()
    {
        Sound s;
        s.link_wav(at(QStringLiteral("a.wav")));
        QCOMPARE(s.project.scene().audio_duration_ms, 1000);
        s.player->drift_to(510);
        s.controller->sync_audio(12, false); // 500 ms, 10 ms off: left alone
        s.player->drift_to(520);
        s.controller->sync_audio(12, false); // 20 ms off: moved
        s.controller->sync_audio(12, true);  // forced: moved even when there
        // Beyond the sound's length: its last millisecond.
        s.controller->sync_audio(40, true);
        QCOMPARE(s.take(), (QStringList{"seek 500", "seek 500", "seek 999"}));
        // While no length is known nothing bounds the position.
        SceneSettings settings = s.project.scene().settings();
        settings.audio_duration_ms = 0;
        s.project.replace_settings(settings);
        s.controller->sync_audio(40, true);
        QCOMPARE(s.take(), QStringList{"seek 1667"});
        // A request that does not play never pauses a playing sound.
        s.player->play();
        s.take();
        s.controller->sync_audio(12, true);
        QCOMPARE(s.take(), QStringList{"seek 500"});
        QVERIFY(s.player->is_playing());
    }

    void playback_corrects_drift_sparingly()
    {
        Sound s;
        s.link_wav(at(QStringLiteral("b.wav")));
        s.controller->start();
        QCOMPARE(s.take(), (QStringList{"seek 0", "play"}));
        // The player runs on its own; 100 ms off is left alone, 150 ms pulled back, but not
        // twice within 0.35 s.
        const struct {
            double seconds;
            qint64 player_at;
            QStringList expected;
        } steps[] = {
            {0.5, 400, {}},
            {0.55, 400, {"seek 542"}},
            {0.6, 400, {}},
            {0.95, 700, {"seek 917"}},
        };
        for (const auto& step : steps) {
            s.now = 100.0 + step.seconds;
            s.player->drift_to(step.player_at);
            s.controller->tick();
            QStringList log = s.take();
            log.removeAll(QStringLiteral("play"));
            QCOMPARE(log, step.expected);
        }
        // Past the end of the sound it is neither restarted nor moved.
        s.player->pause();
        s.take();
        s.now = 101.2;
        s.player->drift_to(0);
        s.controller->tick();
        QCOMPARE(s.take(), QStringList{});
        s.controller->stop();
    }

    void a_loading_player_takes_the_position_when_ready()
    {
        Sound s;
        s.player->next_status = SoundPlayerPort::Status::Loading;
        s.link_wav(at(QStringLiteral("c.wav")));
        s.project.set_current_frame(12);
        s.controller->start();
        QCOMPARE(s.take(), QStringList{"play"});
        s.player->report(SoundPlayerPort::Status::Ready, true);
        QCOMPARE(s.take(), (QStringList{"seek 500", "play"}));
        QCOMPARE(s.statuses, QStringList{"Audio ready: c.wav"});
        s.controller->stop();
    }

    void errors_are_said_once_per_detail()
    {
        Sound s;
        s.link_wav(at(QStringLiteral("d.wav")));
        s.player->set_error_text(QStringLiteral("  "));
        s.player->report(SoundPlayerPort::Status::Invalid);
        s.player->report(SoundPlayerPort::Status::Invalid);
        Q_EMIT s.player->error_occurred(QStringLiteral(" device lost "));
        Q_EMIT s.player->error_occurred(QStringLiteral("device lost"));
        Q_EMIT s.player->error_occurred(QString());
        QCOMPARE(s.statuses, (QStringList{"Audio error: Unsupported or unreadable audio file", "Audio error: device lost",
                                          "Audio error: Audio playback failed"}));
        // A reload may say it again; the device notice is said once per playback start.
        s.statuses.clear();
        s.controller->prepare_audio(true);
        Q_EMIT s.player->error_occurred(QStringLiteral("Audio playback failed"));
        for (int run = 0; run < 2; ++run) {
            s.controller->start();
            Q_EMIT s.player->notice(QStringLiteral("No device"));
            Q_EMIT s.player->notice(QStringLiteral("No device"));
            s.controller->stop();
        }
        QCOMPARE(s.statuses, (QStringList{"Audio error: Audio playback failed", "No device", "No device"}));
    }

    void the_waveform_arrives_for_the_current_sound_only()
    {
        Sound s;
        QSignalSpy changed(s.controller.get(), &PlaybackController::waveform_changed);
        s.link_wav(at(QStringLiteral("e.wav")));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(s.project.scene().audio_waveform.size(), size_t(2000));
        QCOMPARE(s.project.scene().audio_duration_ms, 1000);

        // Linking another sound resets what is stored; a result for a sound unlinked meanwhile
        // is dropped.
        s.controller->link_audio(at(QStringLiteral("e.wav")));
        QVERIFY(s.project.scene().audio_waveform.empty());
        QCOMPARE(s.project.scene().audio_duration_ms, 0);
        QVERIFY(s.project.scene().modified);
        s.controller->link_audio(QString());
        // Each link says the stored waveform changed; the stale result says nothing.
        QCOMPARE(changed.count(), 3);
        s.settle();
        QVERIFY(s.project.scene().audio_waveform.empty());
        QCOMPARE(changed.count(), 3);

        // A result with no peaks never clears stored ones.
        QVERIFY(write_file(at(QStringLiteral("silent.wav")), QByteArray("RIFF")));
        SceneSettings settings = s.project.scene().settings();
        settings.audio_path = at(QStringLiteral("silent.wav"));
        settings.audio_waveform = {0.5, 1.0};
        settings.audio_duration_ms = 1234;
        s.project.replace_settings(settings);
        testing::EnvironmentOverride path("PATH", "/nonexistent");
        s.controller->prepare_audio(true);
        s.settle();
        QCOMPARE(s.project.scene().audio_waveform, (std::vector<double>{0.5, 1.0}));
        QCOMPARE(s.project.scene().audio_duration_ms, 1234);
    }

    void audition_lengths_follow_the_rate()
    {
        Sound s;
        const std::pair<int, int> cases[] = {{10, 115}, {14, 115}, {16, 103}, {20, 82}, {24, 69},
                                             {25, 66},  {30, 55},  {39, 42},  {60, 42}};
        for (const auto& [fps, ms] : cases) {
            s.project.set_fps(fps);
            QCOMPARE(s.sound->audition_duration_ms(), ms);
        }
    }

    void scrubbing_auditions_through_the_bus()
    {
        Sound s;
        s.link_wav(at(QStringLiteral("f.wav")));
        s.project.set_current_frame(12);
        s.controller->start();
        s.controller->begin_scrub();
        QVERIFY(!s.controller->playing);
        // The first audition plays forward from the frame; the player is parked there, paused.
        QCOMPARE(s.sinks->snippets->size(), 1);
        QStringList log = s.take();
        QCOMPARE(log.mid(log.indexOf(QStringLiteral("pause"))), (QStringList{"pause", "seek 500"}));

        // A step 5 ms after the previous flush waits for the 18 ms timer; a newer one replaces it.
        s.now += 0.005;
        s.controller->scrub_to_frame(10);
        QVERIFY(s.sound->scrub_flush_pending());
        s.controller->scrub_to_frame(8);
        QCOMPARE(s.sinks->snippets->size(), 1);
        s.now += 0.018;
        s.sound->flush_scrub();
        QCOMPARE(s.sinks->snippets->size(), 2);
        // Backward, and within 0.12 s of the last media move: the player is not moved.
        QCOMPARE(s.take(), QStringList{});
        const std::vector<std::int16_t> heard = [&] {
            const QByteArray& bytes = s.sinks->snippets->at(1).samples;
            std::vector<std::int16_t> out(size_t(bytes.size() / 2));
            std::memcpy(out.data(), bytes.constData(), out.size() * 2);
            return out;
        }();
        // Frame 8 lies at 333 ms, sample 2664: reversed, the snippet ends there (the fade spares
        // the middle).
        QCOMPARE(heard.size(), size_t(552));
        QCOMPARE(heard[100], std::int16_t(((2664 - 100) % 80) * 100));

        // Later than 0.12 s: the player follows too.
        s.now += 0.2;
        s.controller->scrub_to_frame(9);
        QCOMPARE(s.take(), QStringList{"seek 375"});

        // Ending with a frame queued flushes it, then parks the sound at the current frame.
        s.now += 0.001;
        s.controller->scrub_to_frame(20);
        s.project.set_current_frame(20);
        s.controller->end_scrub();
        QVERIFY(!s.controller->scrubbing);
        QCOMPARE(s.sinks->snippets->size(), 4);
        QVERIFY(s.sinks->snippets->back().stopped);
        QCOMPARE(s.take(), (QStringList{"seek 833", "seek 833"}));
        QVERIFY(!s.sound->scrub_flush_pending());
    }

    void without_the_bus_the_player_auditions()
    {
        Sound s;
        s.sinks->refuse = QStringLiteral("no device");
        s.link_wav(at(QStringLiteral("g.wav")));
        s.controller->begin_scrub();
        QCOMPARE(s.take(), (QStringList{"seek 0", "seek 0", "play"}));
        QCOMPARE(s.sound->audition_timer().interval(), 94);
        QVERIFY(s.sound->audition_timer().isActive());
        s.sound->end_audition();
        QCOMPARE(s.take(), QStringList{"pause"});
        s.controller->end_scrub();
        QVERIFY(!s.sound->audition_timer().isActive());

        // Nothing linked: scrubbing is silent, and the picture is the caller's.
        Sound silent;
        silent.controller->begin_scrub();
        silent.controller->scrub_to_frame(5);
        silent.controller->end_scrub();
        QCOMPARE(silent.take(), QStringList{});
        QVERIFY(silent.sinks->snippets->isEmpty());
    }

    void shutdown_releases_everything()
    {
        Sound s;
        s.link_wav(at(QStringLiteral("h.wav")));
        s.controller->begin_scrub();
        s.controller->shutdown();
        QVERIFY(s.player->source().isEmpty());
        QVERIFY(!s.sound->bus().is_ready());
        QVERIFY(s.sound->loaded_path().isEmpty());
        s.controller->shutdown();
    }
};

MORVANE_TEST_MAIN(TimelineSoundTest)
#include "test_timeline_sound.moc"
