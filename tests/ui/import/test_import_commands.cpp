/*
 * Runs the import commands of a real window by name and checks what reaches the drawings, the
 * keys, the undo history and the status bar. init builds a fresh window and replaces its prompts
 * with lambdas, so that a test answers a file dialog by filling _chosen or _chosen_files first and
 * reads the messages from _warnings afterwards. Pictures are written to a temporary folder and
 * read back through drawing(), which gives what a frame shows. The movie tests use no ffmpeg at
 * all, one that breaks off, or the one installed.
 */
#include <QApplication>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QtTest>

#include "core/archive/project_archive.h"
#include "core/archive/zip_archive.h"
#include "core/export/png_export.h"
#include "core/import/frame_import.h"
#include "core/media/ffmpeg_locate.h"
#include "core/sound/timeline_sound.h"
#include "core/timeline/playback_controller.h"
#include "core/util/json.h"
#include "support/test_environment.h"
#include "support/test_images.h"
#include "ui/commands/command_registry.h"
#include "ui/controllers/history_controller.h"
#include "ui/controllers/import_commands.h"
#include "ui/controllers/project_lifecycle.h"
#include "ui/export/export_controller.h"
#include "../main_window/window_fixtures.h"

using namespace morvane;
using namespace morvane::testing;

namespace {

// A new QImage has undefined pixels, so the fill is what gives every one of them its colour.
// Colours with alpha are stored premultiplied.
QImage filled(int width, int height, QColor colour)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(colour);
    return image;
}

} // namespace

class ImportCommandsTest : public QObject {
    Q_OBJECT

private:
    AmpleMemory _memory;
    // One object runs all the tests, so files stay here from one to the next and each test uses
    // names of its own.
    QTemporaryDir _dir;
    std::unique_ptr<MainWindow> _window;
    // Counts file dialogs asked for, so that a test can show a command stopped before it opened
    // one.
    int _dialogs = 0;
    // The answer to the next single-file dialog, where empty means cancelled. init does not clear
    // it, so a test sets it before the import.
    QString _chosen;
    QStringList _chosen_files;
    // Gathers the import warnings and the exporter's information messages in one list, since a
    // movie import can speak through either.
    QStringList _warnings;

    RasterProject& project() const { return _window->project(); }
    QString status() const { return _window->_status_bar->currentMessage(); }
    QImage drawing(int frame) const
    {
        // Asks for what the frame displays, so a frame without a key gives the drawing held from
        // an earlier one. With nothing to show the result is a null image.
        const std::optional<QImage> image = project().display_image(frame, project().scene().active_layer_id());
        return image ? image->convertToFormat(QImage::Format_ARGB32) : QImage();
    }
    QString saved(const QString& name, const QImage& image) const
    {
        const QString path = _dir.filePath(name);
        // A failed save gives an empty path, which the import then takes for a cancelled dialog.
        return image.save(path) ? path : QString();
    }

private Q_SLOTS:
    void init()
    {
        _window = window_with();
        _dialogs = 0;
        _warnings.clear();
        ImportCommands& commands = *_window->families.find<ImportCommands>();
        // Replaces the real dialog, which would wait for a user. The prompts belong to the
        // window's own commands, so they have to be set again for each new window.
        commands.prompts.open_file = [this](QWidget*, const QString&, const QString&) {
            ++_dialogs;
            return _chosen;
        };
        commands.prompts.open_files = [this](QWidget*, const QString&, const QString&) {
            ++_dialogs;
            return _chosen_files;
        };
        commands.prompts.warning = [this](QWidget*, const QString& text) { _warnings << text; };
        commands.prompts.progress = [](QWidget*) { return std::make_unique<ImportFeedback>(); };
        _window->exporter->prompts.information = [this](QWidget*, const QString& text) { _warnings << text; };
    }
    void cleanup() { _window.reset(); }

    void guards_data()
    {
        QTest::addColumn<bool>("text_layer");
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("expected");
        // The sequence and the movie share this message for a text layer, while a single image has
        // its own.
        const QString frame_media = "Select a raster layer before importing frame media";
        QTest::newRow("image, text layer") << true << "import_image"
                                           << "Rasterize the text layer or select a raster layer before importing an image";
        QTest::newRow("sequence, text layer") << true << "import_image_sequence" << frame_media;
        QTest::newRow("movie, text layer") << true << "import_movie" << frame_media;
        QTest::newRow("image, locked group") << false << "import_image" << "Active layer is locked";
        QTest::newRow("sequence, locked group") << false << "import_image_sequence" << "Active layer is locked";
        QTest::newRow("movie, locked group") << false << "import_movie" << "Active layer is locked";
    }
    void guards()
    {
        QFETCH(bool, text_layer);
        QFETCH(QString, command);
        QFETCH(QString, expected);
        if (text_layer) {
            QVERIFY(project().add_text_layer());
        } else {
            const QString group = project().create_group();
            QCOMPARE(project().assign_layers_to_group({project().scene().active_layer_id()}, group), 1);
            // The lock is on the group and not on the layer, so the guard has to look at the
            // layer's group as well.
            QVERIFY(project().edit_group(group, [](LayerGroup& g) { g.locked = true; }));
        }
        // run() gives true although the import is refused; the refusal shows only in the status
        // bar.
        QVERIFY(_window->commands.run(command));
        QCOMPARE(status(), expected);
        // The guard comes before the file dialog, so nobody picks a file for an import that cannot
        // happen.
        QCOMPARE(_dialogs, 0);
    }

    void image_is_fitted_and_centred()
    {
        _chosen = saved("wide.png", filled(100, 50, QColor(10, 120, 230)));
        QVERIFY(_window->commands.run("import_image"));
        const QImage result = drawing(project().scene().current_frame());
        // The scale is the smaller of 1920 / 100 = 19.2 and 1080 / 50 = 21.6, so the picture
        // becomes 1920 by 960. The 120 rows left over are split into 60 above and 60 below, and it
        // covers rows 60 to 1019.
        QCOMPARE(result.size(), QSize(1920, 1080));
        QCOMPARE(qAlpha(result.pixel(0, 59)), 0);
        QCOMPARE(result.pixel(0, 60), qRgb(10, 120, 230));
        QCOMPARE(result.pixel(1919, 1019), qRgb(10, 120, 230));
        QCOMPARE(qAlpha(result.pixel(0, 1020)), 0);
        QVERIFY(status().isEmpty());
    }

    void image_on_a_held_frame_undoes_to_the_held_drawing()
    {
        const QString layer = project().scene().active_layer_id();
        project().set_frame_encoded(0, layer, qimage_to_png(filled(1920, 1080, Qt::red)));
        // Frame 4 has no key of its own and shows the red drawing held from frame 0.
        project().set_current_frame(4);
        // 16 by 9 has the canvas's proportions and fills it, so the pixel in the middle shows the
        // picture's half alpha.
        _chosen = saved("half.png", filled(16, 9, QColor(0, 0, 255, 128)));

        QVERIFY(_window->commands.run("import_image"));
        QVERIFY(project().scene().keys().at(layer).contains(4));
        // The held drawing was not copied under the picture.
        const int once = qAlpha(drawing(4).pixel(960, 540));
        // About 128 is expected, with room for rounding. Had the opaque red been copied
        // underneath, the alpha would be 255.
        QVERIFY(once > 100 && once < 160);
        QCOMPARE(qRed(drawing(4).pixel(960, 540)), 0);
        // The same picture again paints over itself.
        QVERIFY(_window->commands.run("import_image"));
        // Half alpha over half alpha gives about 128 + 128 * 127 / 255 = 192, which is some 64
        // more than once.
        QVERIFY(qAlpha(drawing(4).pixel(960, 540)) > once + 40);

        QVERIFY(_window->commands.run("undo"));
        QCOMPARE(qAlpha(drawing(4).pixel(960, 540)), once);
        // The second undo has to remove the key itself and not just empty its drawing, or a blank
        // frame would hide the held red one.
        QVERIFY(_window->commands.run("undo"));
        QVERIFY(!project().scene().keys().at(layer).contains(4));
        QCOMPARE(drawing(4).pixel(960, 540), qRgb(255, 0, 0));
        QVERIFY(_window->commands.run("redo"));
        QVERIFY(project().scene().keys().at(layer).contains(4));
        QCOMPARE(qAlpha(drawing(4).pixel(960, 540)), once);
    }

    // A drawing damaged in the opened file shows blank; the picture goes onto the blank frame and
    // the save stores it in place of the damaged bytes.
    void image_over_a_damaged_drawing()
    {
        const QString layer = QStringLiteral("layer_aaaaaaaaaaaa");
        // The project file is written by hand, so that the test knows the exact bytes stored for
        // the drawing and can spoil them.
        Json description = Json::object();
        description["width"] = 320;
        description["height"] = 200;
        description["fps"] = 24;
        description["frameStart"] = 0;
        description["layers"] = Json::array({Json::object({{"id", to_std(layer)}, {"name", "Ink"}})});
        description["keys"] = Json::object({{to_std(layer), Json::array({0})}});
        const QByteArray damaged = noise_png(320, 200, 4);
        const QString file = _dir.filePath(QStringLiteral("damaged.morvane2d"));
        {
            ZipWriter writer(file, 3);
            writer.add(QStringLiteral("project.json"), QByteArray::fromStdString(dump_compact_ascii(description)));
            writer.add(frame_entry_name(0, layer), damaged);
            // The archive must be complete on disk before its bytes are damaged.
            writer.close();
        }
        QVERIFY(damage_stored_bytes(file, damaged));
        _window->families.find<ProjectLifecycle>()->replace_project(load_project(file));
        // Loading does not fail because of one bad drawing; the frame is simply transparent.
        QCOMPARE(qAlpha(drawing(0).pixel(160, 100)), 0);

        _chosen = saved("square.png", filled(20, 20, QColor(10, 120, 230)));
        QVERIFY(_window->commands.run("import_image"));
        QVERIFY(_warnings.isEmpty());
        QVERIFY(status().isEmpty());
        // 20 by 20 grows tenfold to 200 by 200 in a 320 by 200 project, covering columns 60 to
        // 259, so the middle pixel lies in it.
        QCOMPARE(drawing(0).pixel(160, 100), qRgb(10, 120, 230));
        QStringList notices;
        // Saves over the damaged file. Bytes carried over from it would show up as a notice here
        // or as a damaged entry in the next check.
        save_project(project(), file, &notices);
        QCOMPARE(notices, QStringList{});
        QVERIFY(!ZipReader(file).first_damaged_entry());
        QCOMPARE(load_project(file)->decode(0, layer).pixel(160, 100), qRgb(10, 120, 230));
    }

    void image_failures_change_nothing()
    {
        const std::size_t keys = project().scene().keys().at(project().scene().active_layer_id()).frames().size();
        // An empty answer is a cancelled dialog: the dialog was opened once, but there is nothing
        // to warn about.
        _chosen.clear();
        QVERIFY(_window->commands.run("import_image"));
        QCOMPARE(_dialogs, 1);
        QVERIFY(_warnings.isEmpty());
        _chosen = _dir.filePath("rubbish.png");
        QFile file(_chosen);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write("not a picture") > 0);
        // Closed before the import so that the written bytes are on disk when it reads them.
        file.close();
        QVERIFY(_window->commands.run("import_image"));
        QCOMPARE(_warnings.size(), 1);
        QVERIFY(!_warnings.front().isEmpty());
        QCOMPARE(project().scene().keys().at(project().scene().active_layer_id()).frames().size(), keys);
        // Neither the cancelled nor the failed import may leave an undo step that would do
        // nothing.
        QVERIFY(_window->families.find<HistoryController>()->undo_stack.empty());
    }

    void sequence_is_one_undo_that_gives_back_replaced_drawings()
    {
        const QString layer = project().scene().active_layer_id();
        project().set_frame_encoded(2, layer, qimage_to_png(filled(1920, 1080, Qt::red)));
        project().set_current_frame(1);
        // Given in falling order and numbered so that plain text order would put 10 first. The
        // import sorts by number: 8 goes to frame 1, 9 to frame 2 and 10 to frame 3.
        _chosen_files = QStringList{saved("s 10.png", filled(192, 108, Qt::green)),
                                    saved("s 9.png", filled(192, 108, Qt::blue)),
                                    saved("s 8.png", filled(192, 108, Qt::yellow))};
        QVERIFY(_window->commands.run("import_image_sequence"));
        QCOMPARE(status(), QStringLiteral("Imported 3 image-sequence frames"));
        QCOMPARE(drawing(1).pixel(5, 5), QColor(Qt::yellow).rgb());
        QCOMPARE(drawing(2).pixel(5, 5), QColor(Qt::blue).rgb());
        QCOMPARE(drawing(3).pixel(5, 5), QColor(Qt::green).rgb());

        QVERIFY(_window->commands.run("undo"));
        // One undo takes back all three frames: the replaced drawing on frame 2 returns, and the
        // keys that were new on 1 and 3 disappear.
        QCOMPARE(drawing(2).pixel(5, 5), QColor(Qt::red).rgb());
        QVERIFY(!project().scene().keys().at(layer).contains(1));
        QVERIFY(!project().scene().keys().at(layer).contains(3));
    }

    void movie_reports_what_it_could_not_import()
    {
        QStringList critical;
        _window->exporter->prompts.critical = [&critical](QWidget*, const QString& text) { critical << text; };
        _window->exporter->prompts.locate_ffmpeg = [](QWidget*) { return QString(); };
        {
            // Closes the ways to find ffmpeg: the search path holds only the test's folder, the
            // variable is unset, and the prompt to locate it gives nothing. The overrides last
            // until the end of this block.
            const EnvironmentOverride path("PATH", _dir.path());
            const EnvironmentOverride named("MORVANE_FFMPEG", std::nullopt);
            _window->exporter->set_ffmpeg_path(QString());
            QVERIFY(_window->commands.run("import_movie"));
        }
        QCOMPARE(_warnings, QStringList{"Movie import requires FFmpeg."});
        // ffmpeg is looked for before the movie is asked for, so no file dialog has opened.
        QCOMPARE(_dialogs, 0);

        // ffmpeg breaks after two frames: they stay, the import is finished with them, and the
        // failure is told.
        _window->exporter->set_ffmpeg_path(QStringLiteral(MORVANE_FAILING_FFMPEG));
        project().set_current_frame(3);
        // No such file is written; the frames come from the failing program whatever the path.
        _chosen = _dir.filePath("any.mp4");
        QVERIFY(_window->commands.run("import_movie"));
        QCOMPARE(status(), QStringLiteral("Imported 2 movie frames"));
        QCOMPARE(critical.size(), 1);
        QVERIFY2(critical.front().startsWith("Movie import stopped after 2 frames: decoder broke at frame 3"),
                 qPrintable(critical.front()));
        // The import starts at the current frame and leaves it where it was, so the two frames
        // belong to 3 and 4.
        QCOMPARE(project().scene().current_frame(), 3);
        QCOMPARE(drawing(4).pixel(0, 0), qRgb(200, 40, 20));
    }

    // The movie's sound replaces a link that is not WAV audio the way a chosen WAV file does:
    // through the playback controller, which loads it and tells the waveform band; the WAV file
    // linked then stays through a second import.
    void movie_sound_is_linked_through_playback()
    {
        const QString ffmpeg = find_ffmpeg();
        if (ffmpeg.isEmpty())
            QSKIP("needs ffmpeg");
        const QString movie = _dir.filePath("tone.mp4");
        QProcess make;
        // Makes one second of test picture at 24 frames per second with a 440 Hz tone, so the
        // length of the sound is known for the check further down.
        make.start(ffmpeg, {"-hide_banner", "-loglevel", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
                            "testsrc2=size=160x90:rate=24:duration=1", "-f", "lavfi", "-i",
                            "sine=frequency=440:duration=1", "-pix_fmt", "yuv420p", "-c:v", "libx264", movie});
        QVERIFY(make.waitForFinished(60000) && make.exitCode() == 0);
        _window->exporter->set_ffmpeg_path(ffmpeg);
        SceneSettings settings = project().scene().settings();
        // A link that is not WAV audio, with a waveform and a duration that must not survive when
        // it is replaced.
        settings.audio_path = QStringLiteral("/old/movie.mp4");
        settings.audio_waveform = {0.5};
        settings.audio_duration_ms = 99;
        project().replace_settings(settings);
        // Set up after the settings are replaced, so that it counts only what the import causes.
        QSignalSpy waveform(_window->playback, &PlaybackController::waveform_changed);
        auto& sound = static_cast<TimelineSound&>(_window->playback->sound());

        _chosen = movie;
        QVERIFY(_window->commands.run("import_movie"));
        QVERIFY2(status().startsWith("Imported "), qPrintable(status()));
        const QString linked = project().scene().audio_path;
        QVERIFY2(linked.endsWith(".wav") && QFileInfo(linked).isFile(), qPrintable(linked));
        // Both sides are compared as canonical paths, since a temporary folder may be reached
        // through a symbolic link.
        QCOMPARE(sound.loaded_path(), QFileInfo(linked).canonicalFilePath());
        QCOMPARE(waveform.count(), 1);
        QVERIFY(project().scene().audio_waveform.empty());
        QVERIFY(project().scene().modified);
        // The waveform is worked out in the background and the duration is read only once that has
        // ended. It must then be near 1000 ms in place of the old 99.
        sound.wait_for_waveform();
        QVERIFY(std::abs(project().scene().audio_duration_ms - 1000) <= 50);

        project().set_current_frame(0);
        QVERIFY(_window->commands.run("import_movie"));
        // The link is WAV audio by now, so the second import must leave it alone and not point it
        // to a newly extracted file.
        QCOMPARE(project().scene().audio_path, linked);
        QCOMPARE(sound.loaded_path(), QFileInfo(linked).canonicalFilePath());
    }
};

MORVANE_TEST_MAIN_WITH(QApplication, ImportCommandsTest)
#include "test_import_commands.moc"
