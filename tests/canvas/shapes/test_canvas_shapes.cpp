/*
 * Drives the shape and gradient tools of a raster canvas by mouse and checks what they leave
 * behind. Most tests choose a tool through the canvas setters, send press, move and release
 * events, then read the pixels back from the project's key. What the harness collects on the way
 * (undo records, status texts, changed frames) shows whether an edit was stored, refused or
 * dropped as no change. Choosing a tool announces a status too, so tests that compare statuses
 * after a drag clear the list between the two steps. A few tests skip the mouse and call the
 * geometry, snapping or tool functions directly, where exact coordinates matter.
 */
#include <cmath>
#include <numbers>
#include <vector>

#include <QApplication>
#include <QPainter>
#include <QtTest>

#include "canvas/raster_canvas.h"
#include "canvas/shape_geometry.h"
#include "canvas_fixtures.h"
#include "canvas/tools/gradient_tool.h"
#include "canvas/tools/shape_tool.h"
#include "canvas_harness.h"
#include "core/brush/tile_undo.h"
#include "core/common/image.h"
#include "core/project/raster_project.h"
#include "support/test_environment.h"

using namespace morvane;
using morvane::testing::send_mouse;

namespace {

// Writes raster records into the project as the edit history does.
const QColor INK(20, 40, 200);
const QColor RED(220, 30, 30);

// Reads the pixel that contains the point: (110.3, 105.2) falls in pixel (110, 105). Flooring, not
// rounding, matches pixels that span from their index to the next one.
int alpha_at(const QImage& image, QPointF at)
{
    return image.pixelColor(int(std::floor(at.x())), int(std::floor(at.y()))).alpha();
}

QPainterPath rect_path(const QRectF& rect)
{
    QPainterPath path;
    path.addRect(rect);
    return path;
}

} // namespace

// QObject has to stay the first base, as moc requires. The harness base supplies the canvas, the
// project and the lists that the tests compare.
class TestCanvasShapes : public QObject, public morvane::testing::CanvasHarness<RasterCanvas> {
    Q_OBJECT

private:
    // Goes to the project and not to the canvas, so a preview that exists only on screen does not
    // show up here. The preview test depends on that difference.
    QImage key_image(int frame) { return project->decode(frame, layer_id()); }

    // Points are given in canvas coordinates. widget() turns them into the widget positions that
    // mouse events carry, so the tools map them back as they would for a real pointer.
    void press(QPointF at) { send_mouse(canvas.get(), QEvent::MouseButtonPress, widget(at)); }
    void move(QPointF at) { send_mouse(canvas.get(), QEvent::MouseMove, widget(at)); }
    void release(QPointF at) { send_mouse(canvas.get(), QEvent::MouseButtonRelease, widget(at)); }
    // Two moves are sent, the first to the midpoint, so the tool holds a provisional end before
    // the final one. A tool that kept ink from the first move would leave more than the single
    // expected shape.
    void drag(QPointF from, QPointF to)
    {
        press(from);
        move((from + to) / 2.0);
        move(to);
        release(to);
    }
    // An opaque red square (40, 40)-(80, 80) on the key at frame 0.
    void paint_red_square()
    {
        // Paints straight into the key, past the tools, so no undo record is expected from it. The
        // tests that call this and then find exactly one record rely on that.
        QPainter painter(project->edit_image(0, layer_id()).get());
        painter.fillRect(QRect(40, 40, 40, 40), RED);
        // The painter is ended before the key is marked, so the marking follows finished pixels.
        painter.end();
        project->mark_dirty(0, layer_id());
    }
    void set_alpha_locked()
    {
        project->edit_layer(layer_id(), [](Layer& layer) { layer.alpha_locked = true; });
    }
    // Renders the canvas as it is shown, including what a tool previews while the button is still
    // down.
    QImage screen() { return testing::paint_screen(*canvas); }

private Q_SLOTS:
    // Qt Test calls this before every test function and again for each data row, so no row
    // inherits a tool choice, a layer lock or pixels from the row before.
    void init()
    {
        open_canvas(256, 256);
        // The bare probes in outlines_data lie close to the outlines, one of them 5 pixels past
        // the end of the line at (200, 200). A much wider brush could ink them.
        canvas->set_brush_size(4.0);
        canvas->set_color(INK);
        // What the setup announced is no test's: each starts from nothing collected.
        records.clear();
        statuses.clear();
        changed_frames.clear();
    }
    void cleanup() { close_canvas(); }

    void setters()
    {
        // An unknown name is refused here: the canvas stays in draw mode and announces nothing.
        // shape_path() treats the same name differently and falls back to the pentagon, as
        // star_and_pentagon_vertices() checks.
        canvas->set_shape_type(QStringLiteral("Hexagon"));
        QCOMPARE(canvas->tool_mode(), TOOL_DRAW);
        QVERIFY(statuses.isEmpty());
        canvas->set_shape_type(QStringLiteral("Comic Burst"));
        QCOMPARE(canvas->tool_mode(), TOOL_SHAPE);
        QCOMPARE(canvas->tool<ShapeTool>().shape_type(), QStringLiteral("Comic Burst"));
        // Coming from draw mode, one call announces twice: first the tool, then the chosen shape.
        // The order is part of the comparison.
        QCOMPARE(statuses, (QStringList{QStringLiteral("Shape"), QStringLiteral("Shape: Comic Burst")}));

        // An invalid colour stands for white, both for the shape fill here and for the second
        // gradient colour below. The two flags are stroke and fill, in that order.
        canvas->set_shape_options(true, true, QColor());
        QCOMPARE(canvas->tool<ShapeTool>().fill_color(), QColor(Qt::white));
        canvas->set_shape_options(true, true, RED);
        QCOMPARE(canvas->tool<ShapeTool>().fill_color(), RED);

        // The setter takes the long menu-like names as well as the short "linear" and "radial"
        // used by later tests, and it switches the tool at the same time.
        canvas->set_gradient_options(QStringLiteral("Radial Gradient"), QColor());
        QCOMPARE(canvas->tool_mode(), TOOL_GRADIENT);
        QCOMPARE(canvas->tool<GradientTool>().style(), GRADIENT_RADIAL);
        QCOMPARE(canvas->tool<GradientTool>().secondary_color(), QColor(Qt::white));
        canvas->set_gradient_options(QStringLiteral("Linear Gradient"), RED);
        QCOMPARE(canvas->tool<GradientTool>().style(), GRADIENT_LINEAR);
        QCOMPARE(canvas->tool<GradientTool>().secondary_color(), RED);
    }

    // The barb length is 0.22 of the shaft, held between 8 and 48. A shaft of 20 would give 4.4
    // and is raised to 8, one of 100 gives 22, and one of 300 would give 66 and is cut to 48.
    void arrow_barbs_data()
    {
        QTest::addColumn<double>("length");
        QTest::addColumn<double>("barb");
        QTest::newRow("short: at least 8") << 20.0 << 8.0;
        QTest::newRow("0.22 of the shaft") << 100.0 << 22.0;
        QTest::newRow("long: at most 48") << 300.0 << 48.0;
    }
    void arrow_barbs()
    {
        QFETCH(double, length);
        QFETCH(double, barb);
        // A shaft pointing down-right at 30 degrees.
        const QPointF start(10, 10);
        // A unit vector, so the shaft is exactly length long and the dot product further down
        // needs no division by the shaft's length.
        const QPointF direction(std::cos(std::numbers::pi / 6), std::sin(std::numbers::pi / 6));
        const QPointF end = start + length * direction;
        const QPainterPath path = shape_path(SHAPE_ARROW, start, end);
        // Shaft, then two open barbs, each from the shaft's end.
        QCOMPARE(path.elementCount(), 6);
        QVERIFY(path.elementAt(2).isMoveTo() && path.elementAt(4).isMoveTo());
        // Elements 0 and 1 are the shaft. Each barb then takes two elements, a move to the shaft's
        // end and a line to its tip, which puts the tips at 3 and 5.
        for (const int tip : {3, 5}) {
            QCOMPARE(QPointF(path.elementAt(tip - 1)), end);
            const QPointF d = QPointF(path.elementAt(tip)) - end;
            // The length is checked before the angle because the cosine below divides by the
            // expected barb, not by the measured one.
            QCOMPARE(std::hypot(d.x(), d.y()), barb);
            // Each barb leans 28 degrees off the reversed shaft.
            const double cosine = -(d.x() * direction.x() + d.y() * direction.y()) / barb;
            QCOMPARE(std::acos(cosine) * 180.0 / std::numbers::pi, 28.0);
        }
        const QPointF a = QPointF(path.elementAt(3)) - end;
        const QPointF b = QPointF(path.elementAt(5)) - end;
        // Length and lean are equal for both barbs, so the cross product with the shaft can differ
        // only in sign. Unequal values therefore mean that the barbs lie on opposite sides and not
        // on top of each other.
        QVERIFY(a.x() * direction.y() - a.y() * direction.x() != b.x() * direction.y() - b.y() * direction.x());
    }

    void star_and_pentagon_vertices()
    {
        // The pentagon stands on the press point; its first vertex points straight up.
        const QPainterPath pentagon = shape_path(SHAPE_POLYGON, QPointF(100, 100), QPointF(130, 140));
        // The drag (30, 40) is 50 long, which is the radius, so the top vertex is (100, 100 - 50).
        // The next one lies 72 degrees on, at -90 + 72 = -18 degrees.
        QCOMPARE(QPointF(pentagon.elementAt(0)), QPointF(100, 50));
        QCOMPARE(QPointF(pentagon.elementAt(1)), QPointF(100 + 50 * std::cos(-18 * std::numbers::pi / 180),
                                                         100 + 50 * std::sin(-18 * std::numbers::pi / 180)));
        // The burst's outer points lie on half the longer side about the rectangle's centre.
        const QPainterPath burst = shape_path(SHAPE_COMIC_BURST, QPointF(0, 0), QPointF(200, 40));
        // The rectangle's centre is (100, 20) and half its longer side is 100, so the top point is
        // at y = 20 - 100 = -80, well outside the rectangle. Element 10 is the point opposite, so
        // neighbouring elements are 18 degrees apart.
        QCOMPARE(QPointF(burst.elementAt(0)), QPointF(100, -80));
        QCOMPARE(QPointF(burst.elementAt(10)), QPointF(100, 120));
        // Odd elements are the inner points, at 0.58 of the outer radius. Element 5 is a quarter
        // turn from the top and so lies level with the centre, at x = 158.
        QCOMPARE(QPointF(burst.elementAt(5)), QPointF(100 + 0.58 * 100, 20));
        // Anything outside the vocabulary is drawn as the pentagon.
        QCOMPARE(shape_path(QStringLiteral("Hexagon"), QPointF(100, 100), QPointF(130, 140)), pentagon);
    }

    // Each outline as painted into the key by a drag in the shape tool: pixels on the outline are
    // inked, pixels off it (where another shape or another placement would ink) stay bare.
    void outlines_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QPointF>("start");
        QTest::addColumn<QPointF>("end");
        QTest::addColumn<QList<QPointF>>("inked");
        QTest::addColumn<QList<QPointF>>("bare");
        QTest::newRow("Line") << SHAPE_LINE << QPointF(20, 200) << QPointF(200, 200)
                              << QList<QPointF>{{110, 200}, {21, 200}} << QList<QPointF>{{110, 210}, {205, 200}};
        // The shaft is 100 long, so each barb is 22. A tip lies 22 * cos(28) = 19.4 back and 22 *
        // sin(28) = 10.3 aside, at (100.6, 110.3), and (110.3, 105.2) is halfway along that barb.
        QTest::newRow("Arrow") << SHAPE_ARROW << QPointF(20, 100) << QPointF(120, 100)
                               << QList<QPointF>{{70, 100}, {110.3, 105.2}, {110.3, 94.8}, {100.6, 110.3}}
                               << QList<QPointF>{{110, 112}, {110, 88}, {126, 100}};
        // The shorter side, 40, sets the diameter: the circle fills (20, 20)-(60, 60) and its
        // rightmost point is (60, 40). The bare probes (70, 20) and (120, 40) are where an ellipse
        // over the whole drag would pass.
        QTest::newRow("Circle keeps the top-left corner")
            << SHAPE_CIRCLE << QPointF(20, 20) << QPointF(120, 60) << QList<QPointF>{{40, 20}, {20, 40}, {60, 40}}
            << QList<QPointF>{{40, 40}, {70, 20}, {120, 40}};
        // The same probes as in the forward drag: the circle keeps to the top-left corner of the
        // normalised rectangle, not to the point where the button went down.
        QTest::newRow("Circle dragged backwards")
            << SHAPE_CIRCLE << QPointF(120, 60) << QPointF(20, 20) << QList<QPointF>{{40, 20}, {20, 40}, {60, 40}}
            << QList<QPointF>{{40, 40}, {70, 20}, {120, 40}};
        QTest::newRow("Ellipse") << SHAPE_ELLIPSE << QPointF(20, 20) << QPointF(120, 60)
                                 << QList<QPointF>{{120, 40}, {70, 20}, {20, 40}}
                                 << QList<QPointF>{{70, 40}, {30, 20}};
        QTest::newRow("Rectangle") << SHAPE_RECTANGLE << QPointF(120, 60) << QPointF(20, 20)
                                   << QList<QPointF>{{70, 20}, {120, 40}, {20, 40}, {70, 60}}
                                   << QList<QPointF>{{70, 40}, {125, 65}};
        // The radius is 40, the length of the drag. The side vertices lie at 128 ± 40 * cos(18),
        // about 166 and 90, and the bottom edge at 128 + 40 * cos(36) = 160.4. That leaves (128,
        // 166) just below it bare.
        QTest::newRow("Polygon stands on the press point")
            << SHAPE_POLYGON << QPointF(128, 128) << QPointF(128, 88)
            << QList<QPointF>{{128, 88}, {166, 115.6}, {128, 160.4}, {90, 115.6}}
            << QList<QPointF>{{128, 128}, {128, 110}, {128, 166}};
        // The centre is (130, 120) and the outer radius 70, half of 140, so the ink reaches y = 50
        // and y = 190 although the drag spans only 100 to 140. Level with the centre sits an inner
        // point, 0.58 * 70 = 40.6 away, which leaves (200, 120) bare.
        QTest::newRow("Comic Burst reaches past the short side")
            << SHAPE_COMIC_BURST << QPointF(60, 100) << QPointF(200, 140)
            << QList<QPointF>{{130, 50}, {170.6, 120}, {130, 190}} << QList<QPointF>{{130, 120}, {200, 120}};
        QTest::newRow("Speech Bubble with its tail")
            << SHAPE_SPEECH_BUBBLE << QPointF(40, 40) << QPointF(200, 140)
            << QList<QPointF>{{107.2, 139.5}, {110, 124}, {120, 40}, {200, 80}}
            << QList<QPointF>{{120, 90}, {108, 132}, {60, 138}};
    }
    void outlines()
    {
        QFETCH(QString, type);
        QFETCH(QPointF, start);
        QFETCH(QPointF, end);
        QFETCH(QList<QPointF>, inked);
        QFETCH(QList<QPointF>, bare);
        canvas->set_shape_type(type);
        // Drops what choosing the tool announced, so the empty list expected below speaks for the
        // drag alone.
        statuses.clear();
        drag(start, end);
        const QImage key = key_image(0);
        for (const QPointF& at : inked)
            QVERIFY2(alpha_at(key, at) > 0, qPrintable(QStringLiteral("bare at %1, %2").arg(at.x()).arg(at.y())));
        for (const QPointF& at : bare)
            QVERIFY2(alpha_at(key, at) == 0, qPrintable(QStringLiteral("inked at %1, %2").arg(at.x()).arg(at.y())));
        // Frame 0 already has a key, so the record must not claim to have made one. A shape that
        // succeeds announces no status, unlike a gradient, which reports its style.
        QCOMPARE(records.size(), std::size_t{1});
        QVERIFY(!records[0].has_created_key());
        QVERIFY(statuses.isEmpty());
        QCOMPARE(changed_frames, QList<int>{0});
        QVERIFY(!canvas->tool<ShapeTool>().interaction_open());
    }

    void stroke_and_fill_colours()
    {
        canvas->set_shape_type(SHAPE_RECTANGLE);
        canvas->set_shape_options(true, true, RED);
        drag(QPointF(20, 20), QPointF(120, 100));
        const QImage key = key_image(0);
        // The middle of the rectangle takes the fill colour from the options, while the top edge
        // at y = 20 takes the canvas colour. If the fill were painted over the stroke or the two
        // colours swapped, one of these would fail.
        QCOMPARE(key.pixelColor(70, 60), RED);
        QCOMPARE(key.pixelColor(70, 20), INK);
    }

    void preview_before_release_data()
    {
        QTest::addColumn<bool>("gradient");
        QTest::addColumn<QColor>("colour");
        QTest::newRow("shape: the drawing colour") << false << INK;
        QTest::newRow("gradient: the axis") << true << QColor(0xF3, 0xD1, 0x5C);
    }
    void preview_before_release()
    {
        QFETCH(bool, gradient);
        QFETCH(QColor, colour);
        if (gradient)
            canvas->set_gradient_options(QStringLiteral("linear"), QColor(Qt::white));
        else
            canvas->set_shape_type(SHAPE_LINE);
        // The button stays down while the screen is examined. Only the release writes into the
        // key, so at this point the drawing exists as a preview alone.
        press(QPointF(20, 128));
        move(QPointF(230, 128));
        const QImage shown = screen();
        int matching = 0;
        // The columns stay well inside the drag from 20 to 230, clear of whatever is drawn at its
        // ends. For each column three rows are tried, since mapping to the widget can shift the
        // line by a pixel.
        for (int x = 40; x < 200; ++x) {
            const QPointF at = widget(QPointF(x, 128));
            bool seen = false;
            for (int dy = -1; dy <= 1; ++dy)
                seen = seen || shown.pixelColor(int(at.x()), int(at.y()) + dy) == colour;
            matching += seen;
        }
        // Twenty out of 160 columns are enough, so a preview that is not solid along its whole
        // length still counts.
        QVERIFY(matching > 20);
        QCOMPARE(key_image(0), empty_image(256, 256));
        // Ends the drag so that the canvas is not closed in the middle of an interaction.
        release(QPointF(230, 128));
    }

    // With rulers or guides shown, a Line or Arrow keeps to the direction its first 1.5 pixels
    // chose; other shapes and a drag without guides follow the pointer.
    void guide_snapping_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<bool>("rulers");
        QTest::addColumn<QPointF>("first");
        QTest::addColumn<QPointF>("second");
        QTest::addColumn<QPointF>("end");
        // The first move goes 10 across and 1 down, which fixes the horizontal. The second move to
        // (100, 80) then changes only x, and the end is (100, 50).
        QTest::newRow("Line, horizontal first") << SHAPE_LINE << true << QPointF(60, 51) << QPointF(100, 80)
                                                << QPointF(100, 50);
        QTest::newRow("Arrow, vertical first") << SHAPE_ARROW << true << QPointF(51, 60) << QPointF(90, 100)
                                               << QPointF(50, 100);
        QTest::newRow("Line, backwards past the start") << SHAPE_LINE << true << QPointF(60, 51) << QPointF(20, 70)
                                                        << QPointF(20, 50);
        // Both moves stay within 1.5 pixels of the start, about 1.12 and 1.28 away, so no
        // direction is chosen yet and the end remains at the press point.
        QTest::newRow("Line held at the start") << SHAPE_LINE << true << QPointF(51, 50.5) << QPointF(50.8, 51)
                                                << QPointF(50, 50);
        QTest::newRow("Ellipse follows the pointer") << SHAPE_ELLIPSE << true << QPointF(60, 51) << QPointF(100, 80)
                                                     << QPointF(100, 80);
        QTest::newRow("no guides") << SHAPE_LINE << false << QPointF(60, 51) << QPointF(100, 80) << QPointF(100, 80);
    }
    void guide_snapping()
    {
        QFETCH(QString, type);
        QFETCH(bool, rulers);
        QFETCH(QPointF, first);
        QFETCH(QPointF, second);
        QFETCH(QPointF, end);
        canvas->set_guide_options(false, 2, rulers);
        canvas->set_shape_type(type);
        press(QPointF(50, 50));
        move(first);
        move(second);
        // The end is read while the button is still down, with a small tolerance for the trip
        // through widget coordinates and back.
        QVERIFY(std::abs(canvas->tool<ShapeTool>().end().x() - end.x()) < 1e-6 && std::abs(canvas->tool<ShapeTool>().end().y() - end.y()) < 1e-6);
        release(second);
        // The row held at the start has a line of no length and therefore no midpoint to probe.
        // For the horizontal row the probe is (75, 50).
        if (type == SHAPE_LINE && end != QPointF(50, 50))
            QVERIFY(alpha_at(key_image(0), (QPointF(50, 50) + end) / 2.0) > 0);
    }

    void snapping_follows_a_transformed_layer()
    {
        // The layer is turned by 90 degrees about the frame centre: the horizontal ruler runs
        // along the layer's own vertical.
        LayerTransformState turned;
        turned.rotation = 90.0;
        QVERIFY(project->set_layer_transform_key(layer_id(), 0, turned));
        GuideSettings settings;
        settings.rulers_enabled = true;
        const QTransform layer_to_scene = project->scene().effective_layer_qtransform(layer_id(), 0);
        // No direction has been chosen before, hence the nullopt. The drag (2, 30) is mostly
        // vertical in the layer, but the quarter turn makes it mostly horizontal in the scene.
        // Snapping there and mapping back keeps x at 50 and leaves y at 80.
        const GuideSnap snap =
            snap_shape_end(SHAPE_LINE, layer_to_scene, QPointF(50, 50), QPointF(52, 80), std::nullopt, settings);
        QVERIFY(snap.direction);
        QVERIFY(std::abs(snap.point.x() - 50.0) < 1e-6);
        QVERIFY(std::abs(snap.point.y() - 80.0) < 1e-6);
    }

    // Grey levels along the gradient (black to white); -1 for a pixel left transparent.
    void gradients_data()
    {
        QTest::addColumn<QString>("style");
        QTest::addColumn<QPointF>("start");
        QTest::addColumn<QPointF>("end");
        QTest::addColumn<QRectF>("selection");
        QTest::addColumn<QList<QPointF>>("probes");
        QTest::addColumn<QList<int>>("levels");
        // Colours are taken at pixel centres: pixel 128 is at 128.5 of 256, which gives 128, and
        // pixel 255 gives 254.5, not full white.
        QTest::newRow("linear, frame") << GRADIENT_LINEAR << QPointF(0, 128) << QPointF(256, 128) << QRectF()
                                       << QList<QPointF>{{0, 10}, {128, 200}, {255, 250}} << QList<int>{0, 128, 254};
        // The radius is the drag's length, 100. Pixel (178, 128) has its centre about 50.5 away,
        // which gives 129, and beyond the radius the second colour continues, so the corner is
        // 255.
        QTest::newRow("radial, frame") << GRADIENT_RADIAL << QPointF(128, 128) << QPointF(228, 128) << QRectF()
                                       << QList<QPointF>{{128, 128}, {178, 128}, {0, 0}} << QList<int>{2, 129, 255};
        // The selection clips the gradient but does not rescale it: at x = 64 the level is 64, as
        // it would be over the whole frame. The selection ends before 192, so (191, 191) is
        // painted and (128, 200) is not.
        QTest::newRow("linear, selection")
            << GRADIENT_LINEAR << QPointF(0, 128) << QPointF(256, 128) << QRectF(64, 64, 128, 128)
            << QList<QPointF>{{64, 100}, {128, 128}, {191, 191}, {10, 10}, {250, 128}, {128, 200}}
            << QList<int>{64, 128, 190, -1, -1, -1};
        QTest::newRow("radial, selection")
            << GRADIENT_RADIAL << QPointF(128, 128) << QPointF(228, 128) << QRectF(64, 64, 128, 128)
            << QList<QPointF>{{128, 128}, {178, 128}, {10, 10}, {200, 128}} << QList<int>{2, 129, -1, -1};
        // Neither of these two short drags may produce a gradient without extent. Here 0.4 becomes
        // a radius of 1, so the probes at a distance are entirely the second colour.
        QTest::newRow("radial under a pixel: radius 1")
            << GRADIENT_RADIAL << QPointF(128, 128) << QPointF(128.4, 128) << QRectF()
            << QList<QPointF>{{100, 128}, {140, 128}} << QList<int>{255, 255};
        // The axis is replaced by one pointing right and a pixel long, which makes a hard step:
        // first colour to the left of the press, second colour to the right.
        QTest::newRow("linear under half a pixel: one pixel to the right")
            << GRADIENT_LINEAR << QPointF(128, 128) << QPointF(128.3, 128) << QRectF()
            << QList<QPointF>{{100, 128}, {140, 128}} << QList<int>{0, 255};
    }
    void gradients()
    {
        QFETCH(QString, style);
        QFETCH(QPointF, start);
        QFETCH(QPointF, end);
        QFETCH(QRectF, selection);
        QFETCH(QList<QPointF>, probes);
        QFETCH(QList<int>, levels);
        canvas->set_color(Qt::black);
        canvas->set_gradient_options(style, QColor(Qt::white));
        // An empty rectangle in the row means that no selection is set, and the gradient then
        // covers the whole frame.
        if (!selection.isEmpty())
            canvas->set_selection(rect_path(selection));
        statuses.clear();
        drag(start, end);
        const QImage key = key_image(0);
        for (int i = 0; i < probes.size(); ++i) {
            const QColor pixel = key.pixelColor(int(probes[i].x()), int(probes[i].y()));
            if (levels[i] < 0) {
                QCOMPARE(pixel.alpha(), 0);
            } else {
                QCOMPARE(pixel.alpha(), 255);
                // Two levels of slack absorb rounding in the colour interpolation.
                QVERIFY2(std::abs(pixel.red() - levels[i]) <= 2,
                         qPrintable(QStringLiteral("probe %1: %2").arg(i).arg(pixel.red())));
            }
        }
        QCOMPARE(records.size(), std::size_t{1});
        QCOMPARE(statuses, QStringList{gradient_status_text(style)});
        QCOMPARE(changed_frames, QList<int>{0});
        QVERIFY(!canvas->tool<GradientTool>().interaction_open());
    }

    void gradient_outside_the_frame_paints_nothing()
    {
        paint_red_square();
        project->set_current_frame(5);
        canvas->set_gradient_options(QStringLiteral("linear"), QColor(Qt::white));
        // The frame is 256 by 256, so this selection shares no pixel with it. Frame 5 has no key
        // of its own, and the drag must not leave one behind.
        canvas->set_selection(rect_path(QRectF(300, 300, 20, 20)));
        statuses.clear();
        drag(QPointF(10, 10), QPointF(100, 10));
        QVERIFY(records.empty());
        QVERIFY(statuses.isEmpty());
        QVERIFY(!project->scene().exact(layer_id(), 5));
    }

    // A gradient over a frame of many tiles is filled band by band, side by side; the key comes
    // out as one fill of the frame leaves it, to the bit, and the record takes it back.
    void whole_frame_gradient_matches_one_fill_data()
    {
        QTest::addColumn<QString>("style");
        QTest::addColumn<bool>("alpha_locked");
        QTest::newRow("linear, slanted") << GRADIENT_LINEAR << false;
        QTest::newRow("radial") << GRADIENT_RADIAL << false;
        QTest::newRow("linear, alpha locked") << GRADIENT_LINEAR << true;
    }
    void whole_frame_gradient_matches_one_fill()
    {
        QFETCH(QString, style);
        QFETCH(bool, alpha_locked);
        // init() has already opened a small canvas, which has to go before the larger one is
        // opened.
        close_canvas();
        open_canvas(1300, 700);
        {
            QPainter painter(project->edit_image(0, layer_id()).get());
            painter.setRenderHint(QPainter::Antialiasing, true);
            painter.setPen(Qt::NoPen);
            // The translucent, smooth-edged ellipse leaves opaque, partial and empty areas to
            // blend with. Together with the translucent second colour this makes any band that is
            // blended twice or skipped change the result.
            painter.setBrush(QColor(200, 40, 90, 170));
            painter.drawEllipse(QPointF(420, 300), 330, 210);
        }
        project->mark_dirty(0, layer_id());
        if (alpha_locked)
            set_alpha_locked();
        // A deep copy, kept as the reference for both the expected fill and the restored key.
        const QImage before = key_image(0).copy();
        const QPointF start(37.3, 611.8);
        const QPointF end(1210.6, 95.2);
        const QColor first(30, 90, 200);
        const QColor second(250, 240, 20, 200);
        canvas->set_color(first);
        canvas->set_gradient_options(style, second);
        GradientTool& gradient = canvas->tool<GradientTool>();
        // The tool is called directly because the fractional end points must arrive unchanged.
        // Passing through widget coordinates could alter them slightly and break a comparison to
        // the bit.
        gradient.press(ToolPointer{start});
        gradient.move(ToolPointer{end});
        gradient.release();

        QImage expected = before.copy();
        {
            QPainter painter(&expected);
            painter.setRenderHint(QPainter::Antialiasing, true);
            // SourceAtop colours a pixel in proportion to the alpha it already has and leaves that
            // alpha as it was, which is what alpha lock means for the reference fill.
            if (alpha_locked)
                painter.setCompositionMode(QPainter::CompositionMode_SourceAtop);
            painter.fillRect(expected.rect(), gradient_brush(style, start, end, first, second));
        }
        QImage key = key_image(0).copy();
        QCOMPARE(key, expected);
        QCOMPARE(records.size(), std::size_t{1});
        // The tiles are put back into a copy, so this checks that the record alone holds enough to
        // recover the earlier pixels, without going through the project's undo.
        restore_tiles(key, records.front().before);
        QCOMPARE(key, before);
    }

    // A gradient that changes no pixel leaves the key's marks as they were.
    void gradient_without_change_keeps_the_marks()
    {
        {
            QPainter painter(project->edit_image(0, layer_id()).get());
            painter.fillRect(QRect(0, 0, 256, 256), Qt::black);
        }
        project->mark_dirty(0, layer_id());
        // Committing clears the marks left by the painting above. Any mark found after the drag
        // must then come from the gradient.
        project->commit_all();
        QVERIFY(project->dirty().empty());
        canvas->set_color(Qt::black);
        canvas->set_gradient_options(QStringLiteral("radial"), QColor(Qt::black));
        statuses.clear();
        drag(QPointF(10, 10), QPointF(100, 10));
        QVERIFY(records.empty());
        QVERIFY(statuses.isEmpty());
        QVERIFY(project->dirty().empty());
        // Frame 0 had its key before the drag, so dropping the change must not remove that key
        // along with it.
        QVERIFY(project->scene().exact(layer_id(), 0));
    }

    void refusals_data()
    {
        QTest::addColumn<bool>("gradient");
        QTest::addColumn<bool>("text_layer");
        QTest::addColumn<QString>("status");
        QTest::newRow("shape on a text layer") << false << true
                                               << "Shapes require a raster layer; rasterize the text layer first";
        QTest::newRow("shape on a locked layer") << false << false << "Active layer is locked";
        QTest::newRow("gradient on a text layer") << true << true << "Gradient works on raster layers";
        QTest::newRow("gradient on a locked layer") << true << false << "Active layer is locked";
    }
    void refusals()
    {
        QFETCH(bool, gradient);
        QFETCH(bool, text_layer);
        QFETCH(QString, status);
        if (text_layer)
            QVERIFY(project->add_text_layer());
        else
            project->edit_layer(layer_id(), [](Layer& layer) { layer.locked = true; });
        if (gradient)
            canvas->set_gradient_options(QStringLiteral("linear"), QColor(Qt::white));
        else
            canvas->set_shape_type(SHAPE_RECTANGLE);
        statuses.clear();
        press(QPointF(20, 20));
        // The gradient refuses at the press, the shape at the release.
        QCOMPARE(canvas->tool<GradientTool>().interaction_open() || canvas->tool<ShapeTool>().interaction_open(), !gradient);
        move(QPointF(100, 100));
        release(QPointF(100, 100));
        QCOMPARE(statuses, QStringList{status});
        QVERIFY(records.empty());
        QVERIFY(changed_frames.isEmpty());
    }

    // Under alpha lock only pixels already painted take colour; on a held frame the new key
    // starts as a copy of the held drawing.
    void alpha_lock_data()
    {
        QTest::addColumn<bool>("gradient");
        QTest::addColumn<int>("frame");
        // The red square covers (40, 40)-(80, 80) and the drag covers (20, 20)-(120, 120). Pixel
        // (60, 60) must turn to ink, while (30, 30) and (100, 100) lie inside the drag but on
        // transparent ground and must stay empty.
        QTest::newRow("shape on its key") << false << 0;
        QTest::newRow("shape on a held frame") << false << 5;
        QTest::newRow("gradient on its key") << true << 0;
        QTest::newRow("gradient on a held frame") << true << 5;
    }
    void alpha_lock()
    {
        QFETCH(bool, gradient);
        QFETCH(int, frame);
        paint_red_square();
        set_alpha_locked();
        project->set_current_frame(frame);
        canvas->set_color(INK);
        if (gradient) {
            // With the same colour at both ends the gradient is flat, so the painted pixel can be
            // compared exactly, as for the shape.
            canvas->set_gradient_options(QStringLiteral("linear"), INK);
        } else {
            canvas->set_shape_type(SHAPE_RECTANGLE);
            canvas->set_shape_options(false, true, INK);
        }
        drag(QPointF(20, 20), QPointF(120, 120));
        const QImage key = key_image(frame);
        QCOMPARE(key.pixelColor(60, 60), INK);
        QCOMPARE(key.pixelColor(100, 100).alpha(), 0);
        QCOMPARE(key.pixelColor(30, 30).alpha(), 0);
        QCOMPARE(records.size(), std::size_t{1});
        // Frame 5 has no key at first, so painting there creates one, and under alpha lock it
        // begins as a duplicate of frame 0. The record has to carry both facts, and the drawing on
        // frame 0 must stay red.
        QCOMPARE(records[0].has_created_key(), frame != 0);
        QCOMPARE(records[0].has_duplicate_held(), frame != 0);
        if (frame != 0)
            QCOMPARE(key_image(0).pixelColor(60, 60), RED);
    }

    void shape_without_change_data()
    {
        QTest::addColumn<bool>("alpha_locked");
        QTest::addColumn<bool>("stroke");
        QTest::addColumn<QString>("status");
        QTest::newRow("alpha lock over transparent pixels")
            << true << true << "Alpha Lock protected transparent pixels; shape made no change";
        QTest::newRow("neither stroke nor fill") << false << false << "Shape made no pixel change";
    }
    void shape_without_change()
    {
        QFETCH(bool, alpha_locked);
        QFETCH(bool, stroke);
        QFETCH(QString, status);
        paint_red_square();
        if (alpha_locked)
            set_alpha_locked();
        project->set_current_frame(5);
        canvas->set_shape_type(SHAPE_ELLIPSE);
        canvas->set_shape_options(stroke, false, RED);
        statuses.clear();
        // The ellipse lies clear of the red square. With alpha lock it therefore meets only
        // transparent pixels, even though its stroke is on.
        drag(QPointF(150, 150), QPointF(220, 220));
        QCOMPARE(statuses, QStringList{status});
        QVERIFY(records.empty());
        QVERIFY(changed_frames.isEmpty());
        // The key the release made is taken back: frame 5 holds frame 0's drawing again.
        QVERIFY(!project->scene().exact(layer_id(), 5));
    }

    void undo_round_trip_data()
    {
        QTest::addColumn<bool>("gradient");
        QTest::addColumn<int>("frame");
        QTest::newRow("shape on its key") << false << 0;
        QTest::newRow("shape on a held frame") << false << 5;
        QTest::newRow("gradient in a selection on its key") << true << 0;
        QTest::newRow("gradient on a held frame") << true << 5;
    }
    void undo_round_trip()
    {
        QFETCH(bool, gradient);
        QFETCH(int, frame);
        paint_red_square();
        project->set_current_frame(frame);
        const QImage before = key_image(0);
        if (gradient) {
            canvas->set_gradient_options(QStringLiteral("radial"), QColor(Qt::white));
            canvas->set_selection(rect_path(QRectF(30, 30, 60, 60)));
        } else {
            canvas->set_shape_type(SHAPE_COMIC_BURST);
            canvas->set_shape_options(true, true, QColor(0, 200, 0));
        }
        drag(QPointF(20, 20), QPointF(150, 110));
        QCOMPARE(records.size(), std::size_t{1});
        // A copy of the record, used for undo and then redo, so both directions work from the same
        // data.
        const RasterUndoCommand record = records[0];
        QCOMPARE(record.frame, frame);
        QCOMPARE(record.has_created_key(), frame != 0);
        // Without alpha lock a new key on a held frame is not a duplicate of the held drawing, in
        // contrast to alpha_lock().
        QVERIFY(!record.has_duplicate_held());
        const QImage after = key_image(frame).copy();
        QVERIFY(after != before);

        // False undoes and true redoes. Undoing on frame 5 has to remove the created key
        // altogether, since an empty key left there would hide the drawing held from frame 0.
        project->apply_raster_undo(record, false);
        if (frame != 0)
            QVERIFY(!project->scene().exact(layer_id(), frame));
        else
            QCOMPARE(key_image(0), before);
        project->apply_raster_undo(record, true);
        QVERIFY(project->scene().exact(layer_id(), frame));
        // Redo must bring back the exact pixels, and on frame 5 the key as well, not merely some
        // painted result.
        QCOMPARE(key_image(frame), after);
    }
};

// The canvas is a widget, and widgets need a QApplication. The moc output is included below
// because the class with Q_OBJECT is declared in a source file and not in a header.
MORVANE_TEST_MAIN_WITH(QApplication, TestCanvasShapes)
#include "test_canvas_shapes.moc"
