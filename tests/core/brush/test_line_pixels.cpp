#include <QtTest>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

#include "core/brush/brush_engine.h"
#include "core/brush/raster_line.h"
#include "core/brush/tile_undo.h"
#include "core/common/image.h"
#include "support/test_environment.h"

using namespace morvane;

// The direct line blender's pixels, pinned by checksums of a table of lines: any change to how it
// computes coverage or blends, however small, shows here. The existing painter comparisons allow
// a little slack at the edges; these allow none.
namespace {

quint64 checksum(const QImage& image, quint64 h = 1469598103934665603ull)
{
    for (int y = 0; y < image.height(); ++y) {
        const auto* row = reinterpret_cast<const quint32*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            for (int b = 0; b < 4; ++b) {
                h ^= (row[x] >> (8 * b)) & 0xffu;
                h *= 1099511628211ull;
            }
        }
    }
    return h;
}

QImage noise(int w, int h, std::uint32_t seed)
{
    std::mt19937 random(seed);
    QImage image(w, h, argb32());
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const auto bits = static_cast<quint32>(random());
            // A share of opaque and of transparent pixels, the rest anything.
            const int pick = static_cast<int>(bits & 3u);
            const int a = pick == 0 ? 255 : pick == 1 ? 0 : static_cast<int>(bits >> 24);
            row[x] = qPremultiply(qRgba((bits >> 16) & 255, (bits >> 8) & 255, (bits >> 2) & 255, a));
        }
    }
    return image;
}

// Lines of one width: dots, sub-pixel and longer lengths at assorted angles and offsets, and
// lines reaching over every side of a 97 x 83 image.
std::vector<LineShape> lines_of_width(double width, bool flat)
{
    std::vector<LineShape> lines;
    std::mt19937 random(static_cast<std::uint32_t>(width * 1000.0) + (flat ? 1u : 0u));
    const auto unit = [&random] { return static_cast<double>(random() >> 8) / 16777216.0; };
    const double lengths[] = {0.0, 0.013, 0.3, 0.625, 1.0, 3.75, 17.0, 60.0};
    for (double length : lengths) {
        for (int k = 0; k < 3; ++k) {
            const QPointF start(10.0 + unit() * 77.0, 8.0 + unit() * 67.0);
            const double angle = unit() * 2.0 * std::numbers::pi;
            lines.push_back({start, start + QPointF(std::cos(angle), std::sin(angle)) * length, width, flat});
        }
    }
    // Whole, half and quarter pixel positions, straight and diagonal.
    lines.push_back({QPointF(20.0, 30.0), QPointF(60.0, 30.0), width, flat});
    lines.push_back({QPointF(20.5, 40.5), QPointF(20.5, 70.5), width, flat});
    lines.push_back({QPointF(30.25, 10.75), QPointF(70.25, 50.75), width, flat});
    // Near and over the edges, and from far off.
    lines.push_back({QPointF(-3.3, 40.2), QPointF(2.1, 44.9), width, flat});
    lines.push_back({QPointF(95.7, 10.4), QPointF(99.2, 12.1), width, flat});
    lines.push_back({QPointF(40.6, -1.2), QPointF(44.3, 0.7), width, flat});
    lines.push_back({QPointF(60.1, 82.4), QPointF(61.9, 84.8), width, flat});
    lines.push_back({QPointF(-20.3, -10.1), QPointF(120.4, 95.6), width, flat});
    lines.push_back({QPointF(-4000.3, 30.2), QPointF(50.3, 41.7), width, flat});
    return lines;
}

constexpr int W = 97;
constexpr int H = 83;

struct WidthRow {
    double width;
    bool flat;
    quint64 expected;
};

template <std::size_t N>
void add_width_rows(const WidthRow (&rows)[N])
{
    QTest::addColumn<double>("width");
    QTest::addColumn<bool>("flat");
    QTest::addColumn<quint64>("expected");
    for (const WidthRow& row : rows)
        QTest::addRow("w%g %s", row.width, row.flat ? "flat" : "round") << row.width << row.flat << row.expected;
}

// Prints the checksum a row got, for a deliberate change of pixels to restate.
void compare_checksum(quint64 h, quint64 expected)
{
    if (h != expected)
        qInfo("%s: 0x%llxull", QTest::currentDataTag(), static_cast<unsigned long long>(h));
    QCOMPARE(h, expected);
}

} // namespace

class TestLinePixels : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void solid_lines_data()
    {
        const WidthRow rows[] = {
            {0.3, false, 0x31dd946254fd7c49ull},
            {0.3, true, 0xefae26afdb47b1e1ull},
            {0.8, false, 0xfa2efdb9d262a215ull},
            {0.8, true, 0x4acecd016030f7a5ull},
            {1.5, false, 0x87974d33fb40e90aull},
            {1.5, true, 0xf09f50e5046712c4ull},
            {2.2, false, 0x3a96f92317ad1372ull},
            {2.2, true, 0xf7a659bf8aca9711ull},
            {3.7, false, 0xdb7a6aab57b1a9b1ull},
            {3.7, true, 0x65beb14e859ffd4aull},
            {8.0, false, 0x9919e9d24ca72cf0ull},
            {8.0, true, 0xff90e0587b53a1dfull},
            {13.3, false, 0x5301e80304845e7cull},
            {13.3, true, 0xb9ebf1de0cb39af3ull},
            {32.0, false, 0x32ef603813e000ffull},
            {32.0, true, 0x667c6ae5c65be881ull},
            {64.5, false, 0x3982e0c6a208ec22ull},
            {64.5, true, 0x6cc4d50ed0bbfb84ull},
            {128.0, false, 0xbc380d706b843c0bull},
            {128.0, true, 0xb8aabc0dbb8e9c19ull},
            {300.0, false, 0x3274ac49e8e1e75eull},
        };
        add_width_rows(rows);
    }
    // Every line of a width in turn, in each blend mode with an opaque and a translucent colour.
    void solid_lines()
    {
        QFETCH(double, width);
        QFETCH(bool, flat);
        QFETCH(quint64, expected);
        const std::vector<LineShape> lines = lines_of_width(width, flat);
        quint64 h = 1469598103934665603ull;
        const QRgb colours[] = {0xff14141eu, qPremultiply(qRgba(200, 60, 20, 170)), qPremultiply(qRgba(40, 90, 200, 9))};
        for (int mode = 0; mode < 3; ++mode) {
            for (QRgb colour : colours) {
                QImage image = mode == 0 && colour == colours[0] ? empty_image(W, H) : noise(W, H, 3);
                for (const LineShape& line : lines)
                    blend_line(image, line, colour, static_cast<LineBlend>(mode));
                h = checksum(image, h);
            }
        }
        compare_checksum(h, expected);
    }

    void pattern_lines_data()
    {
        const WidthRow rows[] = {
            {1.5, false, 0xaed184977e2a88f8ull},
            {3.7, false, 0xbeede42cca0c8418ull},
            {3.7, true, 0x128d6f2915295cfcull},
            {8.0, false, 0x190898cca082d7b2ull},
            {32.0, false, 0xc06a5a75dbefa18dull},
            {32.0, true, 0xe0c8a0959b842013ull},
            {128.0, false, 0x989bff29e6b4d745ull},
        };
        add_width_rows(rows);
    }
    // A tile of odd size repeats from the image origin, faint and full.
    void pattern_lines()
    {
        QFETCH(double, width);
        QFETCH(bool, flat);
        QFETCH(quint64, expected);
        const std::vector<LineShape> lines = lines_of_width(width, flat);
        const QImage tile = noise(13, 7, 5);
        quint64 h = 1469598103934665603ull;
        for (int mode = 0; mode < 3; ++mode) {
            for (double opacity : {1.0, 0.44, 0.05}) {
                QImage image = noise(W, H, 4);
                for (const LineShape& line : lines)
                    blend_line_pattern(image, line, tile, opacity, static_cast<LineBlend>(mode));
                h = checksum(image, h);
            }
        }
        compare_checksum(h, expected);
    }

    // Opaque colours over drawings holding them already, for every value of each channel: a
    // colour that comes back from itself at every level leaves such pixels as they are, one
    // that does not is blended. A tile of the colour alone blends each pixel in turn and serves
    // as the reference.
    void opaque_colour_over_itself()
    {
        std::mt19937 random(11);
        const auto unit = [&random] { return static_cast<double>(random() >> 8) / 16777216.0; };
        std::vector<LineShape> lines;
        for (int i = 0; i < 40; ++i) {
            const QPointF a(4.0 + unit() * 32.0, 4.0 + unit() * 32.0);
            lines.push_back({a, a + QPointF(unit() * 2.0 - 1.0, unit() * 2.0 - 1.0), 1.5 + unit() * 9.0, false});
        }
        for (int v = 0; v < 256; ++v) {
            const QRgb colour = qRgba(v, 255 - v, v ^ 0x5a, 255);
            QImage drawing(40, 40, argb32());
            drawing.fill(colour);
            for (int y = 0; y < 40; y += 3)
                reinterpret_cast<QRgb*>(drawing.scanLine(y))[(y * 7) % 40] = 0xff808080u;
            QImage tile(1, 1, argb32());
            tile.fill(colour);
            QImage painted = drawing;
            QImage reference = drawing;
            for (const LineShape& line : lines) {
                blend_line(painted, line, colour, LineBlend::source_over);
                blend_line_pattern(reference, line, tile, 1.0, LineBlend::source_over);
            }
            if (painted != reference)
                QFAIL(qPrintable(QStringLiteral("channel value %1").arg(v)));
        }
    }

    void crossing_paint_data()
    {
        const WidthRow rows[] = {
            {3.7, false, 0x1f83b835158d2ae1ull},
            {8.0, false, 0xdffad292e212af1bull},
            {8.0, true, 0x98a02a755f7f2e00ull},
            {32.0, false, 0xe91c83b78f8565c0ull},
            {128.0, false, 0xec1fcae6b769dacdull},
        };
        add_width_rows(rows);
    }
    // Short overlapping segments in turn of one colour and then of others across it: another
    // opaque colour, the same colour translucent, one equal in colour but not in alpha, a
    // translucent one under an opaque one, over a drawing with pixels of the first already.
    void crossing_paint()
    {
        QFETCH(double, width);
        QFETCH(bool, flat);
        QFETCH(quint64, expected);
        const QRgb ink = 0xff14781eu;
        const QRgb passes[][2] = {
            {ink, 0xffc83c14u},
            {ink, qPremultiply(qRgba(0x14, 0x78, 0x1e, 128))},
            {ink, 0xfe14781eu},
            {qPremultiply(qRgba(200, 60, 20, 90)), ink},
            {0xfe14781eu, ink},
            {0xfe14781eu, 0xfe14781eu},
        };
        quint64 h = 1469598103934665603ull;
        for (const auto& colours : passes) {
            QImage image = noise(W, H, 7);
            // A block of the first colour already there, and scattered pixels of it.
            for (int y = 30; y < 55; ++y) {
                auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
                for (int x = 0; x < W; ++x) {
                    if ((x >= 20 && x < 70) || (x * 7 + y * 3) % 5 == 0)
                        row[x] = colours[0];
                }
            }
            for (int pass = 0; pass < 2; ++pass) {
                for (int i = 0; i < 160; ++i) {
                    const double t = i / 160.0;
                    const QPointF a = pass == 0 ? QPointF(4.3 + 88.0 * t, 12.6 + 60.0 * t)
                                                : QPointF(90.2 - 84.0 * t, 20.1 + 50.0 * t + 9.0 * std::sin(t * 7.0));
                    const QPointF b = a + (pass == 0 ? QPointF(0.55, 0.375) : QPointF(-0.525, 0.4));
                    blend_line(image, {a, b, width, flat}, colours[pass], LineBlend::source_over);
                }
            }
            h = checksum(image, h);
        }
        compare_checksum(h, expected);
    }

    void outline_points_data()
    {
        QTest::addColumn<QPointF>("start");
        QTest::addColumn<QPointF>("end");
        QTest::addColumn<double>("width");
        QTest::addColumn<quint64>("expected");
        const struct {
            const char* name;
            QPointF start;
            QPointF end;
            double width;
            quint64 expected;
        } rows[] = {
            // Points on whole and half steps of the 1/64 px grid, where the snap rounds, on both
            // sides of the origin.
            {"grid over the left side", QPointF(-2.0, 30.0), QPointF(3.0, 30.0), 8.0, 0xd1f3313ec98ee34bull},
            {"grid halves over the left side", QPointF(-2.0 + 1.0 / 128.0, 30.0 - 1.0 / 128.0),
             QPointF(3.0 + 1.0 / 128.0, 30.0 - 1.0 / 128.0), 8.0, 0xa0376a346e2874b5ull},
            {"grid over the top side", QPointF(10.5, -3.0), QPointF(10.5, 4.0), 5.0, 0x5cc76b4d4211ae74ull},
            {"grid halves over the corner", QPointF(-1.0 - 1.0 / 128.0, -1.0 + 1.0 / 128.0),
             QPointF(6.0 + 1.0 / 128.0, 5.0), 3.0, 0x5cee97fed6271c82ull},
            // Shapes small enough to be swept whole rows, cut by the far sides and corners.
            {"cut by the far corner", QPointF(95.3, 81.6), QPointF(96.2, 82.9), 6.0, 0x70ef1129fa27645bull},
            {"cut by the near corner", QPointF(-0.5, -0.5), QPointF(0.125, 0.25), 7.0, 0x455e4d5edb420df7ull},
            {"cut by the bottom side", QPointF(40.0, 82.5), QPointF(41.0, 82.5), 4.0, 0xfc36d75e9a9c5568ull},
            // Points far from the origin: within reach, beyond it, and beyond it by the width.
            {"from far within reach", QPointF(99999.0, 41.5), QPointF(48.25, 40.0), 6.0, 0x8846f3c4d6dabc49ull},
            {"from beyond reach", QPointF(-3e7, 10.0), QPointF(50.0, 60.0), 9.0, 0xc5faec100e498997ull},
            {"width just within snapping reach", QPointF(40.0, 40.0), QPointF(41.0, 41.0), 1.99e12, 0x31ea5f4cc4a8feafull},
            {"width beyond snapping reach", QPointF(40.0, 40.0), QPointF(41.0, 41.0), 3e12, 0x31ea5f4cc4a8feafull},
        };
        for (const auto& row : rows)
            QTest::newRow(row.name) << row.start << row.end << row.width << row.expected;
    }
    // Round-capped lines whose outline points lie where snapping them to the painter's grid is
    // easiest to get wrong, in each blend mode.
    void outline_points()
    {
        QFETCH(QPointF, start);
        QFETCH(QPointF, end);
        QFETCH(double, width);
        QFETCH(quint64, expected);
        quint64 h = 1469598103934665603ull;
        for (int mode = 0; mode < 3; ++mode) {
            QImage image = noise(W, H, 8);
            blend_line(image, {start, end, width, false}, qPremultiply(qRgba(200, 60, 20, 170)), static_cast<LineBlend>(mode));
            h = checksum(image, h);
        }
        compare_checksum(h, expected);
    }

    void engine_strokes_data()
    {
        QTest::addColumn<QString>("preset");
        QTest::addColumn<double>("size");
        QTest::addColumn<double>("size_jitter");
        QTest::addColumn<double>("opacity_jitter");
        QTest::addColumn<quint64>("expected");
        const struct {
            const char* preset;
            double size;
            quint64 expected;
            double size_jitter = 0.0;
            double opacity_jitter = 0.0;
        } rows[] = {
            {"Studio Ink", 3.0, 0xe29ab9f1fddecccbull},
            {"Studio Ink", 8.0, 0x53ede9b2545094bfull},
            {"Studio Ink", 32.0, 0x977ee2017c2a842eull},
            {"Studio Ink", 128.0, 0xc6507e82a29bc5dbull},
            {"Pencil Rough", 12.0, 0x30523c037e1f7ec8ull},
            {"Dry Brush", 20.0, 0x16bc6aafbb4ce91ull},
            {"Soft Airbrush", 24.0, 0x52b08cf179b33c59ull},
            {"Marker Brush", 16.0, 0x9b84bae27d2f69bcull},
            {"Soft Colour Blender", 14.0, 0x9bdd97999b430687ull},
            {"Wet Colour Blender", 14.0, 0xc842383c0ab3c49bull},
            {"Colour Mixer", 14.0, 0xdef03f1a7f704a83ull},
            {"Smudge Blender", 14.0, 0x971d23f1a283016full},
            {"Hard Eraser", 10.0, 0x6cdc9bd3b22f3c43ull},
            {"Soft Eraser", 30.0, 0x658a3a2c21d167full},
            {"Studio Ink", 16.0, 0xf7dde918901bb968ull, 0.4, 0.3},
            {"Pencil Rough", 12.0, 0xa613e5b03967c484ull, 0.3, 0.5},
            {"Soft Eraser", 20.0, 0x5ee799a62e6e50d3ull, 0.6, 0.0},
        };
        for (const auto& row : rows) {
            const bool jitter = row.size_jitter > 0.0 || row.opacity_jitter > 0.0;
            QTest::addRow("%s %g%s", row.preset, row.size, jitter ? " jitter" : "")
                << QString::fromLatin1(row.preset) << row.size << row.size_jitter << row.opacity_jitter << row.expected;
        }
    }
    // A pressure stroke of short segments over a drawing, as the canvas paints one, tiles
    // captured on the way, with or without jitter of size and opacity; the alpha-locked pass
    // keeps the drawing's transparency.
    void engine_strokes()
    {
        QFETCH(QString, preset);
        QFETCH(double, size);
        QFETCH(double, size_jitter);
        QFETCH(double, opacity_jitter);
        QFETCH(quint64, expected);
        quint64 h = 1469598103934665603ull;
        for (bool alpha_locked : {false, true}) {
            BrushEngine engine(QString{});
            engine.set_preset(preset);
            engine.set_size(size);
            engine.set_advanced_dynamics({.size_jitter = size_jitter, .opacity_jitter = opacity_jitter});
            engine.set_color(QColor(20, 120, 200));
            QImage image = noise(160, 120, 6);
            TileUndo undo(image.size(), 0, QStringLiteral("layer"), image);
            QPointF previous(12.3, 15.8);
            engine.begin_stroke(image, previous);
            for (int i = 1; i <= 120; ++i) {
                const double t = i / 120.0;
                const QPointF next(12.3 + 135.0 * t, 15.8 + 45.0 * t + 30.0 * std::sin(t * 5.0));
                TabletSample sample;
                sample.pressure = 0.55 + 0.45 * std::sin(i * 0.21);
                sample.device = QStringLiteral("stylus");
                engine.render_segment(image, previous, next, sample, &undo, alpha_locked);
                previous = next;
            }
            engine.end_stroke();
            h = checksum(image, h);
        }
        compare_checksum(h, expected);
    }
};

MORVANE_TEST_MAIN(TestLinePixels)
#include "test_line_pixels.moc"
