/*
 * Checks the brush engine's painting at pixel level, mostly by rendering a line or stroke twice:
 * once through a QPainter reference and once through the scanline blender or BrushEngine. The
 * helpers at the top supply repeatable backgrounds, pen samples, a fixed stroke and two comparison
 * functions, which reduce a pair of images to a coverage ratio and a worst channel difference. The
 * rest drives an engine through presets, textures, stamps, blending, alpha lock and clipping, and
 * compares the result with exact colours worked out from the mixing rules. Undo is covered by
 * capturing through TileUndo while painting, then writing the before and after tiles back. Each
 * test builds its own engine and images, and strokes that carry colour run begin_stroke,
 * render_segment and end_stroke in that order.
 */
#include <QGuiApplication>
#include <QPainter>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

#include "core/brush/brush_engine.h"
#include "core/brush/raster_line.h"
#include "core/brush/tile_undo.h"
#include "core/common/image.h"
#include "support/test_environment.h"

using namespace morvane;

namespace {

// Fills an image from a linear congruential generator that relies on unsigned wraparound, so the
// same seed gives the same pixels on each run. Alpha is the top byte of the state unless opaque is
// asked for, red and green come from the lower bytes, and blue follows the column.
QImage noise_image(int w, int h, quint32 seed, bool opaque = false)
{
    QImage image(w, h, argb32());
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < w; ++x) {
            seed = seed * 1664525u + 1013904223u;
            const int a = opaque ? 255 : static_cast<int>(seed >> 24);
            // The channels are premultiplied because the rows are written directly in the image's
            // own format; a colour channel above its alpha would be an invalid pixel and upset
            // both blenders.
            row[x] = qPremultiply(qRgba((seed >> 16) & 255, (seed >> 8) & 255, x & 255, a));
        }
    }
    return image;
}

QImage filled(int w, int h, QColor colour)
{
    QImage image(w, h, argb32());
    image.fill(colour);
    return image;
}

// Adds up the alpha bytes as a measure of painted area: dividing by 255 gives the area in fully
// covered pixels. It reads the rows as QRgb, so the image must have a 32-bit format.
qint64 alpha_sum(const QImage& image)
{
    qint64 sum = 0;
    for (int y = 0; y < image.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            sum += qAlpha(row[x]);
    }
    return sum;
}

TabletSample pen(double pressure)
{
    TabletSample s;
    s.pressure = pressure;
    s.device = QStringLiteral("stylus");
    return s;
}

// Projects p onto the segment and clamps the projection to its ends, so a point beyond an end is
// measured to that end point. That makes the set of points within width / 2 a round-capped line.
double distance_to_segment(QPointF p, QPointF a, QPointF b)
{
    const double dx = b.x() - a.x(), dy = b.y() - a.y();
    const double len2 = dx * dx + dy * dy;
    // A zero-length segment has no direction to project on, so t stays 0 and the result is the
    // plain distance to a instead of a division by zero.
    double t = len2 > 0 ? ((p.x() - a.x()) * dx + (p.y() - a.y()) * dy) / len2 : 0.0;
    t = std::clamp(t, 0.0, 1.0);
    return std::hypot(p.x() - (a.x() + t * dx), p.y() - (a.y() + t * dy));
}

// Largest absolute difference among red, green, blue and alpha. Taking the maximum rather than a
// sum lets a tolerance of 2 mean two levels in the worst channel.
int channel_difference(QRgb a, QRgb b)
{
    return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b)),
                     std::abs(qAlpha(a) - qAlpha(b))});
}

// Runs of painted pixels along one row.
int runs_on_row(const QImage& image, int y)
{
    // Counts steps from transparent to painted. Stamps that touch or overlap merge into one run,
    // so the count equals the number of stamps only while there is a transparent gap between
    // neighbours.
    int runs = 0;
    bool inside = false;
    for (int x = 0; x < image.width(); ++x) {
        const bool painted = qAlpha(image.pixel(x, y)) > 0;
        runs += (painted && !inside) ? 1 : 0;
        inside = painted;
    }
    return runs;
}

// Total change against the background (painter over direct), and the worst channel difference
// at pixels that `near_edge(centre)` does not put on the outline.
template <typename NearEdge>
std::pair<double, int> compare_with_painter(const QImage& background, const QImage& expected, const QImage& actual,
                                            NearEdge near_edge)
{
    // Coverage: the change of alpha (or of colour, for atop) summed over the image.
    qint64 change_expected = 0, change_actual = 0;
    int worst = 0;
    for (int y = 0; y < background.height(); ++y) {
        for (int x = 0; x < background.width(); ++x) {
            const QRgb b = background.pixel(x, y);
            const QRgb e = expected.pixel(x, y);
            const QRgb a = actual.pixel(x, y);
            // Red is added on top of the largest channel change, identically for both images, so
            // the ratio between the two sums stays comparable whichever channel moved.
            change_expected += channel_difference(e, b) + std::abs(qRed(e) - qRed(b));
            change_actual += channel_difference(a, b) + std::abs(qRed(a) - qRed(b));
            // Edge pixels are left out of the worst difference only; they still count in the two
            // sums above. A line that is slightly too wide or narrow therefore shows up in the
            // ratio even though its outline pixels are skipped here.
            if (!near_edge(x, y))
                worst = std::max(worst, channel_difference(e, a));
        }
    }
    // If the reference changed nothing, there is no ratio to form. The pair {0.0, 255} fails both
    // limits the callers apply, so a row whose line misses the image cannot pass by accident.
    if (change_expected == 0)
        return {0.0, 255};
    return {static_cast<double>(change_actual) / static_cast<double>(change_expected), worst};
}

// compare_with_painter for one line; pixels within 1.5 px of its outline count as edge.
std::pair<double, int> compare_to_painter(const QImage& background, const QImage& expected, const QImage& actual,
                                          QPointF start, QPointF end, double width, bool flat)
{
    return compare_with_painter(background, expected, actual, [&](int x, int y) {
        const QPointF centre(x + 0.5, y + 0.5);
        // For width 12 this excludes distances between 4.5 and 7.5 px from the centre line. For
        // width 2.2 the band reaches from the centre out to 2.6 px, so such thin lines are judged
        // inside by the coverage ratio alone, and the worst difference watches the pixels beyond.
        bool near_edge = std::abs(distance_to_segment(centre, start, end) - width / 2) < 1.5;
        if (flat) {
            // Near the flat ends, too.
            const double len = std::hypot(end.x() - start.x(), end.y() - start.y());
            // Position along the line in pixels, 0 at the start and len at the end. The division
            // needs two distinct end points, which the flat rows provide.
            const double along = ((centre.x() - start.x()) * (end.x() - start.x())
                                  + (centre.y() - start.y()) * (end.y() - start.y()))
                / len;
            // distance_to_segment describes round caps, so the flat ends need their own band: 1.5
            // px either side of each cut. Beyond a cut, pixels near or outside the imagined round
            // cap are skipped too, while those well inside it are still compared, which would
            // reveal a round cap painted by mistake.
            near_edge = near_edge || std::abs(along) < 1.5 || std::abs(along - len) < 1.5
                || (distance_to_segment(centre, start, end) > width / 2 - 1.5 && (along < 0 || along > len));
        }
        return near_edge;
    });
}

// A stroke as the engine receives it: a gentle curve cut into short segments of uneven length.
std::vector<QPointF> short_segment_stroke()
{
    // The seven lengths add up to 13.8 px, so 90 steps make 177.7 px. The heading grows by 0.012
    // rad per pixel, from 0.35 to about 2.48 rad, an arc of roughly 83 px radius that stays inside
    // the 320 x 260 image even at the largest width used.
    const double lengths[] = {0.6, 1.3, 2.2, 4.0, 0.9, 3.1, 1.7};
    std::vector<QPointF> points{QPointF(50.3, 70.7)};
    double heading = 0.35;
    for (int i = 0; i < 90; ++i) {
        const double step = lengths[i % 7];
        heading += 0.012 * step;
        points.push_back(points.back() + QPointF(std::cos(heading), std::sin(heading)) * step);
    }
    return points;
}

// Distance from each pixel centre of a width x height image to the polyline.
std::vector<double> polyline_distances(const std::vector<QPointF>& points, int width, int height)
{
    // Stored row by row, so the entry for (x, y) is at y * width + x; the reader must use the same
    // width. With fewer than two points no segment is measured and each entry stays infinite.
    std::vector<double> distances(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const QPointF centre(x + 0.5, y + 0.5);
            double distance = std::numeric_limits<double>::infinity();
            for (std::size_t i = 1; i < points.size(); ++i)
                distance = std::min(distance, distance_to_segment(centre, points[i - 1], points[i]));
            distances[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)] = distance;
        }
    }
    return distances;
}

// A 64-px opaque square loaded as the custom stamp (its artwork reaches the image's border), on
// the "Custom Stamp" preset at size 40. Loading a stamp leaves the preset as it was.
bool use_square_stamp(BrushEngine& engine, const QTemporaryDir& dir)
{
    // The square fills its image without a transparent margin, so any softness at the border of a
    // painted stamp comes from the painting and not from the artwork.
    QImage square(64, 64, argb32());
    square.fill(QColor(20, 30, 240));
    const QString path = dir.filePath(QStringLiteral("square.png"));
    if (!square.save(path) || !engine.load_custom_stamp(path) || engine.preset != QStringLiteral("Pencil Rough"))
        return false;
    // The preset is switched only after the check above: selecting it earlier would hide a
    // load_custom_stamp that changes the preset by itself. The caller gets false when saving,
    // loading or that check fails.
    engine.set_preset(QStringLiteral("Custom Stamp"));
    engine.set_size(40);
    return true;
}

} // namespace

// QtTest runs each private slot as a test and pairs it with the slot of the same name ending in
// _data, which supplies its rows. An engine built with an empty QString has no image folder to
// read, so its textures and stamps come from the built-in recipes and shapes unless a test loads a
// file.
class TestBrushPaint : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The direct scanline blender stands in for QPainter: it must agree with it.
    void direct_lines_match_painter_data()
    {
        // The column names and types must match the QFETCH calls in the test of the same name,
        // since they are looked up by string at run time. The loops below give 84 rows inside the
        // image, and the crossing lines add 60.
        QTest::addColumn<double>("width");
        QTest::addColumn<bool>("flat");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QPointF>("start");
        QTest::addColumn<QPointF>("end");
        for (double width : {1.5, 1.6, 1.8, 2.2, 3.0, 12.0, 41.5}) {
            for (bool flat : {false, true}) {
                for (int mode = 0; mode < 3; ++mode) {
                    QTest::addRow("w%g %s mode %d diagonal", width, flat ? "flat" : "round", mode)
                        << width << flat << mode << QPointF(30.3, 40.7) << QPointF(140.2, 95.1);
                    QTest::addRow("w%g %s mode %d horizontal", width, flat ? "flat" : "round", mode)
                        << width << flat << mode << QPointF(30.5, 80.25) << QPointF(150.5, 80.25);
                }
            }
        }
        // Lines leaving the image on every side, one from far away.
        const struct {
            // The last entry starts about 2e11 px away, yet passes exactly through (100.4, 90.3)
            // at slope 1/2. It therefore crosses the image, and an implementation that loses
            // precision or overflows on the far end would paint it in the wrong place or not at
            // all.
            const char* name;
            QPointF start, end;
        } crossing[] = {{"left", {-20.5, 50.3}, {60.2, 90.7}},
                        {"right", {150.2, 20.4}, {230.7, 60.1}},
                        {"top to bottom", {90.3, -30.2}, {110.6, 210.4}},
                        {"far off", {-5000.3, -3000.2}, {100.4, 90.3}},
                        {"absurdly far", {100.4 - 2e11, 90.3 - 1e11}, {100.4 + 2e3, 90.3 + 1e3}}};
        for (const auto& line : crossing)
            for (double width : {2.2, 41.5})
                for (bool flat : {false, true})
                    for (int mode = 0; mode < 3; ++mode)
                        QTest::addRow("w%g %s mode %d %s", width, flat ? "flat" : "round", mode, line.name)
                            << width << flat << mode << line.start << line.end;
    }
    void direct_lines_match_painter()
    {
        QFETCH(double, width);
        QFETCH(bool, flat);
        QFETCH(int, mode);
        QFETCH(QPointF, start);
        QFETCH(QPointF, end);
        // Atop and erase leave a transparent image unchanged, so modes 1 and 2 need painted pixels
        // to work on; on an empty image the reference would show no change and the row would fail.
        const QImage background = mode == 0 ? empty_image(200, 180) : noise_image(200, 180, 5);
        const QColor colour(200, 60, 20, 170);
        // The row's number is cast straight to LineBlend, while the composition mode below is
        // chosen by the same number: 0 over, 1 atop, 2 erase. The enumerators have to keep that
        // order, or the two sides would apply different operations.
        const LineBlend blend = static_cast<LineBlend>(mode);
        const QPainter::CompositionMode composition = mode == 0 ? QPainter::CompositionMode_SourceOver
            : mode == 1 ? QPainter::CompositionMode_SourceAtop
                        : QPainter::CompositionMode_DestinationOut;

        // Both sides start from a deep copy, because the untouched background is still needed as
        // the base from which the change is measured.
        QImage expected = background.copy();
        {
            // The painter lives in its own block so that it has ended before the image is read or
            // compared.
            QPainter p(&expected);
            p.setRenderHint(QPainter::Antialiasing);
            p.setCompositionMode(composition);
            p.setPen(QPen(colour, width, Qt::SolidLine, flat ? Qt::FlatCap : Qt::RoundCap, Qt::RoundJoin));
            p.drawLine(start, end);
        }
        QImage actual = background.copy();
        // blend_line takes a premultiplied colour, unlike the pen above, which takes a straight
        // one. Here (200, 60, 20) at alpha 170 is scaled by 2/3 to (133, 40, 13).
        blend_line(actual, LineShape{start, end, width, flat}, qPremultiply(colour.rgba()), blend);

        const auto [ratio, worst] = compare_to_painter(background, expected, actual, start, end, width, flat);
        // Total coverage may differ by one percent and pixels away from the outline by two levels.
        // Both limits are needed: the first catches wrong widths and ends, the second catches a
        // wrong colour or opacity that happens to balance out.
        QVERIFY2(std::abs(ratio - 1.0) <= 0.01, qPrintable(QString::number(ratio)));
        QVERIFY2(worst <= 2, qPrintable(QString::number(worst)));
    }

    void direct_pattern_matches_painter_data()
    {
        // Twelve rows at opacity 0.7 vary the shape and blending, and three more lower the opacity
        // for a wide round line. The faint rows are sensitive to rounding: 0.05 becomes 12/256
        // rather than 12.8/256, so multiplying by the exact opacity would give about 6.7 percent
        // too much coverage and miss the one percent limit.
        QTest::addColumn<double>("width");
        QTest::addColumn<bool>("flat");
        QTest::addColumn<bool>("atop");
        QTest::addColumn<double>("opacity");
        for (double width : {2.0, 9.0, 30.0})
            for (bool flat : {false, true})
                for (bool atop : {false, true})
                    QTest::addRow("w%g %s %s", width, flat ? "flat" : "round", atop ? "atop" : "over")
                        << width << flat << atop << 0.7;
        // Faint passes: the painter scales coverage by the opacity in 256ths, rounding down.
        for (double opacity : {0.44, 0.2, 0.05})
            QTest::addRow("w30 round over opacity %g", opacity) << 30.0 << false << false << opacity;
    }
    void direct_pattern_matches_painter()
    {
        QFETCH(double, width);
        QFETCH(bool, flat);
        QFETCH(bool, atop);
        QFETCH(double, opacity);
        BrushEngine engine(QString{});
        engine.set_color(QColor(30, 140, 90));
        // Kept as a QImage of its own, which shares its pixels by reference counting, so the tile
        // stays valid whatever the engine's cache does afterwards.
        const QImage tile = engine._texture_brush(QStringLiteral("noise")).tile;
        const QPointF start(20.3, 30.6), end(170.1, 120.9);
        const QImage background = atop ? noise_image(200, 160, 8) : empty_image(200, 160);
        QImage expected = background.copy();
        {
            QPainter p(&expected);
            p.setRenderHint(QPainter::Antialiasing);
            p.setCompositionMode(atop ? QPainter::CompositionMode_SourceAtop : QPainter::CompositionMode_SourceOver);
            // A brush made from an image repeats it from the painter's origin, not from the start
            // of the line. blend_line_pattern must therefore anchor the tile at pixel (0, 0) of
            // the image as well, or the grain would be shifted and the worst difference would
            // grow.
            p.setPen(QPen(QBrush(tile), width, Qt::SolidLine, flat ? Qt::FlatCap : Qt::RoundCap, Qt::RoundJoin));
            p.setOpacity(opacity);
            p.drawLine(start, end);
        }
        // The tile already carries the brush colour, so the pattern blender takes only an opacity
        // beside it, the counterpart of setOpacity on the reference.
        QImage actual = background.copy();
        blend_line_pattern(actual, LineShape{start, end, width, flat}, tile, opacity,
                           atop ? LineBlend::source_atop : LineBlend::source_over);
        const auto [ratio, worst] = compare_to_painter(background, expected, actual, start, end, width, flat);
        QVERIFY2(std::abs(ratio - 1.0) <= 0.01, qPrintable(QString::number(ratio)));
        QVERIFY2(worst <= 2, qPrintable(QString::number(worst)));
    }

    // A broken pressure curve or transform can hand the painter NaN: opacity takes the upper
    // bound as every clamp does, and a line with a non-finite end paints nothing.
    void non_finite_values_stay_defined()
    {
        BrushEngine engine(QString{});
        const QImage tile = engine._texture_brush(QStringLiteral("noise")).tile;
        const LineShape line{QPointF(10.2, 12.7), QPointF(80.5, 60.1), 9.0, false};
        QImage opaque = empty_image(100, 80);
        blend_line_pattern(opaque, line, tile, 1.0, LineBlend::source_over);
        QImage nan_opacity = empty_image(100, 80);
        blend_line_pattern(nan_opacity, line, tile, std::numeric_limits<double>::quiet_NaN(), LineBlend::source_over);
        // Compared for exact equality with the line at opacity 1.0: NaN has to end up as full
        // strength, not as zero or as an undefined conversion to an integer.
        QCOMPARE(nan_opacity, opaque);

        // Each value is tried once as the x of the start and once as the y of the end, for both
        // cap shapes, so a finiteness check that covers just one point or one axis is caught.
        const double bad[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                              -std::numeric_limits<double>::infinity()};
        for (double v : bad) {
            for (bool flat : {false, true}) {
                QImage image = empty_image(100, 80);
                // Nothing to capture or repaint either.
                QVERIFY(blend_line(image, LineShape{QPointF(v, 20.0), QPointF(50.0, 40.0), 6.0, flat}, 0xff102030u,
                                   LineBlend::source_over)
                            .isEmpty());
                QVERIFY(blend_line(image, LineShape{QPointF(30.0, 20.0), QPointF(50.0, v), 6.0, flat}, 0xff102030u,
                                   LineBlend::source_over)
                            .isEmpty());
                QCOMPARE(image, empty_image(100, 80));
            }
        }

        // A line wholly beyond an edge by more than an int holds reports bounds beyond that
        // edge, so nothing near the image is captured or repainted for it.
        const double far = 5e12;
        const LineShape beyond[] = {{QPointF(far, 20.0), QPointF(far + 3.0, 40.0), 6.0, false},
                                    {QPointF(-far, 20.0), QPointF(-far - 3.0, 40.0), 6.0, false},
                                    {QPointF(20.0, far), QPointF(40.0, far + 3.0), 6.0, true},
                                    {QPointF(20.0, -far), QPointF(40.0, -far - 3.0), 6.0, true}};
        // The four lines lie beyond the right, left, bottom and top edges. The two horizontal
        // cases use round caps and the two vertical ones flat caps, so both outline shapes are
        // covered.
        for (const LineShape& line : beyond) {
            QImage image = empty_image(100, 80);
            const QRect bounds = blend_line(image, line, 0xff102030u, LineBlend::source_over);
            // One separated axis is enough for the bounds to miss the image. An empty rectangle is
            // not required here, unlike for the non-finite ends above.
            const bool beyond_an_edge =
                bounds.left() >= image.width() || bounds.right() < 0 || bounds.top() >= image.height() || bounds.bottom() < 0;
            QVERIFY2(beyond_an_edge, qPrintable(QStringLiteral("%1 %2 %3 %4")
                                                                   .arg(bounds.x())
                                                                   .arg(bounds.y())
                                                                   .arg(bounds.width())
                                                                   .arg(bounds.height())));
            QCOMPARE(image, empty_image(100, 80));
        }
    }

    // Round-capped lines follow the painter's outline, so they agree pixel for pixel, edges
    // included, within the rounding of its fixed-point rasteriser.
    void round_lines_match_painter_everywhere()
    {
        // The fixed seed repeats the same 300 lines from run to run with a given standard library,
        // so the line index printed on failure identifies a reproducible case.
        std::mt19937 random(7);
        // Lengths go down to 0.001 px, where the line is practically a disc, and widths up to 60
        // px. With positions up to 130 in a 160 px image, many outlines are cut by the image
        // border, so clipping is exercised together with the caps.
        std::uniform_real_distribution<double> position(30.0, 130.0), width(1.5, 60.0), length(0.001, 12.0),
            angle(0.0, 2.0 * std::numbers::pi);
        const QColor colour(40, 90, 200);
        for (int i = 0; i < 300; ++i) {
            const QPointF start(position(random), position(random));
            const double a = angle(random);
            const QPointF end = start + QPointF(std::cos(a), std::sin(a)) * length(random);
            const double w = width(random);
            QImage expected = empty_image(160, 160);
            {
                QPainter p(&expected);
                p.setRenderHint(QPainter::Antialiasing);
                p.setPen(QPen(colour, w, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
                p.drawLine(start, end);
            }
            QImage actual = empty_image(160, 160);
            // The colour is opaque, so its straight value is already the premultiplied one and can
            // be passed without conversion.
            blend_line(actual, LineShape{start, end, w, false}, colour.rgba(), LineBlend::source_over);
            // No edge band is skipped here: the outline pixels must match as well, which is
            // stricter than compare_to_painter.
            int worst = 0;
            for (int y = 0; y < 160; ++y)
                for (int x = 0; x < 160; ++x)
                    worst = std::max(worst, channel_difference(expected.pixel(x, y), actual.pixel(x, y)));
            QVERIFY2(worst <= 2, qPrintable(QStringLiteral("line %1: width %2, worst channel %3").arg(i).arg(w).arg(worst)));
        }
    }

    // Strokes are many short overlapping segments, so the round ends dominate their coverage.
    void direct_strokes_match_painter_data()
    {
        // Eleven widths, two alphas and two modes make 44 rows. Alpha 20 matters because the
        // overlapping segments blend many faint layers on the same pixels, where small rounding
        // errors add up instead of being hidden by saturation.
        QTest::addColumn<double>("width");
        QTest::addColumn<int>("alpha");
        QTest::addColumn<int>("mode");
        for (double width : {1.5, 2.2, 3.0, 4.5, 6.0, 8.0, 10.0, 13.0, 16.0, 24.0, 32.0}) {
            for (int alpha : {255, 20}) {
                QTest::addRow("w%g alpha %d over", width, alpha) << width << alpha << 0;
                QTest::addRow("w%g alpha %d erase", width, alpha) << width << alpha << 2;
            }
        }
    }
    void direct_strokes_match_painter()
    {
        QFETCH(double, width);
        QFETCH(int, alpha);
        QFETCH(int, mode);
        const std::vector<QPointF> points = short_segment_stroke();
        // Static, so the 83,200 pixels times 90 segments are measured once and reused by the later
        // rows. This holds only while the stroke and the image size are the same for each row; a
        // row-dependent stroke would silently use the first row's distances.
        static const std::vector<double> distances = polyline_distances(points, 320, 260);
        // Erasing works on opaque noise, so each pixel under the stroke has alpha to lose and
        // counts in the coverage ratio.
        const QImage background = mode == 0 ? empty_image(320, 260) : noise_image(320, 260, 11, true);
        const QColor colour(40, 90, 200, alpha);
        QImage expected = background.copy();
        {
            QPainter p(&expected);
            p.setRenderHint(QPainter::Antialiasing);
            p.setCompositionMode(mode == 0 ? QPainter::CompositionMode_SourceOver
                                           : QPainter::CompositionMode_DestinationOut);
            p.setPen(QPen(colour, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            // Each segment is drawn by its own call, because a single polyline would cover the
            // joints once. The blender also receives separate segments, so the overlaps have to
            // build up alike on both sides.
            for (std::size_t i = 1; i < points.size(); ++i)
                p.drawLine(points[i - 1], points[i]);
        }
        QImage actual = background.copy();
        for (std::size_t i = 1; i < points.size(); ++i)
            blend_line(actual, LineShape{points[i - 1], points[i], width, false}, qPremultiply(colour.rgba()),
                       static_cast<LineBlend>(mode));
        const auto [ratio, worst] = compare_with_painter(background, expected, actual, [&](int x, int y) {
            // The factor 320 is the image width given to polyline_distances and has to change
            // together with it. Distance to the whole polyline is used because a segment's round
            // end inside the stroke is not part of the visible outline.
            const double distance = distances[static_cast<std::size_t>(y) * 320 + static_cast<std::size_t>(x)];
            return std::abs(distance - width / 2) < 1.5;
        });
        QVERIFY2(std::abs(ratio - 1.0) <= 0.01 && worst <= 2,
                 qPrintable(QStringLiteral("coverage ratio %1, worst channel %2").arg(ratio).arg(worst)));
    }

    void recipes_are_seeded_and_deterministic()
    {
        // "noise" at 16 px: one-pixel cells, the first cell from the first random value.
        const QImage noise = BrushEngine::_procedural_texture(QStringLiteral("noise"), 16);
        // The seed adds each character code times its one-based position: "noise" gives 110 + 222
        // + 315 + 460 + 505 = 1612. Adding 16 * 97 = 1552 for the size gives 3164, so both the
        // name and the tile size change the pattern.
        qint64 seed = 0;
        const QString name = QStringLiteral("noise");
        for (int i = 0; i < name.size(); ++i)
            seed += (i + 1) * name.at(i).unicode();
        quint64 state = static_cast<quint64>(seed + 16 * 97) & 2147483647u;
        for (int cell = 0; cell < 3; ++cell) {
            // The mask keeps 31 bits, so the product stays below 2.4e18 and fits quint64. From
            // 3164 the first state is 1861319525.
            state = (1103515245u * state + 12345u) & 2147483647u;
            // The state is scaled to the range 0 to 1 and mapped to an alpha between 20 and 245,
            // cut down to an integer. The first cell has 0.86674, which gives 215.
            const int alpha = static_cast<int>(20 + 225 * (static_cast<double>(state) / 2147483647.0));
            QCOMPARE(qAlpha(noise.pixel(cell, 0)), alpha);
        }
        // The documented first values for "dry" at 16 px (seed 2243).
        state = 2243;
        const double firsts[] = {0.597697, 0.332367, 0.911638};
        for (double expected : firsts) {
            state = (1103515245u * state + 12345u) & 2147483647u;
            QVERIFY(std::abs(static_cast<double>(state) / 2147483647.0 - expected) < 1e-6);
        }

        const QStringList names{"halftone", "grass", "rock", "crosshatch", "bristle", "sponge",
                                "speckle", "noise", "canvas", "watercolour", "graphite", "charcoal",
                                "dry", "bristle_asset"};
        for (const QString& n : names) {
            // Built twice from the same arguments and compared, so a recipe that kept random state
            // between calls would fail, as would one that returned a wrong size or an empty tile.
            const QImage a = BrushEngine::_procedural_texture(n, 32);
            QCOMPARE(a, BrushEngine::_procedural_texture(n, 32));
            QCOMPARE(a.size(), QSize(32, 32));
            QVERIFY2(alpha_sum(a) > 0, qPrintable(n));
        }
        // Only alpha carries the pattern: straight colour is white wherever anything is painted.
        const QImage rock = BrushEngine::_procedural_texture(QStringLiteral("rock"), 48);
        // Unpremultiplying may lose a level, hence 254 rather than 255. A transparent pixel would
        // come back as black, so this also requires the recipe to paint (10, 10).
        const QRgb straight = qUnpremultiply(rock.pixel(10, 10));
        QVERIFY(qRed(straight) >= 254 && qGreen(straight) >= 254 && qBlue(straight) >= 254);
        // Grain backgrounds: the name's base alpha, 175 for others; "dry" and "bristle_asset"
        // differ only by seed.
        QCOMPARE(qAlpha(BrushEngine::_procedural_texture(QStringLiteral("canvas"), 48).pixel(2, 2)), 170);
        QVERIFY(BrushEngine::_procedural_texture(QStringLiteral("dry"), 32)
                != BrushEngine::_procedural_texture(QStringLiteral("bristle_asset"), 32));
    }

    void texture_brushes()
    {
        BrushEngine engine(QString{});
        // Without a folder, "dry" is still registered but with a null image, so the name is known
        // while its grain has to come from the procedural recipe.
        QVERIFY(engine.texture_sources.count(QStringLiteral("dry")) == 1);
        QVERIFY(engine.texture_sources.at(QStringLiteral("dry")).isNull());
        QCOMPARE(engine.texture_sources.size(), std::size_t{1});
        QVERIFY(engine.stamp_sources.empty());

        // Size 4 at scale 1: a 16 px tile of the brush colour with the recipe's alpha.
        const TextureTile& graphite = engine._texture_brush(QStringLiteral("graphite"));
        QCOMPARE(graphite.tile.size(), QSize(16, 16));
        const QImage recipe = BrushEngine::_procedural_texture(QStringLiteral("graphite"), 16);
        for (int i = 0; i < 16; ++i) {
            QCOMPARE(qAlpha(graphite.tile.pixel(i, i)), qAlpha(recipe.pixel(i, i)));
            // Going back from premultiplied to straight colour is inexact, more so at low alpha,
            // so the default blue is compared within two levels.
            const QRgb s = qUnpremultiply(graphite.tile.pixel(i, i));
            QVERIFY(std::abs(qRed(s) - 0x2F) <= 2 && std::abs(qBlue(s) - 0xD3) <= 2);
        }
        // The raw tile width is four times the brush size: 4 gives 16 and 32 gives 128. Size 0.05
        // would give a fraction of a pixel and comes out as 12 instead.
        engine.set_size(0.05);
        QCOMPARE(engine._texture_brush(QStringLiteral("graphite")).tile.width(), 12);
        engine.set_size(32);
        QCOMPARE(engine._texture_brush(QStringLiteral("graphite")).tile.width(), 128);
        engine.set_size(7); // raw 28 gives 32
        QCOMPARE(engine._texture_brush(QStringLiteral("graphite")).tile.width(), 32);
        engine.set_size(4);

        // Strength 1.02 rounds to key 20 (no change); 1.03 is key 21.
        engine.set_advanced_dynamics({.texture_strength = 1.02});
        QCOMPARE(engine._texture_brush(QStringLiteral("chalk")).tile,
                 engine._texture_brush(QStringLiteral("chalk")).tile);
        // The tile is copied before the strength changes, so the stronger tile below can be
        // compared with it. Strength is keyed in twentieths: 1.02 * 20 = 20.4 becomes 20, while
        // 1.03 * 20 = 20.6 becomes 21 and raises the alpha.
        const QImage plain = engine._texture_brush(QStringLiteral("chalk")).tile;
        QCOMPARE(alpha_sum(plain), alpha_sum(BrushEngine::_procedural_texture(QStringLiteral("chalk"), 16)));
        engine.set_advanced_dynamics({.texture_strength = 1.03});
        QVERIFY(alpha_sum(engine._texture_brush(QStringLiteral("chalk")).tile) > alpha_sum(plain));

        // Rotation is rounded to steps of 5 degrees, with ties going to the even step: 7.5 is 1.5
        // steps and becomes 10, while 2.5 is half a step and becomes 0. 357.6 rounds to 360, which
        // has to wrap to 0.
        engine.set_advanced_dynamics({.texture_rotation = 7.5});
        QCOMPARE(engine._texture_brush(QStringLiteral("chalk")).rotation, 10);
        QVERIFY(std::abs(engine._texture_brush(QStringLiteral("chalk")).brush.transform().m12()
                         - std::sin(10 * M_PI / 180)) < 1e-9);
        engine.set_advanced_dynamics({.texture_rotation = 2.5});
        QCOMPARE(engine._texture_brush(QStringLiteral("chalk")).rotation, 0);
        // At zero rotation the transform has to be a true identity, not merely close to it.
        QVERIFY(engine._texture_brush(QStringLiteral("chalk")).brush.transform().isIdentity());
        engine.set_advanced_dynamics({.texture_rotation = 357.6});
        QCOMPARE(engine._texture_brush(QStringLiteral("chalk")).rotation, 0);

        // The override wins; "custom" without a grain falls back to the name asked for.
        engine.set_advanced_dynamics(
            {.texture_override = QStringLiteral("custom"), .texture_strength = 1.0, .texture_rotation = 0.0});
        // Strength 1.0 and rotation 0 are set together with the override, so nothing left from the
        // earlier calls can alter the alpha sum compared with the plain recipe.
        const QImage fallback = engine._texture_brush(QStringLiteral("noise")).tile;
        QCOMPARE(alpha_sum(fallback), alpha_sum(BrushEngine::_procedural_texture(QStringLiteral("noise"), 16)));
    }

    void texture_cache_bounds_and_colour()
    {
        BrushEngine engine(QString{});
        engine.set_color(QColor(10, 20, 30, 255));
        // A copy is needed here, because changing the colour empties the cache that holds the
        // tile.
        const QImage opaque = engine._texture_brush(QStringLiteral("chalk")).tile;
        engine.set_color(QColor(10, 20, 30, 40)); // alpha only: emptied, rebuilt alike
        QVERIFY(engine.texture_cache.empty());
        QCOMPARE(engine._texture_brush(QStringLiteral("chalk")).tile, opaque);
        // With "chalk" already present, 31 tiles are requested and 24 fit. The seven oldest,
        // "chalk" and grain_0 to grain_5, have to go.
        for (int i = 0; i < 30; ++i)
            engine._texture_brush(QStringLiteral("grain_%1").arg(i));
        QCOMPARE(engine.texture_cache.size(), std::size_t{24});
        // Least recently used first out: the oldest names are gone, the newest kept.
        TextureCacheKey newest{engine.color.rgb() | 0xff000000u, QStringLiteral("grain_29"), 16, 20, 10, 0, {}};
        // Differs from the newest key in its name alone, so the two lookups below separate
        // eviction order from a badly built key: if another field were wrong, the newest entry
        // would not be found either.
        TextureCacheKey oldest = newest;
        oldest.name = QStringLiteral("grain_0");
        QVERIFY(engine.texture_cache.contains(newest));
        QVERIFY(!engine.texture_cache.contains(oldest));
    }

    void texture_override_on_a_line_preset()
    {
        BrushEngine engine(QString{});
        engine.set_preset(QStringLiteral("Studio Ink"));
        engine.set_size(20);
        engine.set_color(Qt::black);
        // The plain line is rendered before the override is set and serves as the reference for
        // full coverage.
        QImage plain = empty_image(120, 60);
        engine.render_segment(plain, QPointF(10, 30), QPointF(110, 30), mouse_sample(), nullptr);
        engine.set_advanced_dynamics({.texture_override = QStringLiteral("chalk")});
        QImage chalk = empty_image(120, 60);
        engine.render_segment(chalk, QPointF(10, 30), QPointF(110, 30), mouse_sample(), nullptr);
        // The backbone alone (0.42 at 0.72 of the width) is fainter than the plain line; the
        // chalk grain (at 0.92) lies over it across the full width.
        QVERIFY(qAlpha(chalk.pixel(60, 30)) < 255);
        // 107 is the backbone's own alpha, 0.42 * 255, so the grain may add to it but not reduce
        // it.
        QVERIFY(qAlpha(chalk.pixel(60, 30)) >= 107);
        // At size 20 the backbone is 14.4 px wide and ends 7.2 px from the centre line at y = 30.
        // The centre of row 38 is 8.5 px away, so paint there can come only from the grain, whose
        // half width is 10.
        QVERIFY(qAlpha(chalk.pixel(60, 38)) > 0); // beyond the backbone, inside the full width
        QCOMPARE(qAlpha(plain.pixel(60, 38)), 255);
        QVERIFY(alpha_sum(chalk) < alpha_sum(plain));
    }

    void image_files_when_present()
    {
        QTemporaryDir dir;
        QImage grain(64, 64, argb32());
        grain.fill(QColor(255, 255, 255, 90));
        // The part of the file name before "_alpha_128" or "_stamp_color_128" becomes the lookup
        // name, and the suffix decides whether the image is a grain or a stamp. The files must
        // exist before the engine is built, since its constructor reads the folder.
        QVERIFY(grain.save(dir.filePath(QStringLiteral("paint_grain_alpha_128.png"))));
        QImage dab(40, 20, argb32());
        dab.fill(QColor(250, 10, 10));
        QVERIFY(dab.save(dir.filePath(QStringLiteral("paint_dab_stamp_color_128.png"))));
        BrushEngine engine(dir.path());
        // Two sources: the grain from the folder and the "dry" entry that exists without any file.
        QCOMPARE(engine.texture_sources.size(), std::size_t{2});
        QVERIFY(!engine.texture_sources.at(QStringLiteral("paint_grain")).isNull());
        const QImage tile = engine._texture_brush(QStringLiteral("paint_grain")).tile;
        // The file's uniform alpha of 90 passes through unchanged, which shows that the image was
        // used rather than a recipe for that name.
        QCOMPARE(qAlpha(tile.pixel(3, 3)), 90);
        QCOMPARE(engine.stamp_sources.size(), std::size_t{1});
        // Source colours, fitted keeping the aspect ratio: 20 x 10 centred in 20 x 20.
        const QImage stamp = engine._colored_stamp(QStringLiteral("paint_dab"), 20, 1.0);
        // The fitted artwork covers rows 5 to 14 of the 20 px stamp, so row 2 is the transparent
        // margin and row 10 lies inside the colour.
        QCOMPARE(qAlpha(stamp.pixel(10, 2)), 0);
        QCOMPARE(QColor(stamp.pixel(10, 10)), QColor(250, 10, 10));
        // Without the file the same name is a disc of the default blue.
        BrushEngine bare{QString{}};
        QCOMPARE(QColor(bare._colored_stamp(QStringLiteral("paint_dab"), 20, 1.0).pixel(10, 10)), QColor(0x2F7FD3));

        // A folder is read once per process: a later engine shares the images read first.
        QVERIFY(QFile::remove(dir.filePath(QStringLiteral("paint_grain_alpha_128.png"))));
        BrushEngine later(dir.path());
        QCOMPARE(later.texture_sources.size(), std::size_t{2});
        // Equal cache keys mean that both engines hold the same shared pixel data, not just equal
        // images. The grain file has been deleted by now, so a second read of the folder could not
        // have found it.
        QCOMPARE(later.texture_sources.at(QStringLiteral("paint_grain")).cacheKey(),
                 engine.texture_sources.at(QStringLiteral("paint_grain")).cacheKey());
        QCOMPARE(later.stamp_sources.at(QStringLiteral("paint_dab")).cacheKey(),
                 engine.stamp_sources.at(QStringLiteral("paint_dab")).cacheKey());
    }

    // A stamp larger than 512 px fits within 512 x 512; a sliver keeps one pixel across instead
    // of loading as an empty stamp.
    void custom_stamp_fits_within_512_data()
    {
        // Both sides shrink by the same factor: 1000 x 600 is scaled by 0.512, giving 512 x 307.2
        // and then 307. For 1 x 2000 the width would come to 0.256 px, which is where the minimum
        // of one pixel applies.
        QTest::addColumn<QSize>("file");
        QTest::addColumn<QSize>("stamp");
        QTest::newRow("small kept") << QSize(300, 200) << QSize(300, 200);
        QTest::newRow("wide") << QSize(1000, 600) << QSize(512, 307);
        QTest::newRow("tall sliver") << QSize(1, 2000) << QSize(1, 512);
        QTest::newRow("wide sliver") << QSize(2000, 1) << QSize(512, 1);
    }
    void custom_stamp_fits_within_512()
    {
        QFETCH(QSize, file);
        QFETCH(QSize, stamp);
        QTemporaryDir dir;
        QImage picture(file, argb32());
        picture.fill(QColor(200, 40, 40));
        const QString path = dir.filePath(QStringLiteral("stamp.png"));
        QVERIFY(picture.save(path));
        BrushEngine engine(QString{});
        QVERIFY(engine.load_custom_stamp(path));
        QCOMPARE(engine.custom_stamp.size(), stamp);
        // A uniform picture keeps its colour through any scaling filter, so this pixel also shows
        // that a sliver still has content.
        QCOMPARE(engine.custom_stamp.pixelColor(0, 0), QColor(200, 40, 40));
    }

    void custom_grain()
    {
        QTemporaryDir dir;
        // Dark fibres on white paper, 2000 x 1000.
        QImage paper(2000, 1000, QImage::Format_RGB32);
        paper.fill(Qt::white);
        {
            QPainter p(&paper);
            // The fibre takes 40 of 1000 rows, 4 percent of the area. After scaling by 0.256 it
            // lies at about rows 123 to 133, so row 128 below is inside it and row 20 is bare
            // paper.
            p.fillRect(QRect(0, 480, 2000, 40), Qt::black);
        }
        const QString path = dir.filePath(QStringLiteral("paper.png"));
        QVERIFY(paper.save(path));
        BrushEngine engine(QString{});
        // Puts a tile into the cache first, so that finding the cache empty after the load proves
        // it was cleared and not merely unused.
        engine._texture_brush(QStringLiteral("dry"));
        QVERIFY(engine.load_custom_texture(path));
        QCOMPARE(engine.custom_texture.size(), QSize(512, 256));
        QCOMPARE(engine.texture_override, QStringLiteral("custom"));
        QCOMPARE(engine.custom_texture_path, path);
        QVERIFY(engine.texture_cache.empty());
        QCOMPARE(qAlpha(engine.custom_texture.pixel(100, 128)), 255);
        QCOMPARE(qAlpha(engine.custom_texture.pixel(100, 20)), 0);

        // Light fibres on black: the fibres are opaque too.
        QImage dark(300, 300, QImage::Format_RGB32);
        dark.fill(Qt::black);
        {
            QPainter p(&dark);
            p.fillRect(QRect(140, 0, 20, 300), Qt::white);
        }
        // The bright stripe covers 20 of 300 columns. Together with the black stripe above, this
        // shows that the mask follows the rarer tone, not a fixed rule that dark means opaque.
        const QImage mask = BrushEngine::_normalized_texture_mask(dark);
        QCOMPARE(qAlpha(mask.pixel(150, 150)), 255);
        QCOMPARE(qAlpha(mask.pixel(20, 150)), 0);
        // Uniform grain: a fully transparent mask.
        QCOMPARE(alpha_sum(BrushEngine::_normalized_texture_mask(filled(50, 50, Qt::gray))), 0);

        // A failed load has to leave the grain loaded earlier in place, which is why the stored
        // path is checked after each refusal.
        QVERIFY(!engine.load_custom_texture(dir.filePath(QStringLiteral("missing.png"))));
        QCOMPARE(engine.custom_texture_path, path);
        // Too large to decode, by its header: refused like an unreadable file.
        const QString wide = dir.filePath(QStringLiteral("wide.png"));
        // The file has just 16385 pixels in all, so it is the length of a side that gets it
        // refused, not the total number of pixels.
        QVERIFY(filled(16385, 1, Qt::gray).save(wide));
        QVERIFY(!engine.load_custom_texture(wide));
        QVERIFY(!engine.load_custom_stamp(wide));
        QCOMPARE(engine.custom_texture_path, path);
        // Clearing the grain resets the override when it is "custom", since that name would no
        // longer have an image. The second half shows that an override naming another texture is
        // left alone.
        engine.set_advanced_dynamics({.texture_override = QStringLiteral("custom")});
        engine.clear_custom_texture();
        QVERIFY(engine.custom_texture.isNull());
        QVERIFY(engine.texture_override.isEmpty());
        engine.set_advanced_dynamics({.texture_override = QStringLiteral("chalk")});
        engine.clear_custom_texture();
        QCOMPARE(engine.texture_override, QStringLiteral("chalk"));
    }

    void stamps()
    {
        BrushEngine engine(QString{});
        engine.set_stamp_recolor_enabled(true);
        // The star's tip is 43 px above the centre of the 100 px image, at y = 7. Row 8 is
        // therefore painted and row 5 is empty.
        const QImage star = engine._colored_stamp(QStringLiteral("star"), 100, 1.0);
        QCOMPARE(star.size(), QSize(100, 100));
        QCOMPARE(star.format(), argb32());
        QVERIFY(qAlpha(star.pixel(50, 8)) > 100);  // outer point, 43 px above the centre
        QCOMPARE(qAlpha(star.pixel(50, 5)), 0);
        // Between two points the edge runs through the inner corner at 18.92 px.
        const double a = (-90 + 36) * M_PI / 180;
        // The angle is -54 degrees, halfway between two points, with y growing downwards. At 16 px
        // from the centre this is pixel (59, 37), inside the inner corner; at 22 px it is pixel
        // (62, 32), outside it. A star turned by half a point would fail both checks.
        QVERIFY(qAlpha(star.pixel(int(50 + 16 * std::cos(a)), int(50 + 16 * std::sin(a)))) > 200);
        QCOMPARE(qAlpha(star.pixel(int(50 + 22 * std::cos(a)), int(50 + 22 * std::sin(a)))), 0);
        QCOMPARE(QColor(star.pixel(50, 50)), QColor(0x2F7FD3));

        // Source colours: the built-in star is yellow, the leaf green.
        engine.set_stamp_recolor_enabled(false);
        QCOMPARE(QColor(engine._colored_stamp(QStringLiteral("star"), 60, 1.0).pixel(30, 30)), QColor(0xFFD34D));
        QCOMPARE(QColor(engine._colored_stamp(QStringLiteral("leaf"), 60, 1.0).pixel(30, 24)), QColor(0x5CA65C));
        const QImage half = BrushEngine::_apply_stamp_opacity(BrushEngine::_builtin_stamp_source(QStringLiteral("round"), 30), 0.5);
        // Half of 255 is 127.5, so 128 shows that the dimmed alpha is rounded and not cut off.
        QCOMPARE(qAlpha(half.pixel(15, 15)), 128);

        // Stamps are cached at full opacity and dimmed by the painter: within 2 of dimming
        // the image itself.
        for (const QString& name : {QStringLiteral("cloud"), QStringLiteral("star")}) {
            // Checked over both a transparent and a noisy background, because the two ways of
            // dimming round at different steps, and those differences depend on what lies beneath.
            for (double opacity : {0.23, 0.5, 0.81}) for (bool background : {false, true}) {
                const QImage dimmed = engine._colored_stamp(name, 64, opacity);
                const QImage full = engine._colored_stamp(name, 64, 1.0);
                QImage by_image = background ? noise_image(64, 64, 9) : empty_image(64, 64);
                QImage by_painter = by_image.copy();
                {
                    QPainter p(&by_image);
                    p.drawImage(0, 0, dimmed);
                }
                {
                    QPainter p(&by_painter);
                    p.setOpacity(opacity);
                    // The full-strength stamp with the painter's opacity stands for how cached
                    // stamps are drawn, so one cached image can serve each opacity of a pressure
                    // stroke.
                    p.drawImage(0, 0, full);
                }
                int worst = 0;
                for (int y = 0; y < 64; ++y)
                    for (int x = 0; x < 64; ++x)
                        worst = std::max(worst, channel_difference(by_image.pixel(x, y), by_painter.pixel(x, y)));
                // Faint antialiased edge pixels round differently by a step at most.
                QVERIFY2(worst <= 2, qPrintable(QStringLiteral("%1 %2: %3").arg(name).arg(opacity).arg(worst)));
            }
        }
        QVERIFY(engine.stamp_cache.size() <= 40);
    }

    // Large stamps of many sizes (a pressure stroke at a big width) stay within the byte bound;
    // the newest is always kept.
    void stamp_cache_holds_bounded_bytes()
    {
        BrushEngine engine(QString{});
        engine.set_preset(QStringLiteral("Star Stamp"));
        // Each stamp takes 4 bytes per pixel, about 5.8 to 6.1 MB, and all forty together would
        // need roughly 238 MB. The count limit of 40 would not be exceeded, so an entry that
        // disappears here was dropped for its bytes.
        for (int size = 1200; size < 1240; ++size) {
            const QImage& stamp = engine._colored_stamp(QStringLiteral("star"), size, 1.0);
            QCOMPARE(stamp.width(), size);
        }
        QVERIFY(engine.stamp_cache.bytes() <= BrushEngine::STAMP_CACHE_BYTES);
        // At least one entry must remain: the stamp just returned is still needed by its caller,
        // even when it is large.
        QVERIFY(engine.stamp_cache.size() >= 1 && engine.stamp_cache.size() < 40);
        QCOMPARE(engine._colored_stamp(QStringLiteral("star"), 1239, 1.0).width(), 1239);
    }

    void stamp_counts()
    {
        BrushEngine engine(QString{});
        engine.set_preset(QStringLiteral("Star Stamp"));
        engine.set_size(1);
        QImage image = empty_image(520, 40);
        // Width 1: interval 1, so 500 px would be 500 stamps; 96 are drawn, 5.2 px apart.
        engine.render_segment(image, QPointF(10, 20), QPointF(510, 20), mouse_sample(), nullptr);
        // The size is tiny so that transparent gaps remain between stamps 5.2 px apart; otherwise
        // neighbours would merge and the number of runs would say nothing about the number of
        // stamps.
        QCOMPARE(runs_on_row(image, 20), 96);
        // One stamp exactly at the end of a short segment.
        engine.set_size(10);
        // The segment is half a pixel long, far shorter than the spacing at this size, and still
        // has to leave a mark, so that a tap or a very slow stroke does not vanish.
        QImage small = empty_image(100, 100);
        engine.render_segment(small, QPointF(30, 30), QPointF(30.5, 30), mouse_sample(), nullptr);
        QCOMPARE(runs_on_row(small, 30), 1);
        QVERIFY(qAlpha(small.pixel(30, 30)) > 0);
        QCOMPARE(qAlpha(small.pixel(30, 44)), 0);
        // Stamp size is at least 2 px.
        engine.set_size(0.05);
        // Start and end coincide here, so the segment has neither a length nor a direction, and
        // the minimum stamp size alone has to make it visible.
        QImage tiny = empty_image(20, 20);
        engine.render_segment(tiny, QPointF(10, 10), QPointF(10, 10), mouse_sample(), nullptr);
        QVERIFY(alpha_sum(tiny) > 0);
    }

    void turned_stamps_undo_completely()
    {
        QTemporaryDir dir;
        BrushEngine engine(QString{});
        QVERIFY(use_square_stamp(engine, dir));

        // Noise gives neighbouring pixels different values, so a tile that was painted but not
        // captured shows up as a mismatch after undo.
        QImage image = noise_image(400, 400, 21);
        const QImage original = image.copy();
        // Created before the first segment, because the undo record can keep only the pixels that
        // were there before it saw them change.
        TileUndo undo(image.size(), 1, QStringLiteral("l"), image);
        QRectF dirty;
        // The segments run diagonally, so the square stamps are turned by 45 degrees. A corner
        // then reaches about 0.71 of the side from the centre instead of 0.5, 56.6 px rather than
        // 40 for an 80 px square, and both the returned area and the captured tiles have to
        // include it.
        for (int i = 0; i < 5; ++i) {
            const QPointF a(60 + i * 50, 60 + i * 50);
            dirty |= engine.render_segment(image, a, a + QPointF(50, 50), mouse_sample(), &undo);
        }
        // Every changed pixel lies inside the returned area.
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixel(x, y) != original.pixel(x, y))
                    QVERIFY2(dirty.contains(QPointF(x + 0.5, y + 0.5)), qPrintable(QStringLiteral("%1,%2").arg(x).arg(y)));
        auto command = undo.finish();
        QVERIFY(command);
        // The before tiles must bring back the exact original, and the after tiles must then
        // change the image again, so a command holding the same pixels on both sides would fail.
        restore_tiles(image, command->before);
        QCOMPARE(image, original);
        restore_tiles(image, command->after);
        QVERIFY(image != original);
    }

    // Stamps are antialiased like every segment: a turned stamp whose artwork fills its image to
    // the border has smooth edges, not a stair-stepped one.
    void turned_stamp_edges_are_smooth()
    {
        QTemporaryDir dir;
        BrushEngine engine(QString{});
        QVERIFY(use_square_stamp(engine, dir));
        QImage image = empty_image(300, 300);
        engine.render_segment(image, QPointF(100.3, 100.6), QPointF(100.3, 100.6) + QPointF(0.7, 0.7), mouse_sample(),
                              nullptr);
        // The turned square covers about 6400 px, so more than 4000 opaque pixels means its inside
        // is solid. A stair-stepped edge would leave no pixel between 0 and 255, so the count of
        // partial pixels is what detects missing antialiasing.
        int partial = 0, opaque = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const int a = qAlpha(image.pixel(x, y));
                partial += a > 0 && a < 255 ? 1 : 0;
                opaque += a == 255 ? 1 : 0;
            }
        }
        // One 80-px square turned by 45 degrees: its 320 px of outline are partly covered pixels.
        QVERIFY2(opaque > 4000, qPrintable(QString::number(opaque)));
        QVERIFY2(partial > 250, qPrintable(QString::number(partial)));
    }

    void kinds_paint_where_they_should()
    {
        BrushEngine engine(QString{});
        engine.set_preset(QStringLiteral("Studio Ink"));
        engine.set_size(10);
        engine.set_color(QColor(255, 0, 0));
        QImage image = empty_image(100, 100);
        // The returned area has to equal segment_rect for the same points and width, so callers
        // can work out the area to repaint without painting first.
        const QRectF dirty = engine.render_segment(image, QPointF(20, 50), QPointF(80, 50), mouse_sample(), nullptr);
        QCOMPARE(dirty, BrushEngine::segment_rect(QPointF(20, 50), QPointF(80, 50), 10));
        QCOMPARE(image.pixel(50, 50), qRgba(255, 0, 0, 255));
        // At width 10 the line spans y = 45 to 55, so row 44 must stay untouched while row 47 is
        // fully covered.
        QCOMPARE(qAlpha(image.pixel(50, 44)), 0);
        QCOMPARE(qAlpha(image.pixel(50, 47)), 255);
        // Round caps reach beyond the end; about 10 x 60 + a disc of coverage in total.
        QVERIFY(qAlpha(image.pixel(83, 50)) == 255);
        // The expected area is 600 + 78.5 = 678.5 px, the two round ends together making one disc
        // of radius 5. The limit of 3 px allows for rounding along the antialiased outline.
        const double area = alpha_sum(image) / 255.0;
        QVERIFY2(std::abs(area - (600 + M_PI * 25)) < 3, qPrintable(QString::number(area)));

        // Soft line: three passes, strongest in the middle, flush ends with flat caps.
        engine.set_preset(QStringLiteral("Soft Airbrush"));
        QImage soft = empty_image(100, 100);
        // The last argument asks for flat caps; the pixels just beyond x = 20 and x = 80 are
        // therefore expected to be empty, where a round end would have left paint.
        engine.render_segment(soft, QPointF(20, 50), QPointF(80, 50), mouse_sample(), nullptr, false, {}, true);
        QVERIFY(qAlpha(soft.pixel(50, 50)) > qAlpha(soft.pixel(50, 53)));
        // The centres of rows 53 and 46 lie 3.5 px on either side of y = 50, so the lower row must
        // not be weaker than its mirror image; equal values pass.
        QVERIFY(qAlpha(soft.pixel(50, 53)) > qAlpha(soft.pixel(50, 46 - 0)) - 1);
        QVERIFY(qAlpha(soft.pixel(50, 53)) > 0);
        QCOMPARE(qAlpha(soft.pixel(81, 50)), 0);
        QCOMPARE(qAlpha(soft.pixel(18, 50)), 0);
        const double a = 0.24;
        // Three passes stack at 0.16, 0.3 and 0.54 of the preset's 0.24. What remains uncovered is
        // 0.9616 * 0.928 * 0.8704 = 0.7767, so the alpha is 0.2233, about 57 of 255. Adding the
        // passes up instead would give 0.24 and miss the tolerance.
        const double expected = 1 - (1 - a * 0.16) * (1 - a * 0.3) * (1 - a * 0.54);
        QVERIFY(std::abs(qAlpha(soft.pixel(50, 50)) / 255.0 - expected) < 0.01);

        // Eraser lowers alpha, also under alpha lock.
        engine.set_preset(QStringLiteral("Hard Eraser"));
        QImage opaque = filled(100, 100, Qt::green);
        engine.render_segment(opaque, QPointF(20, 50), QPointF(80, 50), mouse_sample(), nullptr, true);
        QCOMPARE(qAlpha(opaque.pixel(50, 50)), 0);
        QCOMPARE(qAlpha(opaque.pixel(50, 30)), 255);
        engine.set_preset(QStringLiteral("Soft Eraser"));
        QImage soft_erased = filled(100, 100, Qt::green);
        engine.render_segment(soft_erased, QPointF(20, 50), QPointF(80, 50), mouse_sample(), nullptr);
        // One pass removes about 30 percent: 255 * 0.7 = 178.5. Unlike the hard eraser above, it
        // must leave part of the paint in place.
        QVERIFY(std::abs(qAlpha(soft_erased.pixel(50, 50)) - 178) <= 1);
    }

    void alpha_lock_protects_transparency_data()
    {
        QTest::addColumn<QString>("preset");
        for (const char* name : {"Studio Ink", "Pencil Rough", "Dry Brush", "Soft Shading", "Star Stamp",
                                 "Soft Colour Blender", "Colour Mixer", "Smudge Blender"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }
    void alpha_lock_protects_transparency()
    {
        // The listed presets cover lines, textures, stamps and colour blenders, so alpha lock is
        // checked for each of these ways of writing pixels and not just for one.
        QFETCH(QString, preset);
        BrushEngine engine(QString{});
        engine.set_preset(preset);
        engine.set_size(12);
        // With alpha locked, a fully transparent image has nothing that may change. finish() then
        // returns no command, so the stroke does not leave an empty undo step.
        QImage image = empty_image(200, 200);
        TileUndo undo(image.size(), 0, QStringLiteral("l"), image);
        engine.begin_stroke(image, QPointF(40, 40));
        engine.render_segment(image, QPointF(40, 40), QPointF(160, 150), pen(0.8), &undo, true);
        engine.end_stroke();
        QVERIFY(!undo.finish());

        // With a half-painted image only the painted half can change, and its alpha is kept.
        QImage half = empty_image(200, 200);
        {
            QPainter p(&half);
            p.fillRect(QRect(0, 0, 100, 200), QColor(255, 255, 255, 200));
        }
        const QImage before = half.copy();
        engine.begin_stroke(half, QPointF(40, 100));
        // The stroke crosses from the painted half into the empty one at x = 100. Colours may
        // change on the left, but alpha has to stay exactly 200 there and 0 on the right,
        // antialiased pixels at the stroke's edge included.
        engine.render_segment(half, QPointF(40, 100), QPointF(160, 100), pen(0.8), nullptr, true);
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 200; ++x) {
                QCOMPARE(qAlpha(half.pixel(x, y)), qAlpha(before.pixel(x, y)));
            }
    }

    void blending_kinds()
    {
        BrushEngine engine(QString{});
        engine.set_color(QColor(255, 0, 0));
        engine.set_size(8);

        // Blend over transparency paints nothing, whatever it samples.
        engine.set_preset(QStringLiteral("Soft Colour Blender"));
        QImage empty = empty_image(60, 60);
        engine.render_segment(empty, QPointF(10, 30), QPointF(50, 30), mouse_sample(), nullptr);
        QCOMPARE(alpha_sum(empty), 0);

        // Colour mixer: white under a red brush mixes to (255, 115, 115).
        engine.set_preset(QStringLiteral("Colour Mixer"));
        QImage white = filled(60, 60, Qt::white);
        // begin_stroke comes before the segment because blending strokes carry a colour from one
        // segment to the next, which is picked up at the starting point.
        engine.begin_stroke(white, QPointF(10, 30));
        engine.render_segment(white, QPointF(10, 30), QPointF(50, 30), mouse_sample(), nullptr);
        // Read before end_stroke, which clears the carried colour. The value is white moved 55
        // percent towards red: 255 * 0.45 = 114.75, rounded to 115.
        QCOMPARE(*engine.stroke_mix_color, QColor(255, 115, 115));
        const QRgb painted = white.pixel(30, 30);
        QCOMPARE(qRed(painted), 255);
        // The paint is laid on with partial opacity, so green ends strictly between the white
        // canvas and the mixed colour.
        QVERIFY(qGreen(painted) < 255 && qGreen(painted) > 115);
        engine.end_stroke();
        QVERIFY(!engine.stroke_mix_color);

        // Wet blender: mixed to (255, 199, 199), then with the carried white by 0.34.
        engine.set_preset(QStringLiteral("Wet Colour Blender"));
        QImage wet = filled(60, 60, Qt::white);
        engine.begin_stroke(wet, QPointF(10, 30));
        // Right after begin_stroke the carried colour is the white under the starting point, not
        // the red of the brush.
        QCOMPARE(*engine.stroke_mix_color, QColor(255, 255, 255));
        engine.render_segment(wet, QPointF(10, 30), QPointF(50, 30), mouse_sample(), nullptr);
        // The first mix takes 22 percent of red, giving 199. Moving the carried 255 towards that
        // by 0.34 gives 255 - 56 * 0.34 = 235.96, so 236.
        QCOMPARE(*engine.stroke_mix_color, QColor(255, 236, 236));
        engine.end_stroke();

        // Smudge: starts on red, renews 38 % from the blue under the segment's end.
        engine.set_preset(QStringLiteral("Smudge Blender"));
        QImage halves = filled(100, 60, Qt::blue);
        {
            QPainter p(&halves);
            p.fillRect(QRect(0, 0, 40, 60), Qt::red);
        }
        // The stroke begins on the red side, but its first segment lies wholly on blue. Any red
        // found there must therefore have been carried by the stroke.
        engine.begin_stroke(halves, QPointF(10, 30));
        engine.render_segment(halves, QPointF(70, 30), QPointF(80, 30), mouse_sample(), nullptr);
        // 62 percent of red 255 is 158.1 and 38 percent of blue 255 is 96.9, hence (158, 0, 97).
        QCOMPARE(*engine.stroke_smudge_color, QColor(158, 0, 97));
        const QRgb smudged = halves.pixel(75, 30);
        QVERIFY(qRed(smudged) > 60); // red dragged onto blue
        // The second segment continues from the carried colour rather than from red, so the red
        // fades step by step: the new mix is about (98, 0, 157). This expects the canvas under
        // (90, 30) to be pure blue still.
        engine.render_segment(halves, QPointF(80, 30), QPointF(90, 30), mouse_sample(), nullptr);
        QCOMPARE(*engine.stroke_smudge_color, BrushEngine::_mix_colors(QColor(158, 0, 97), Qt::blue, 0.38));
        engine.end_stroke();
    }

    void sampling()
    {
        QImage image = empty_image(50, 50);
        // With no painted pixel in reach, whether the area is transparent or lies outside the
        // image, the result is transparent black and not a division by zero.
        QCOMPARE(BrushEngine::_sample_average_color(image, QPointF(25, 25), 5), QColor(0, 0, 0, 0));
        QCOMPARE(BrushEngine::_sample_average_color(image, QPointF(-500, 25), 5), QColor(0, 0, 0, 0));
        {
            QPainter p(&image);
            p.fillRect(QRect(0, 0, 25, 50), QColor(200, 100, 0, 128));
        }
        // Only painted pixels count: the colour is theirs, the alpha their mean alpha.
        const QColor mean = BrushEngine::_sample_average_color(image, QPointF(25, 25), 20);
        // The sample straddles the painted edge at x = 25. Averaging the transparent pixels too
        // would bring the alpha to around 64 instead of 128. One level of tolerance covers the
        // premultiplied storage, where 200 is kept as about 100.
        QVERIFY(std::abs(mean.red() - 200) <= 1 && std::abs(mean.green() - 100) <= 1 && mean.blue() == 0);
        QVERIFY(std::abs(mean.alpha() - 128) <= 1);
        QCOMPARE(BrushEngine::_mix_colors(QColor(0, 0, 0, 0), QColor(255, 255, 255, 255), 0.5),
                 QColor(128, 128, 128, 128));
        // A mixing amount of 7 is limited to 1, so the result is the second colour exactly.
        QCOMPARE(BrushEngine::_mix_colors(QColor(10, 20, 30), QColor(255, 255, 255), 7), QColor(255, 255, 255));
    }

    void jitter_clip_and_undo_round_trip()
    {
        BrushEngine engine(QString{});
        engine.set_preset(QStringLiteral("Ink Brush"));
        engine.set_size(20);
        engine.set_advanced_dynamics({.size_jitter = 0.5});
        QImage first = empty_image(120, 120);
        QImage second = empty_image(120, 120);
        // The same segment is rendered twice with jitter on. The jitter has to depend on the input
        // and not on a running random state, or the two images would differ.
        engine.render_segment(first, QPointF(20, 20), QPointF(90, 80), pen(0.7), nullptr);
        engine.render_segment(second, QPointF(20, 20), QPointF(90, 80), pen(0.7), nullptr);
        QCOMPARE(first, second);

        // A clip path confines the paint.
        engine.set_advanced_dynamics({.size_jitter = 0.0});
        QPainterPath clip;
        clip.addRect(QRectF(0, 0, 60, 120));
        QImage clipped = empty_image(120, 120);
        engine.render_segment(clipped, QPointF(10, 60), QPointF(110, 60), mouse_sample(), nullptr, false, clip);
        // The stroke runs on to x = 110, but the clip ends at 60: pixel 40 is painted at full
        // strength and pixel 70 stays empty.
        QCOMPARE(qAlpha(clipped.pixel(40, 60)), 255);
        QCOMPARE(qAlpha(clipped.pixel(70, 60)), 0);

        // Undo restores exactly and redo re-applies exactly, for a mixed stroke.
        QImage image = noise_image(300, 300, 4);
        const QImage original = image.copy();
        // One undo record spans the whole stroke although the preset changes between segments, so
        // direct lines, grains, stamps, erasing and smudging must all report their changes to the
        // same record. The order matters too, because later segments may touch tiles captured
        // earlier, and those must keep their first contents.
        TileUndo undo(image.size(), 2, QStringLiteral("l"), image);
        const char* presets[] = {"Pencil Rough", "Soft Shading", "Hard Eraser", "Leaf Stamp", "Smudge Blender",
                                 "Dry Brush", "Marker Brush"};
        engine.begin_stroke(image, QPointF(20, 20));
        int i = 0;
        for (const char* name : presets) {
            engine.set_preset(QString::fromLatin1(name));
            engine.render_segment(image, QPointF(20 + i * 35, 30 + i * 30), QPointF(60 + i * 30, 50 + i * 32),
                                  pen(0.9), &undo);
            ++i;
        }
        engine.end_stroke();
        // Taken after the stroke and before any restore, as the exact image that redo has to
        // reproduce.
        const QImage painted = image.copy();
        auto command = undo.finish();
        QVERIFY(command);
        restore_tiles(image, command->before);
        QCOMPARE(image, original);
        restore_tiles(image, command->after);
        QCOMPARE(image, painted);
    }

    void textured_line_follows_canvas_grain()
    {
        BrushEngine engine(QString{});
        engine.set_preset(QStringLiteral("Noise Shader"));
        engine.set_size(24);
        engine.set_color(QColor(0, 0, 0));
        QImage a = empty_image(200, 100);
        QImage b = empty_image(200, 100);
        // The grain stays fixed on the canvas: two strokes over the same place show it alike.
        engine.render_segment(a, QPointF(20, 50), QPointF(180, 50), mouse_sample(), nullptr);
        // The same line is drawn in the opposite direction. Grain laid from the start of the
        // stroke or turned along it would come out differently, so equal images mean it depends on
        // canvas position alone.
        engine.render_segment(b, QPointF(180, 50), QPointF(20, 50), mouse_sample(), nullptr);
        QCOMPARE(a, b);
        // Not flat: the noise grain varies the alpha inside the stroke.
        QVERIFY(qAlpha(a.pixel(100, 50)) != qAlpha(a.pixel(101, 50)) || qAlpha(a.pixel(100, 50)) != qAlpha(a.pixel(100, 51)));
        // Rotated grain goes through the painter and still paints.
        engine.set_advanced_dynamics({.texture_rotation = 30.0});
        QImage turned = empty_image(200, 100);
        engine.render_segment(turned, QPointF(20, 50), QPointF(180, 50), mouse_sample(), nullptr);
        // Turning the grain moves different texels under the line, so the pixels cannot be
        // compared with the unturned stroke; just the total amount of paint is checked, loosely.
        QVERIFY(alpha_sum(turned) > alpha_sum(a) / 2);
    }

    // A turned grain is painted by an antialiasing painter that samples the pattern as it is,
    // not blurred by smooth filtering. Clipped to the whole image, everything goes through the
    // painter, so the two agree up to colour rounding.
    void turned_grain_matches_painter_data()
    {
        // The angles are multiples of 5 degrees, so the engine's rounding of the rotation leaves
        // them as they are. The "Dry Brush" row covers the branch with its own backbone and grain
        // strengths.
        QTest::addColumn<QString>("preset");
        QTest::addColumn<double>("rotation");
        QTest::newRow("noise 30") << QStringLiteral("Noise Shader") << 30.0;
        QTest::newRow("crosshatch 45") << QStringLiteral("Crosshatch Texture") << 45.0;
        QTest::newRow("dry 125") << QStringLiteral("Dry Brush") << 125.0;
    }
    void turned_grain_matches_painter()
    {
        QFETCH(QString, preset);
        QFETCH(double, rotation);
        BrushEngine engine(QString{});
        engine.set_preset(preset);
        engine.set_size(10);
        engine.set_color(QColor(20, 40, 60));
        engine.set_advanced_dynamics({.texture_rotation = rotation});
        const QPointF start(20.3, 50.2), end(180.6, 70.9);
        QPainterPath everything;
        everything.addRect(QRectF(0, 0, 200, 120));
        QImage actual = empty_image(200, 120);
        engine.render_segment(actual, start, end, mouse_sample(), nullptr, false, everything);

        // A dry line uses a backbone of 0.3 strength at 0.6 of the width and grain at 0.78; the
        // other textured lines use 0.42, 0.72 and 0.92. At size 10 the backbone is 6 or 7.2 px
        // wide.
        const bool dry = engine.spec().kind == BrushKind::dry_line;
        const double opacity = engine.spec().opacity;
        QImage expected = empty_image(200, 120);
        {
            QPainter p(&expected);
            p.setRenderHint(QPainter::Antialiasing);
            p.setClipPath(everything);
            // The backbone's strength goes into the pen colour, and setOpacity is called only
            // after this line is drawn. Set earlier, it would dim the backbone a second time.
            QColor backbone = engine.color;
            backbone.setAlphaF(static_cast<float>(opacity * (dry ? 0.3 : 0.42)));
            p.setPen(QPen(backbone, 10 * (dry ? 0.6 : 0.72), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.drawLine(start, end);
            // Uses the engine's own texture brush, which already holds the colour and the
            // rotation. The grain goes on after the backbone, and smooth pixmap filtering is left
            // off so that the pattern stays sharp.
            p.setPen(QPen(engine._texture_brush(engine.spec().texture).brush, 10, Qt::SolidLine, Qt::RoundCap,
                          Qt::RoundJoin));
            p.setOpacity(opacity * (dry ? 0.78 : 0.92));
            p.drawLine(start, end);
        }
        // The whole image is compared, outline included, because with the clip in place both sides
        // use the same rasteriser.
        int worst = 0;
        for (int y = 0; y < 120; ++y)
            for (int x = 0; x < 200; ++x)
                worst = std::max(worst, channel_difference(expected.pixel(x, y), actual.pixel(x, y)));
        QVERIFY2(worst <= 2, qPrintable(QString::number(worst)));
    }
};

// The class with Q_OBJECT is declared in a .cpp file, so its generated moc code has to be included
// here, after the full class definition, for the slots to be found and linked.
MORVANE_TEST_MAIN(TestBrushPaint)
#include "test_brush_paint.moc"
