/*
 * Drives a probe canvas over a small raster project and checks the state it keeps between
 * gestures: tool mode, brush and onion settings, playback, scrubbing and the project it shows. Qt
 * Test runs init and cleanup around each test function and each data row, so a case never sees the
 * canvas or project of the one before. Slots ending in _data fill a table, and the slot of the
 * same name fetches its columns by name. Signal spies count what the canvas announces, while some
 * tests plant cache or queue entries directly to see them emptied.
 */
#include <QApplication>
#include <QPainter>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include "canvas/canvas_vocab.h"
#include "canvas_fixtures.h"
#include "core/project/raster_project.h"
#include "canvas/canvas_text_editor.h"
#include "canvas/tools/fill_tool.h"
#include "canvas/tools/selection_tool.h"
#include "canvas/tools/shape_tool.h"
#include "canvas/tools/transform_tool.h"
#include "probe_canvas.h"
#include "recording_tools.h"
#include "support/test_environment.h"

using namespace morvane;
using morvane::testing::ManualClock;
using morvane::testing::ProbeCanvas;
using morvane::testing::ToolLog;

namespace {

// Collects the first argument of each recorded signal in emission order, so one comparison checks
// the number, order and wording of the messages together. The signal must carry at least one
// argument, since at(0) is read without a check.
QStringList texts(const QSignalSpy& spy)
{
    QStringList result;
    for (const QList<QVariant>& call : spy)
        result << call.at(0).toString();
    return result;
}

} // namespace

class CanvasStateTest : public QObject {
    Q_OBJECT

private:
    // Serves as both of the canvas's clocks. It is not rebuilt by init, and it is declared ahead
    // of the canvas so that it outlives it.
    ManualClock clock;
    std::unique_ptr<RasterProject> project;
    // The canvas refers to the project rather than owning it, so it is declared after the project
    // and gets destroyed before it.
    std::unique_ptr<ProbeCanvas> canvas;

private Q_SLOTS:
    void init()
    {
        // Later expectations derive from these numbers: the pivot at half of 160 by 90, and the
        // governor's 24 frames per second.
        project = std::make_unique<RasterProject>(160, 90, 24);
        canvas = std::make_unique<ProbeCanvas>(*project, nullptr, CanvasClocks{clock.clock(), clock.clock()});
        canvas->resize(400, 300);
    }
    void cleanup()
    {
        // The canvas goes first, because it still refers to the project.
        canvas.reset();
        project.reset();
    }

    // A new text layer, active, with the overlay editor open on it.
    void open_text_editor()
    {
        // A QVERIFY that fails in here by default returns from this helper alone. The calling test
        // is marked as failed but goes on with its next line.
        QVERIFY(project->add_text_layer(QPointF(10, 10)));
        QVERIFY(canvas->edit_active_text());
        QVERIFY(canvas->text_editor());
    }

    void construction_settings()
    {
        QCOMPARE(canvas->tool_mode(), TOOL_DRAW);
        QCOMPARE(canvas->property("_mv2d_native_tablet_input").toBool(), true);
        QVERIFY(canvas->hasMouseTracking());
        QCOMPARE(canvas->focusPolicy(), Qt::StrongFocus);
        QVERIFY(canvas->testAttribute(Qt::WA_TabletTracking));
        QVERIFY(canvas->acceptDrops());
        QCOMPARE(canvas->minimumSize(), QSize(320, 180));
        // A start value far outside the 400 by 300 widget, so it cannot be mistaken for a position
        // over it.
        QCOMPARE(canvas->last_screen(), QPointF(-1000, -1000));
        // The middle of the 160 by 90 project.
        QCOMPARE(canvas->transform_pivot(), QPointF(80, 45));
        QCOMPARE(canvas->performance_governor().target_fps(), 24);

        // Built hidden, it composites nothing until the first paint, which shows the current frame.
        QVERIFY(canvas->composite().isNull());
        // Frames count from 0, so -1 can stand for no frame composited yet.
        QCOMPARE(canvas->composite_frame(), -1);
        // Painting into an image needs no visible window. Its pixels start uninitialised, which
        // does not matter because the checks below read the canvas's composite and not this image.
        QImage shown(canvas->size(), QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&shown);
        canvas->paint_canvas(painter, shown.rect());
        QCOMPARE(canvas->composite_frame(), 0);
        QCOMPARE(canvas->composite(), project->composite(0));
    }

    void tool_modes_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("status");
        QTest::addColumn<int>("cursor"); // -1: unset (the arrow)
        QTest::newRow("draw") << "draw" << "Draw" << -1;
        // Each value must have the type of its column, hence the cast of the cursor shape to int.
        QTest::newRow("fill") << "fill" << "Fill" << int(Qt::BitmapCursor);
        QTest::newRow("move") << "move" << "Move" << int(Qt::OpenHandCursor);
        QTest::newRow("text") << "text" << "Text" << -1;
        QTest::newRow("shape") << "shape" << "Shape" << -1;
        QTest::newRow("gradient") << "gradient" << "Gradient" << int(Qt::CrossCursor);
        QTest::newRow("eyedropper") << "eyedropper" << "Eyedropper" << int(Qt::CrossCursor);
        QTest::newRow("guide_edit") << "guide_edit" << "Guide Edit" << int(Qt::CrossCursor);
        QTest::newRow("select_rect") << "select_rect" << "Select Rect" << int(Qt::CrossCursor);
        QTest::newRow("select_lasso") << "select_lasso" << "Select Lasso" << int(Qt::CrossCursor);
    }
    void tool_modes()
    {
        QFETCH(QString, mode);
        QFETCH(QString, status);
        QFETCH(int, cursor);
        QCOMPARE(tool_mode_status_text(mode), status);
        canvas->set_tool_mode(TOOL_MOVE); // a set cursor to start from
        // The spy is created after the starting switch, so it records the switch under test alone.
        // The move row picks the mode already set and still expects its one status message.
        QSignalSpy statuses(canvas.get(), &RasterCanvas::status_changed);
        canvas->set_tool_mode(mode);
        QCOMPARE(canvas->tool_mode(), mode);
        QCOMPARE(texts(statuses), QStringList{status});
        // The open hand of the move tool must be gone here. The canvas has no parent to inherit a
        // cursor from, so an unset cursor reads as the arrow.
        if (cursor < 0)
            QCOMPARE(canvas->cursor().shape(), Qt::ArrowCursor);
        else
            QCOMPARE(int(canvas->cursor().shape()), cursor);
    }

    void unknown_tool_mode_changes_nothing_data()
    {
        QTest::addColumn<QString>("mode");
        // Mode names have to match exactly: a capital letter or a trailing space is enough to make
        // the name unknown.
        QTest::newRow("capitalised") << "Draw";
        QTest::newRow("empty") << "";
        QTest::newRow("blank") << "draw ";
        QTest::newRow("other") << "erase";
    }
    void unknown_tool_mode_changes_nothing()
    {
        QFETCH(QString, mode);
        // Starting from a mode other than the default makes a silent fallback to draw visible.
        canvas->set_tool_mode(TOOL_SHAPE);
        // The editor opens before the spy exists, so nothing sent while opening it is counted. It
        // must survive the rejected call, because an accepted mode other than text would commit
        // it.
        open_text_editor();
        QSignalSpy statuses(canvas.get(), &RasterCanvas::status_changed);
        canvas->set_tool_mode(mode);
        QCOMPARE(canvas->tool_mode(), TOOL_SHAPE);
        QCOMPARE(statuses.count(), 0);
        QVERIFY(canvas->text_editor());
    }

    // The steps share one canvas and each builds on the mode and layer left by the one before, so
    // their order matters.
    void tool_switch_side_effects()
    {
        // Leaving a selection tool mid-drag ends the drag but keeps the selection.
        QPainterPath selection;
        selection.addRect(10, 10, 20, 20);
        // The same tool object is watched throughout, although the drag is started through the
        // select_lasso id.
        const SelectionTool& selecting = canvas->tool<SelectionTool>();
        canvas->set_tool_mode(TOOL_SELECT_LASSO);
        canvas->set_selection(selection);
        // A drag that adds: the selection stays what it was until the pointer moves.
        canvas->tool(ToolId::select_lasso).press(ToolPointer{QPointF(1, 1), QPointF(), mouse_sample(), Qt::ShiftModifier});
        QVERIFY(selecting.interaction_open() && !selecting.points().isEmpty());
        // The fill tool is pressed directly while lasso is the mode. The switch must therefore end
        // gestures of tools that are not the active one, and drop their seeds.
        FillTool& fill = canvas->tool<FillTool>();
        fill.press(ToolPointer{QPointF(3, 3)});
        QVERIFY(fill.interaction_open() && fill.seeds() == QList<QPointF>{QPointF(3, 3)});
        canvas->set_tool_mode(TOOL_DRAW);
        QVERIFY(!selecting.interaction_open());
        QVERIFY(selecting.points().isEmpty());
        QCOMPARE(canvas->selection_path(), selection);
        QVERIFY(!fill.interaction_open());
        QVERIFY(fill.seeds().isEmpty());
        // Pivot editing ends with the transform tool.
        QVERIFY(canvas->set_pivot_edit_mode(true));
        // Turning on pivot editing moves the canvas from draw to the transform tool by itself.
        QCOMPARE(canvas->tool_mode(), TOOL_TRANSFORM);
        canvas->set_tool_mode(TOOL_DRAW);
        QVERIFY(!canvas->tool<TransformTool>().pivot_edit_mode());

        // Choosing the active mode again still commits an open text editor, unless it is "text".
        open_text_editor();
        canvas->set_tool_mode(TOOL_TEXT);
        QVERIFY(canvas->text_editor());
        canvas->set_tool_mode(TOOL_DRAW);
        QVERIFY(!canvas->text_editor());
        // The editor is reopened while draw is already the mode, so the next call is the repeated
        // choice that must commit it.
        QVERIFY(canvas->edit_active_text());
        canvas->set_tool_mode(TOOL_DRAW);
        QVERIFY(!canvas->text_editor());
    }

    void preset_choice()
    {
        QSignalSpy colours(canvas.get(), &RasterCanvas::color_changed);
        QSignalSpy statuses(canvas.get(), &RasterCanvas::status_changed);
        // An unknown preset name is ignored: the preset stays and neither signal is sent.
        canvas->set_preset(QStringLiteral("No Such Brush"));
        QCOMPARE(canvas->brush_preset(), DEFAULT_BRUSH_PRESET);
        // Counts cannot be negative, so a sum of zero proves that both are zero.
        QCOMPARE(colours.count() + statuses.count(), 0);

        // Fill mode makes the preset's switch to draw observable, and clearing the spy drops the
        // status message of this setup step.
        canvas->set_tool_mode(TOOL_FILL);
        statuses.clear();
        canvas->set_preset(QStringLiteral("Animation Red Pencil"));
        QCOMPARE(canvas->brush_preset(), QStringLiteral("Animation Red Pencil"));
        QCOMPARE(canvas->tool_mode(), TOOL_DRAW);
        QCOMPARE(colours.count(), 1);
        QCOMPARE(colours.at(0).at(0).value<QColor>(), QColor("#E05A63"));
        // The order is part of the check: the mode is announced first, then the preset.
        QCOMPARE(texts(statuses), (QStringList{"Draw", "Animation Red Pencil"}));

        // The same colour again: the preset changed nothing about the colour, so no signal.
        canvas->set_preset(QStringLiteral("Animation Red Pencil"));
        QCOMPARE(colours.count(), 1);
        canvas->set_preset(DEFAULT_BRUSH_PRESET);
        QCOMPARE(colours.count(), 1);
    }

    void preset_choice_leaves_selection_work()
    {
        QPainterPath selection;
        selection.addRect(10, 10, 20, 20);
        canvas->set_tool_mode(TOOL_SELECT_LASSO);
        canvas->set_selection(selection);
        canvas->tool(ToolId::select_lasso).press(ToolPointer{QPointF(1, 1), QPointF(), mouse_sample(), Qt::ShiftModifier});
        QSignalSpy changes(canvas.get(), &RasterCanvas::selection_changed);
        // Choosing a preset in a selection tool clears the selection as well as ending the drag,
        // whereas a plain set_tool_mode to draw keeps the selection path.
        canvas->set_preset(QStringLiteral("Animation Blue Pencil"));
        QVERIFY(canvas->selection_path().isEmpty());
        QVERIFY(!canvas->tool<SelectionTool>().interaction_open());
        QCOMPARE(changes.count(), 1);
        // The signal's argument agrees with the path: false goes with an empty selection.
        QCOMPARE(changes.at(0).at(0).toBool(), false);

        // In the draw tool with no drag, the selection stays.
        canvas->set_selection(selection);
        canvas->set_preset(DEFAULT_BRUSH_PRESET);
        QCOMPARE(canvas->selection_path(), selection);
    }

    void brush_facade_data()
    {
        QTest::addColumn<QString>("call");
        QTest::addColumn<QList<double>>("arguments");
        QTest::addColumn<QList<double>>("engine"); // what the engine holds afterwards
        // Opacity comes in as a percentage and is held as a fraction. It is cut to a whole percent
        // and kept within 1 to 100, so 0 becomes 0.01, 12.9 becomes 0.12 and 250 becomes 1.0.
        QTest::newRow("opacity 0") << "opacity" << QList<double>{0} << QList<double>{0.01};
        QTest::newRow("opacity 12.9") << "opacity" << QList<double>{12.9} << QList<double>{0.12};
        QTest::newRow("opacity 250") << "opacity" << QList<double>{250} << QList<double>{1.0};
        // The two minimum ratios are percentages too, with their own limits: 120 stops at 95 and
        // gives 0.95, and -5 stops at 0.
        QTest::newRow("dynamics 120 -5") << "dynamics" << QList<double>{120, -5} << QList<double>{0.95, 0.0};
        QTest::newRow("dynamics 12.9 99.99") << "dynamics" << QList<double>{12.9, 99.99} << QList<double>{0.12, 0.99};
        // Both taper values have a range that goes beyond 100 percent: 10 is raised to 25 and
        // gives 0.25, 300 is lowered to 200 and gives 2.0. In the next row 150.7 loses its
        // fraction and gives 1.5.
        QTest::newRow("taper 10 300") << "taper" << QList<double>{10, 300} << QList<double>{0.25, 2.0};
        QTest::newRow("taper 150.7 75.2") << "taper" << QList<double>{150.7, 75.2} << QList<double>{1.5, 0.75};
        // These two are not percentages: 9 is limited to 2.5, and 0.5 arrives unchanged.
        QTest::newRow("pressure") << "pressure" << QList<double>{9, 0.5} << QList<double>{2.5, 0.5};
    }
    void brush_facade()
    {
        QFETCH(QString, call);
        QFETCH(QList<double>, arguments);
        QFETCH(QList<double>, engine);
        // A reference to the live engine, so reads after a call show what that call stored.
        const BrushEngine& brush = canvas->brush();
        QList<double> held;
        if (call == "opacity") {
            canvas->set_brush_opacity(arguments[0]);
            held = {brush.brush_opacity};
        } else if (call == "dynamics") {
            // The two flags differ on purpose, so passing them on in the wrong order would fail
            // the check below. The taper call does the same with the opposite pair.
            canvas->set_pressure_dynamics(true, false, arguments[0], arguments[1]);
            QVERIFY(brush.size_pressure_enabled && !brush.opacity_pressure_enabled);
            held = {brush.minimum_size_ratio, brush.minimum_opacity_ratio};
        } else if (call == "taper") {
            canvas->set_stroke_taper(false, true, arguments[0], arguments[1]);
            QVERIFY(!brush.start_taper_enabled && brush.end_taper_enabled);
            held = {brush.taper_length_scale, brush.pressure_sensitivity};
        } else {
            canvas->set_pressure_options(arguments[0], arguments[1], false);
            QVERIFY(!brush.tilt_enabled);
            held = {brush.pressure_curve, brush.pressure_smoothing};
        }
        // Keeps the loop from reading past the end of a row that lists too few numbers.
        QCOMPARE(held.size(), engine.size());
        // The tolerance absorbs rounding from the percent conversion, and 17 digits in the message
        // are enough to show a double exactly.
        for (int i = 0; i < held.size(); ++i)
            QVERIFY2(qAbs(held[i] - engine[i]) < 1e-12, qPrintable(QString::number(held[i], 'g', 17)));
    }

    void brush_dynamics_pass_through()
    {
        canvas->set_brush_dynamics(0.5, 2.0, 0.3, 1.0, 45.0, false);
        const BrushEngine& brush = canvas->brush();
        QCOMPARE(brush.flow, 0.5);
        QCOMPARE(brush.spacing_multiplier, 2.0);
        QCOMPARE(brush.streamline, 0.3);
        QCOMPARE(brush.scatter, 1.0);
        QCOMPARE(brush.rotation_jitter, 45.0);
        QCOMPARE(brush.follow_stroke_rotation, false);
        // The last argument is an angle that wraps at a full turn: 370 is held as 10.
        canvas->set_brush_advanced_dynamics(0.2, 0.3, 1.0, QStringLiteral("paper"), 2.0, 0.5, 1.5, 370.0);
        QCOMPARE(brush.size_jitter, 0.2);
        QCOMPARE(brush.texture_override, QStringLiteral("paper"));
        QCOMPARE(brush.texture_rotation, 10.0);
        // The size is capped, so 1000 reads back as 256.
        canvas->set_brush_size(1000);
        QCOMPARE(canvas->brush_size(), 256.0);
        QSignalSpy colours(canvas.get(), &RasterCanvas::color_changed);
        canvas->set_color(QColor(1, 2, 3, 4));
        // An equal colour still sends the signal here, unlike a preset that leaves the colour as
        // it was.
        canvas->set_color(QColor(1, 2, 3, 4));
        QCOMPARE(colours.count(), 2); // on every call
        QCOMPARE(canvas->color(), QColor(1, 2, 3, 4));
    }

    void custom_images()
    {
        QSignalSpy statuses(canvas.get(), &RasterCanvas::status_changed);
        canvas->set_tool_mode(TOOL_SHAPE);
        statuses.clear();
        // A file that cannot be loaded returns false and leaves preset, mode and status untouched.
        QVERIFY(!canvas->load_custom_stamp(QStringLiteral("/no/such/stamp.png")));
        QVERIFY(!canvas->load_custom_texture(QStringLiteral("/no/such/grain.png")));
        QCOMPARE(canvas->brush_preset(), DEFAULT_BRUSH_PRESET);
        QCOMPARE(canvas->tool_mode(), TOOL_SHAPE);
        QCOMPARE(statuses.count(), 0);

        // The directory and the image in it are removed when this object goes out of scope at the
        // end of the test.
        QTemporaryDir folder;
        const QString path = folder.filePath("art.png");
        QImage art(32, 32, QImage::Format_ARGB32_Premultiplied);
        art.fill(QColor(200, 30, 30, 180));
        QVERIFY(art.save(path));
        QSignalSpy colours(canvas.get(), &RasterCanvas::color_changed);
        QVERIFY(canvas->load_custom_stamp(path));
        QCOMPARE(canvas->brush_preset(), QStringLiteral("Custom Stamp"));
        QCOMPARE(canvas->tool_mode(), TOOL_DRAW);
        // The last message is read because the switch to draw may announce itself before it.
        QCOMPARE(statuses.last().at(0).toString(), QStringLiteral("Custom stamp loaded"));
        // The stamp's own red does not become the brush colour.
        QCOMPARE(colours.count(), 0);

        // Back to shape, so that the texture's switch to draw can be seen separately from the
        // stamp's.
        canvas->set_tool_mode(TOOL_SHAPE);
        QVERIFY(canvas->load_custom_texture(path));
        QCOMPARE(canvas->tool_mode(), TOOL_DRAW);
        QCOMPARE(statuses.last().at(0).toString(), QStringLiteral("Custom brush texture loaded"));
        canvas->clear_custom_texture();
        QCOMPARE(statuses.last().at(0).toString(), QStringLiteral("Custom brush texture removed"));
        QVERIFY(canvas->brush().texture_override.isEmpty());
    }

    void onion_config_data()
    {
        QTest::addColumn<QList<double>>("numbers"); // pre, post, pre opacity, post opacity
        QTest::addColumn<QStringList>("words");     // pre tint, post tint, mode
        QTest::addColumn<QList<double>>("stored");
        QTest::addColumn<QStringList>("stored_words");
        // Frame counts are limited to 0 to 4 and opacities to 0 to 1. The word "magic" is no
        // colour name yet gets a tint of its own, while "nope" falls back to the default of the
        // following side.
        QTest::newRow("edges") << QList<double>{9, -2, 1.5, -0.5} << QStringList{"magic", "nope", "Filled ghost"}
                               << QList<double>{4, 0, 1.0, 0.0} << QStringList{"#C94BA8", "#3E9B72", "filled"};
        // A count of 2.9 is cut to 2, not rounded. "blu" still finds a tint, and "zzz" falls back
        // to the default of the preceding side.
        QTest::newRow("fallback letters") << QList<double>{2.9, 3, 0.5, 0.25} << QStringList{"zzz", "blu", "lines"}
                                          << QList<double>{2, 3, 0.5, 0.25}
                                          << QStringList{"#D94B50", "#4A8FE7", "line"};
        // A real colour name or hex code is taken as given and stored as upper-case hex, and the
        // mode word is matched without regard to case.
        QTest::newRow("colours") << QList<double>{1, 1, 0.22, 0.18} << QStringList{"#a1b2c3", "red", "FILL"}
                                 << QList<double>{1, 1, 0.22, 0.18} << QStringList{"#A1B2C3", "#FF0000", "filled"};
        // An opacity that is not a number is stored as 1.0, so no NaN is kept.
        QTest::newRow("nan opacity") << QList<double>{1, 1, qQNaN(), 0.1} << QStringList{"", "", ""}
                                     << QList<double>{1, 1, 1.0, 0.1} << QStringList{"#D94B50", "#3E9B72", "line"};
    }
    void onion_config()
    {
        QFETCH(QList<double>, numbers);
        QFETCH(QStringList, words);
        QFETCH(QList<double>, stored);
        QFETCH(QStringList, stored_words);
        // A planted ghost gives the final check something to lose. The 64 matches the image: 4 by
        // 4 pixels at four bytes each.
        canvas->_onion_cache.insert({3, "#000000", "line"}, QImage(4, 4, QImage::Format_ARGB32_Premultiplied), 64);
        canvas->set_onion_config(numbers[0], numbers[1], numbers[2], numbers[3], words[0], words[1], words[2], false,
                                 true);
        QCOMPARE(canvas->onion_pre(), int(stored[0]));
        QCOMPARE(canvas->onion_post(), int(stored[1]));
        QCOMPARE(canvas->onion_pre_opacity(), stored[2]);
        QCOMPARE(canvas->onion_post_opacity(), stored[3]);
        QCOMPARE(canvas->onion_pre_tint(), stored_words[0]);
        QCOMPARE(canvas->onion_post_tint(), stored_words[1]);
        QCOMPARE(canvas->onion_mode(), stored_words[2]);
        QVERIFY(!canvas->onion_previous_enabled());
        QVERIFY(canvas->onion_next_enabled());
        QVERIFY(canvas->_onion_cache.empty());
    }

    void onion_switch_empties_ghosts()
    {
        canvas->_onion_cache.insert({3, "#000000", "line"}, QImage(4, 4, QImage::Format_ARGB32_Premultiplied), 64);
        canvas->set_onion_enabled(true);
        // Turning onion skin on keeps cached ghosts, and turning it off is what empties the cache.
        QCOMPARE(canvas->_onion_cache.size(), std::size_t(1));
        canvas->set_onion_enabled(false);
        QVERIFY(!canvas->onion_enabled());
        QVERIFY(canvas->_onion_cache.empty());
    }

    void playback_completes_and_tears_down()
    {
        // The rate changes after the canvas was built at 24, so finding 30 later shows that
        // starting playback reads the project's rate afresh.
        project->set_fps(30);
        std::vector<RasterUndoCommand> records;
        connect(canvas.get(), &RasterCanvas::undo_command, this,
                [&](const RasterUndoCommand& record) { records.push_back(record); });
        // A stroke under way, a shape and a selection drag, and the text editor.
        canvas->tool(ToolId::draw).press(ToolPointer{QPointF(20, 20)});
        QVERIFY(canvas->drawing());
        // The tools are pressed directly, which lets several gestures be open at once whatever the
        // mode.
        canvas->tool(ToolId::shape).press(ToolPointer{QPointF(5, 5)});
        canvas->tool(ToolId::select_rect).press(ToolPointer{QPointF(5, 5)});
        // A fill gesture, and a request under way.
        FillTool& fill = canvas->tool<FillTool>();
        // The press opens a gesture and request_fill queues a job. They are separate pieces of
        // state, and playback has to end both.
        fill.press(ToolPointer{QPointF(30, 30)});
        fill.request_fill({QPointF(40, 40)}, Qt::red);
        QVERIFY(fill.busy() && fill.interaction_open() && fill.requests().size() == 1);
        open_text_editor();
        // A refresh leaves traces in two places, the canvas's pending region and the tool
        // context's flag, and both are checked once playback starts.
        canvas->refresh_region(QRectF(1, 1, 5, 5));
        QVERIFY(canvas->tool_context().refresh_pending());

        canvas->set_playback(true);
        QVERIFY(canvas->playback());
        QCOMPARE(canvas->performance_governor().target_fps(), 30);
        // The text is committed and the stroke finished with its record.
        QVERIFY(!canvas->text_editor());
        // A total of one means that the text editor, the shape, the selection and the fill added
        // no record beside the stroke's.
        QCOMPARE(records.size(), std::size_t(1));
        QVERIFY(!canvas->drawing() && !canvas->tool<ShapeTool>().interaction_open()
                && !canvas->tool<SelectionTool>().interaction_open());
        QVERIFY(!fill.busy() && !fill.interaction_open() && fill.requests().empty());
        QVERIFY(!canvas->tool_context().refresh_pending());
        QVERIFY(canvas->pending_refresh().isEmpty());

        // Planted after playback began, so the checks below are about leaving playback and not
        // about entering it.
        canvas->_proxy_prewarm_queue = {3, 4};
        canvas->_proxy_prewarm_pending = {3, 4};
        canvas->_proxy_prewarm_timer->start(50);
        canvas->set_tool_mode(TOOL_FILL);
        // Removes the fill cursor, so that finding it again afterwards proves that leaving
        // playback restored it.
        canvas->unsetCursor();
        canvas->set_playback(false);
        QCOMPARE(records.size(), std::size_t(1)); // nothing reopened
        QVERIFY(canvas->_proxy_prewarm_queue.empty() && canvas->_proxy_prewarm_pending.empty());
        QVERIFY(!canvas->_proxy_prewarm_timer->isActive());
        QCOMPARE(canvas->cursor().shape(), Qt::BitmapCursor); // the colour-drop cursor again
    }

    void scrubbing_switch()
    {
        open_text_editor();
        canvas->refresh_region(QRectF(1, 1, 5, 5));
        canvas->set_scrubbing(true);
        QVERIFY(canvas->scrubbing());
        QVERIFY(!canvas->text_editor());
        QVERIFY(canvas->pending_refresh().isEmpty() && !canvas->tool_context().refresh_pending());

        // Unchanged: nothing happens (the second call would otherwise commit again).
        QVERIFY(canvas->edit_active_text());
        canvas->set_scrubbing(true);
        QVERIFY(canvas->text_editor());
        // Closes the editor opened for the repeated call, so the next step starts without one.
        canvas->finish_text_edit();

        // Leaving composites the frame reached.
        project->set_current_frame(5);
        canvas->set_scrubbing(false);
        QCOMPARE(canvas->composite_frame(), 5);
        // The frame moves to 6 but scrubbing is already off. The second call returns without
        // compositing, so the composite stays at frame 5.
        project->set_current_frame(6);
        canvas->set_scrubbing(false);
        QCOMPARE(canvas->composite_frame(), 5);
    }

    void temporary_pan_release_ends_its_pan()
    {
        canvas->show();
        canvas->set_temporary_pan(true);
        // Draw is the current mode, so without the temporary pan this is the tool that could start
        // a stroke. The press must start a pan instead.
        morvane::testing::send_mouse(canvas.get(), QEvent::MouseButtonPress, QPointF(50, 50));
        QCOMPARE(canvas->navigation_mode(), QStringLiteral("pan"));
        QVERIFY(!canvas->drawing());
        // No button release is sent: switching the temporary pan off must end the gesture by
        // itself.
        canvas->set_temporary_pan(false);
        QVERIFY(canvas->navigation_mode().isEmpty());
    }

    void project_swap()
    {
        // View, tool, brush, onion and selection all get values other than their defaults, so the
        // checks after the swap can tell what was reset from what was kept.
        canvas->zoom = 3.0;
        canvas->pan = QPointF(10, -4);
        canvas->view_rotation = 90.0;
        canvas->view_flip_x = true;
        canvas->set_tool_mode(TOOL_GRADIENT);
        canvas->set_brush_size(33);
        canvas->set_onion_config(3, 2, 0.5, 0.4, "#112233", "#445566", "filled");
        QPainterPath selection;
        selection.addRect(1, 1, 4, 4);
        canvas->set_selection(selection);
        canvas->_proxy_cache.insert({0, 500}, QImage(2, 2, QImage::Format_ARGB32_Premultiplied), 16);
        FillTool& fill = canvas->tool<FillTool>();
        fill.request_fill({QPointF(2, 2)}, Qt::red);
        QVERIFY(fill.busy() && fill.requests().size() == 1);
        canvas->refresh_region(QRectF(0, 0, 10, 10));
        // Open drags of the outgoing project.
        ToolLog log;
        // The recording has to be in place before the presses below, because the check after the
        // swap searches this log for finish calls.
        morvane::testing::install_recording_tools(*canvas, log);
        canvas->tool(ToolId::gradient).press(ToolPointer{QPointF(5, 5)});
        canvas->tool(ToolId::draw).press(ToolPointer{QPointF(5, 5)});
        canvas->_proxy_prewarm_queue = {5};
        canvas->show();
        // Starts a pan that is still held down when the project changes.
        morvane::testing::send_mouse(canvas.get(), QEvent::MouseButtonPress, QPointF(50, 50), Qt::MiddleButton);
        const std::uint64_t generation = canvas->project_generation();

        // Size, rate and current frame all differ from the first project, so a value left over
        // from it would show up.
        RasterProject next(320, 200, 12);
        next.set_current_frame(2);
        QSignalSpy changes(canvas.get(), &RasterCanvas::selection_changed);
        canvas->set_project(next);

        QCOMPARE(&canvas->project(), &next);
        // The test requires just that the generation differs, not by how much.
        QVERIFY(canvas->project_generation() != generation);
        QCOMPARE(canvas->performance_governor().target_fps(), 12);
        QCOMPARE(canvas->zoom, 1.0);
        QCOMPARE(canvas->pan, QPointF());
        QCOMPARE(canvas->view_rotation, 0.0);
        QCOMPARE(canvas->view_flip_x, false);
        QCOMPARE(changes.count(), 1);
        QCOMPARE(changes.at(0).at(0).toBool(), false);
        QVERIFY(canvas->selection_path().isEmpty());
        // Guides are laid out again for the new size. The horizon is half of the 200 height, and
        // the side points lie at 0.22 and 0.78 of the 320 width, which is 70.4 and 249.6.
        QCOMPARE(canvas->guide_settings().guide_horizon_y, 100.0);
        QCOMPARE(canvas->guide_settings().guide_points[0], QPointF(0.22 * 320, 100));
        QCOMPARE(canvas->guide_settings().guide_points[1], QPointF(0.78 * 320, 100));
        QCOMPARE(canvas->guide_settings().guide_points[2], QPointF(160, 36));
        // The pivot moves to the middle of the new 320 by 200 project.
        QCOMPARE(canvas->transform_pivot(), QPointF(160, 100));
        QVERIFY(canvas->_proxy_cache.empty());
        QVERIFY(fill.requests().empty() && !fill.busy());
        QVERIFY(canvas->pending_refresh().isEmpty() && !canvas->tool_context().refresh_pending());
        QVERIFY(canvas->_proxy_prewarm_queue.empty());
        // The open drag ended without finishing into the new project.
        QVERIFY(!canvas->tool(ToolId::draw).interaction_open() && !canvas->tool(ToolId::gradient).interaction_open());
        // Finishing a drag after the swap would apply work begun on the old project to the new
        // one.
        QVERIFY(!log.calls.contains("finish_draw") && !log.calls.contains("finish_gradient"));
        QCOMPARE(canvas->navigation_mode(), QStringLiteral("pan")); // gestures live across
        // The swap itself composites the new project's current frame, with no paint needed.
        QCOMPARE(canvas->composite_frame(), 2);
        QCOMPARE(canvas->composite().size(), QSize(320, 200));
        // Settings that survive the swap.
        QCOMPARE(canvas->tool_mode(), TOOL_GRADIENT);
        QCOMPARE(canvas->brush_size(), 33.0);
        QCOMPARE(canvas->onion_pre(), 3);
        QCOMPARE(canvas->onion_mode(), ONION_FILLED);

        // The local project is destroyed when this function returns, before cleanup resets the
        // canvas. Pointing the canvas back at the fixture's project keeps it from referring to a
        // dead object.
        canvas->set_project(*project);
    }
};

// Widgets need a full QApplication. The .moc include that follows is required because a Q_OBJECT
// class is defined in this source file and not in a header.
MORVANE_TEST_MAIN_WITH(QApplication, CanvasStateTest)
#include "test_canvas_state.moc"
