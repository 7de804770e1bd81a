/*
 * Checks how the canvas maps between widget pixels, frame, scene and layer coordinates. Each test
 * builds a fresh project, wraps it in a ProbeCanvas, sets size, zoom, pan, rotation or mirror
 * directly on it, and compares the results with hand-worked numbers or with the project's own
 * transforms. Forward mapping runs layer, scene, camera frame, widget; the inverse calls must undo
 * it, stopping at scene or layer space according to the tool and playback state.
 */
#include <cmath>

#include <QApplication>
#include <QtTest>

#include "canvas_fixtures.h"
#include "core/project/raster_project.h"
#include "probe_canvas.h"
#include "support/test_environment.h"

using namespace morvane;
using morvane::testing::ProbeCanvas;

namespace {

// Each axis is compared on its own with a strict bound, so a NaN coordinate fails instead of
// passing.
bool near(QPointF a, QPointF b, double tolerance = 1e-6)
{
    return std::abs(a.x() - b.x()) < tolerance && std::abs(a.y() - b.y()) < tolerance;
}

// Twelve significant digits, because the default six would print a miss just over the 1e-6
// tolerance as two equal points.
QString text(QPointF p)
{
    return QStringLiteral("(%1, %2)").arg(p.x(), 0, 'g', 12).arg(p.y(), 0, 'g', 12);
}

} // namespace

class CanvasViewTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test pairs this with view_scale by name and runs that slot once per row. QFETCH looks
    // columns up by name and type, so both must change together.
    void view_scale_data()
    {
        QTest::addColumn<QSize>("widget");
        QTest::addColumn<QSize>("frame");
        QTest::addColumn<double>("zoom");
        QTest::addColumn<double>("scale");
        // The expected values fit 36 pixels being taken off each widget side before fitting: (576
        // - 36) / 1080 = 0.5, while the width would allow 1000 / 1920, about 0.52. The smaller
        // ratio wins.
        QTest::newRow("1036x576 fits 1080p at half") << QSize(1036, 576) << QSize(1920, 1080) << 1.0 << 0.5;
        QTest::newRow("wide widget, height decides") << QSize(2000, 576) << QSize(1920, 1080) << 1.0 << 0.5;
        // Here the width is the tighter side: (996 - 36) / 1920 = 0.5.
        QTest::newRow("tall widget, width decides") << QSize(996, 2000) << QSize(1920, 1080) << 1.0 << 0.5;
        QTest::newRow("zoomed") << QSize(1036, 576) << QSize(1920, 1080) << 4.0 << 2.0;
        // The floor applies after zoom: the height gives 144 / 8000 = 0.018, zoom 0.1 brings that
        // to 0.0018, and the result is raised to 0.02.
        QTest::newRow("floor 0.02") << QSize(320, 180) << QSize(8000, 8000) << 0.1 << 0.02;
    }
    void view_scale()
    {
        QFETCH(QSize, widget);
        QFETCH(QSize, frame);
        QFETCH(double, zoom);
        QFETCH(double, scale);
        RasterProject project(frame.width(), frame.height(), 24);
        ProbeCanvas canvas(project);
        canvas.resize(widget);
        canvas.zoom = zoom;
        QCOMPARE(canvas.view_scale(), scale);
    }

    void view_transform_geometry()
    {
        RasterProject project(1920, 1080, 24);
        ProbeCanvas canvas(project);
        canvas.resize(1036, 576);
        // The frame centre sits at the widget centre plus the pan.
        canvas.pan = QPointF(30, -12);
        // At scale 0.5 the widget centre (518, 288) plus the pan gives (548, 276). The points
        // below lie 200 frame pixels right of the centre, so they land 100 widget pixels from it.
        QVERIFY(near(canvas.view_transform().map(QPointF(960, 540)), QPointF(548, 276)));
        // Rotation is clockwise on screen: a point right of the centre goes below it.
        canvas.view_rotation = 90.0;
        QVERIFY(near(canvas.view_transform().map(QPointF(1160, 540)), QPointF(548, 376)));
        // The mirror acts before the rotation: right of the centre goes left.
        canvas.view_rotation = 0.0;
        canvas.view_flip_x = true;
        QVERIFY(near(canvas.view_transform().map(QPointF(1160, 540)), QPointF(448, 276)));
        const QPolygonF outline = canvas.canvas_polygon();
        QCOMPARE(outline.size(), 5);
        // The mirror is still on, so index 0, the frame's top-left corner, shows up at the upper
        // right, and index 2, the bottom-right corner, at the lower left.
        QVERIFY(near(outline[0], QPointF(548 + 480, 276 - 270)));
        QVERIFY(near(outline[2], QPointF(548 - 480, 276 + 270)));
    }

    void round_trips_data()
    {
        QTest::addColumn<double>("rotation");
        QTest::addColumn<bool>("flip");
        QTest::addColumn<double>("zoom");
        QTest::addColumn<bool>("camera");
        QTest::addColumn<bool>("layer");
        QTest::addColumn<bool>("group");
        QTest::newRow("identity") << 0.0 << false << 1.0 << false << false << false;
        QTest::newRow("zoom and turn") << 15.0 << false << 1.37 << false << false << false;
        QTest::newRow("mirror") << 356.5 << true << 0.4 << false << false << false;
        QTest::newRow("camera") << 90.0 << false << 2.0 << true << false << false;
        QTest::newRow("layer") << 15.0 << true << 1.37 << false << true << false;
        QTest::newRow("everything") << 200.0 << true << 3.1 << true << true << true;
    }
    void round_trips()
    {
        QFETCH(double, rotation);
        QFETCH(bool, flip);
        QFETCH(double, zoom);
        QFETCH(bool, camera);
        QFETCH(bool, layer);
        QFETCH(bool, group);
        RasterProject project(640, 360, 24);
        const QString layer_id = project.scene().active_layer().id;
        if (camera)
            project.set_camera_key(0, CameraState{40.0, -25.0, 1.6, 30.0});
        if (layer)
            project.set_layer_transform_key(layer_id, 0, LayerTransformState{12.0, -7.0, 1.5, 0.75, -20.0, 1.0});
        if (group) {
            const QString group_id = project.create_group();
            // The result matches the single id passed in; a failed assignment ends the row here,
            // before the group key is set.
            QCOMPARE(project.assign_layers_to_group({layer_id}, group_id), 1);
            project.set_group_transform_key(group_id, 0, LayerTransformState{-30.0, 5.0, 0.8, 0.8, 45.0, 1.0});
        }
        ProbeCanvas canvas(project);
        canvas.resize(800, 500);
        canvas.view_rotation = rotation;
        canvas.view_flip_x = flip;
        canvas.zoom = zoom;
        canvas.pan = QPointF(-17.5, 9.25);

        const QTransform layer_to_scene = project.scene().effective_layer_qtransform(layer_id, 0);
        const QTransform scene_to_frame = project.scene().camera_qtransform(0);
        // The last point lies outside the 640x360 frame, so mapping must not clamp to the canvas.
        for (const QPointF layer_point : {QPointF(0, 0), QPointF(320, 180), QPointF(611.5, 13.25), QPointF(-50, 400)}) {
            const QPointF scene = layer_to_scene.map(layer_point);
            const QPointF widget = canvas.canvas_transform().map(scene);
            // Widget -> frame -> scene -> layer agree with the project's own transforms.
            QVERIFY(near(canvas.view_transform().map(scene_to_frame.map(scene)), widget));
            QVERIFY2(near(canvas.to_scene(widget.x(), widget.y()), scene), qPrintable(text(scene)));
            // Scene and layer points can differ only in the rows that key a layer or group
            // transform; in the others this check cannot tell the two spaces apart.
            QVERIFY2(near(canvas.to_canvas(widget.x(), widget.y()), layer_point),
                     qPrintable(text(canvas.to_canvas(widget.x(), widget.y())) + " != " + text(layer_point)));
            // Scene-space tools and playback see the scene point.
            canvas.set_tool_mode(TOOL_GUIDE_EDIT);
            QVERIFY(near(canvas.to_canvas(widget.x(), widget.y()), scene));
            canvas.set_tool_mode(TOOL_MOVE);
            QVERIFY(near(canvas.to_canvas(widget.x(), widget.y()), scene));
            canvas.set_tool_mode(TOOL_SELECT_LASSO);
            QVERIFY(near(canvas.to_canvas(widget.x(), widget.y()), layer_point));
            // Playback overrides the tool: the lasso is still selected, yet the result switches
            // from layer to scene space.
            canvas.set_playback(true);
            QVERIFY(near(canvas.to_canvas(widget.x(), widget.y()), scene));
            // Both resets matter, since the next point begins by expecting layer space on this
            // same canvas.
            canvas.set_playback(false);
            canvas.set_tool_mode(TOOL_DRAW);
        }
    }

    void dirty_to_screen()
    {
        RasterProject project(1920, 1080, 24);
        ProbeCanvas canvas(project);
        // The same size as above gives scale 0.5 and leaves 76 and 36 spare pixels, half of them
        // on each side of the frame.
        canvas.resize(1036, 576);
        // Scale 0.5, frame origin at (38, 18): (100, 50, 64, 64) covers (88, 43)..(120, 75), plus 6.
        QCOMPARE(canvas.dirty_to_screen(QRectF(100, 50, 64, 64)), QRect(82, 37, 44, 44));
        // Partial pixels extend outward.
        QCOMPARE(canvas.dirty_to_screen(QRectF(101, 51, 1, 1)), QRect(82, 37, 13, 13));
        // The active layer's transform plays no part.
        project.set_layer_transform_key(project.scene().active_layer().id, 0, LayerTransformState{100.0, 0, 1, 1, 0, 1});
        // Had the layer's shift of 100 been applied, the rectangle would start 50 pixels further
        // right, at x = 132.
        QCOMPARE(canvas.dirty_to_screen(QRectF(100, 50, 64, 64)), QRect(82, 37, 44, 44));
    }
};

// The canvas is a widget, hence QApplication. The moc include has to follow because the Q_OBJECT
// class is defined in this source file.
MORVANE_TEST_MAIN_WITH(QApplication, CanvasViewTest)
#include "test_canvas_view.moc"
