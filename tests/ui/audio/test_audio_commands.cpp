/*
 * Runs the timeline audio commands on a real window and checks the status text, the prompts and
 * the scene after each. The window's file and message prompts are replaced by lambdas that record
 * what they are asked and answer with `chosen`, so no modal dialog blocks the run. The steps build
 * on each other: failed links first, then a link, a replacement and a removal, so their order
 * matters.
 */
#include <QApplication>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QtTest>

#include "core/project/raster_project.h"
#include "core/sound/timeline_sound.h"
#include "core/timeline/playback_controller.h"
#include "support/test_environment.h"
#include "ui/commands/command_registry.h"
#include "ui/controllers/audio_commands.h"
#include "ui/main_window/window_fixtures.h"
#include "ui/timeline/timeline_widget.h"

using namespace morvane;
using morvane::testing::window_with;

namespace {

// 16 samples of 16-bit mono at 8 kHz: 2 ms.
QByteArray tiny_wav()
{
    // The header is fixed, so the loop below has to append exactly 16 samples of two bytes each,
    // 32 bytes in all.
    QByteArray wav = QByteArray::fromHex("52494646440000005741564566" "6d7420100000000100010040"
                                         "1f0000803e00000200100064617461" "20000000");
    for (int i = 0; i < 16; ++i)
        wav += QByteArray::fromHex(i % 2 ? "0010" : "0020");
    return wav;
}

} // namespace

class AudioCommandsTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    testing::AmpleMemory memory;

    // Writes the bytes under the test's folder and returns the full path. The file is closed on
    // return, so a command that opens it next finds the whole content.
    QString file(const QString& name, const QByteArray& bytes)
    {
        QFile out(dir.filePath(name));
        out.open(QIODevice::WriteOnly);
        out.write(bytes);
        return out.fileName();
    }

private Q_SLOTS:
    void linking_replacing_and_removing()
    {
        const auto window = window_with({});
        AudioCommands& audio = *window->families.find<AudioCommands>();
        RasterProject& project = window->playback->project();
        QStringList titles, boxes;
        // Stays empty for the first prompt, which stands for a cancelled file dialog.
        QString chosen;
        audio.prompts.open_wav = [&](QWidget*, const QString& title, const QString&) {
            titles << title;
            return chosen;
        };
        audio.prompts.information = [&](QWidget*, const QString& text) { boxes << text; };
        const auto status = [&] { return window->statusBar()->currentMessage(); };

        window->commands.run(QStringLiteral("clear_timeline_audio"));
        QCOMPARE(status(), QStringLiteral("No timeline audio is linked"));

        // Cancelled, missing and not WAV: the project is left alone.
        window->commands.run(QStringLiteral("replace_timeline_audio"));
        chosen = dir.filePath(QStringLiteral("gone.wav"));
        window->commands.run(QStringLiteral("replace_timeline_audio"));
        QCOMPARE(status(), QStringLiteral("Audio file not found: gone.wav"));
        chosen = file(QStringLiteral("song.mp3"), "ID3");
        window->commands.run(QStringLiteral("import_audio"));
        // The list holds one text, so neither the cancelled prompt nor the missing file opened a
        // message box; the missing file is reported in the status bar alone.
        QCOMPARE(boxes, QStringList{"Only WAV audio is supported on the timeline. Please choose a .wav file."});
        QCOMPARE(status(), QStringLiteral("Timeline audio rejected: WAV only"));
        QVERIFY(project.scene().audio_path.isEmpty());
        QVERIFY(!project.scene().modified);

        // Linked as given, its old waveform forgotten, the view told.
        QSignalSpy waveform(window->playback, &PlaybackController::waveform_changed);
        // Plants a stale waveform and duration, which the checks after linking must find replaced.
        SceneSettings settings = project.scene().settings();
        settings.audio_waveform = {0.5};
        settings.audio_duration_ms = 99;
        project.replace_settings(settings);
        // The capital extension shows that the WAV check ignores case.
        chosen = file(QStringLiteral("voice.WAV"), tiny_wav());
        window->commands.run(QStringLiteral("replace_timeline_audio"));
        QCOMPARE(status(), QStringLiteral("Timeline audio: voice.WAV"));
        QCOMPARE(project.scene().audio_path, chosen);
        QVERIFY(project.scene().modified);
        QVERIFY(waveform.count() >= 1);
        // The waveform has to be waited for before the duration and samples are read: 16 samples
        // at 8 kHz give 2 ms and 16 entries.
        static_cast<TimelineSound&>(window->playback->sound()).wait_for_waveform();
        QCOMPARE(project.scene().audio_duration_ms, 2);
        QCOMPARE(project.scene().audio_waveform.size(), size_t(16));

        chosen = file(QStringLiteral("other.wave"), tiny_wav());
        Q_EMIT window->timeline_widget->audio_replace_requested();
        QCOMPARE(status(), QStringLiteral("Timeline audio replaced: other.wave"));
        window->commands.run(QStringLiteral("import_audio"));
        QCOMPARE(status(), QStringLiteral("WAV audio reference: other.wave"));
        // One title per prompt, in order. The wording turns from Set to Replace once audio is
        // linked, and the clear command at the start added no title.
        QCOMPARE(titles, (QStringList{"Set Timeline WAV Audio", "Set Timeline WAV Audio", "Import WAV Audio Reference",
                                      "Set Timeline WAV Audio", "Replace Timeline WAV Audio",
                                      "Import WAV Audio Reference"}));

        Q_EMIT window->timeline_widget->audio_clear_requested();
        QCOMPARE(status(), QStringLiteral("Removed timeline audio: other.wave"));
        QVERIFY(project.scene().audio_path.isEmpty());
        QVERIFY(project.scene().audio_waveform.empty());
        QCOMPARE(project.scene().audio_duration_ms, 0);
    }
};

MORVANE_TEST_MAIN_WITH(QApplication, AudioCommandsTest)
#include "test_audio_commands.moc"
