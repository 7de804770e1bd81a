/*
 * Checks the transform gizmo from pointer to pixels: which handle a point hits, which live matrix
 * a drag gives, and how the transform tool previews and applies it. The first tests call the free
 * geometry functions with plain numbers, and the later ones drive a real canvas through press,
 * move and release. A press opens a drag and fixes its kind, moves change the matrix and the
 * preview, and release writes the layer and adds a record. The canvas tests share the harness's
 * canvas, project, status texts and records, which are set up anew before every test function and
 * data row, so nothing carries over between them.
 */
#include <cmath>
#include <functional>
#include <tuple>
#include <memory>
#include <vector>

#include <QApplication>
#include <QPainter>
#include <QSignalSpy>
#include <QtTest>

#include "canvas/raster_canvas.h"
#include "canvas/transform_gizmo.h"
#include "canvas_fixtures.h"
#include "canvas/tools/selection_tool.h"
#include "canvas/tools/transform_tool.h"
#include "canvas_harness.h"
#include "core/brush/tile_undo.h"
#include "core/project/raster_project.h"
#include "support/test_environment.h"

using namespace morvane;
using morvane::testing::paint_screen;
using morvane::testing::send_mouse;

namespace {

// Inherits the constructors so that the harness can build it like a plain canvas, and re-exports
// _keep_view_base so that a test can switch reuse of the kept view off and compare both ways of
// painting.
class TransformCanvas : public RasterCanvas {
public:
    using RasterCanvas::RasterCanvas;
    using RasterCanvas::_keep_view_base;
};

} // namespace

// Qt Test stores column values as QVariant, so the modifiers type must be a known metatype before
// a data function adds a column of it. The macro specialises a global template and therefore stays
// outside any namespace.
Q_DECLARE_METATYPE(Qt::KeyboardModifiers)

class TestCanvasTransform : public QObject, public morvane::testing::CanvasHarness<TransformCanvas> {
    Q_OBJECT

private:
    // Gives the active drawing something to lift: an opaque red block over x 20 to 39 and y 20 to
    // 29. The expected pixels in the drag tests are derived from these edges. The image is written
    // directly, so the project has to be told through mark_dirty, and no undo record is expected
    // from it.
    void paint_block()
    {
        QImage& image = *project->edit_image(0, layer_id());
        for (int y = 20; y < 30; ++y)
            for (int x = 20; x < 40; ++x)
                image.setPixel(x, y, qRgba(200, 40, 40, 255));
        project->mark_dirty(0, layer_id());
    }

private Q_SLOTS:
    // Qt Test calls this before every row of a data-driven test as well, so a selection, operation
    // or view change made by one row can't leak into the next.
    void init() { open_canvas(64, 64); }
    void cleanup() { close_canvas(); }

    void hit_test_order_data()
    {
        QTest::addColumn<double>("scale");
        QTest::addColumn<QPointF>("offset"); // screen pixels from the pivot
        QTest::addColumn<QString>("kind");
        // Offsets are in screen pixels, with y pointing down, so the y handle sits at -72. Several
        // rows lie on two parts at once and fix the priority: at 64 the end handle beats the
        // shaft, at 11 the centre beats it, and at 50 the ring beats it. The pair at 5 and 7
        // pixels below the x shaft brackets its grab width. An empty kind means no hit.
        const struct {
            const char* name;
            QPointF offset;
            const char* kind;
        } cases[] = {
            {"x end", {72, 0}, "scale_x"},
            {"x end over the shaft", {64, 0}, "scale_x"},
            {"y end", {0, -72}, "scale_y"},
            {"uniform end", {51.84, -51.84}, "scale"},
            {"centre", {0, 0}, "move"},
            {"centre over the shaft", {11, 0}, "move"},
            {"ring over the x shaft", {50, 0}, "rotate"},
            {"ring below", {0, 56}, "rotate"},
            {"x shaft", {30, 5}, "move_x"},
            {"y shaft", {-5, -30}, "move_y"},
            {"below the x shaft", {30, 7}, ""},
            {"off the gizmo", {-30, -30}, ""},
        };
        // The last scale lies under the 0.02 floor used by the geometry, so it checks that the
        // gizmo stops growing there.
        for (double scale : {0.25, 1.0, 3.5, 0.005})
            for (const auto& c : cases)
                QTest::addRow("%s at %g", c.name, scale) << scale << c.offset << QString::fromLatin1(c.kind);
    }
    void hit_test_order()
    {
        QFETCH(double, scale);
        QFETCH(QPointF, offset);
        QFETCH(QString, kind);
        const QPointF pivot(300, 200);
        const TransformGizmoGeometry gizmo = transform_gizmo_geometry(pivot, scale);
        // Dividing by the view scale keeps the gizmo the same size on screen. At scale 0.25 the
        // arm is 72 / 0.25 = 288 layer units. At 0.005 the floor applies and it is 72 / 0.02 =
        // 3600, not 14400. The test offsets are divided by the same floored value, or they would
        // miss the handles at that scale.
        const double s = std::max(0.02, scale);
        QCOMPARE(gizmo.length, 72 / s);
        QCOMPARE(hit_transform_gizmo(gizmo, pivot + offset / s), kind);
    }

    void no_gizmo_without_selection()
    {
        // The pivot is where the centre handle would be, so the empty answer comes from the
        // missing selection and not from a bad position. The same point hits the move handle once
        // everything is selected.
        QCOMPARE(canvas->tool<TransformTool>().hit_gizmo(canvas->transform_pivot()), QString());
        canvas->select_all();
        QCOMPARE(canvas->tool<TransformTool>().hit_gizmo(canvas->transform_pivot()), TRANSFORM_MOVE);
    }

    void interactive_scale_bound_data()
    {
        QTest::addColumn<double>("factor");
        QTest::addColumn<double>("bounded");
        // The magnitude is kept within 0.02 to 20 and the sign survives, so a mirrored drag stays
        // mirrored. Zero has no sign to keep and becomes +0.02, which stops the matrix from
        // collapsing to a singular one. NaN ends at the upper bound instead of spreading into the
        // matrix.
        QTest::newRow("zero") << 0.0 << 0.02;
        QTest::newRow("small positive") << 0.01 << 0.02;
        QTest::newRow("small negative") << -0.01 << -0.02;
        QTest::newRow("inside") << -1.5 << -1.5;
        QTest::newRow("above") << 25.0 << 20.0;
        QTest::newRow("below") << -25.0 << -20.0;
        QTest::newRow("nan") << std::nan("") << 20.0;
    }
    void interactive_scale_bound()
    {
        QFETCH(double, factor);
        QFETCH(double, bounded);
        QCOMPARE(bounded_interactive_scale(factor), bounded);
    }

    void live_matrices_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QPointF>("start");
        QTest::addColumn<QPointF>("point");
        QTest::addColumn<QPointF>("probe");  // a layer point...
        QTest::addColumn<QPointF>("mapped"); // ...and where the live matrix takes it
        QTest::addColumn<double>("scale_x");
        QTest::addColumn<double>("scale_y");
        // Pivot (10, 10); the selection bounds are 40 x 20.
        QTest::newRow("move") << "move" << QPointF(12, 12) << QPointF(17, 9) << QPointF(0, 0) << QPointF(5, -3) << 1.0
                              << 1.0;
        // The drag is (5, -3) as in the plain move; the axis kinds drop the other component.
        QTest::newRow("move x") << "move_x" << QPointF(12, 12) << QPointF(17, 9) << QPointF(0, 0) << QPointF(5, 0)
                                << 1.0 << 1.0;
        QTest::newRow("move y") << "move_y" << QPointF(12, 12) << QPointF(17, 9) << QPointF(0, 0) << QPointF(0, -3)
                                << 1.0 << 1.0;
        // The pointer goes from the right of the pivot to below it. With y pointing down this is a
        // quarter turn clockwise on screen.
        QTest::newRow("rotate quarter clockwise") << "rotate" << QPointF(20, 10) << QPointF(10, 20) << QPointF(20, 10)
                                                  << QPointF(10, 20) << 1.0 << 1.0;
        // The factor is the ratio of the distances to the pivot: 20 / 10 = 2. The probe lies (2,
        // 1) from the pivot, so it lands at (10, 10) + (4, 2) = (14, 12).
        QTest::newRow("uniform") << "scale" << QPointF(20, 10) << QPointF(10, 30) << QPointF(12, 11)
                                 << QPointF(14, 12) << 2.0 << 2.0;
        // A start on the pivot has distance zero and gives no usable ratio. The expected factor is
        // the upper bound, 20, which takes the probe from 1 to 20 units right of the pivot.
        QTest::newRow("uniform from the pivot clamps") << "scale" << QPointF(10, 10) << QPointF(15, 10)
                                                       << QPointF(11, 10) << QPointF(30, 10) << 20.0 << 20.0;
        // Only the x offsets count: they go from +10 to -10, so the factor is -1, and the
        // pointer's y of 40 has no effect.
        QTest::newRow("axis mirrors across the pivot") << "scale_x" << QPointF(20, 15) << QPointF(0, 40)
                                                       << QPointF(15, 15) << QPointF(5, 15) << -1.0 << 1.0;
        // The start is only 0.2 from the pivot line, and the plain ratio 5.2 / 0.2 = 26 would jump
        // to the bound of 20. The expected factor is 1 + 5 / 10 = 1.5 instead: the 5 units
        // dragged, measured against a length of 10 that fits half the bounds' height.
        QTest::newRow("axis from the pivot line") << "scale_y" << QPointF(30, 10.2) << QPointF(30, 15.2)
                                                  << QPointF(10, 20) << QPointF(10, 25) << 1.0 << 1.5;
        // The ratio is 0 / 10, which the bound lifts to 0.02. A far probe makes this visible: 50
        // units from the pivot become 1.
        QTest::newRow("axis onto the pivot") << "scale_x" << QPointF(20, 10) << QPointF(10, 10) << QPointF(60, 10)
                                             << QPointF(11, 10) << 0.02 << 1.0;
    }
    void live_matrices()
    {
        QFETCH(QString, kind);
        QFETCH(QPointF, start);
        QFETCH(QPointF, point);
        QFETCH(QPointF, probe);
        QFETCH(QPointF, mapped);
        QFETCH(double, scale_x);
        QFETCH(double, scale_y);
        const LiveTransform live = live_transform(kind, QPointF(10, 10), start, point, QRectF(0, 0, 40, 20));
        const QPointF got = live.matrix.map(probe);
        // Compared with an absolute tolerance, since rotation goes through sine and cosine and may
        // miss the whole numbers by rounding.
        QVERIFY2(std::abs(got.x() - mapped.x()) < 1e-9 && std::abs(got.y() - mapped.y()) < 1e-9,
                 qPrintable(QStringLiteral("%1, %2").arg(got.x()).arg(got.y())));
        QCOMPARE(live.scale_x, scale_x);
        QCOMPARE(live.scale_y, scale_y);
    }

    void labels_cursors_and_readout()
    {
        QCOMPARE(transform_label(QStringLiteral("scale")), QStringLiteral("Scale Uniform"));
        // Unknown kinds fall back to the move label and cursor here, while set_transform_operation
        // below refuses them.
        QCOMPARE(transform_label(QStringLiteral("bogus")), QStringLiteral("Translate XY"));
        QCOMPARE(cursor_for_transform(QStringLiteral("rotate")), Qt::CrossCursor);
        QCOMPARE(cursor_for_transform(QStringLiteral("bogus")), Qt::SizeAllCursor);
        // Equal scales are shown as one percentage, and different ones as separate X and Y values,
        // as the next check shows. Translation and rotation carry an explicit sign even at zero.
        // -3.25 reads -3.2 because the tie goes to the even digit.
        QCOMPARE(transform_readout_lines(QStringLiteral("Translate XY"), QPointF(12, -3.25), 1, 1, 0),
                 (QStringList{QStringLiteral("Translate XY   TX +12.0   TY -3.2"),
                              QStringLiteral("Scale 100.0%   Rotation +0.0\u00B0")}));
        QCOMPARE(transform_readout_lines(QStringLiteral("Scale X"), QPointF(), 1.5, 0.5, -90)[1],
                 QStringLiteral("Scale X 150.0%  Y 50.0%   Rotation -90.0\u00B0"));
        // Pivot texts round halves to even and never show "-0.0".
        QCOMPARE(one_decimal(2.25), QStringLiteral("2.2"));
        QCOMPARE(one_decimal(-3.25), QStringLiteral("-3.2"));
        QCOMPARE(one_decimal(-0.04), QStringLiteral("0.0"));

        // The name is trimmed and lowercased before it is matched. A valid name also switches the
        // canvas to the transform tool, updates the cursor and reports a status.
        canvas->set_transform_operation(QStringLiteral("  Scale_X "));
        QCOMPARE(canvas->tool<TransformTool>().operation(), QStringLiteral("scale_x"));
        QCOMPARE(canvas->tool_mode(), TOOL_TRANSFORM);
        QCOMPARE(statuses.last(), QStringLiteral("Transform: Scale X"));
        QCOMPARE(canvas->cursor().shape(), Qt::SizeHorCursor);
        // Emptied first, so the last check proves that a refused name is silent as well as without
        // effect on the operation.
        statuses.clear();
        canvas->set_transform_operation(QStringLiteral("bogus"));
        QCOMPARE(canvas->tool<TransformTool>().operation(), QStringLiteral("scale_x"));
        QVERIFY(statuses.isEmpty());
    }

    void drag_chooses_its_operation_data()
    {
        QTest::addColumn<QPointF>("offset"); // screen pixels from the pivot
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::addColumn<QString>("kind");
        // The canvas is new for each row, so the operation is still the default move. The rows fix
        // the order of choice: a gizmo part under the pointer first, then Shift or Ctrl, then the
        // chosen operation.
        QTest::newRow("ring rotates in move mode") << QPointF(0, 50) << Qt::KeyboardModifiers() << "rotate";
        QTest::newRow("shift off the gizmo rotates")
            << QPointF(-30, -30) << Qt::KeyboardModifiers(Qt::ShiftModifier) << "rotate";
        QTest::newRow("ctrl off the gizmo scales")
            << QPointF(-30, -30) << Qt::KeyboardModifiers(Qt::ControlModifier) << "scale";
        QTest::newRow("handle wins over shift") << QPointF(72, 0) << Qt::KeyboardModifiers(Qt::ShiftModifier)
                                                << "scale_x";
        QTest::newRow("off the gizmo takes the option") << QPointF(-30, -30) << Qt::KeyboardModifiers() << "move";
    }
    void drag_chooses_its_operation()
    {
        QFETCH(QPointF, offset);
        QFETCH(Qt::KeyboardModifiers, modifiers);
        QFETCH(QString, kind);
        // A press opens no drag on a frame without a drawing, so there must be pixels before the
        // tool is pressed.
        paint_block();
        canvas->set_tool_mode(TOOL_TRANSFORM);
        canvas->select_all();
        // The gizmo is sized in screen pixels but the tool takes layer positions, so the offset
        // has to be divided by the view scale to land on the intended part.
        const QPointF press = canvas->transform_pivot() + offset / canvas->view_scale();
        canvas->tool<TransformTool>().press(ToolPointer{press, QPointF(), mouse_sample(), modifiers});
        QVERIFY(canvas->tool<TransformTool>().transforming());
        QCOMPARE(canvas->tool<TransformTool>().kind(), kind);
        QVERIFY(!canvas->tool<TransformTool>().preview_image().isNull());
        QCOMPARE(statuses.last(), QStringLiteral("Transform: ") + transform_label(kind));
        canvas->tool<TransformTool>().release();
    }

    void drag_touches_pixels_only_on_release()
    {
        paint_block();
        // A deep copy, so the later change to the layer can't reach the reference pixels.
        const QImage start = project->decode(0, layer_id()).copy();
        canvas->set_tool_mode(TOOL_TRANSFORM);
        QSignalSpy changed(canvas.get(), &RasterCanvas::selection_changed);
        // No selection: the press selects the whole frame.
        canvas->tool<TransformTool>().press(ToolPointer{QPointF(2, 2), QPointF(), mouse_sample(), Qt::NoModifier});
        QCOMPARE(changed.size(), 1);
        canvas->tool<TransformTool>().move(ToolPointer{QPointF(7, 5)});
        QCOMPARE(canvas->tool<TransformTool>().translate(), QPointF(5, 3));
        QCOMPARE(canvas->tool<TransformTool>().matrix(), QTransform::fromTranslate(5, 3));
        // While the drag is open only the matrix and the preview change; the project still holds
        // the original pixels.
        QCOMPARE(project->decode(0, layer_id()), start);
        canvas->tool<TransformTool>().release();
        QVERIFY(!canvas->tool<TransformTool>().transforming());
        QVERIFY(canvas->tool<TransformTool>().preview_image().isNull());
        // The whole drag gives one record, however many moves it had.
        QCOMPARE(records.size(), std::size_t{1});
        const QImage moved = project->decode(0, layer_id());
        // The block moves by (5, 3) to x 25 to 44 and y 23 to 32. Its old corner at (20, 20) is
        // therefore outside the new place and must be cleared, not merely copied from.
        QCOMPARE(qAlpha(moved.pixel(20, 20)), 0);
        QCOMPARE(moved.pixel(25, 23), start.pixel(20, 20));
        // The last translation stays readable after release, although the preview is gone.
        QCOMPARE(canvas->tool<TransformTool>().translate(), QPointF(5, 3));

        // A click without motion changes nothing.
        records.clear();
        canvas->tool<TransformTool>().press(ToolPointer{QPointF(2, 2), QPointF(), mouse_sample(), Qt::NoModifier});
        canvas->tool<TransformTool>().release();
        QCOMPARE(statuses.last(), QStringLiteral("No transform change"));
        QVERIFY(records.empty());
    }

    void drag_shows_the_lifted_pixels_under_the_live_matrix()
    {
        paint_block();
        select_rect(QRectF(20, 20, 20, 10));
        canvas->set_tool_mode(TOOL_TRANSFORM);
        // The offset puts the press beside the gizmo parts, so the default move operation applies
        // and both axes are free.
        const QPointF press = canvas->transform_pivot() + QPointF(-30, 30) / canvas->view_scale();
        canvas->tool<TransformTool>().press(ToolPointer{press, QPointF(), mouse_sample(), Qt::NoModifier});
        canvas->tool<TransformTool>().move(ToolPointer{press + QPointF(0, 20)});
        const QImage screen = paint_screen(*canvas);
        // The preview shows the block 20 pixels lower while the drawing itself stays in place.
        const QPointF moved = widget(QPointF(24, 46));
        const QPointF kept = widget(QPointF(24, 22));
        const QColor preview = screen.pixelColor(int(moved.x()), int(moved.y()));
        QVERIFY2(preview.red() > 150 && preview.green() < 120, qPrintable(preview.name()));
        const QColor drawing = screen.pixelColor(int(kept.x()), int(kept.y()));
        QVERIFY2(drawing.red() > 150 && drawing.green() < 120, qPrintable(drawing.name()));
        canvas->tool<TransformTool>().release();
    }

    // Each move of a drag draws the view under the lifted pixels from a picture kept since an
    // earlier move; after every kind of change that picture must still show what painting the
    // view afresh shows, pixel for pixel, over the whole widget or a part of it.
    void kept_view_under_a_drag_paints_as_the_direct_paint()
    {
        // Read before the second layer is added, so it keeps naming the first one. The last step
        // needs it to change pixels under the drag.
        const QString lower = layer_id();
        project->add_layer();
        {
            // The inner scope ends the painter before the layer is marked dirty and read again, so
            // the painting is finished by then.
            QImage& image = *project->edit_image(0, lower);
            QPainter painter(&image);
            painter.fillRect(QRect(5, 40, 30, 15), QColor(30, 120, 220));
        }
        project->mark_dirty(0, lower);
        canvas->refresh_frame();
        paint_block();
        canvas->refresh_frame();
        canvas->set_tool_mode(TOOL_TRANSFORM);
        canvas->set_transform_operation(QStringLiteral("rotate"));
        canvas->select_all();
        const QPointF pivot = canvas->transform_pivot();
        canvas->tool<TransformTool>().press(ToolPointer{pivot + QPointF(20, 0), QPointF(), mouse_sample(), Qt::NoModifier});
        // Paints one picture of the canvas with or without the kept view. The odd opaque fill
        // gives both pictures the same background, so a pixel that only one of them paints shows
        // up as a difference. The flag goes back to true afterwards, which keeps reuse the normal
        // state between steps.
        const auto paint = [&](bool reuse, const QRect& exposed) {
            QImage screen(canvas->size(), QImage::Format_ARGB32_Premultiplied);
            screen.fill(QColor(1, 2, 3));
            canvas->_keep_view_base = reuse;
            QPainter painter(&screen);
            canvas->paint_canvas(painter, exposed);
            painter.end();
            canvas->_keep_view_base = true;
            return screen;
        };
        // Paints once right after the press, so the first step already has an earlier paint to
        // reuse from.
        paint(true, canvas->rect());

        const QRect whole = canvas->rect();
        // The steps add up: zoom, pan and view rotation stay in force for those after them, so
        // their order matters. The rectangles after the resize are written out because the whole
        // rectangle was read at the old size. The last step changes the lower layer without moving
        // the pointer, which a check of the view and matrix alone wouldn't notice.
        const std::vector<std::tuple<const char*, std::function<void()>, QRect>> steps = {
            {"move", [&] { canvas->tool<TransformTool>().move(ToolPointer{pivot + QPointF(14, 14)}); }, whole},
            {"another move", [&] { canvas->tool<TransformTool>().move(ToolPointer{pivot + QPointF(0, 20)}); }, whole},
            {"part exposed", [&] { canvas->tool<TransformTool>().move(ToolPointer{pivot + QPointF(-9, 18)}); }, QRect(40, 60, 90, 70)},
            {"zoom", [&] { canvas->zoom = 1.7; }, whole},
            {"pan", [&] { canvas->pan = QPointF(23, -11); }, whole},
            {"view rotation", [&] { canvas->view_rotation = 30.0; }, whole},
            {"resize", [&] { canvas->resize(260, 310); }, QRect(0, 0, 260, 310)},
            {"workspace", [&] { canvas->set_display_overlays(true, true, true, true); }, QRect(0, 0, 260, 310)},
            {"pixels under",
             [&] {
                 project->edit_image(0, lower)->fill(QColor(200, 200, 40));
                 project->mark_dirty(0, lower);
             },
             QRect(0, 0, 260, 310)},
        };
        for (const auto& [name, change, exposed] : steps) {
            change();
            // The reusing paint runs first after the change, so it meets whatever an earlier step
            // left behind. The direct paint then gives the reference for the same state and the
            // same exposed area.
            const QImage kept = paint(true, exposed);
            const QImage direct = paint(false, exposed);
            QVERIFY2(kept == direct, name);
        }
        canvas->tool<TransformTool>().release();
    }

    // Memory pressure mid-drag: a mild release keeps the preview; an aggressive one drops it, and
    // the drag goes on without it and still applies its move on release.
    void preview_released_under_pressure_during_a_drag()
    {
        paint_block();
        const QImage start = project->decode(0, layer_id()).copy();
        canvas->set_tool_mode(TOOL_TRANSFORM);
        canvas->tool<TransformTool>().press(ToolPointer{QPointF(2, 2), QPointF(), mouse_sample(), Qt::NoModifier});
        canvas->tool<TransformTool>().move(ToolPointer{QPointF(4, 3)});
        // The argument tells the two levels apart: false leaves the preview in place, and true
        // drops it while the drag itself stays open.
        canvas->release_preview_caches(false);
        QVERIFY(!canvas->tool<TransformTool>().preview_image().isNull());
        canvas->release_preview_caches(true);
        QVERIFY(canvas->tool<TransformTool>().preview_image().isNull());
        QVERIFY(canvas->tool<TransformTool>().transforming());

        canvas->tool<TransformTool>().move(ToolPointer{QPointF(7, 5)});
        // Measured from the press at (2, 2), not from the previous move at (4, 3), so the total is
        // (5, 3) and losing the preview loses no motion.
        QCOMPARE(canvas->tool<TransformTool>().matrix(), QTransform::fromTranslate(5, 3));
        const QImage screen = paint_screen(*canvas);
        // No lifted copy is shown at the moved place; the drawing stays where it is until release.
        const QPointF moved = widget(QPointF(38, 31));
        const QColor shown = screen.pixelColor(int(moved.x()), int(moved.y()));
        QVERIFY2(shown.red() > 200 && shown.green() > 200, qPrintable(shown.name()));
        QCOMPARE(project->decode(0, layer_id()), start);
        // Neither the move nor the paint brings the dropped preview back during this drag.
        QVERIFY(canvas->tool<TransformTool>().preview_image().isNull());

        canvas->tool<TransformTool>().release();
        QVERIFY(!canvas->tool<TransformTool>().transforming());
        QCOMPARE(records.size(), std::size_t{1});
        const QImage result = project->decode(0, layer_id());
        // Release works from the layer's own pixels, so it needs no preview. Two opposite corners
        // are checked, (20, 20) to (25, 23) and (39, 29) to (44, 32), to show that the whole block
        // arrived.
        QCOMPARE(qAlpha(result.pixel(20, 20)), 0);
        QCOMPARE(result.pixel(25, 23), start.pixel(20, 20));
        QCOMPARE(result.pixel(44, 32), start.pixel(39, 29));
    }

    void press_without_drawing_or_on_a_locked_layer_opens_no_drag()
    {
        canvas->set_tool_mode(TOOL_TRANSFORM);
        // The press selects the whole frame before the lock stops it, which is why a selection
        // remains although no drag opened.
        project->edit_layer(project->scene().active_layer().id, [&](Layer& r) { r.locked = true; });
        canvas->tool<TransformTool>().press(ToolPointer{QPointF(2, 2), QPointF(), mouse_sample(), Qt::NoModifier});
        QVERIFY(!canvas->tool<TransformTool>().transforming());
        QVERIFY(!canvas->selection_path().isEmpty()); // the whole-frame selection stays
        // Unlocked again, so the second refusal can only come from the missing drawing.
        project->edit_layer(project->scene().active_layer().id, [&](Layer& r) { r.locked = false; });
        // A frame before the layer's first key has no drawing.
        project->set_current_frame(3);
        project->clear_frame_key(0, layer_id());
        canvas->tool<TransformTool>().press(ToolPointer{QPointF(2, 2), QPointF(), mouse_sample(), Qt::NoModifier});
        QVERIFY(!canvas->tool<TransformTool>().transforming());
    }

    void pivot_editing_and_reset()
    {
        // The return value is the resulting mode and not success: it is false here because the
        // request is refused without a selection, and false again further down when editing is
        // switched off as asked.
        QVERIFY(!canvas->set_pivot_edit_mode(true));
        QCOMPARE(statuses.last(), QStringLiteral("Create a rectangle or lasso selection before editing its pivot"));
        QVERIFY(!canvas->tool<TransformTool>().pivot_edit_mode());
        QVERIFY(!canvas->reset_transform_pivot());
        QCOMPARE(statuses.last(), QStringLiteral("Create a selection before resetting its pivot"));

        // The centre of this rectangle is (20, 15), which is the starting pivot and the value the
        // reset must bring back.
        select_rect(QRectF(10, 10, 20, 10));
        QVERIFY(canvas->set_pivot_edit_mode(true));
        QCOMPARE(canvas->tool_mode(), TOOL_TRANSFORM);
        QVERIFY(canvas->tool<TransformTool>().pivot_edit_mode());
        QCOMPARE(statuses.last(), QStringLiteral("Edit Pivot: drag anywhere to reposition; Shift+D resets to selection center"));
        // With pivot editing on a press on the gizmo drags the pivot, through the event handlers.
        send_mouse(canvas.get(), QEvent::MouseButtonPress, widget(QPointF(20, 15)));
        QVERIFY(canvas->tool<TransformTool>().pivot_dragging());
        QVERIFY(!canvas->tool<TransformTool>().transforming());
        send_mouse(canvas.get(), QEvent::MouseMove, widget(QPointF(41, 33)));
        const QPointF moved = canvas->transform_pivot();
        // The position passes through widget coordinates and back, so a small rounding error is
        // allowed.
        QVERIFY(std::abs(moved.x() - 41) < 1e-6 && std::abs(moved.y() - 33) < 1e-6);
        QCOMPARE(statuses.last(), QStringLiteral("Pivot X 41.0  Y 33.0"));
        send_mouse(canvas.get(), QEvent::MouseButtonRelease, widget(QPointF(41, 33)));
        QVERIFY(!canvas->tool<TransformTool>().pivot_dragging());
        QCOMPARE(statuses.last(), QStringLiteral("Transform pivot set: X 41.0, Y 33.0"));
        // Moving the pivot changes no pixels and leaves no record.
        QVERIFY(records.empty());

        QVERIFY(!canvas->set_pivot_edit_mode(false));
        QCOMPARE(statuses.last(), QStringLiteral("Pivot editing finished"));
        // Alt+press moves the pivot too.
        send_mouse(canvas.get(), QEvent::MouseButtonPress, widget(QPointF(5, 6)), Qt::LeftButton, Qt::AltModifier);
        QVERIFY(canvas->tool<TransformTool>().pivot_dragging());
        QCOMPARE(statuses.last(), QStringLiteral("Transform pivot moving"));
        send_mouse(canvas.get(), QEvent::MouseButtonRelease, widget(QPointF(5, 6)), Qt::LeftButton, Qt::AltModifier);

        QVERIFY(canvas->reset_transform_pivot());
        QCOMPARE(canvas->transform_pivot(), QPointF(20, 15));
        QCOMPARE(statuses.last(), QStringLiteral("Transform pivot reset to selection center"));
        canvas->set_pivot_edit_mode(true);
        // Pivot editing depends on a selection, so clearing the selection has to end the mode too.
        canvas->clear_selection();
        QVERIFY(!canvas->tool<TransformTool>().pivot_edit_mode());
    }
};

// The canvas is a widget with a cursor, so the tests need a full QApplication. The test class is
// declared in a source file, so its generated moc code is included below.
MORVANE_TEST_MAIN_WITH(QApplication, TestCanvasTransform)
#include "test_canvas_transform.moc"
