// The canvas on a frame whose drawing is damaged in the opened file: it shows blank, and every
// tool either paints over it from blank, the save then replacing the damaged bytes, or changes
// nothing, the save then keeping them as stored, as it does once every stroke over it is undone.
#include <memory>

#include <QApplication>
#include <QPainter>
#include <QTemporaryDir>
#include <QtTest>

#include "canvas/fill_support.h"
#include "canvas/raster_canvas.h"
#include "canvas/shape_geometry.h"
#include "canvas/tools/fill_tool.h"
#include "canvas_fixtures.h"
#include "canvas_harness.h"
#include "core/archive/project_archive.h"
#include "core/archive/zip_archive.h"
#include "core/common/image.h"
#include "core/project/raster_project.h"
#include "core/util/json.h"
#include "support/test_environment.h"
#include "support/test_images.h"

using namespace morvane;
using morvane::testing::drop_event;
using morvane::testing::ManualClock;
using morvane::testing::SyntheticPen;

namespace {

// The one layer's id. It goes into the project description, both archive entry names and the
// decode calls, so these must agree for a key to be found.
const QString LAYER = QStringLiteral("layer_aaaaaaaaaaaa");
constexpr int WIDTH = 240;
constexpr int HEIGHT = 160;
// Where every action below paints, in canvas pixels.
const QPointF PROBE(120, 80);

} // namespace

// The one test object serves all data rows. `init` builds a fresh archive, project and canvas
// before each row, and `cleanup` takes the canvas and project down, so what one row saves into the
// file does not reach the next.
class TestCanvasDamaged : public QObject {
    Q_OBJECT

private:
    ManualClock clock;
    SyntheticPen pen;
    // Shared with the canvas, which receives it in its `CanvasClocks`; `shows_paint` fires it by
    // hand.
    std::shared_ptr<morvane::testing::ManualRefreshTimer> refresh;
    QTemporaryDir folder;
    QString file;
    std::unique_ptr<RasterProject> project;
    std::unique_ptr<RasterCanvas> canvas;
    QStringList statuses;
    int records = 0;
    std::vector<RasterUndoCommand> commands;

    // Canvas pixels to widget position. The layer has no transform of its own here, so the canvas
    // transform is enough.
    QPointF widget(QPointF layer) const { return canvas->canvas_transform().map(layer); }
    // Follows Qt's convention for pointer events: a move names no changed button but keeps the
    // left one among those held, while a release names the left one with none held any more. The
    // clock advances first, so no two packets carry the same time.
    void pen_packet(QEvent::Type type, QPointF at, double pressure)
    {
        const Qt::MouseButton button = type == QEvent::TabletMove ? Qt::NoButton : Qt::LeftButton;
        const Qt::MouseButtons buttons = type == QEvent::TabletRelease ? Qt::NoButton : Qt::LeftButton;
        clock.advance(5.0);
        pen.send(canvas.get(), type, widget(at), pressure, button, buttons);
    }
    // Ten packets: the press, eight equal moves and the release where the last move ended. From
    // (40, 80) to (200, 80) the moves are 20 pixels apart, and the fourth lands on the probe at
    // (120, 80).
    void pen_line(QPointF from, QPointF to)
    {
        pen_packet(QEvent::TabletPress, from, 0.8);
        for (int i = 1; i <= 8; ++i)
            pen_packet(QEvent::TabletMove, from + (to - from) * (i / 8.0), 0.8);
        pen_packet(QEvent::TabletRelease, to, 0.0);
    }
    void wait_for_fill() { QTRY_VERIFY_WITH_TIMEOUT(!canvas->tool<FillTool>().busy(), 20000); }
    // Whether the canvas as painted, its refreshes done, shows more than the white background at
    // the probe.
    bool shows_paint()
    {
        // The refresh timer is manual, so a pending refresh has to be fired before painting, or
        // the old picture would be judged.
        refresh->fire();
        const QImage screen = morvane::testing::paint_screen(*canvas);
        const QPoint at = widget(PROBE).toPoint();
        return screen.pixel(at) != qRgb(255, 255, 255);
    }
    // Looks at the document and not at the screen. Taking the project as a parameter lets the same
    // check judge the open project and one loaded again from the saved file.
    bool key_painted(RasterProject& of) { return qAlpha(of.decode(1, LAYER).pixel(PROBE.toPoint())) > 0; }

private Q_SLOTS:
    void init()
    {
        QVERIFY(folder.isValid());
        // Frame 0 holds a whole drawing, frame 1 one whose stored bytes fail their checksum.
        Json description = Json::object();
        description["width"] = WIDTH;
        description["height"] = HEIGHT;
        description["fps"] = 24;
        description["frameStart"] = 0;
        description["frameEnd"] = 12;
        // Opens the project on frame 1, the damaged one.
        description["currentFrame"] = 1;
        description["layers"] = Json::array({Json::object({{"id", to_std(LAYER)}, {"name", "Ink"}})});
        description["keys"] = Json::object({{to_std(LAYER), Json::array({0, 1})}});
        QImage whole = empty_image(WIDTH, HEIGHT);
        whole.fill(qRgba(0, 0, 255, 255));
        // Kept in a variable because the same bytes are needed twice: to be stored as frame 1, and
        // to be found again in the finished file when they are damaged.
        const QByteArray damaged = morvane::testing::noise_png(WIDTH, HEIGHT, 9);
        file = folder.filePath(QStringLiteral("damaged.morvane2d"));
        {
            // The writer is closed and gone before the file is damaged, so the checksum recorded
            // for the entry is that of the whole bytes.
            ZipWriter writer(file, 3);
            writer.add(QStringLiteral("project.json"), QByteArray::fromStdString(dump_compact_ascii(description)));
            writer.add(frame_entry_name(0, LAYER), png_bytes(whole));
            writer.add(frame_entry_name(1, LAYER), damaged);
            writer.close();
        }
        QVERIFY(morvane::testing::damage_stored_bytes(file, damaged));
        QStringList notices;
        project = load_project(file, &notices);
        // One notice for the one damaged drawing; frame 0 must load without any.
        QCOMPARE(notices.size(), 1);
        refresh = std::make_shared<morvane::testing::ManualRefreshTimer>();
        canvas = std::make_unique<RasterCanvas>(*project, nullptr, CanvasClocks{clock.clock(), clock.clock(), refresh});
        canvas->resize(300, 300);
        canvas->set_color(QColor(200, 20, 20));
        statuses.clear();
        records = 0;
        commands.clear();
        // Connected after the canvas is built, sized and given its colour, so what those steps
        // announce is not collected.
        connect(canvas.get(), &RasterCanvas::status_changed, this, [this](const QString& text) { statuses << text; });
        connect(canvas.get(), &RasterCanvas::undo_command, this, [this](const RasterUndoCommand& command) {
            ++records;
            commands.push_back(command);
        });
    }
    void cleanup()
    {
        // The canvas goes first because it was built on a reference to the project.
        canvas.reset();
        project.reset();
    }

    void tools_on_the_damaged_frame_data()
    {
        QTest::addColumn<QString>("action");
        // Decides nearly all expectations of a row: paint in the key, paint on the screen, an undo
        // record, and a save and reload free of notices. Where it is false, all of these turn
        // round.
        QTest::addColumn<bool>("paints");
        QTest::addColumn<QString>("status"); // the last one, when the action posts one
        QTest::newRow("pen stroke") << "draw" << true << "Stroke committed";
        QTest::newRow("eraser stroke: nothing to erase") << "erase" << false << "Stroke produced no pixel change";
        QTest::newRow("fill click") << "fill" << true << "";
        QTest::newRow("colour dropped") << "drop" << true << "";
        QTest::newRow("rectangle shape") << "shape" << true << "";
        QTest::newRow("selection moved: nothing to move") << "transform" << false << "";
    }
    void tools_on_the_damaged_frame()
    {
        QFETCH(QString, action);
        QFETCH(bool, paints);
        QFETCH(QString, status);
        QCOMPARE(project->scene().current_frame(), 1);
        // Without this a row that paints could pass on colour that was there before its action.
        QVERIFY(!shows_paint()); // blank over the background, as the opening said
        QVERIFY(statuses.isEmpty());

        if (action == u"draw" || action == u"erase") {
            canvas->set_tool_mode(TOOL_DRAW);
            canvas->set_preset(action == u"draw" ? QStringLiteral("Studio Ink") : QStringLiteral("Hard Eraser"));
            canvas->set_brush_size(12.0);
            // Choosing the tool, preset and size may post texts of its own; the row's status must
            // come from the stroke.
            statuses.clear();
            pen_line(QPointF(40, 80), QPointF(200, 80));
            QVERIFY(!canvas->drawing());
        } else if (action == u"fill") {
            canvas->set_tool_mode(TOOL_FILL);
            statuses.clear();
            pen_packet(QEvent::TabletPress, PROBE, 0.8);
            pen_packet(QEvent::TabletRelease, PROBE, 0.0);
            wait_for_fill();
        } else if (action == u"drop") {
            // The drop is preceded by its drag entry, as in a real drag. The payload is #AARRGGBB:
            // opaque, with red 30, green 60 and blue 220.
            auto enter = drop_event(widget(PROBE), COLORDROP_MIME_TYPE, QByteArray("#FF1E3CDC"), Qt::CopyAction,
                                    QEvent::DragEnter);
            QApplication::sendEvent(canvas.get(), enter.event.get());
            auto drop = drop_event(widget(PROBE), COLORDROP_MIME_TYPE, QByteArray("#FF1E3CDC"));
            QApplication::sendEvent(canvas.get(), drop.event.get());
            QVERIFY(drop.event->isAccepted());
            wait_for_fill();
        } else if (action == u"shape") {
            canvas->set_shape_type(SHAPE_RECTANGLE);
            canvas->set_shape_options(true, true, QColor(20, 160, 20));
            statuses.clear();
            // Dragged from corner to corner, (60, 40) to (180, 120), which puts the probe at the
            // exact centre.
            pen_packet(QEvent::TabletPress, QPointF(60, 40), 0.8);
            pen_packet(QEvent::TabletMove, QPointF(120, 80), 0.8);
            pen_packet(QEvent::TabletMove, QPointF(180, 120), 0.8);
            pen_packet(QEvent::TabletRelease, QPointF(180, 120), 0.0);
        } else {
            canvas->set_selection(QPainterPath());
            QPainterPath area;
            area.addRect(QRectF(60, 40, 120, 80));
            canvas->set_selection(area);
            statuses.clear();
            // The selected area spans x 60 to 180, or 80 to 200 once moved by 20. The probe at x
            // 120 lies in both, so paint moved by mistake would show there.
            canvas->apply_selection_transform(20, 0);
        }

        // No failure of the archive reached the animator, and the canvas shows what the key holds.
        for (const QString& text : statuses)
            QVERIFY2(!text.contains(file), qPrintable(text));
        // An empty status leaves the last text unchecked; the loop above still applies to the row.
        if (!status.isEmpty())
            QCOMPARE(statuses.value(statuses.size() - 1), status);
        // Document, screen and undo history are checked apart, since one could change without the
        // others.
        QCOMPARE(key_painted(*project), paints);
        QCOMPARE(shows_paint(), paints);
        QCOMPARE(records > 0, paints);

        // What was painted replaces the damaged bytes; an action that changed nothing keeps them.
        QStringList notices;
        // Saves over the file the project was opened from, so bytes that are to be kept have to be
        // carried over from the file being replaced.
        save_project(*project, file, &notices);
        QCOMPARE(notices.isEmpty(), paints);
        QCOMPARE(ZipReader(file).first_damaged_entry().has_value(), !paints);
        notices.clear();
        const std::unique_ptr<RasterProject> again = load_project(file, &notices);
        QCOMPARE(notices.isEmpty(), paints);
        QCOMPARE(key_painted(*again), paints);
        // The whole drawing beside the damaged one has to survive the save in both cases.
        QCOMPARE(again->decode(0, LAYER).pixel(5, 5), qRgba(0, 0, 255, 255));
    }

    // A pen stroke undone leaves the damaged drawing as opened, the save keeping its stored bytes
    // and naming it; redone, the stroke replaces them.
    void a_stroke_undone_leaves_the_damaged_drawing_as_opened()
    {
        const QString entry = frame_entry_name(1, LAYER);
        // Read as stored, without decoding, and before any edit: the reference for the byte
        // comparison after the undo.
        const QByteArray stored = ZipReader(file).read_stored(entry);
        canvas->set_tool_mode(TOOL_DRAW);
        canvas->set_preset(QStringLiteral("Studio Ink"));
        canvas->set_brush_size(12.0);
        pen_line(QPointF(40, 80), QPointF(200, 80));
        QCOMPARE(commands.size(), std::size_t(1));
        QVERIFY(shows_paint());

        // The order matters: the stroke is already on the canvas, so the first pass undoes it and
        // saves, and the second redoes the same command over that saved file.
        for (const bool redone : {false, true}) {
            project->apply_raster_undo(commands.front(), redone);
            QCOMPARE(shows_paint(), redone);
            QStringList notices;
            save_project(*project, file, &notices);
            QCOMPARE(notices.isEmpty(), redone);
            QCOMPARE(ZipReader(file).first_damaged_entry().has_value(), !redone);
            if (!redone)
                QCOMPARE(ZipReader(file).read_stored(entry), stored);
            // Emptied between save and load, so that each is judged by its own notices.
            notices.clear();
            const std::unique_ptr<RasterProject> again = load_project(file, &notices);
            QCOMPARE(notices.isEmpty(), redone);
            QCOMPARE(key_painted(*again), redone);
        }
    }
};

MORVANE_TEST_MAIN_WITH(QApplication, TestCanvasDamaged)
#include "test_canvas_damaged.moc"
