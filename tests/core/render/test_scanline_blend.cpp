/*
 * Blends random pictures onto one another and checks the result pixel by pixel against what
 * QPainter draws from the same pictures, or against a second route through the blender. A test
 * copies one target, lets the painter or the other route work on the first copy and the blender on
 * the second, then compares the two exactly or within a few levels per channel. The blend calls
 * report through a bool whether they took the job, so the tests check that result as well as the
 * pixels. Where a call is refused, the target must come out unchanged. Fixed seeds make each run
 * work on the same pixels.
 */
#include <QGuiApplication>
#include <QPainter>
#include <QtTest>

#include <random>

#include "core/common/image.h"
#include "core/render/scanline_blend.h"
#include "support/test_environment.h"

using namespace morvane;

namespace {

// Random premultiplied pixels; a quarter of them fully transparent, some opaque.
QImage random_premultiplied(int width, int height, unsigned seed)
{
    // The standard fixes the output of mt19937 for a given seed, so a failing pixel can be
    // reproduced on another machine. Source and target need different seeds, or they would hold
    // the same picture.
    std::mt19937 gen(seed);
    QImage image(width, height, argb32());
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            // The top two bits give 0 to 3: 0 makes the pixel transparent, 1 opaque, and 2 or 3
            // draw an alpha from 0 to 255.
            const unsigned kind = gen() >> 30;
            int a = kind == 0 ? 0 : kind == 1 ? 255 : static_cast<int>(gen() >> 24);
            // A premultiplied channel may not exceed its alpha, and the modulo keeps to that: with
            // alpha 99, a draw of 250 becomes 250 % 100 = 50. Transparent pixels get zero colour
            // without using up a draw.
            const auto channel = [&] { return a == 0 ? 0 : static_cast<int>((gen() >> 24) % (a + 1)); };
            // Separate declarators are evaluated from left to right, so red, green and blue take
            // their draws in a fixed order. As arguments of one call the order would be up to the
            // compiler.
            const int r = channel(), g = channel(), b = channel();
            line[x] = qRgba(r, g, b, a);
        }
    }
    return image;
}

// Returns the worst gap in a single channel, alpha included, so 0 means identical pixels. The
// loops follow the size of a, so b must be at least as large, and both must hold 32-bit pixels.
int largest_difference(const QImage& a, const QImage& b)
{
    int worst = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto* la = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* lb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            worst = std::max({worst, std::abs(qRed(la[x]) - qRed(lb[x])), std::abs(qGreen(la[x]) - qGreen(lb[x])),
                              std::abs(qBlue(la[x]) - qBlue(lb[x])), std::abs(qAlpha(la[x]) - qAlpha(lb[x]))});
        }
    }
    return worst;
}

} // namespace

// Qt Test runs a slot once for each row added by the slot of the same name ending in _data, and
// once if there is none. The slots share no members, so they can run alone or in any order.
class ScanlineBlendTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void matches_the_raster_engine_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<double>("opacity");
        QTest::addColumn<QSize>("size");
        // Four modes with four opacities each plus one banded row make 20 rows.
        for (const auto& [name, mode] : {std::pair{"source over", QPainter::CompositionMode_SourceOver},
                                         std::pair{"multiply", QPainter::CompositionMode_Multiply},
                                         std::pair{"screen", QPainter::CompositionMode_Screen},
                                         std::pair{"overlay", QPainter::CompositionMode_Overlay}}) {
            for (const double opacity : {1.0, 0.75, 0.5, 0.05}) {
                // The mode travels as an int because the column is declared so; the test casts it
                // back.
                QTest::addRow("%s at %g", name, opacity) << int(mode) << opacity << QSize(257, 93);
            }
            // Large enough to be blended in bands of rows side by side.
            QTest::addRow("%s in bands", name) << int(mode) << 0.6 << QSize(611, 307);
        }
    }
    void matches_the_raster_engine()
    {
        QFETCH(int, mode);
        QFETCH(double, opacity);
        QFETCH(QSize, size);
        const auto composition = static_cast<QPainter::CompositionMode>(mode);
        const QImage source = random_premultiplied(size.width(), size.height(), 7);
        const QImage target = random_premultiplied(size.width(), size.height(), 11);
        // A deep copy keeps the painter's work out of target, which the blender needs in its first
        // state below.
        QImage expected = target.copy();
        QPainter painter(&expected);
        painter.setOpacity(opacity);
        painter.setCompositionMode(composition);
        painter.drawImage(0, 0, source);
        // Painting must be finished before the pixels are read for the comparison.
        painter.end();
        QImage ours = target.copy();
        QVERIFY(blend_separable(ours, source, composition, opacity));
        // One level of rounding is allowed per channel. The message carries the measured gap, so a
        // failure shows whether it is a rounding matter or a wrong formula.
        QVERIFY2(largest_difference(ours, expected) <= 1, qPrintable(QString::number(largest_difference(ours, expected))));
    }

    void a_stack_matches_the_painter_layer_by_layer()
    {
        QImage expected = random_premultiplied(640, 240, 5);
        QImage ours = expected.copy();
        // The first entry is the lowest layer, as the painter loop draws in the same order. The
        // overlay at opacity 0 must leave no trace.
        const std::vector<BlendInput> stack{
            {random_premultiplied(640, 240, 21), QPainter::CompositionMode_Multiply, 1.0},
            {random_premultiplied(640, 240, 22), QPainter::CompositionMode_SourceOver, 0.4},
            {random_premultiplied(640, 240, 23), QPainter::CompositionMode_Overlay, 0.0},
            {random_premultiplied(640, 240, 24), QPainter::CompositionMode_Screen, 0.8},
        };
        QPainter painter(&expected);
        for (const BlendInput& input : stack) {
            painter.setOpacity(input.opacity);
            painter.setCompositionMode(input.mode);
            painter.drawImage(0, 0, input.image);
        }
        painter.end();
        QVERIFY(blend_stack(ours, stack));
        // Each layer may round once differently.
        QVERIFY(largest_difference(ours, expected) <= static_cast<int>(stack.size()));

        // One input it cannot blend: nothing is done.
        QImage untouched = ours.copy();
        // The first input is acceptable and only the second is not, so this also catches a blender
        // that writes layer by layer before it has checked them all.
        QVERIFY(!blend_stack(untouched, {stack[0], {stack[1].image, QPainter::CompositionMode_Darken, 1.0}}));
        QCOMPARE(untouched, ours);
    }

    // At full opacity source-over takes the raster engine's own arithmetic, so it matches to the
    // bit, on rows whose width is and is not a whole number of the blender's spans.
    void source_over_is_the_painters_to_the_bit_data()
    {
        QTest::addColumn<int>("width");
        for (const int width : {1, 7, 8, 9, 23, 64, 611})
            QTest::addRow("%d wide", width) << width;
    }
    void source_over_is_the_painters_to_the_bit()
    {
        QFETCH(int, width);
        const int height = 131;
        const QImage source = random_premultiplied(width, height, 51);
        QImage expected = random_premultiplied(width, height, 52);
        QImage ours = expected.copy();
        QPainter painter(&expected);
        // A fresh painter has opacity 1 and source-over, the same settings as the single input
        // given to the blender.
        painter.drawImage(0, 0, source);
        painter.end();
        QVERIFY(blend_stack(ours, {{source, QPainter::CompositionMode_SourceOver, 1.0}}));
        QCOMPARE(ours, expected);
    }

    // Rows are blended in spans of several pixels and their ends pixel by pixel; an area narrower
    // than a span takes the pixel path alone, and must give the same pixels.
    void spans_blend_as_single_pixels_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<double>("opacity");
        for (const auto& [name, mode] : {std::pair{"source over", QPainter::CompositionMode_SourceOver},
                                         std::pair{"multiply", QPainter::CompositionMode_Multiply},
                                         std::pair{"screen", QPainter::CompositionMode_Screen},
                                         std::pair{"overlay", QPainter::CompositionMode_Overlay}})
            for (const double opacity : {1.0, 0.6})
                QTest::addRow("%s at %g", name, opacity) << int(mode) << opacity;
    }
    void spans_blend_as_single_pixels()
    {
        QFETCH(int, mode);
        QFETCH(double, opacity);
        // With two layers, the second blends onto the result of the first, so a difference between
        // the two paths in the lower layer can carry on upwards.
        const std::vector<BlendInput> stack{
            {random_premultiplied(203, 17, 71), static_cast<QPainter::CompositionMode>(mode), opacity},
            {random_premultiplied(203, 17, 72), static_cast<QPainter::CompositionMode>(mode), opacity},
        };
        const QImage target = random_premultiplied(203, 17, 73);
        QImage whole = target.copy();
        QVERIFY(blend_stack(whole, stack));
        QImage narrow = target.copy();
        // The strips must cover each column exactly once, since an overlap would blend twice. The
        // width 203 is 29 strips of 7, the last starting at 196; the min matters only if the width
        // changes.
        for (int x = 0; x < target.width(); x += 7)
            QVERIFY(blend_stack(narrow, stack, QRect(x, 0, std::min(7, target.width() - x), target.height())));
        QCOMPARE(whole, narrow);
    }

    void a_stack_onto_transparency_ignores_what_the_target_held()
    {
        for (const QSize size : {QSize(37, 5), QSize(611, 307)}) {
            const std::vector<BlendInput> stack{
                {random_premultiplied(size.width(), size.height(), 61), QPainter::CompositionMode_SourceOver, 1.0},
                {random_premultiplied(size.width(), size.height(), 62), QPainter::CompositionMode_Multiply, 0.7},
                {random_premultiplied(size.width(), size.height(), 63), QPainter::CompositionMode_SourceOver, 0.3},
            };
            QImage expected = empty_image(size.width(), size.height());
            QVERIFY(blend_stack(expected, stack));
            // The target starts as noise, so pixels left over from it would show against the
            // reference, which was blended onto a cleared image.
            QImage ours = random_premultiplied(size.width(), size.height(), 64);
            QVERIFY(blend_stack_onto_transparency(ours, stack));
            QCOMPARE(ours, expected);
            // With nothing to blend it is cleared all the same.
            QVERIFY(blend_stack_onto_transparency(ours, {}));
            QCOMPARE(ours, empty_image(size.width(), size.height()));
            // An input it cannot blend leaves the target as it was.
            QImage untouched = random_premultiplied(size.width(), size.height(), 65);
            const QImage before = untouched.copy();
            QVERIFY(!blend_stack_onto_transparency(untouched, {{stack[0].image, QPainter::CompositionMode_Darken, 1.0}}));
            QCOMPARE(untouched, before);
        }
    }

    void an_area_blends_as_the_whole_image()
    {
        const QImage target = random_premultiplied(300, 120, 31);
        const std::vector<BlendInput> stack{
            {random_premultiplied(300, 120, 32), QPainter::CompositionMode_SourceOver, 0.7},
            {random_premultiplied(300, 120, 33), QPainter::CompositionMode_Multiply, 1.0},
            {random_premultiplied(300, 120, 34), QPainter::CompositionMode_Overlay, 0.45},
        };
        QImage whole = target.copy();
        QVERIFY(blend_stack(whole, stack));
        // Covers columns 37 to 239 and rows 11 to 71, which leaves a border on all four sides
        // where a write outside the area would show.
        const QRect area(37, 11, 203, 61);
        QImage part = target.copy();
        QVERIFY(blend_stack(part, stack, area));
        QImage expected = target.copy();
        QPainter painter(&expected);
        // Source mode replaces the pixels, alpha included. The default source-over would blend the
        // translucent ones onto the target a second time.
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(area.topLeft(), whole, area);
        painter.end();
        QCOMPARE(part, expected);

        QImage untouched = target.copy();
        // Columns 290 to 309 run past the last column, 299. Such an area is refused, not clipped.
        QVERIFY(!blend_stack(untouched, stack, QRect(290, 0, 20, 10)));
        QCOMPARE(untouched, target);
    }

    void scaled_stack_is_the_painters_data()
    {
        QTest::addColumn<double>("scale");
        QTest::addColumn<QSize>("size");
        // The proxy and onion scales of a 1920 x 1080 frame, and sizes whose last row or column
        // the painter's rounding drops.
        for (const double scale : {0.18, 0.22, 0.28602, 0.3405, 0.42, 0.5, 0.6, 0.7449})
            QTest::addRow("1920x1080 at %g", scale) << scale << QSize(1920, 1080);
        for (const double scale : {0.3405, 0.5, 0.61234})
            QTest::addRow("257x93 at %g", scale) << scale << QSize(257, 93);
    }
    void scaled_stack_is_the_painters()
    {
        QFETCH(double, scale);
        QFETCH(QSize, size);
        // Rounds to the nearest whole pixel and never below 1. For 257 x 93 at 0.3405, 87.51 x
        // 31.67 becomes 88 x 32, so the output can be slightly larger than the scaled picture.
        const QSize out(std::max(1, int(std::lround(size.width() * scale))),
                        std::max(1, int(std::lround(size.height() * scale))));
        const std::vector<BlendInput> stack{
            {random_premultiplied(size.width(), size.height(), 41), QPainter::CompositionMode_SourceOver, 1.0},
            {random_premultiplied(size.width(), size.height(), 42), QPainter::CompositionMode_SourceOver, 0.999},
            {random_premultiplied(size.width(), size.height(), 43), QPainter::CompositionMode_SourceOver, 0.37},
        };
        QImage expected = random_premultiplied(out.width(), out.height(), 44);
        QImage ours = expected.copy();
        QPainter painter(&expected);
        for (const BlendInput& input : stack) {
            // scale() multiplies the transform already set, so without save and restore the second
            // layer at 0.5 would be drawn at 0.25.
            painter.save();
            painter.setOpacity(input.opacity);
            painter.scale(scale, scale);
            painter.drawImage(QPointF(0, 0), input.image);
            painter.restore();
        }
        painter.end();
        QVERIFY(blend_stack_scaled(ours, stack, scale));
        // Unlike the unscaled blend modes, this allows no rounding difference, even for the two
        // layers below full opacity.
        QCOMPARE(ours, expected);

        // Onto transparency, whatever the target held, also in the rows and columns the blit
        // leaves out.
        QImage cleared = empty_image(out.width(), out.height());
        QVERIFY(blend_stack_scaled(cleared, stack, scale));
        QImage onto = random_premultiplied(out.width(), out.height(), 45);
        QVERIFY(blend_stack_scaled_onto_transparency(onto, stack, scale));
        QCOMPARE(onto, cleared);
        QVERIFY(blend_stack_scaled_onto_transparency(onto, {}, scale));
        QCOMPARE(onto, empty_image(out.width(), out.height()));

        // Only source-over, and one size for all.
        QImage untouched = ours.copy();
        QVERIFY(!blend_stack_scaled(untouched, {stack[0], {stack[1].image, QPainter::CompositionMode_Multiply, 1.0}},
                                    scale));
        // The 8 x 8 input differs from the first one's size, which is enough to refuse the whole
        // stack.
        QVERIFY(!blend_stack_scaled(untouched, {stack[0], {random_premultiplied(8, 8, 1),
                                                            QPainter::CompositionMode_SourceOver, 1.0}},
                                    scale));
        QCOMPARE(untouched, ours);
    }

    void refuses_what_it_does_not_blend()
    {
        QImage target = empty_image(8, 8);
        const QImage source = random_premultiplied(8, 8, 3);
        const QImage before = target.copy();
        QVERIFY(!blend_separable(target, source, QPainter::CompositionMode_Plus, 1.0));
        QVERIFY(!blend_separable(target, random_premultiplied(9, 8, 3), QPainter::CompositionMode_Multiply, 1.0));
        // Same size and a supported mode, but the pixels are not premultiplied, so the format
        // alone causes the refusal.
        QVERIFY(!blend_separable(target, source.convertToFormat(QImage::Format_ARGB32), QPainter::CompositionMode_Multiply,
                                 1.0));
        QCOMPARE(target, before);
        // Opacity 0 is accepted, not refused: the call returns true and the target stays as it
        // was.
        QVERIFY(blend_separable(target, source, QPainter::CompositionMode_Screen, 0.0));
        QCOMPARE(target, before);
    }
};

// The test class is declared in a .cpp file, so its generated meta-object code has to be included
// here; without it the program would not link.
MORVANE_TEST_MAIN(ScanlineBlendTest)
#include "test_scanline_blend.moc"
