/*
 * Drives the canvas's text tool as a user would, with mouse and key events on a shown window, and
 * checks the layer's text data, the composite, the status messages and the undo records. Each test
 * gets a new project, window and canvas from init(); most then call add_box_layer() to put a known
 * box on an active text layer. Points are given in layer coordinates and mapped to the widget
 * before they are sent. Edits and drags show in the layer at once, while a record is expected only
 * when an edit is committed or a drag released with something changed, and the spy in `records`
 * counts these. The geometry and hit tests call the box functions directly with worked numbers.
 */
#include <memory>

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QSignalSpy>
#include <QtTest>

#include "canvas/canvas_text_editor.h"
#include "canvas/canvas_vocab.h"
#include "canvas/raster_canvas.h"
#include "canvas/text_box_geometry.h"
#include "canvas/text_undo_command.h"
#include "canvas/tools/text_tool.h"
#include "canvas/tools/transform_tool.h"
#include "canvas_fixtures.h"
#include "core/project/project_bounds.h"
#include "core/project/raster_project.h"
#include "support/test_environment.h"

using namespace morvane;
using morvane::testing::send_mouse;
using morvane::testing::upright_box;

// Needed for TextData columns in the test tables, and it has to stand at global scope.
Q_DECLARE_METATYPE(morvane::TextData)

namespace {

double distance(QPointF a, QPointF b)
{
    return std::hypot(a.x() - b.x(), a.y() - b.y());
}

// Floors instead of truncating, so that a coordinate of -0.5 belongs to pixel -1 and not to pixel
// 0.
QPoint pixel_at(QPointF point)
{
    return QPoint(int(std::floor(point.x())), int(std::floor(point.y())));
}

// An absolute tolerance, because some expected coordinates come out of sines and cosines and a
// relative comparison is of no use close to zero.
bool near(QPointF a, QPointF b)
{
    return distance(a, b) < 1e-6;
}

} // namespace

class CanvasTextTest : public QObject {
    Q_OBJECT

private:
    // Declared in the order they depend on each other: members are destroyed in reverse, so the
    // spy and the window with the canvas go before the project that the canvas was built on.
    std::unique_ptr<RasterProject> project;
    std::unique_ptr<QWidget> window;
    // The canvas and the line edit are children of `window` and are deleted with it, so these
    // plain pointers are valid from init() to cleanup() and must never be deleted here.
    RasterCanvas* canvas = nullptr;
    QLineEdit* elsewhere = nullptr;
    // Collects the canvas's text undo records; the tests take its count as the number of undo
    // steps made.
    std::unique_ptr<QSignalSpy> records;

    QPointF widget_point(QPointF layer_point) const { return canvas->canvas_transform().map(layer_point); }
    // Sends the press and the release at one point with no move between them, so a drag begun by
    // the press ends without having changed anything.
    void click(QPointF layer_point)
    {
        send_mouse(canvas, QEvent::MouseButtonPress, widget_point(layer_point));
        send_mouse(canvas, QEvent::MouseButtonRelease, widget_point(layer_point));
    }
    const Layer& active() const { return project->scene().active_layer(); }
    // A text layer with the box above, made active, with the text tool chosen.
    void add_box_layer()
    {
        QVERIFY(project->add_text_layer(QPointF(100.0, 100.0)));
        // Replaces the text data as a whole, so the box starts out with the default text, which
        // the tests below expect to be "Text", and without any turn or scaling.
        project->edit_layer(active().id, [](Layer& layer) { layer.text_data = upright_box(); });
        canvas->set_tool_mode(TOOL_TEXT);
    }
    // A recorded signal is a list of arguments, and the command is the first of them. The index
    // must be below the spy's count.
    TextUndoCommand record(int index) const { return records->at(index).at(0).value<TextUndoCommand>(); }

private Q_SLOTS:
    void init()
    {
        project = std::make_unique<RasterProject>(640, 360, 24);
        window = std::make_unique<QWidget>();
        auto* layout = new QHBoxLayout(window.get());
        canvas = new RasterCanvas(*project, window.get());
        elsewhere = new QLineEdit(window.get());
        layout->addWidget(canvas);
        layout->addWidget(elsewhere);
        window->resize(900, 500);
        window->show();
        // The editor commits when it loses focus, so focus has to work as on a real desktop. The
        // wait makes sure the window is active before a test types or moves the focus.
        QApplication::setActiveWindow(window.get());
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        // Connected last, and anew for each test, so that counts start from zero.
        records = std::make_unique<QSignalSpy>(canvas, &RasterCanvas::text_undo_command);
    }
    void cleanup()
    {
        // The spy goes first, then the window with the canvas, and the project last, as the canvas
        // still refers to it while it is being destroyed.
        records.reset();
        window.reset();
        project.reset();
    }

    // The active layer of the new project is a raster layer, so a click with the text tool has no
    // text to edit and must create a layer for it.
    void placement_on_a_raster_layer_adds_a_text_layer_and_opens_the_editor()
    {
        canvas->set_color(QColor(0x12, 0xAB, 0xCD));
        canvas->set_tool_mode(TOOL_TEXT);
        const std::size_t layers = project->scene().layers().size();
        QSignalSpy structure(canvas, &RasterCanvas::layer_structure_changed);
        QSignalSpy status(canvas, &RasterCanvas::status_changed);

        // Takes the point through the same two mappings as the click, from the layer to the widget
        // and back, so that the expected position carries the same rounding as the one the canvas
        // stores.
        const QPointF at = canvas->to_canvas(widget_point(QPointF(50.0, 40.0)).x(), widget_point(QPointF(50.0, 40.0)).y());
        click(QPointF(50.0, 40.0));

        QCOMPARE(project->scene().layers().size(), layers + 1);
        QVERIFY(active().is_text());
        QCOMPARE(active().text_data.x, at.x());
        QCOMPARE(active().text_data.y, at.y());
        QCOMPARE(active().text_data.color, QStringLiteral("#12ABCD"));
        QCOMPARE(structure.count(), 1);
        CanvasTextEditor* editor = canvas->text_editor();
        QVERIFY(editor && editor->isVisible());
        QCOMPARE(editor->toPlainText(), QStringLiteral("Text"));
        // The placeholder is selected as a whole, which is why the later tests can type at once
        // and find their text in its place and not appended to it.
        QCOMPARE(editor->textCursor().selectedText(), QStringLiteral("Text"));
        // The default font size of 72 follows the view scale, but never falls below 10 pixels.
        QCOMPARE(editor->font().pixelSize(), std::max(10, int(72.0 * canvas->view_scale())));
        QCOMPARE(status.last().at(0).toString(), QStringLiteral("Editing text. Ctrl+Enter commits; Esc cancels."));
        // Adding the layer is announced as a change of structure; the text record waits until the
        // edit is committed.
        QCOMPARE(records->count(), 0);
    }

    void editor_keys_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("closes");
        QTest::addColumn<int>("record_count");
        QTest::addColumn<QString>("layer_text");
        const int ctrl = Qt::ControlModifier;
        // The row checks the ordinary commit: the editor closes, one record is made and the layer
        // keeps what was typed.
        QTest::newRow("ctrl return") << "Hello" << int(Qt::Key_Return) << ctrl << true << 1 << "Hello";
        QTest::newRow("ctrl enter") << "Hello" << int(Qt::Key_Enter) << int(ctrl | Qt::KeypadModifier) << true << 1
                                    << "Hello";
        QTest::newRow("ctrl shift return") << "Hello" << int(Qt::Key_Return) << int(ctrl | Qt::ShiftModifier) << true
                                           << 1 << "Hello";
        // Typing replaces the selected "Text" by the same word. The layer changes along the way,
        // but before and after are equal at the commit, so no record is made.
        QTest::newRow("typed back to the text before") << "Text" << int(Qt::Key_Return) << ctrl << true << 0
                                                       << "Text";
        // Without Ctrl the key belongs to the text: the break shows in the layer at once and the
        // editor stays open.
        QTest::newRow("plain return is a line break") << "Hello" << int(Qt::Key_Return) << 0 << false << 0
                                                      << "Hello\n";
        QTest::newRow("escape restores the text before") << "Hello" << int(Qt::Key_Escape) << 0 << true << 0
                                                         << "Text";
    }
    void editor_keys()
    {
        QFETCH(QString, typed);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(bool, closes);
        QFETCH(int, record_count);
        QFETCH(QString, layer_text);
        add_box_layer();
        // Taken before the editor opens, since every keystroke writes to the layer and the record
        // must hold the state from before the first of them.
        const Json before = active().text_data.to_json();
        QSignalSpy content(canvas, &RasterCanvas::content_changed);
        // Adding the layer has already marked the project, so the flag is cleared here to let the
        // last check see what the typing did.
        project->set_modified(false);
        QVERIFY(canvas->edit_active_text());
        // Guards the pointer, as the widget outlives the close for a moment: the canvas must
        // report no editor immediately, while the object itself may go once events are processed,
        // which QTRY_VERIFY waits for.
        QPointer<CanvasTextEditor> editor = canvas->text_editor();

        QTest::keyClicks(editor, typed);
        QTest::keyClick(editor, Qt::Key(key), Qt::KeyboardModifiers(modifiers));

        QCOMPARE(active().text_data.text, layer_text);
        QCOMPARE(canvas->text_editor() == nullptr, closes);
        if (closes)
            QTRY_VERIFY(editor.isNull());
        QCOMPARE(records->count(), record_count);
        // The general content signal goes with the commit, not with the keystrokes, so its count
        // equals the number of records: 0 for Escape, for unchanged text and while the editor is
        // open.
        QCOMPARE(content.count(), record_count);
        if (record_count == 1) {
            const TextUndoCommand command = record(0);
            QCOMPARE(command.layer, active().id);
            QCOMPARE(command.before, before);
            QCOMPARE(command.after, active().text_data.to_json());
            QCOMPARE(content.at(0).at(0).toInt(), project->scene().current_frame());
        }
        // Every keystroke showed live and marked the project; putting the text back does too.
        QVERIFY(project->scene().modified);
    }

    void typing_updates_the_layer_and_the_canvas_at_once()
    {
        // Two separate keystrokes are sent, because the first replaces the selected placeholder
        // and the second appends to it.
        add_box_layer();
        QVERIFY(canvas->edit_active_text());
        // A copy of the image as it was; later painting by the canvas does not reach it.
        const QImage shown_before = canvas->composite();
        QTest::keyClick(canvas->text_editor(), Qt::Key_W);
        QCOMPARE(active().text_data.text, QStringLiteral("w"));
        QVERIFY(canvas->composite() != shown_before);
        QTest::keyClick(canvas->text_editor(), Qt::Key_X);
        QCOMPARE(active().text_data.text, QStringLiteral("wx"));
        // Whatever way the canvas took to update its picture, it must match a full composite of
        // the project.
        QCOMPARE(canvas->composite(), project->composite(project->scene().current_frame()));
        QCOMPARE(records->count(), 0);
    }

    // A keystroke's notice is the typing canvas's own: another view of the project composites
    // the frame anew and shows the new text.
    void another_view_composites_the_typed_text_anew()
    {
        add_box_layer();
        RasterCanvas other(*project);
        other.resize(400, 300);
        // Gives the second canvas a composite of its own first, so that there is something for the
        // typing to invalidate.
        other.refresh_frame();
        QVERIFY(canvas->edit_active_text());
        QTest::keyClicks(canvas->text_editor(), QStringLiteral("seen"));
        const QImage expected = project->composite(project->scene().current_frame());
        QCOMPARE(canvas->composite(), expected);
        // A null image means that the outdated composite was dropped. The other view does not
        // rebuild it by itself here; refresh_frame() does.
        QVERIFY(other.composite().isNull());
        other.refresh_frame();
        QCOMPARE(other.composite(), expected);
    }

    // Keystrokes patch the shown composite where the text was and is: lines running past the box,
    // a turned box and text taken away still leave it equal to a full composite.
    void typed_text_patches_the_composite_exactly()
    {
        add_box_layer();
        const QString id = active().id;
        project->edit_layer(id, [](Layer& layer) { layer.text_data.rotation = 20.0; });
        // The box was turned through the project and not through the canvas, so the shown frame is
        // brought up to date before typing starts to patch it.
        canvas->refresh_frame();
        QVERIFY(canvas->edit_active_text());
        // Compares with a composite made from scratch. The label names the step that failed, since
        // a plain image mismatch would not tell them apart.
        const auto check = [&](const char* step) {
            QVERIFY2(canvas->composite() == project->composite(project->scene().current_frame()), step);
        };
        QTest::keyClicks(canvas->text_editor(), QStringLiteral("a line far wider than its box"));
        check("typed past the box");
        QTest::keyClick(canvas->text_editor(), Qt::Key_Return);
        QTest::keyClicks(canvas->text_editor(), QStringLiteral("gjpq"));
        check("second line with descenders");
        // Twelve deletions take the four letters of the second line, the line break and "its box",
        // so the text shrinks both in height and in width and the area it leaves must be
        // repainted.
        for (int i = 0; i < 12; ++i)
            QTest::keyClick(canvas->text_editor(), Qt::Key_Backspace);
        check("text taken away");
        // Selecting all and deleting leaves an empty text, where the area to repaint comes from
        // the old text alone.
        QTest::keyClick(canvas->text_editor(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(canvas->text_editor(), Qt::Key_Delete);
        QCOMPARE(active().text_data.text, QString());
        check("all text gone");
    }

    void losing_focus_commits()
    {
        add_box_layer();
        QVERIFY(canvas->edit_active_text());
        // Focus may arrive with a later event, so the test waits for it; without it there would be
        // no focus to lose.
        QTRY_VERIFY(canvas->text_editor()->hasFocus());
        QTest::keyClicks(canvas->text_editor(), "Focus");
        // Focus moves within the call, so the record and the closed editor can be checked right
        // after it without waiting.
        elsewhere->setFocus(Qt::MouseFocusReason);
        QCOMPARE(records->count(), 1);
        QCOMPARE(record(0).after, active().text_data.to_json());
        QCOMPARE(active().text_data.text, QStringLiteral("Focus"));
        QVERIFY(!canvas->text_editor());
    }

    void a_close_asked_for_during_a_close_is_ignored()
    {
        add_box_layer();
        // The history completes pending input when it takes a record; that must not close again.
        int nested = 0;
        // Both ways of closing are called from inside the signal, while the outer close is still
        // under way. One signal and one record show that neither starts a second commit.
        connect(canvas, &RasterCanvas::text_undo_command, canvas, [&] {
            ++nested;
            canvas->finish_text_edit();
            canvas->finish_pending_interaction();
        });
        QVERIFY(canvas->edit_active_text());
        QTest::keyClicks(canvas->text_editor(), "Once");
        canvas->finish_text_edit();
        QCOMPARE(nested, 1);
        QCOMPARE(records->count(), 1);
        QVERIFY(!canvas->text_editor());
        // The guard is down again: the next edit commits normally.
        QVERIFY(canvas->edit_active_text());
        QTest::keyClicks(canvas->text_editor(), "Twice");
        canvas->finish_text_edit();
        QCOMPARE(records->count(), 2);
    }

    void opening_another_editor_and_leaving_the_tool_commit()
    {
        add_box_layer();
        QVERIFY(canvas->edit_active_text());
        QTest::keyClicks(canvas->text_editor(), "One");
        // Opening the editor again while one is open must commit "One" first and then start a new
        // edit from it, not from the text before.
        QVERIFY(canvas->edit_active_text());
        QCOMPARE(records->count(), 1);
        QCOMPARE(canvas->text_editor()->toPlainText(), QStringLiteral("One"));
        QTest::keyClicks(canvas->text_editor(), "Two");
        // Leaving the text tool is the second way to commit here. The records have to join up, the
        // second beginning exactly where the first ended, or undoing them in turn would lose text.
        canvas->set_tool_mode(TOOL_DRAW);
        QCOMPARE(records->count(), 2);
        QCOMPARE(record(1).before, record(0).after);
        QVERIFY(!canvas->text_editor());
    }

    void a_project_swap_puts_the_text_back()
    {
        add_box_layer();
        QVERIFY(canvas->edit_active_text());
        QTest::keyClicks(canvas->text_editor(), "Lost");
        // The edit belongs to the project being left, so the swap drops it like Escape: the typed
        // text goes and no record is made that the new project's history could receive.
        RasterProject next(640, 360, 24);
        canvas->set_project(next);
        // active() reads the test's own project, not the one the canvas now shows, so this looks
        // at the layer that was being edited.
        QCOMPARE(active().text_data.text, QStringLiteral("Text"));
        QCOMPARE(records->count(), 0);
        QVERIFY(!canvas->text_editor());
        // `next` ends with this function, so the canvas is pointed back at the project that lives
        // until cleanup().
        canvas->set_project(*project);
    }

    // Copies and drags give the selection as plain text alone, lines ending in "\n" as in the
    // layer's text, never the HTML, Markdown or ODF forms Qt's plain editor would add.
    void copy_gives_plain_text_only_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("end");
        QTest::addColumn<QString>("copied");
        // A line separator breaks a line without starting a new paragraph. It is a different
        // character from the paragraph break, and the copy has to turn both into "\n".
        const QString separated = QStringLiteral("ab") + QChar(QChar::LineSeparator) + QStringLiteral("cd");
        QTest::newRow("part of one line") << "Hello" << 1 << 4 << "ell";
        QTest::newRow("two lines") << "ab\ncd" << 0 << 5 << "ab\ncd";
        // Positions count the line break as one character: in "ab\ncd" the range from 1 to 4 holds
        // "b", the break and "c".
        QTest::newRow("across a line end") << "ab\ncd" << 1 << 4 << "b\nc";
        QTest::newRow("ending in a line break") << "ab\n\n" << 0 << 4 << "ab\n\n";
        QTest::newRow("line separator") << separated << 0 << 5 << "ab\ncd";
    }
    void copy_gives_plain_text_only()
    {
        QFETCH(QString, text);
        QFETCH(int, start);
        QFETCH(int, end);
        QFETCH(QString, copied);
        CanvasTextEditor editor;
        editor.setPlainText(text);
        QTextCursor selection(editor.document());
        // The first call sets the anchor and the second drags the cursor away from it, which makes
        // the selection.
        selection.setPosition(start);
        selection.setPosition(end, QTextCursor::KeepAnchor);
        editor.setTextCursor(selection);

        // Cleared first, so that text left over from an earlier test cannot pass for the copy.
        QGuiApplication::clipboard()->clear();
        editor.copy();
        const QMimeData* data = QGuiApplication::clipboard()->mimeData();
        QVERIFY(data);
        // The list must hold this one format and nothing else; an additional rich format would
        // make other programs paste styled text.
        QCOMPARE(data->formats(), QStringList{QStringLiteral("text/plain")});
        QCOMPARE(data->text(), copied);
    }

    // Pastes and drops take only the text of what they carry; without text they insert nothing.
    void paste_and_drop_take_plain_text_only_data()
    {
        QTest::addColumn<QStringList>("formats");
        QTest::addColumn<QStringList>("contents");
        QTest::addColumn<QString>("inserted");
        QTest::newRow("html and text") << QStringList{"text/html", "text/plain"}
                                       << QStringList{"<b>Bold</b> &amp; <i>more</i>", "plain words"}
                                       << "plain words";
        QTest::newRow("only html") << QStringList{"text/html"} << QStringList{"<p><b>Bold</b></p>"} << "";
        // The plain text looks like Markdown on purpose: its asterisks must arrive as typed and
        // not be turned into styling.
        QTest::newRow("markdown before text") << QStringList{"text/markdown", "text/plain"}
                                              << QStringList{"**Bold** _it_", "**Bold** _it_"} << "**Bold** _it_";
        QTest::newRow("only markdown") << QStringList{"text/markdown"} << QStringList{"# Title"} << "";
        QTest::newRow("rich text and text") << QStringList{"application/x-qrichtext", "text/plain"}
                                            << QStringList{"<b>x</b>", "two\nlines"} << "two\nlines";
    }
    void paste_and_drop_take_plain_text_only()
    {
        QFETCH(QStringList, formats);
        QFETCH(QStringList, contents);
        QFETCH(QString, inserted);
        // Makes a new object for each use, because the clipboard takes ownership of the data it is
        // given. Formats and contents are paired by index, so the two lists of a row need the same
        // length.
        const auto carrying = [&] {
            auto* data = new QMimeData;
            for (qsizetype i = 0; i < formats.size(); ++i)
                data->setData(formats.at(i), contents.at(i).toUtf8());
            return data;
        };

        CanvasTextEditor pasted;
        QGuiApplication::clipboard()->setMimeData(carrying());
        pasted.paste();
        QCOMPARE(pasted.toPlainText(), inserted);

        // A second editor, so that the drop is judged by itself and not added to the pasted text.
        CanvasTextEditor dropped;
        dropped.resize(200, 100);
        // The drop event does not own its data, so it is held here until both events have been
        // handled.
        const std::unique_ptr<QMimeData> data(carrying());
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        // Drag events go to the viewport, the child widget that covers a scroll area's contents
        // and receives them in use.
        QApplication::sendEvent(dropped.viewport(), &enter);
        // Data without plain text is refused on entry already. The drop is sent even so, to show
        // that it inserts nothing.
        QCOMPARE(enter.isAccepted(), !inserted.isEmpty());
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(dropped.viewport(), &drop);
        QCOMPARE(dropped.toPlainText(), inserted);
    }

    void refusals()
    {
        canvas->set_tool_mode(TOOL_TEXT);
        QSignalSpy status(canvas, &RasterCanvas::status_changed);
        // A raster layer is active at this point, so there is no text to edit; the same message is
        // used for a locked text layer.
        QVERIFY(!canvas->edit_active_text());
        QCOMPARE(status.last().at(0).toString(), QStringLiteral("Select an unlocked text layer"));

        add_box_layer();
        project->edit_layer(active().id, [](Layer& layer) { layer.locked = true; });
        QVERIFY(!canvas->edit_active_text());
        QCOMPARE(status.last().at(0).toString(), QStringLiteral("Select an unlocked text layer"));
        // The press lies inside the box and would start a move if the layer were not locked. A
        // press gets a message of its own and must leave no interaction open.
        send_mouse(canvas, QEvent::MouseButtonPress, widget_point(QPointF(150.0, 150.0)));
        QCOMPARE(status.last().at(0).toString(), QStringLiteral("Active text layer is locked"));
        QVERIFY(canvas->tool<TextTool>().interaction().isEmpty());
        send_mouse(canvas, QEvent::MouseButtonRelease, widget_point(QPointF(150.0, 150.0)));

        project->edit_layer(active().id, [](Layer& layer) { layer.locked = false; });
        // The layer's own lock is off again, so the refusal can come only from the lock of its
        // group.
        const QString group = project->create_group();
        project->assign_layers_to_group({active().id}, group);
        project->edit_group(group, [](LayerGroup& g) { g.locked = true; });
        QVERIFY(!canvas->edit_active_text());
        QVERIFY(!canvas->text_editor());

        // Fills the project to its limit. Should adding a layer fail early, the check ends the
        // test instead of letting the loop run forever.
        while (project->scene().layers().size() < std::size_t(MAX_LAYER_COUNT))
            QVERIFY(project->add_layer());
        const std::size_t layers = project->scene().layers().size();
        // With no room for another layer, the click must neither add one nor open an editor on an
        // existing one.
        click(QPointF(20.0, 20.0));
        QCOMPARE(status.last().at(0).toString(), QStringLiteral("Maximum layer count reached"));
        QCOMPARE(project->scene().layers().size(), layers);
        QVERIFY(!canvas->text_editor());
    }

    void box_geometry_data()
    {
        QTest::addColumn<TextData>("data");
        QTest::addColumn<QPolygonF>("box");
        QTest::addColumn<QPointF>("scale_handle");
        QTest::addColumn<QPointF>("rotation_handle");
        TextData upright = upright_box();
        // The corners run clockwise from the top left. The scale handle sits on the bottom right
        // corner and the rotation handle 32 above the middle of the top edge, at (200, 68).
        QTest::newRow("upright") << upright
                                 << QPolygonF{{100, 100}, {300, 100}, {300, 200}, {100, 200}} << QPointF(300, 200)
                                 << QPointF(200, 68);
        // Doubled, the box is 400 by 200. Its top edge runs down from (100, 100) to (100, 500)
        // with the middle at (100, 300), and the rotation handle lies 32 to the right of it.
        TextData turned = upright_box();
        turned.rotation = 90.0;
        turned.scale_x = 2.0;
        turned.scale_y = 2.0;
        // Turning clockwise by a quarter sends the box's x axis down and its y axis left.
        QTest::newRow("turned and doubled") << turned
                                            << QPolygonF{{100, 100}, {100, 500}, {-100, 500}, {-100, 100}}
                                            << QPointF(-100, 500) << QPointF(132, 300);
        // The handle's distance stays 32 although the box is only a quarter as high, since the
        // offset is divided by the vertical scale before the scale is applied.
        TextData squashed = upright_box();
        squashed.scale_x = 3.0;
        squashed.scale_y = 0.25;
        QTest::newRow("squashed") << squashed
                                  << QPolygonF{{100, 100}, {700, 100}, {700, 125}, {100, 125}} << QPointF(700, 125)
                                  << QPointF(400, 68);
        // With the floor the offset is 32 / 0.02 = 1600 in box units, and scaling by 0.001 leaves
        // 1.6, so the handle moves in to y = 98.4 instead of staying 32 away.
        TextData tiny = upright_box();
        tiny.scale_y = 0.001;
        // The handle's offset divides by no less than 0.02.
        QTest::newRow("vertical scale below the floor")
            << tiny << QPolygonF{{100, 100}, {300, 100}, {300, 100.1}, {100, 100.1}} << QPointF(300, 100.1)
            << QPointF(200, 100.0 - 1600.0 * 0.001);
    }
    void box_geometry()
    {
        QFETCH(TextData, data);
        QFETCH(QPolygonF, box);
        QFETCH(QPointF, scale_handle);
        QFETCH(QPointF, rotation_handle);
        const TextBoxGeometry geometry = text_box_geometry(data);
        QCOMPARE(geometry.box.size(), 4);
        for (int i = 0; i < 4; ++i)
            QVERIFY2(near(geometry.box.at(i), box.at(i)), qPrintable(QStringLiteral("corner %1").arg(i)));
        QVERIFY(near(geometry.scale_handle, scale_handle));
        QVERIFY(near(geometry.rotation_handle, rotation_handle));
        // The constant distance holds down to the floor; the row below it is checked through its
        // handle position alone.
        if (data.scale_y >= 0.02)
            QCOMPARE(distance(geometry.rotation_handle, geometry.top_middle), 32.0);
    }

    void handle_hits_data()
    {
        QTest::addColumn<TextData>("data");
        QTest::addColumn<double>("view_scale");
        QTest::addColumn<QPointF>("point");
        QTest::addColumn<QString>("hit");
        const TextData box = upright_box();
        // 10 screen pixels: 10 layer pixels at scale 1, 2.5 at 4, 40 at 0.25, 500 at the 0.02 floor.
        QTest::newRow("rotation handle, edge of reach at 1") << box << 1.0 << QPointF(200, 77.9) << "rotate";
        QTest::newRow("beyond reach at 1") << box << 1.0 << QPointF(200, 57.9) << "";
        QTest::newRow("rotation handle at 4") << box << 4.0 << QPointF(200, 70.4) << "rotate";
        QTest::newRow("beyond reach at 4") << box << 4.0 << QPointF(200, 71.0) << "";
        // The point is 9.9 from the corner, within reach, so the handle wins over the box it lies
        // in. At scale 4 the reach shrinks to 2.5, and a point 4.2 away inside the box moves it
        // instead.
        QTest::newRow("scale handle inside the box at 1") << box << 1.0 << QPointF(293, 193) << "scale";
        QTest::newRow("scale handle at 4, just outside reach") << box << 4.0 << QPointF(297, 197) << "move";
        QTest::newRow("inside the box near the top at 1") << box << 1.0 << QPointF(200, 105) << "move";
        // The rotation handle is 37 away and the reach is 40, so the handle takes the point from
        // the box's inside. When zoomed out, handles thus cover part of a small box.
        QTest::newRow("same point at 0.25 takes the rotation handle") << box << 0.25 << QPointF(200, 105)
                                                                       << "rotate";
        // The floor limits the reach to 500. The point is 400 from the scale handle and about 517
        // from the rotation handle, so it belongs to the former.
        QTest::newRow("far point at a scale below the floor") << box << 0.001 << QPointF(700, 200) << "scale";
        QTest::newRow("outside everything") << box << 1.0 << QPointF(50, 50) << "";
        TextData turned = box;
        turned.rotation = 90.0;
        // The quarter turn puts the box at x 0 to 100 and y 100 to 300. This row and the next show
        // that the hit test follows the turned outline and not the upright rectangle.
        QTest::newRow("inside the turned box") << turned << 1.0 << QPointF(50, 150) << "move";
        QTest::newRow("where the upright box was") << turned << 1.0 << QPointF(250, 150) << "";
        QTest::newRow("turned rotation handle") << turned << 1.0 << QPointF(132, 200) << "rotate";
    }
    void handle_hits()
    {
        QFETCH(TextData, data);
        QFETCH(double, view_scale);
        QFETCH(QPointF, point);
        QFETCH(QString, hit);
        QCOMPARE(text_box_hit(text_box_geometry(data), point, view_scale), hit);
    }

    void box_drags_data()
    {
        QTest::addColumn<QPointF>("press");
        QTest::addColumn<QPointF>("release");
        QTest::addColumn<QString>("interaction");
        QTest::addColumn<QPointF>("position");
        QTest::addColumn<double>("rotation");
        QTest::addColumn<double>("scale");
        // The pointer moves by (30, -20), which takes the corner from (100, 100) to (130, 80).
        QTest::newRow("move") << QPointF(150, 150) << QPointF(180, 130) << "move" << QPointF(130, 80) << 0.0 << 1.0;
        // (100, -32) about the corner turned a quarter clockwise is (32, 100).
        QTest::newRow("rotate") << QPointF(200, 68) << QPointF(132, 200) << "rotate" << QPointF(100, 100) << 90.0
                                << 1.0;
        // From -17.74 to 174.29 degrees about the corner: more than a half turn, not wrapped.
        QTest::newRow("rotate past a half turn") << QPointF(200, 68) << QPointF(0, 110) << "rotate"
                                                 << QPointF(100, 100) << 192.03407848755728 << 1.0;
        // The pointer goes from (200, 100) to (400, 200) away from the corner, twice as far, so
        // both scales double.
        QTest::newRow("scale twice the distance") << QPointF(300, 200) << QPointF(500, 300) << "scale"
                                                  << QPointF(100, 100) << 0.0 << 2.0;
        QTest::newRow("scale onto the corner stops at 0.02") << QPointF(300, 200) << QPointF(100, 100) << "scale"
                                                             << QPointF(100, 100) << 0.0 << 0.02;
    }
    void box_drags()
    {
        QFETCH(QPointF, press);
        QFETCH(QPointF, release);
        QFETCH(QString, interaction);
        QFETCH(QPointF, position);
        QFETCH(double, rotation);
        QFETCH(double, scale);
        add_box_layer();
        const Json before = active().text_data.to_json();
        // The canvas receives widget points and maps them back itself. Doing the same here feeds
        // dragged_text_data the same numbers as the drag.
        const QPointF start = canvas->to_canvas(widget_point(press).x(), widget_point(press).y());
        const QPointF end = canvas->to_canvas(widget_point(release).x(), widget_point(release).y());

        send_mouse(canvas, QEvent::MouseButtonPress, widget_point(press));
        QCOMPARE(canvas->tool<TextTool>().interaction(), interaction);
        send_mouse(canvas, QEvent::MouseMove, widget_point(release), Qt::NoButton);
        // The box follows live; the record waits for the release.
        const TextData expected = dragged_text_data(upright_box(), interaction, start, end);
        QCOMPARE(active().text_data, expected);
        QCOMPARE(records->count(), 0);
        send_mouse(canvas, QEvent::MouseButtonRelease, widget_point(release));

        QVERIFY(canvas->tool<TextTool>().interaction().isEmpty());
        QVERIFY(!canvas->text_editor());
        QVERIFY(distance(QPointF(expected.x, expected.y), position) < 1e-6);
        QVERIFY2(std::abs(expected.rotation - rotation) < 1e-6, qPrintable(QString::number(expected.rotation)));
        QVERIFY(std::abs(expected.scale_x - scale) < 1e-9 && std::abs(expected.scale_y - scale) < 1e-9);
        // The whole drag is one undo step from the box before the press to the box at the release,
        // however many moves came between.
        QCOMPARE(records->count(), 1);
        QCOMPARE(record(0).before, before);
        QCOMPARE(record(0).after, active().text_data.to_json());
    }

    // Choosing the transform tool in the middle of a box drag: its hover takes the moves before
    // the drag does, so the box stays where the drag had taken it; the release records that much.
    void a_box_drag_yields_its_moves_to_the_transform_hover()
    {
        add_box_layer();
        QPainterPath selection;
        selection.addRect(QRectF(40, 40, 400, 280));
        // Gives the transform tool something to react to: the point hovered later, (240, 180),
        // lies inside this selection.
        canvas->set_selection(selection);
        send_mouse(canvas, QEvent::MouseButtonPress, widget_point(QPointF(150, 150)));
        send_mouse(canvas, QEvent::MouseMove, widget_point(QPointF(170, 140)), Qt::NoButton);
        // Where the first move took the box. The check below it makes sure that the drag really
        // started, as the rest would mean little otherwise.
        const TextData dragged = active().text_data;
        QVERIFY(dragged != upright_box());

        // Changing the tool leaves the drag open: it still ends with the release, but further
        // moves no longer reach it.
        canvas->set_tool_mode(TOOL_TRANSFORM);
        const TransformTool& transform = canvas->tool<TransformTool>();
        QVERIFY(transform.hover_kind().isEmpty());
        send_mouse(canvas, QEvent::MouseMove, widget_point(QPointF(240, 180)), Qt::NoButton);
        QCOMPARE(active().text_data, dragged);
        QVERIFY(!transform.hover_kind().isEmpty());

        send_mouse(canvas, QEvent::MouseButtonRelease, widget_point(QPointF(240, 180)));
        QVERIFY(canvas->tool<TextTool>().interaction().isEmpty());
        QCOMPARE(records->count(), 1);
        // The record ends at the point of the last move the drag received, (170, 140), not at the
        // release point.
        QCOMPARE(TextData::from_json(record(0).after), dragged);
    }

    void a_drag_shows_the_box_as_the_record_stores_it()
    {
        // A box already at a tenth of its size, dragged onto its corner: the ratio's floor alone
        // would give 0.002, below the smallest scale a record reads back.
        add_box_layer();
        project->edit_layer(active().id, [](Layer& layer) {
            layer.text_data.scale_x = 0.1;
            layer.text_data.scale_y = 0.1;
        });
        const TextData small = active().text_data;
        // At a tenth of its size the box is 20 by 10, so its scale handle lies at (120, 110).
        const QPointF handle = text_box_geometry(small).scale_handle;
        send_mouse(canvas, QEvent::MouseButtonPress, widget_point(handle));
        QCOMPARE(canvas->tool<TextTool>().interaction(), QStringLiteral("scale"));
        send_mouse(canvas, QEvent::MouseMove, widget_point(QPointF(small.x, small.y)), Qt::NoButton);
        // The limit applies while dragging already. If it came in only when the record is read
        // back, undo and redo would bring a box of another size than the one shown.
        QCOMPARE(active().text_data.scale_x, TEXT_MIN_SCALE);
        QCOMPARE(active().text_data.scale_y, TEXT_MIN_SCALE);
        send_mouse(canvas, QEvent::MouseButtonRelease, widget_point(QPointF(small.x, small.y)));
        QCOMPARE(records->count(), 1);
        QCOMPARE(TextData::from_json(record(0).after), active().text_data);

        // Moves stop at the position bound as well.
        const TextData far = dragged_text_data(small, QStringLiteral("move"), QPointF(0, 0), QPointF(1e9, -1e9));
        QCOMPARE(far.x, TEXT_POSITION_LIMIT);
        QCOMPARE(far.y, -TEXT_POSITION_LIMIT);
    }

    void a_drag_that_changes_nothing_leaves_no_record_and_a_press_beside_the_box_opens_the_editor()
    {
        add_box_layer();
        // A press inside the box starts a move, but with no movement the data stay equal: there is
        // no record, and the click is not taken as a wish to edit.
        click(QPointF(150, 150));
        QCOMPARE(records->count(), 0);
        QVERIFY(!canvas->text_editor());
        // A press away from the box and its handles edits the active text layer where it is. On a
        // raster layer the same click would have added a new one.
        click(QPointF(20, 20));
        QVERIFY(canvas->text_editor());
        QVERIFY(canvas->tool<TextTool>().interaction().isEmpty());
        QCOMPARE(active().text_data, upright_box());
    }

    void editor_placement_data()
    {
        // The box's widget bounds shrunk by 2 pixels, inside the widget less 4 pixels, at least 80 x 32.
        QTest::addColumn<TextData>("data");
        QTest::addColumn<bool>("inside_margin");
        QTest::addColumn<bool>("at_least_minimum");
        // Reaches from -1000 to 4000 on both axes, far past the canvas, so the margin alone
        // decides the editor's size.
        TextData large = upright_box();
        large.x = -1000.0;
        large.y = -1000.0;
        large.box_width = 5000.0;
        large.box_height = 5000.0;
        QTest::newRow("larger than the view") << large << true << false;
        TextData small = upright_box();
        small.box_width = 30.0;
        small.box_height = 24.0;
        QTest::newRow("smaller than the minimum") << small << false << true;
        QTest::newRow("ordinary") << upright_box() << false << false;
    }
    void editor_placement()
    {
        QFETCH(TextData, data);
        QFETCH(bool, inside_margin);
        QFETCH(bool, at_least_minimum);
        add_box_layer();
        // Set before the editor opens, since the editor takes its place from the box at that
        // moment.
        project->edit_layer(active().id, [&](Layer& layer) { layer.text_data = data; });
        QVERIFY(canvas->edit_active_text());
        const QRect geometry = canvas->text_editor()->geometry();
        // toAlignedRect() rounds outwards to whole pixels, so the expected rectangle has to be
        // shrunk by 2 first and rounded last to come out the same.
        const QRect box = canvas->canvas_transform()
                              .map(text_box_geometry(data).box)
                              .boundingRect()
                              .adjusted(2.0, 2.0, -2.0, -2.0)
                              .toAlignedRect();
        if (inside_margin) {
            // The editor fills the canvas up to its margin of 4 pixels and never reaches beyond
            // it.
            QCOMPARE(geometry, canvas->rect().adjusted(4, 4, -4, -4));
        } else if (at_least_minimum) {
            // The minimum size is gained to the right and downwards; the top left corner stays on
            // the box, so the text does not shift.
            QCOMPARE(geometry.topLeft(), box.topLeft());
            QCOMPARE(geometry.size(), QSize(80, 32));
        } else {
            QCOMPARE(geometry, box);
        }
    }

    void the_editor_follows_the_view()
    {
        add_box_layer();
        QVERIFY(canvas->edit_active_text());
        // The view is changed by assigning the fields, which notifies nobody, so the editor has to
        // be synced by hand here.
        canvas->zoom = 2.0;
        canvas->pan = QPointF(15.0, -10.0);
        canvas->sync_text_editor();
        QCOMPARE(canvas->text_editor()->font().pixelSize(), int(72.0 * canvas->view_scale()));
        const QRect box = canvas->canvas_transform()
                              .map(text_box_geometry(upright_box()).box)
                              .boundingRect()
                              .adjusted(2.0, 2.0, -2.0, -2.0)
                              .toAlignedRect()
                              .intersected(canvas->rect().adjusted(4, 4, -4, -4));
        QCOMPARE(canvas->text_editor()->geometry(), box);
        // At a tenth of the zoom the scaled font would be too small to read, and the size stops at
        // 10 pixels.
        canvas->zoom = 0.1;
        canvas->sync_text_editor();
        QCOMPARE(canvas->text_editor()->font().pixelSize(), 10);
    }

    void overlay_shows_the_box_and_handles_in_the_text_tool()
    {
        add_box_layer();
        QImage image(canvas->size(), QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&image);
        canvas->paint_canvas(painter, canvas->rect());
        painter.end();
        const TextBoxGeometry geometry = text_box_geometry(upright_box());
        // The middle of each handle is sampled, where its fill colour is clear of the outline and
        // of smoothed edges.
        const QPoint scale_handle = pixel_at(widget_point(geometry.scale_handle));
        const QPoint rotation_handle = pixel_at(widget_point(geometry.rotation_handle));
        QCOMPARE(image.pixelColor(scale_handle), QColor(0x2A, 0xC7, 0xDE));
        QCOMPARE(image.pixelColor(rotation_handle), QColor(0xF0, 0xC8, 0x4F));

        // The layer is still active and unchanged, so the handle may disappear only because the
        // tool is no longer the text tool.
        canvas->set_tool_mode(TOOL_DRAW);
        QImage without(canvas->size(), QImage::Format_ARGB32_Premultiplied);
        QPainter second(&without);
        canvas->paint_canvas(second, canvas->rect());
        second.end();
        QVERIFY(without.pixelColor(rotation_handle) != QColor(0xF0, 0xC8, 0x4F));
    }
};

// Widgets, focus and the clipboard need a full QApplication, so the main function is asked for one
// by name.
MORVANE_TEST_MAIN_WITH(QApplication, CanvasTextTest)
#include "test_canvas_text.moc"
