/*
 * Tests HsvWheel, a hue ring around a saturation and value diamond, first as pure geometry and
 * then with mouse events sent straight to the widget. A press picks a zone, and that zone governs
 * later moves until the release. Expected numbers come from a 240 x 240 wheel with its centre at
 * (120, 120), so test positions are written as offsets from there. The last tests paint into an
 * image to see when the cached ring and diamond are rebuilt, and compare single pixels with
 * colours worked out from their positions.
 */
#include <QApplication>
#include <QPainter>
#include <QSignalSpy>
#include <QtTest>

#include <cmath>

#include "support/test_environment.h"
#include "ui/panels/hsv_wheel.h"

using namespace morvane;

namespace {

// Positions stay QPointF all the way, since the zone tests depend on hundredths of a pixel.
// sendEvent delivers at once, so results can be checked on the next line.
void send(QWidget& widget, QEvent::Type type, QPointF position, Qt::MouseButton button = Qt::LeftButton,
          Qt::MouseButtons held = Qt::LeftButton)
{
    QMouseEvent event(type, position, widget.mapToGlobal(position), button, held, Qt::NoModifier);
    QCoreApplication::sendEvent(&widget, &event);
}

void paint(HsvWheel& wheel)
{
    // Painting into an image fills the wheel's caches without showing the widget. The image takes
    // the wheel's size.
    QImage target(wheel.size(), QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&target);
    wheel.paint(painter);
}

// Within one step of 8 bits per channel: Qt keeps 16 bits and rounds twice.
bool near(QRgb pixel, const QColor& expected)
{
    // Alpha has to match exactly, because it tells a painted pixel from an empty one; only the
    // colour channels get the tolerance.
    const QRgb want = expected.rgba();
    return qAlpha(pixel) == qAlpha(want) && std::abs(qRed(pixel) - qRed(want)) <= 1
           && std::abs(qGreen(pixel) - qGreen(want)) <= 1 && std::abs(qBlue(pixel) - qBlue(want)) <= 1;
}

} // namespace

class TestHsvWheel : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void geometry_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<double>("side");
        QTest::addColumn<double>("outer");
        QTest::addColumn<double>("ring");
        QTest::addColumn<double>("inner");
        QTest::addColumn<double>("half_diagonal");
        QTest::addColumn<QPointF>("centre");
        // Side is 240 - 10 and outer is half of that. The ring is 19 percent of outer, 21.85, and
        // the gap 5 percent, 5.75, so inner is 115 - 21.85 - 5.75 = 87.4. Half the diagonal is
        // inner divided by the square root of 2.
        QTest::newRow("240") << QSize(240, 240) << 230.0 << 115.0 << 21.85 << 87.4 << 61.80 << QPointF(120, 120);
        QTest::newRow("224") << QSize(224, 224) << 214.0 << 107.0 << 20.33 << 81.32 << 57.50 << QPointF(112, 112);
        // The smaller side counts; the ring and gap have floors of 14 and 5 pixels.
        QTest::newRow("wide") << QSize(400, 150) << 140.0 << 70.0 << 14.0 << 51.0 << 36.06 << QPointF(200, 75);
        // 20 - 10 would leave a side of 10, so the floor of 48 applies and the wheel is larger
        // than its widget. Inner is then 24 - 14 - 5 = 5.
        QTest::newRow("tiny") << QSize(20, 30) << 48.0 << 24.0 << 14.0 << 5.0 << 3.54 << QPointF(10, 15);
    }
    void geometry()
    {
        QFETCH(QSize, size);
        const WheelGeometry g = WheelGeometry::for_size(size);
        QFETCH(double, side);
        QFETCH(double, outer);
        QFETCH(double, ring);
        QFETCH(double, inner);
        QFETCH(double, half_diagonal);
        QFETCH(QPointF, centre);
        QCOMPARE(g.side, side);
        QCOMPARE(g.outer, outer);
        QVERIFY(std::abs(g.ring - ring) < 1e-9);
        QVERIFY(std::abs(g.inner - inner) < 1e-9);
        // The table gives this length to two decimals, hence the wider tolerance of half a
        // hundredth.
        QVERIFY(std::abs(g.half_diagonal - half_diagonal) < 0.005);
        QCOMPARE(g.centre, centre);
    }

    // A press at each landmark of a 240 x 240 wheel, and what it picks.
    void presses_data()
    {
        QTest::addColumn<QPointF>("offset");
        QTest::addColumn<double>("hue");
        QTest::addColumn<double>("saturation");
        QTest::addColumn<double>("value");
        const double d = WheelGeometry::for_size(QSize(240, 240)).half_diagonal;
        // Radius of the middle of the ring, about 104.08, well away from both of its edges.
        const double ring = 115 - 21.85 / 2;
        // Hue stays at its first 0.58 in the diamond, saturation and value at 0.7 and 0.82 on the ring.
        QTest::newRow("right corner") << QPointF(d, 0) << 0.58 << 1.0 << 1.0;
        // With d for half the diagonal, saturation is 0.5 + (x + y) / 2d and value is 0.5 + (x -
        // y) / 2d, y growing downwards. The top corner, x = 0 and y = -d, gives 0 and 1.
        QTest::newRow("top corner") << QPointF(0, -d) << 0.58 << 0.0 << 1.0;
        QTest::newRow("left corner") << QPointF(-d, 0) << 0.58 << 0.0 << 0.0;
        QTest::newRow("bottom corner") << QPointF(0, d) << 0.58 << 1.0 << 0.0;
        QTest::newRow("centre") << QPointF(0, 0) << 0.58 << 0.5 << 0.5;
        // Within the 3-pixel allowance the point is clamped onto the edge.
        QTest::newRow("past right corner") << QPointF(d + 2, 0) << 0.58 << 1.0 << 1.0;
        // Hue starts at the right and grows anticlockwise, so a quarter turn is above the centre
        // although y is negative there.
        QTest::newRow("ring above") << QPointF(0, -ring) << 0.25 << 0.7 << 0.82;
        QTest::newRow("ring left") << QPointF(-ring, 0) << 0.5 << 0.7 << 0.82;
        QTest::newRow("ring below") << QPointF(0, ring) << 0.75 << 0.7 << 0.82;
        QTest::newRow("ring right") << QPointF(ring, 0) << 0.0 << 0.7 << 0.82;
        // Just below the right-hand point the angle turns negative and has to wrap to slightly
        // under 1, here about 0.9999985. The tolerance of 1e-6 is tight enough to reject a plain
        // 1.0.
        QTest::newRow("ring just below right") << QPointF(ring, 0.001) << 1.0 - 0.001 / ring / (2 * M_PI) << 0.7
                                               << 0.82;
    }
    void presses()
    {
        QFETCH(QPointF, offset);
        QFETCH(double, hue);
        QFETCH(double, saturation);
        QFETCH(double, value);
        HsvWheel wheel;
        wheel.resize(240, 240);
        QSignalSpy changed(&wheel, &HsvWheel::color_changed);
        send(wheel, QEvent::MouseButtonPress, QPointF(120, 120) + offset);
        // The press itself already picks a colour; no move is needed.
        QCOMPARE(changed.count(), 1);
        QVERIFY2(std::abs(wheel.hue() - hue) < 1e-6, qPrintable(QString::number(wheel.hue())));
        QVERIFY(wheel.hue() < 1.0);
        QVERIFY(std::abs(wheel.saturation() - saturation) < 1e-9);
        QVERIFY(std::abs(wheel.value() - value) < 1e-9);
        QCOMPARE(changed.at(0).at(0).value<QColor>(), wheel.color());
        send(wheel, QEvent::MouseButtonRelease, QPointF(120, 120) + offset, Qt::LeftButton, Qt::NoButton);
        // Release reports once more, even at an unchanged position, and ends the drag.
        QCOMPARE(changed.count(), 2);
        QCOMPARE(wheel.drag_mode(), HsvWheel::Zone::None);
    }

    void zone_edges_data()
    {
        QTest::addColumn<QPointF>("offset");
        QTest::addColumn<int>("zone");
        const WheelGeometry g = WheelGeometry::for_size(QSize(240, 240));
        // The ring accepts presses up to 4 pixels beyond either edge; here 115 - 21.85 - 4 =
        // 89.15.
        const double inner_edge = g.outer - g.ring - 4;
        // The diamond test adds the distances in x and y and allows half_diagonal + 3. Splitting
        // that sum evenly puts the point beside the middle of an edge, at about 32.4 each way.
        const double diagonal = (g.half_diagonal + 3) / 2;
        // The zones travel through the test table as int, which spares the enum a registration as
        // a meta type.
        const auto hue = static_cast<int>(HsvWheel::Zone::Hue);
        const auto sv = static_cast<int>(HsvWheel::Zone::Sv);
        const auto none = static_cast<int>(HsvWheel::Zone::None);
        QTest::newRow("ring inner band") << QPointF(0, inner_edge + 0.01) << hue;
        QTest::newRow("inside ring band") << QPointF(0, inner_edge - 0.01) << none;
        QTest::newRow("ring outer band") << QPointF(-(g.outer + 3.99), 0) << hue;
        QTest::newRow("outside ring band") << QPointF(-(g.outer + 4.01), 0) << none;
        QTest::newRow("diamond allowance") << QPointF(diagonal - 0.01, -diagonal) << sv;
        QTest::newRow("past diamond allowance") << QPointF(diagonal + 0.01, -diagonal) << none;
        // About 168 pixels from the centre, far beyond the 119 where the ring's band ends.
        QTest::newRow("corner of widget") << QPointF(-119, -119) << none;
    }
    void zone_edges()
    {
        QFETCH(QPointF, offset);
        QFETCH(int, zone);
        HsvWheel wheel;
        wheel.resize(240, 240);
        QCOMPARE(static_cast<int>(wheel.zone_at(QPointF(120, 120) + offset)), zone);
    }

    void press_outside_or_other_button_starts_nothing()
    {
        HsvWheel wheel;
        wheel.resize(240, 240);
        QSignalSpy changed(&wheel, &HsvWheel::color_changed);
        send(wheel, QEvent::MouseButtonPress, QPointF(2, 2));
        // The pointer enters the diamond with the left button held, but a drag begins only with a
        // press inside a zone.
        send(wheel, QEvent::MouseMove, QPointF(120, 120));
        send(wheel, QEvent::MouseButtonRelease, QPointF(120, 120), Qt::LeftButton, Qt::NoButton);
        // The right button does nothing even on the diamond, and the move after it has no drag to
        // continue.
        send(wheel, QEvent::MouseButtonPress, QPointF(120, 120), Qt::RightButton, Qt::RightButton);
        send(wheel, QEvent::MouseMove, QPointF(130, 120), Qt::NoButton, Qt::RightButton);
        QCOMPARE(changed.count(), 0);
        QCOMPARE(wheel.drag_mode(), HsvWheel::Zone::None);
    }

    void drags_keep_their_mode()
    {
        HsvWheel wheel;
        wheel.resize(240, 240);
        const QPointF c(120, 120);
        const double d = wheel.geometry_now().half_diagonal;
        QSignalSpy changed(&wheel, &HsvWheel::color_changed);

        // A diamond drag far outside stays on the edge, on the ray towards the pointer.
        send(wheel, QEvent::MouseButtonPress, c);
        // Sent with no button held: the drag goes on by the mode set at the press, not by the
        // button state of the move.
        send(wheel, QEvent::MouseMove, c + QPointF(300, 100), Qt::NoButton, Qt::NoButton);
        QCOMPARE(wheel.drag_mode(), HsvWheel::Zone::Sv);
        const QPointF marker = wheel.geometry_now().sv_marker(wheel.saturation(), wheel.value()) - c;
        // The offset (300, 100) sums to 400 and is scaled by d / 400, giving 0.75 d and 0.25 d.
        // That lies on the edge, where both parts add up to d, and keeps the 3 to 1 direction
        // checked next.
        QVERIFY(std::abs(std::abs(marker.x()) + std::abs(marker.y()) - d) < 1e-9);
        QVERIFY(std::abs(marker.x() - 3 * marker.y()) < 1e-9);
        QVERIFY(std::abs(wheel.hue() - 0.58) < 1e-12);
        send(wheel, QEvent::MouseButtonRelease, c + QPointF(300, 100), Qt::LeftButton, Qt::NoButton);
        // Press, move and release report once each.
        QCOMPARE(changed.count(), 3);

        // A ring drag into the diamond changes the hue only, following the pointer's angle.
        const double s = wheel.saturation(), v = wheel.value();
        send(wheel, QEvent::MouseButtonPress, c + QPointF(0, -104));
        send(wheel, QEvent::MouseMove, c + QPointF(-10, 10));
        // (-10, 10) lies below and to the left, at 225 degrees anticlockwise from the right, and
        // 225 / 360 = 0.625. The point is inside the diamond, yet the ring drag keeps hold of it.
        QVERIFY(std::abs(wheel.hue() - 0.625) < 1e-12);
        QCOMPARE(wheel.saturation(), s);
        QCOMPARE(wheel.value(), v);
        QCOMPARE(changed.count(), 5);
    }

    void set_from_outside()
    {
        HsvWheel wheel;
        QSignalSpy changed(&wheel, &HsvWheel::color_changed);
        // Grey has no hue, so the wheel falls back to 0, which puts the marker level with the
        // centre.
        wheel.set_color(QColor(128, 128, 128, 64));
        QCOMPARE(wheel.hue(), 0.0);
        QCOMPARE(wheel.saturation(), 0.0);
        QVERIFY(std::abs(wheel.alpha() - 64 / 255.0) < 1e-6);
        QCOMPARE(wheel.geometry_now().hue_marker(wheel.hue()).y(), wheel.geometry_now().centre.y());
        // An invalid colour is ignored, and without the second argument set_color stays silent.
        wheel.set_color(QColor());
        QCOMPARE(wheel.saturation(), 0.0);
        QCOMPARE(changed.count(), 0);

        // Passing true asks for the signal.
        wheel.set_color(QColor(0, 0, 255), true);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.at(0).at(0).value<QColor>().rgba(), QColor(0, 0, 255).rgba());

        // A change this small is dropped, so the value stays at exactly 1. Larger ones are taken
        // and clamped to 0 and 1, as the next calls show, still without a signal.
        wheel.set_value(wheel.value() - 0.00005);
        QCOMPARE(wheel.value(), 1.0);
        wheel.set_value(-3);
        QCOMPARE(wheel.value(), 0.0);
        wheel.set_alpha(2);
        QCOMPARE(wheel.alpha(), 1.0);
        QCOMPARE(changed.count(), 1);
    }

    void caches_rebuild_only_when_needed()
    {
        HsvWheel wheel;
        wheel.resize(240, 240);
        paint(wheel);
        QCOMPARE(wheel.ring_cache().size(), QSize(230, 230));
        // Twice 61.80 is 123.6, which needs 124 whole pixels.
        QCOMPARE(wheel.diamond_cache().size(), QSize(124, 124));
        QCOMPARE(wheel.ring_cache().format(), QImage::Format_ARGB32_Premultiplied);
        // QImage::cacheKey changes when an image is replaced or written to, so equal keys prove
        // that the cache was left alone.
        const qint64 ring = wheel.ring_cache().cacheKey();
        const qint64 diamond = wheel.diamond_cache().cacheKey();

        send(wheel, QEvent::MouseButtonPress, QPointF(120, 120));
        // A drag in the diamond only moves the marker; neither picture depends on saturation or
        // value.
        send(wheel, QEvent::MouseMove, QPointF(140, 110));
        paint(wheel);
        QCOMPARE(wheel.ring_cache().cacheKey(), ring);
        QCOMPARE(wheel.diamond_cache().cacheKey(), diamond);

        // 104 pixels above the centre is on the ring. The new hue recolours the diamond, while the
        // ring shows the whole range of hues and can stay.
        send(wheel, QEvent::MouseButtonPress, QPointF(120, 16));
        paint(wheel);
        QCOMPARE(wheel.ring_cache().cacheKey(), ring);
        QVERIFY(wheel.diamond_cache().cacheKey() != diamond);

        wheel.resize(300, 300);
        paint(wheel);
        QCOMPARE(wheel.ring_cache().size(), QSize(290, 290));
    }

    // The cached pixels: the ring's band only, the diamond's shape, and the colours at landmarks.
    void cached_pixels()
    {
        const QImage ring = build_hue_ring(230, 115, 21.85);
        // Colours are taken at pixel centres. Pixel (229, 114) has its centre at (229.5, 114.5),
        // half a pixel above and 114.5 right of the middle at 115, so its hue is a little over 0.
        // The other three landmarks are turned by quarters and share that step.
        const double step = std::atan2(0.5, 114.5) / (2 * M_PI);
        QVERIFY(near(ring.pixel(229, 114), QColor::fromHsvF(step, 1, 1)));
        QVERIFY(near(ring.pixel(114, 0), QColor::fromHsvF(0.25 + step, 1, 1)));
        QVERIFY(near(ring.pixel(0, 115), QColor::fromHsvF(0.5 + step, 1, 1)));
        QVERIFY(near(ring.pixel(115, 229), QColor::fromHsvF(0.75 + step, 1, 1)));
        QCOMPARE(qAlpha(ring.pixel(114, 114)), 0);
        QCOMPARE(qAlpha(ring.pixel(0, 0)), 0);
        // The band begins at 115 - 21.85 = 93.15. This pixel's centre is 92.5 from the middle and
        // stays empty; the next, at 93.5, is fully opaque, so the edge is hard.
        QCOMPARE(qAlpha(ring.pixel(114 + 93, 114)), 0);
        QCOMPARE(qAlpha(ring.pixel(114 + 94, 114)), 255);

        const QImage diamond = build_sv_diamond(124, 0.0);
        // Measured from the middle at 62, this pixel's centre is (61.5, -0.5): saturation 0.5 + 61
        // / 124 and value 0.5 + 62 / 124 = 1.
        QVERIFY(near(diamond.pixel(123, 61), QColor::fromHsvF(0, 61.0 / 124 + 0.5, 1)));
        QVERIFY(near(diamond.pixel(62, 1), QColor::fromHsvF(0, 0.5 - 60.0 / 124, 61.0 / 124 + 0.5)));
        QVERIFY(near(diamond.pixel(1, 62), QColor::fromHsvF(0, 0.5 - 60.0 / 124, 0.5 - 61.0 / 124)));
        QCOMPARE(qAlpha(diamond.pixel(0, 0)), 0);
        QCOMPARE(qAlpha(diamond.pixel(123, 123)), 0);
    }
};

MORVANE_TEST_MAIN_WITH(QApplication, TestHsvWheel)
#include "test_hsv_wheel.moc"
