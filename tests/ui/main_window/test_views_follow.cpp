/*
 * Checks that a main window keeps up with the project it holds. The data-driven test edits a
 * project through its history, the preferences or the opening of a file and takes a Shown of the
 * window. It then saves the project, loads it into a second window and compares the two, so the
 * expected values come from the program's own loading path and not from stored pictures. Edits go
 * into the project first and are pushed to the history as records afterwards. The other tests
 * drive a ProjectSession directly, with signal spies and followers.
 */
#include <QToolButton>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPainter>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <stdexcept>

#include "canvas/raster_canvas.h"
#include "core/archive/project_archive.h"
#include "core/project/raster_project.h"
#include "support/test_environment.h"
#include "ui/controllers/history_controller.h"
#include "ui/dialogs/preferences_dialog.h"
#include "ui/export/export_controller.h"
#include "ui/history/colour_record.h"
#include "ui/history/raster_record.h"
#include "ui/history/text_record.h"
#include "ui/lifecycle/project_session.h"
#include "ui/controllers/preferences_health.h"
#include "ui/controllers/project_lifecycle.h"
#include "ui/main_window/main_window.h"
#include "core/timeline/playback_controller.h"
#include "ui/timeline/timeline_control_bar.h"
#include "core/timeline/timeline_engine.h"
#include "ui/timeline/timeline_widget.h"
#include "window_fixtures.h"

using namespace morvane;

namespace {

// A stroke as editors make one: note the key, capture, paint in place, hand over the record.
RasterUndoCommand paint(RasterProject& project, int frame, const QRect& rect, QColor colour)
{
    const QString layer = project.scene().active_layer_id();
    // The marks are taken before edit_image, which can make a key on this frame; afterwards a new
    // key could not be told from one that was already there.
    const EditMarks marks = project.note_edit_marks(frame, layer);
    ImageHandle image = project.edit_image(frame, layer, false);
    TileUndo capture(QSize(project.scene().width, project.scene().height), frame, layer, *image);
    // The image is painted in place, so the old pixels have to be captured before the fill, and
    // the record finished after it.
    capture.capture(rect);
    // The painter is a temporary and ends with this statement, so the painting is complete before
    // the frame is marked dirty.
    QPainter(image.get()).fillRect(rect, colour);
    project.mark_dirty(frame, layer);
    std::optional<RasterUndoCommand> record = capture.finish();
    Q_ASSERT(record);
    // Undo needs this to take away a key the stroke made, not only its pixels.
    record->created_key = marks.created;
    return *record;
}

// What the window shows of its project: the canvas's pixels, the frame label and the state of
// the stand-ins that hold any.
struct Shown {
    QImage canvas;
    QString frame_label;
    // Each entry starts with the name of its values, so a failed comparison says what differs.
    QStringList stand_ins;

    explicit Shown(MainWindow& window)
    {
        // Both windows get the same canvas size before the grab, as images of different sizes are
        // never equal. Taking a Shown therefore changes the window.
        window.canvas->resize(480, 270);
        canvas = window.canvas->grab().toImage();
        frame_label = window.frame_label->text();
        // Frames 3 and 4 give "3,4"; no frames give an empty text.
        const auto list = [](const QList<int>& frames) {
            QStringList texts;
            for (int frame : frames)
                texts << QString::number(frame);
            return texts.join(QLatin1Char(','));
        };
        stand_ins << QStringLiteral("selection ") + list(window.timeline_engine->selected_frames)
                  << QStringLiteral("clipboard %1").arg(window.timeline_engine->clipboard.size())
                  << QStringLiteral("offset %1").arg(window.timeline_widget->offset)
                  << QStringLiteral("scroll %1-%2")
                         .arg(window.timeline_widget->h_scrollbar->minimum())
                         .arg(window.timeline_widget->h_scrollbar->maximum())
                  << QStringLiteral("ripple %1 snap %2")
                         .arg(window.timeline_controls->ripple_check->isChecked())
                         .arg(window.timeline_controls->snap_check->isChecked())
                  << QStringLiteral("preview %1 %2 playing %3")
                         .arg(window.playback->preview_fps)
                         .arg(window.playback->preview_mode)
                         .arg(window.playback->playing)
                  << QStringLiteral("ffmpeg %1 gpu %2")
                         .arg(window.exporter->ffmpeg_path)
                         .arg(window.exporter->gpu_media_acceleration);
    }
};

// Builds the label from the project alone, without asking a window. Frame 20, range 0 to 48 and
// playback 10 to 40 give "Frame 20  |  Timeline 0-48  |  Play 10-40".
QString frame_label_of(const RasterProject& p)
{
    return QStringLiteral("Frame %1  |  Timeline %2-%3  |  Play %4-%5")
        .arg(p.scene().current_frame())
        .arg(p.scene().frame_start())
        .arg(p.scene().frame_end())
        .arg(p.scene().playback_start())
        .arg(p.scene().playback_end());
}

} // namespace

class TestViewsFollow : public QObject {
    Q_OBJECT

private:
    // A member, so it lives as long as the test object and spans the windows of every row.
    const morvane::testing::AmpleMemory _memory;

private Q_SLOTS:
    // Qt Test runs this after each test function and after each data row, so the preferences
    // stored by one row do not reach the next.
    void cleanup() { morvane::testing::clear_settings(); }

    // After each step the window shows what a window built afresh shows for the same project:
    // the project is saved as it stands and opened in a new window, and the canvas, the frame
    // label and the stand-ins of the two are compared.
    void shows_what_a_fresh_window_shows_data()
    {
        // The text selects the branch in the test, partly by its beginning or end: "redo" adds a
        // redo, "created key" and "timeline" share a branch each. A new row needs a text that one
        // of the branches matches.
        QTest::addColumn<QString>("step");
        QTest::newRow("undo of a stroke") << "undo stroke";
        QTest::newRow("redo of a stroke") << "redo stroke";
        QTest::newRow("undo of a stroke that made its key") << "undo created key";
        QTest::newRow("redo of a stroke that made its key") << "redo created key";
        QTest::newRow("undo of a timeline change") << "undo timeline";
        QTest::newRow("redo of a timeline change") << "redo timeline";
        QTest::newRow("undo of a colour adjustment") << "undo colour";
        QTest::newRow("undo of a text edit") << "undo text";
        QTest::newRow("memory clean-up") << "cleanup";
        QTest::newRow("preferences") << "preferences";
        QTest::newRow("opening another project") << "open";
    }
    void shows_what_a_fresh_window_shows()
    {
        QFETCH(QString, step);
        // Declared before the windows, so the folder and the files in it are removed only after
        // the windows have ended.
        QTemporaryDir folder;
        const auto window = morvane::testing::window_with();
        // The strokes leave the project modified, so opening another one may ask about saving; the
        // answer is given here and no dialog waits for a user.
        window->prompts.save_changes = [](QWidget*) { return SaveChoice::Discard; };
        HistoryController& history = *window->families.find<HistoryController>();
        RasterProject* project = &window->project();

        // A drawing shown on every frame, and a stroke over part of it.
        paint(*project, 0, QRect(100, 100, 900, 500), QColor(30, 90, 200));
        // Only this second stroke is pushed, so undo has to bring back the first one under it. The
        // two overlap from y 300 to 600, and the last 100 rows of the stroke lie below the first
        // drawing, so both kinds of pixels are put back.
        history.push(paint(*project, 0, QRect(400, 300, 600, 400), QColor(220, 40, 40)));
        const QString layer = project->scene().active_layer_id();

        if (step == QLatin1String("undo stroke")) {
            history.undo();
        } else if (step == QLatin1String("redo stroke")) {
            history.undo();
            history.redo();
        } else if (step.endsWith(QLatin1String("created key"))) {
            // As a click on the timeline does.
            project->set_current_frame(6);
            // The selection is among the compared values, so it has to move together with the
            // current frame.
            window->timeline_engine->set_selection({6});
            history.push(paint(*project, 6, QRect(0, 0, 1920, 300), QColor(20, 160, 60)));
            // Frame 6 had no key of its own until this stroke. The undo below must remove the key
            // itself, after which the frame shows the drawing held from frame 0 again.
            QVERIFY(project->scene().exact(layer, 6));
            history.undo();
            QVERIFY(!project->scene().exact(layer, 6));
            if (step.startsWith(QLatin1String("redo")))
                history.redo();
        } else if (step.endsWith(QLatin1String("timeline"))) {
            // The three changes make one history step, so the single undo below takes the end of
            // the range from 48 back to 120.
            history.transaction(QStringLiteral("timeline range change"), [&] {
                project->set_frame_range(0, 48);
                project->set_playback_range(10, 40);
                project->set_current_frame(20);
            });
            history.undo();
            QCOMPARE(project->scene().frame_end(), 120);
            if (step.startsWith(QLatin1String("redo")))
                history.redo();
        } else if (step == QLatin1String("undo colour")) {
            ColorAdjustments adjusted;
            adjusted.invert = true;
            // The state before the edit is read first, as edit_layer changes the layer at once and
            // the record needs both sides.
            const Json before = project->scene().layer(layer)->color_adjustments.to_json();
            project->edit_layer(layer, [&](Layer& l) { l.color_adjustments = adjusted; });
            history.push(ColourUndoCommand{layer, before, adjusted.to_json(), 0, {}});
            history.undo();
        } else if (step == QLatin1String("undo text")) {
            QVERIFY(project->add_text_layer(QPointF(200, 200)));
            // Adding the text layer made it the active one. That step is not pushed here, so the
            // undo below takes back the text and its size but leaves the layer.
            const QString text_layer = project->scene().active_layer_id();
            const Json before = project->scene().layer(text_layer)->text_data.to_json();
            project->edit_layer(text_layer, [](Layer& l) {
                l.text_data.text = QStringLiteral("Follow the notice");
                l.text_data.font_size = 90;
            });
            history.push(TextUndoCommand{text_layer, before, project->scene().layer(text_layer)->text_data.to_json()});
            history.undo();
        } else if (step == QLatin1String("cleanup")) {
            window->families.find<PreferencesHealth>()->cleanup_memory();
        } else if (step == QLatin1String("preferences")) {
            // Stands in for showing the dialog: it ticks the box and returns true, which counts as
            // accepting.
            window->families.find<PreferencesHealth>()->run_preferences_dialog = [](PreferencesDialog& dialog) {
                dialog.low_memory->setChecked(true);
                return true;
            };
            window->families.find<PreferencesHealth>()->preferences();
        } else if (step == QLatin1String("open")) {
            const QString other = folder.filePath(QStringLiteral("other.morvane2d"));
            {
                // This project differs in size, range and current frame, so anything left over
                // from the old one would show. Its stroke is on frame 5 while frame 7 is current.
                // The inner block ends the scene before the file is opened.
                RasterProject scene(800, 600, 12);
                scene.set_frame_range(0, 30);
                scene.set_current_frame(7);
                paint(scene, 5, QRect(50, 50, 300, 200), QColor(250, 200, 0));
                save_project(scene, other);
            }
            window->families.find<ProjectLifecycle>()->open_project_path(other);
            // The old pointer is only compared here, not followed, as its project may have ended;
            // it is set to the new project on the next line.
            QVERIFY(&window->project() != project);
            project = &window->project();
            // Records of the old project must not be applied to the new one.
            QVERIFY(history.undo_stack.empty() && history.redo_stack.empty());
        }
        // Taken before the save, so that nothing the save does can bring a stale window up to
        // date.
        const Shown shown(*window);
        // Compared with the project as well, since two windows could agree on the same wrong
        // label.
        QCOMPARE(shown.frame_label, frame_label_of(*project));

        const QString saved = folder.filePath(QStringLiteral("as shown.morvane2d"));
        save_project(*project, saved);
        const auto fresh = std::make_unique<MainWindow>();
        fresh->families.find<ProjectLifecycle>()->replace_project(load_project(saved));
        const Shown expected(*fresh);
        QCOMPARE(shown.frame_label, expected.frame_label);
        QCOMPARE(shown.stand_ins, expected.stand_ins);
        // Images are compared pixel by pixel, with no tolerance.
        QVERIFY(shown.canvas == expected.canvas);
    }

    // The session says what happens to the project it holds: every notice of the current one,
    // none of one it let go, and the replacement, after which the old project has ended.
    void session_signals()
    {
        ProjectSession session(std::make_unique<RasterProject>(640, 360));
        QSignalSpy changes(&session, &ProjectSession::changed);
        QSignalSpy replaced(&session, &ProjectSession::project_replaced);
        session.project().set_frame_range(0, 30);
        QCOMPARE(changes.count(), 1);
        // takeFirst also empties the spy, so the count starts again from zero.
        QVERIFY(changes.takeFirst().at(0).value<ProjectChange>().has(ProjectChange::Time));

        int seen_frame_end = 0;
        // The follower runs when the new project is already in place, so it reads the end frame 12
        // and not 30.
        session.on_replaced(&session, [&] { seen_frame_end = session.project().scene().frame_end(); });
        auto next = std::make_unique<RasterProject>(320, 200);
        next->set_frame_range(0, 12);
        session.replace(std::move(next));
        QCOMPARE(replaced.count(), 1);
        QCOMPARE(seen_frame_end, 12);
        QCOMPARE(session.project().scene().width, 320);
        session.project().set_current_frame(5);
        // This one notice is the frame change just above. Neither the range set on the next
        // project before it was handed over nor the replacement itself added one.
        QCOMPARE(changes.count(), 1);
    }

    // A follower that fails gives the previous project back to every follower and the failure
    // to the caller; the refused project never becomes current.
    void failed_replacement_keeps_the_previous_project()
    {
        ProjectSession session(std::make_unique<RasterProject>(640, 360));
        // The address is kept to show that the same project object comes back, not a copy of it.
        RasterProject* const before = &session.project();
        QList<int> widths;
        session.on_replaced(&session, [&] { widths << session.project().scene().width; });
        // It refuses only the new width, so the second round, with the previous project, goes
        // through.
        session.on_replaced(&session, [&] {
            if (session.project().scene().width == 320)
                throw std::runtime_error("refused");
        });
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, session.replace(std::make_unique<RasterProject>(320, 200)));
        QCOMPARE(&session.project(), before);
        // The first follower ran twice: with the new project before the refusal, and with the
        // previous one when it was put back.
        QCOMPARE(widths, (QList<int>{320, 640}));

        QSignalSpy changes(&session, &ProjectSession::changed);
        session.project().set_current_frame(3);
        // Exactly one notice: the restored project is still connected, and connected once.
        QCOMPARE(changes.count(), 1);
    }
};

// The tests build widgets, which need a QApplication. The moc file is included below because the
// Q_OBJECT class is declared in this source file.
MORVANE_TEST_MAIN_WITH(QApplication, TestViewsFollow)
#include "test_views_follow.moc"
