/*
 * Runs the system playback sound through two playback starts, a scrub and a shutdown with no audio
 * output, then asks the sink factory for a sink directly. A PlaybackController over a small raster
 * project drives the sound, and its time moves only when the test adds to a local clock. Status
 * texts are collected through a signal from before the sound is linked, so they can be counted
 * after both runs.
 */
#include <QGuiApplication>
#include <QAudioDevice>
#include <QMediaDevices>
#include <QMediaFormat>
#include <QTemporaryDir>
#include <QtTest>

#include "core/project/raster_project.h"
#include "core/sound/qt_sound.h"
#include "core/sound/timeline_sound.h"
#include "core/timeline/playback_controller.h"
#include "support/test_environment.h"
#include "wav_fixtures.h"

using namespace morvane;
using namespace morvane::test;

// The real backend where no sound server runs, as on a build machine: nothing may crash, the
// picture plays on and the user is told once per start.
class QtSoundTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

private Q_SLOTS:
    void initTestCase()
    {
        // The FFmpeg backend unless the user named one.
        const QByteArray named = qgetenv("QT_MEDIA_BACKEND");
        // The variable is read before this call because the call may set it, and a user's choice
        // could then no longer be told from the default.
        choose_media_backend();
        QCOMPARE(qgetenv("QT_MEDIA_BACKEND"), named.isEmpty() ? QByteArray("ffmpeg") : named);
        // A skip in initTestCase() skips the test functions as well.
        if (!QMediaDevices::audioOutputs().isEmpty())
            QSKIP("an audio output device is present; the no-device path cannot be checked here");
    }

    void playing_without_a_device()
    {
        // Two seconds at the 8000 Hz default of WavSpec, as long as the 48 frames at 24 fps below.
        std::vector<std::int16_t> samples(16000);
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = std::int16_t((i % 40) * 500);
        WavSpec spec;
        spec.data = int16_bytes(samples);
        const QString path = dir.filePath(QStringLiteral("tone.wav"));
        QVERIFY(write_file(path, wav_bytes(spec)));

        RasterProject project(32, 32, 24);
        project.set_frame_range(0, 47);
        project.set_playback_range(0, 47);
        double now = 10.0;
        PlaybackServices services;
        services.clock = [&now] { return now; };
        services.sound = make_system_playback_sound();
        PlaybackController controller(project, std::move(services));
        QStringList statuses;
        connect(&controller, &PlaybackController::audio_status_changed, this,
                [&statuses](const QString& text) { statuses << text; });
        controller.link_audio(path);
        // Neither cast is checked at run time: make_system_playback_sound() has to return a
        // TimelineSound whose player is a QtSoundPlayer.
        auto& sound = static_cast<TimelineSound&>(controller.sound());
        QVERIFY(!static_cast<QtSoundPlayer&>(sound.player()).has_output());

        // Two starts tell "once per start" from "once in all". Each run advances the clock by 0.6
        // s, about 14 frames at 24 fps.
        for (int run = 0; run < 2; ++run) {
            controller.start();
            for (int k = 1; k <= 6; ++k) {
                now += 0.1;
                controller.tick();
                QCoreApplication::processEvents();
            }
            controller.stop();
        }
        QVERIFY(project.scene().current_frame() > 0);
        // Without GStreamer's plugins (a second run of this check) no player is made at all.
        if (QMediaFormat().supportedFileFormats(QMediaFormat::Decode).contains(QMediaFormat::Wave))
            QCOMPARE(statuses.count(QString::fromLatin1(NO_AUDIO_DEVICE_TEXT)), 2);
        else
            QCOMPARE(statuses, QStringList{QStringLiteral("Audio error: ") + QString::fromLatin1(NO_WAV_DECODER_TEXT)});

        controller.begin_scrub();
        for (int frame = 10; frame > 0; frame -= 3) {
            now += 0.05;
            controller.scrub_to_frame(frame);
        }
        controller.end_scrub();
        // The waveform is computed in the background, so reading it from the scene without this
        // wait would be a race.
        sound.wait_for_waveform();
        QVERIFY(!project.scene().audio_waveform.empty());
        controller.shutdown();

        QtSoundSinkFactory sinks;
        const SoundSinkFactory::Opened opened = sinks.open(SoundFormat{});
        QVERIFY(!opened.sink);
        QCOMPARE(opened.error, QString::fromLatin1(NO_AUDIO_DEVICE_TEXT));
    }
};

MORVANE_TEST_MAIN(QtSoundTest)
#include "test_qt_sound.moc"
