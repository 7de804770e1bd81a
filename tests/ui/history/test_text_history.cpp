/*
 * Drives one text layer in a real main window through edits, then checks undo and redo against the
 * layer's text data, its revision and the picture composed on the canvas. init gives each test a
 * fresh window whose layer holds upright_box() and whose history is empty, so a record found later
 * comes from the test itself. Edits arrive as mouse and key events or, for values out of range, as
 * a command pushed straight onto the history. The last two tests ask for undo while a drag or a
 * typing session is still open.
 */
#include <QApplication>
#include <QStatusBar>
#include <QtTest>

#include <memory>

#include "canvas/canvas_text_editor.h"
#include "canvas/canvas_vocab.h"
#include "canvas/raster_canvas.h"
#include "canvas_fixtures.h"
#include "core/project/raster_project.h"
#include "support/test_environment.h"
#include "ui/controllers/history_controller.h"
#include "ui/history/text_record.h"
#include "ui/main_window/main_window.h"

using namespace morvane;
using morvane::testing::send_mouse;
using morvane::testing::upright_box;

// Text records made by the canvas go through the window's history: undo puts the layer's text
// data back as it was before the edit and redo as it was after, and the canvas shows it.
class TestTextHistory : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<MainWindow> window;
    RasterProject* project = nullptr;
    RasterCanvas* canvas = nullptr;
    HistoryController* history = nullptr;
    QString layer_id;

    // Looks the layer up by id on each call, so it gives the current data after an edit or an
    // undo. The result is dereferenced unchecked: the layer must be in the scene.
    const Layer& layer() const { return *project->scene().layer(layer_id); }
    QPointF widget_point(QPointF layer_point) const { return canvas->canvas_transform().map(layer_point); }
    void drag(QPointF from, QPointF to)
    {
        send_mouse(canvas, QEvent::MouseButtonPress, widget_point(from));
        // A move event in Qt has no button that caused it, hence Qt::NoButton here.
        send_mouse(canvas, QEvent::MouseMove, widget_point(to), Qt::NoButton);
        send_mouse(canvas, QEvent::MouseButtonRelease, widget_point(to));
    }
    // What the canvas shows must be the frame as the project composes it now.
    void check_shown(const char* step)
    {
        // A failure returns from this helper only; the calling test goes on with its next line.
        QVERIFY2(canvas->composite() == project->composite(project->scene().current_frame()), step);
    }

private Q_SLOTS:
    void init()
    {
        window = std::make_unique<MainWindow>();
        project = &window->project();
        canvas = window->canvas;
        history = window->families.find<HistoryController>();
        QVERIFY(project->add_text_layer(QPointF(100.0, 100.0)));
        layer_id = project->scene().active_layer_id();
        project->edit_layer(layer_id, [](Layer& l) { l.text_data = upright_box(); });
        canvas->set_tool_mode(TOOL_TEXT);
        // The box was written straight to the project, so the canvas is refreshed before a picture
        // of it is taken for comparison.
        canvas->refresh_frame();
        // Setting up must leave no steps behind: undo_and_redo expects exactly one record after
        // its edit.
        history->undo_stack.clear();
        history->redo_stack.clear();
    }
    void cleanup()
    {
        // The window goes first and takes the project and canvas with it; the raw pointers only
        // borrow from it and are set anew by init.
        window.reset();
        project = nullptr;
        canvas = nullptr;
    }

    void undo_and_redo_data()
    {
        QTest::addColumn<QString>("edit");
        QTest::newRow("typed") << "typed";
        QTest::newRow("box moved") << "move";
        QTest::newRow("box rotated") << "rotate";
        QTest::newRow("box scaled") << "scale";
        QTest::newRow("values outside the reader's ranges") << "outside";
    }
    void undo_and_redo()
    {
        QFETCH(QString, edit);
        // A copy, because layer() refers to live data that the edit is about to change.
        TextData before = layer().text_data;
        const QImage shown_before = canvas->composite();
        if (edit == QLatin1String("typed")) {
            QVERIFY(canvas->edit_active_text());
            QTest::keyClicks(canvas->text_editor(), QStringLiteral("Hello"));
            // Plain Return leaves the editor open for the second word; Return with Ctrl ends the
            // session, which commits the whole typing as one record.
            QTest::keyClick(canvas->text_editor(), Qt::Key_Return);
            QTest::keyClicks(canvas->text_editor(), QStringLiteral("again"));
            QTest::keyClick(canvas->text_editor(), Qt::Key_Return, Qt::ControlModifier);
            QVERIFY(!canvas->text_editor());
        } else if (edit == QLatin1String("move")) {
            // The press point picks the gesture: inside the box moves it, here by +30 and -20,
            // while the points in the next two branches catch the rotation and scaling handles.
            drag(QPointF(150, 150), QPointF(180, 130));
        } else if (edit == QLatin1String("rotate")) {
            drag(QPointF(200, 68), QPointF(132, 200));
        } else if (edit == QLatin1String("scale")) {
            drag(QPointF(300, 200), QPointF(500, 300));
        } else {
            // Numbers past their bounds and unknown names on both sides: the reader's clamps and
            // defaults decide what lands.
            Json far = layer().text_data.to_json();
            far["x"] = 1e9;
            far["y"] = -1e9;
            far["boxWidth"] = 1.0;
            far["boxHeight"] = 1e9;
            far["fontSize"] = 0.0;
            far["rotation"] = 1e12;
            far["scaleX"] = 1000.0;
            far["scaleY"] = 0.0;
            far["opacity"] = 5.0;
            far["alignment"] = "CENTER";
            far["color"] = "not a colour";
            // The other side lies on the canvas, so that the step between them shows.
            Json farther = far;
            farther["text"] = "Farther";
            farther["x"] = 40.0;
            farther["y"] = 40.0;
            farther["boxWidth"] = 1e300;
            farther["boxHeight"] = 1e9;
            farther["fontSize"] = 1e6;
            farther["rotation"] = 0.0;
            farther["scaleX"] = -1.0;
            farther["scaleY"] = 0.5;
            farther["opacity"] = 9.0;
            farther["alignment"] = "left";
            farther["color"] = "#0000FF";
            // Pushing does not need the layer to hold either side: it still has upright_box()
            // here, and the two JSON values land only when undo and redo read them.
            history->push(TextUndoCommand{layer_id, far, farther});
            // The expected result of reading far. Text and colour stay those of the box, so the
            // unreadable colour name has to fall back to the same colour.
            before = upright_box();
            before.x = TEXT_POSITION_LIMIT;
            before.y = -TEXT_POSITION_LIMIT;
            before.box_width = TEXT_MIN_BOX;
            before.box_height = TEXT_MAX_BOX;
            before.font_size = TEXT_MIN_FONT_SIZE;
            // Rotation is held to the same limit as the position, so 1e12 ends there and is not
            // wrapped to one turn.
            before.rotation = TEXT_POSITION_LIMIT;
            before.scale_x = TEXT_MAX_SCALE;
            before.scale_y = TEXT_MIN_SCALE;
            before.opacity = 1.0;
            // Alignment names are matched without regard to case and stored capitalised: "CENTER"
            // becomes "Center" and, on the other side, "left" becomes "Left".
            before.alignment = QStringLiteral("Center");
        }
        const bool made_by_the_canvas = edit != QLatin1String("outside");
        QCOMPARE(history->undo_stack.size(), std::size_t(1));
        // This refers into the undo stack, so it is read only before undo takes the entry off.
        const auto& record = history->undo_stack.back().command.get<TextUndoCommand>();
        QCOMPARE(record.layer, layer_id);

        TextData after = layer().text_data;
        if (made_by_the_canvas) {
            QVERIFY(after != before);
            QCOMPARE(TextData::from_json(record.before), before);
            QCOMPARE(TextData::from_json(record.after), after);
        } else {
            // Starts from the clamped first side because the box height is 1e9 on both and so
            // stays at TEXT_MAX_BOX. A scale of -1 rises to TEXT_MIN_SCALE and does not mirror the
            // text, while 0.5 is in range and stays.
            after = before;
            after.text = QStringLiteral("Farther");
            after.x = 40.0;
            after.y = 40.0;
            after.box_width = TEXT_MAX_BOX;
            after.font_size = TEXT_MAX_FONT_SIZE;
            after.rotation = 0.0;
            after.scale_x = TEXT_MIN_SCALE;
            after.scale_y = 0.5;
            after.opacity = 1.0;
            after.alignment = QStringLiteral("Left");
            after.color = QStringLiteral("#0000FF");
        }
        const QImage shown_after = canvas->composite();

        // The revision has to rise on undo as well as on redo: it counts changes and does not
        // return to an old number with the old data.
        int revision = layer().revision;
        history->undo();
        QCOMPARE(window->statusBar()->currentMessage(), QStringLiteral("Undo complete"));
        QCOMPARE(layer().text_data, before);
        QVERIFY(layer().revision > revision);
        check_shown("undone");
        // In the pushed case the canvas showed upright_box() before the undo, which is neither
        // side of the record, so there is no earlier picture to match.
        if (made_by_the_canvas)
            QVERIFY(canvas->composite() == shown_before);
        const QImage shown_undone = canvas->composite();

        revision = layer().revision;
        history->redo();
        QCOMPARE(window->statusBar()->currentMessage(), QStringLiteral("Redo complete"));
        QCOMPARE(layer().text_data, after);
        QVERIFY(layer().revision > revision);
        check_shown("redone");
        if (made_by_the_canvas)
            QVERIFY(canvas->composite() == shown_after);
        QVERIFY(canvas->composite() != shown_undone);
    }

    // An undo asked for while the box is still being dragged first ends the drag, recording it,
    // then takes that record back: the box is where it was before the press, and the rest of
    // the gesture moves nothing.
    void undo_during_a_drag_restores_the_box_before_it()
    {
        const QImage shown_before = canvas->composite();
        send_mouse(canvas, QEvent::MouseButtonPress, widget_point(QPointF(150, 150)));
        send_mouse(canvas, QEvent::MouseMove, widget_point(QPointF(190, 170)), Qt::NoButton);
        // The drag writes to the layer while the button is still down: 100 plus the 40 moved gives
        // 140.
        QCOMPARE(layer().text_data.x, 140.0);

        history->undo();
        QCOMPARE(layer().text_data, upright_box());
        QVERIFY(canvas->composite() == shown_before);
        send_mouse(canvas, QEvent::MouseMove, widget_point(QPointF(220, 200)), Qt::NoButton);
        send_mouse(canvas, QEvent::MouseButtonRelease, widget_point(QPointF(220, 200)));
        QCOMPARE(layer().text_data, upright_box());
        // The late release must not add a record for the gesture that undo has already ended.
        QVERIFY(history->undo_stack.empty());

        history->redo();
        QCOMPARE(layer().text_data.x, 140.0);
        QCOMPARE(layer().text_data.y, 120.0);
        check_shown("redone");
    }

    // Undo while the overlay editor is open commits the typing first and takes that back.
    void undo_with_the_editor_open_takes_back_what_was_typed()
    {
        QVERIFY(canvas->edit_active_text());
        QTest::keyClicks(canvas->text_editor(), QStringLiteral("Unfinished"));
        // Typing reaches the layer before it is committed, so undo has to close the editor and
        // record the change before it can take it back.
        QCOMPARE(layer().text_data.text, QStringLiteral("Unfinished"));
        history->undo();
        QVERIFY(!canvas->text_editor());
        QCOMPARE(layer().text_data, upright_box());
        check_shown("undone");
        history->redo();
        QCOMPARE(layer().text_data.text, QStringLiteral("Unfinished"));
    }
};

MORVANE_TEST_MAIN_WITH(QApplication, TestTextHistory)
#include "test_text_history.moc"
