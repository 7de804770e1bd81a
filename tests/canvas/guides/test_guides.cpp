/*
 * Checks the geometry of the canvas guides: symmetry matrices, snapping a stroke to a direction,
 * dragging handles and painting the overlays. The tests hand settings and points to free functions
 * and compare the results with coordinates worked out by hand; the painting tests draw into a
 * transparent image and probe single pixels. The snapping and direction tests start the stroke at
 * (100, 100), and the positions in the settings are chosen to give simple directions from there.
 */
#include <cmath>
#include <numbers>

#include <QImage>
#include <QPainter>
#include <QtTest>

#include "canvas/guides.h"
#include "support/test_environment.h"

using namespace morvane;

// Lets QtTest carry GuideSettings in a data column. The macro has to stand outside any namespace,
// hence the qualified name.
Q_DECLARE_METATYPE(morvane::GuideSettings)

namespace {

GuideSettings rulers_only()
{
    GuideSettings settings;
    settings.rulers_enabled = true;
    return settings;
}

// Mode 1 uses the first point alone. The other two lie elsewhere, so that using them by mistake
// would add directions of their own.
GuideSettings one_vanishing_point(QPointF point)
{
    GuideSettings settings;
    settings.guides_enabled = true;
    settings.guide_mode = 1;
    settings.guide_points[0] = point;
    settings.guide_points[1] = QPointF(-500, 0);
    settings.guide_points[2] = QPointF(0, -500);
    return settings;
}

bool near(QPointF a, QPointF b)
{
    return std::hypot(a.x() - b.x(), a.y() - b.y()) < 1e-9;
}

// The angle a symmetry matrix turns by, in degrees [0, 360).
double turn_of(const QTransform& m)
{
    // In a plain rotation m11 is the cosine and m12 the sine. A remainder just below zero counts
    // as 0, not 360. Mirrored matrices have no such angle, so callers leave them out.
    const double degrees = std::atan2(m.m12(), m.m11()) * 180.0 / std::numbers::pi;
    return degrees < -1e-9 ? degrees + 360.0 : std::max(0.0, degrees);
}

} // namespace

class TestGuides : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each mirror doubles the count, then duplicates go. With 4 copies and both mirrors, the 16
    // products hold every matrix twice, leaving 8. With 23 copies no turn is a half turn, so all
    // 92 differ and the limit of 48 cuts the list.
    void symmetry_counts_data()
    {
        QTest::addColumn<bool>("x");
        QTest::addColumn<bool>("y");
        QTest::addColumn<bool>("radial");
        QTest::addColumn<int>("copies");
        QTest::addColumn<int>("count");
        QTest::newRow("off") << false << false << false << 6 << 1;
        QTest::newRow("x") << true << false << false << 6 << 2;
        QTest::newRow("x and y") << true << true << false << 6 << 4;
        QTest::newRow("radial 6") << false << false << true << 6 << 6;
        QTest::newRow("radial 6 with x") << true << false << true << 6 << 12;
        // Mirroring both ways is the half turn; top-bottom is left-right turned by half.
        QTest::newRow("both mirrors, 4 copies") << true << true << true << 4 << 8;
        QTest::newRow("both mirrors, 24 copies") << true << true << true << 24 << 48;
        QTest::newRow("both mirrors, 23 copies: cut") << true << true << true << 23 << 48;
    }
    void symmetry_counts()
    {
        QFETCH(bool, x);
        QFETCH(bool, y);
        QFETCH(bool, radial);
        QFETCH(int, copies);
        QFETCH(int, count);
        // A centre away from the origin, so that the translations take part in the comparison.
        const QPointF centre(960.0, 540.0);
        const std::vector<QTransform> transforms = symmetry_transforms(centre, SymmetrySettings{x, y, radial, copies});
        QCOMPARE(int(transforms.size()), count);
        QVERIFY(transforms.front().isIdentity());
        for (const QTransform& m : transforms)
            QVERIFY(near(m.map(centre), centre));
    }

    // Four matrices share an angle, so 48 / 4 = 12 angles fit whole, the last being 11 * 360 / 23
    // = 172.2 degrees. Index i splits into angle i / 4 and reflection i % 4.
    void odd_radial_count_keeps_the_first_angles_whole()
    {
        const std::vector<QTransform> transforms =
            symmetry_transforms(QPointF(100, 100), SymmetrySettings{true, true, true, 23});
        QCOMPARE(transforms.size(), std::size_t{48});
        for (std::size_t i = 0; i < transforms.size(); ++i) {
            const QTransform& m = transforms[i];
            const double angle = 360.0 * double(i / 4) / 23.0;
            // One mirror makes the determinant negative. Both together are a half turn with a
            // positive one, so remainder 3 counts as unmirrored.
            const double mirrored = m.determinant() < 0.0 ? 1.0 : 0.0;
            // Reflections inner: none, left-right, top-bottom, both.
            QCOMPARE(mirrored, (i % 4 == 1 || i % 4 == 2) ? 1.0 : 0.0);
            if (i % 4 == 0)
                QVERIFY2(std::abs(turn_of(m) - angle) < 1e-6, qPrintable(QString::number(i)));
        }
    }

    void mirrored_point_lands_across_the_centre()
    {
        // One mirror gives two matrices per angle, so index 3 is the mirror followed by the
        // quarter turn. Turning first would send (60, 40) to (50, 50) instead.
        const std::vector<QTransform> transforms =
            symmetry_transforms(QPointF(50, 40), SymmetrySettings{true, false, true, 4});
        // Mirrored first, then turned: (60, 40) mirrored left-right is (40, 40), turned a quarter
        // (clockwise on screen) about the centre it is (50, 30).
        QVERIFY(near(transforms[1].map(QPointF(60, 40)), QPointF(40, 40)));
        QVERIFY(near(transforms[3].map(QPointF(60, 40)), QPointF(50, 30)));
    }

    void status_texts_data()
    {
        QTest::addColumn<bool>("x");
        QTest::addColumn<bool>("y");
        QTest::addColumn<bool>("radial");
        QTest::addColumn<int>("copies");
        QTest::addColumn<QString>("text");
        QTest::newRow("off") << false << false << false << 6 << "Symmetry: off";
        QTest::newRow("all three") << true << true << true << 8 << "Symmetry: X, Y, radial 8";
        QTest::newRow("y only") << false << true << false << 8 << "Symmetry: Y";
        QTest::newRow("radial only") << false << false << true << 6 << "Symmetry: radial 6";
    }
    void status_texts()
    {
        QFETCH(bool, x);
        QFETCH(bool, y);
        QFETCH(bool, radial);
        QFETCH(int, copies);
        QFETCH(QString, text);
        QCOMPARE(symmetry_status_text(SymmetrySettings{x, y, radial, copies}), text);
    }

    // The offset from the start (100, 100) is projected on the lock if there is one, otherwise on
    // the guide direction nearest to it. The lock column is a filler where has_lock is false.
    void snapping_data()
    {
        QTest::addColumn<GuideSettings>("settings");
        QTest::addColumn<QTransform>("layer");
        QTest::addColumn<QPointF>("point");
        QTest::addColumn<bool>("has_lock");
        QTest::addColumn<QPointF>("lock");
        QTest::addColumn<QPointF>("snapped");
        QTest::addColumn<bool>("has_direction");
        QTest::addColumn<QPointF>("direction");
        const QPointF none;
        QTest::newRow("held at the start within 1.5 px")
            << rulers_only() << QTransform() << QPointF(101.0, 100.5) << false << none << QPointF(100, 100) << false
            << none;
        QTest::newRow("rulers: nearly horizontal") << rulers_only() << QTransform() << QPointF(110, 103) << false
                                                   << none << QPointF(110, 100) << true << QPointF(1, 0);
        QTest::newRow("rulers: nearly vertical") << rulers_only() << QTransform() << QPointF(102, 130) << false
                                                 << none << QPointF(100, 130) << true << QPointF(0, 1);
        // The offset (-10, 20) is nearer the vertical, but the lock wins. Its part along (1, 0) is
        // -10, and the direction keeps its sign.
        QTest::newRow("locked direction runs back past the start")
            << rulers_only() << QTransform() << QPointF(90, 120) << true << QPointF(1, 0) << QPointF(90, 100) << true
            << QPointF(1, 0);
        // The unit vector to (400, 500) is (0.6, 0.8). The offset (30, 45) has 18 + 36 = 54 along
        // it, which gives (32.4, 43.2) from the start.
        QTest::newRow("towards a vanishing point")
            << one_vanishing_point(QPointF(400, 500)) << QTransform() << QPointF(130, 145) << false << none
            << QPointF(132.4, 143.2) << true << QPointF(0.6, 0.8);
        // Turned a quarter, the layer's x runs down the scene: the scene's horizontal ruler holds
        // the stroke to the layer's vertical.
        QTest::newRow("transformed layer") << rulers_only() << QTransform().rotate(90) << QPointF(103, 120) << false
                                           << none << QPointF(100, 120) << true << QPointF(1, 0);
        QTest::newRow("nothing to snap to") << GuideSettings{} << QTransform() << QPointF(130, 145) << false << none
                                            << QPointF(130, 145) << false << none;
        // Scaling x by 0 leaves no way back from scene to layer, so the point passes through
        // unsnapped.
        QTest::newRow("layer that cannot be inverted keeps the lock")
            << rulers_only() << QTransform().scale(0, 1) << QPointF(130, 145) << true << QPointF(0, 1)
            << QPointF(130, 145) << true << QPointF(0, 1);
    }
    void snapping()
    {
        QFETCH(GuideSettings, settings);
        QFETCH(QTransform, layer);
        QFETCH(QPointF, point);
        QFETCH(bool, has_lock);
        QFETCH(QPointF, lock);
        QFETCH(QPointF, snapped);
        QFETCH(bool, has_direction);
        QFETCH(QPointF, direction);
        const GuideSnap snap = snap_to_guide(layer, QPointF(100, 100), point,
                                             has_lock ? std::optional<QPointF>(lock) : std::nullopt, settings);
        QVERIFY2(std::hypot(snap.point.x() - snapped.x(), snap.point.y() - snapped.y()) < 1e-6,
                 qPrintable(QStringLiteral("%1, %2").arg(snap.point.x()).arg(snap.point.y())));
        QCOMPARE(snap.direction.has_value(), has_direction);
        if (has_direction)
            QVERIFY(near(*snap.direction, direction));
    }

    // Rulers come first, then the points in use by index, as unit vectors. Equal directions are
    // kept: the first point repeats the horizontal ruler.
    void directions_follow_the_settings()
    {
        GuideSettings settings = one_vanishing_point(QPointF(200, 100));
        settings.rulers_enabled = true;
        settings.guide_mode = 3;
        settings.guide_points[1] = QPointF(100, 100.00005); // on the start: no direction
        settings.guide_points[2] = QPointF(100, 0);
        const std::vector<QPointF> directions = guide_directions(QTransform(), QPointF(100, 100), settings);
        QCOMPARE(directions.size(), std::size_t{4});
        QVERIFY(near(directions[0], QPointF(1, 0)));
        QVERIFY(near(directions[1], QPointF(0, 1)));
        QVERIFY(near(directions[2], QPointF(1, 0)));
        QVERIFY(near(directions[3], QPointF(0, -1)));
        settings.guide_mode = 1;
        QCOMPARE(guide_directions(QTransform(), QPointF(100, 100), settings).size(), std::size_t{3});
    }

    // Handle -2 is the horizon, 0 and 1 are the points on it, and 2 is the vertical point. The
    // drags share one settings object, so their order matters.
    void dragging_handles()
    {
        GuideSettings settings;
        settings.guide_mode = 1;
        settings.guide_horizon_y = 50;
        settings.guide_points[0] = QPointF(20, 50);
        settings.guide_points[1] = QPointF(80, 50);
        settings.guide_points[2] = QPointF(50, 10);

        // The horizon is clamped to the frame and carries both horizon points, even the unused one.
        drag_guide(-2, QPointF(30, 150), 100, settings);
        QCOMPARE(settings.guide_horizon_y, 100.0);
        QCOMPARE(settings.guide_points[0], QPointF(20, 100));
        QCOMPARE(settings.guide_points[1], QPointF(80, 100));
        // A horizon point takes the horizon along, unclamped; the other stays.
        drag_guide(0, QPointF(5, -30), 100, settings);
        QCOMPARE(settings.guide_horizon_y, -30.0);
        QCOMPARE(settings.guide_points[0], QPointF(5, -30));
        QCOMPARE(settings.guide_points[1], QPointF(80, 100));
        // The vertical point leaves the horizon alone.
        drag_guide(2, QPointF(60, 70), 100, settings);
        QCOMPARE(settings.guide_points[2], QPointF(60, 70));
        QCOMPARE(settings.guide_horizon_y, -30.0);
    }

    // The empty probes sit 2 px right of and below the unused points, near enough to hit a handle
    // there, while the first stays clear of the horizon at y = 50.
    void painting_uses_the_points_in_use()
    {
        GuideSettings settings;
        settings.guides_enabled = true;
        settings.guide_mode = 1;
        settings.guide_horizon_y = 50;
        settings.guide_points[0] = QPointF(20, 50);
        settings.guide_points[1] = QPointF(180, 50);
        settings.guide_points[2] = QPointF(100, 20);
        QImage image(200, 100, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            // The inner scope ends the painter before the pixels are read.
            QPainter painter(&image);
            paint_guides(painter, settings, 200, 100, 1.0);
        }
        QCOMPARE(QColor(image.pixel(20, 50)).rgb(), QColor(0xF2, 0xC9, 0x4C).rgb());
        // The unused points have no handle and no lines from them (the horizon passes there).
        QVERIFY(qAlpha(image.pixel(182, 52)) == 0);
        QVERIFY(qAlpha(image.pixel(100, 22)) == 0);
    }

    void symmetry_painting_is_clipped_to_the_frame()
    {
        QImage image(300, 200, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            QPainter painter(&image);
            // Puts the frame at x 50 to 250 and y 50 to 150 of the larger image, with its centre
            // at (150, 100). The empty probes lie outside, level with the centre or straight above
            // it.
            painter.translate(50, 50);
            paint_symmetry_guides(painter, SymmetrySettings{true, false, true, 4}, 200, 100, 1.0);
        }
        // The centre disc, the mirror axis, and nothing outside the frame from the long rays.
        QCOMPARE(QColor(image.pixel(150, 100)).rgb(), QColor(0xF3, 0xC8, 0x4B).rgb());
        QVERIFY(qAlpha(image.pixel(20, 100)) == 0);
        QVERIFY(qAlpha(image.pixel(290, 100)) == 0);
        QVERIFY(qAlpha(image.pixel(150, 10)) == 0);
    }
};

MORVANE_TEST_MAIN(TestGuides)
#include "test_guides.moc"
