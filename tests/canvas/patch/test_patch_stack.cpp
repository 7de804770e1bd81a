/*
 * Tests the two levels of patching a canvas image. At the lower one, the SSE2 and AVX2 row blends
 * must give the same bits as the scalar blend on random premultiplied rows. At the upper one, a
 * PatchStack is given layers below and above a painted layer, and must either bring an area of the
 * target to what blend_stack computes or refuse and leave the target as it was. Rows are seeded
 * from their width, so a failing row fails again on the next run.
 */
#include <QtTest>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "canvas/patch_stack.h"
#include "core/common/image.h"
#include "support/test_environment.h"

using namespace morvane;
using detail::OverRows;

namespace {

// A premultiplied pixel from four draws: a quarter of them transparent and a quarter opaque, so
// that both ends of the blend come up in every row.
std::uint32_t premultiplied(std::mt19937& gen)
{
    // The top two bits give 0 to 3: 0 is transparent, 1 opaque, and 2 and 3 draw an alpha of their
    // own.
    const std::uint32_t kind = gen() >> 30;
    const std::uint32_t alpha = kind == 0 ? 0u : kind == 1 ? 255u : gen() >> 24;
    // Scaling by alpha keeps a channel at or below it, as premultiplied pixels require: a draw of
    // 200 under alpha 128 gives 100.
    const auto channel = [&] { return (gen() >> 24) * alpha / 255u; };
    // Red and green are drawn in statements of their own, because the order of calls within one
    // expression is not fixed and the pixels could then differ between compilers.
    const std::uint32_t red = channel();
    const std::uint32_t green = channel();
    return alpha << 24 | red << 16 | green << 8 | channel();
}

std::vector<std::uint32_t> row(std::mt19937& gen, int width)
{
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width));
    for (std::uint32_t& pixel : pixels)
        pixel = premultiplied(gen);
    return pixels;
}

// An image of `size` in the project format, transparent but for `colour` over `where`.
QImage painted(QSize size, const QRect& where, const QColor& colour)
{
    QImage image(size, argb32());
    // A new QImage has undefined contents, so it is cleared before the rectangle is painted.
    image.fill(Qt::transparent);
    // QRect's bottom and right are the last row and column inside, hence <=. The rectangle must
    // lie within the image, as nothing clips it.
    for (int y = where.top(); y <= where.bottom(); ++y)
        for (int x = where.left(); x <= where.right(); ++x)
            reinterpret_cast<std::uint32_t*>(image.scanLine(y))[x] = qPremultiply(colour.rgba());
    return image;
}

} // namespace

class TestPatchStack : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void row_blends_agree_data()
    {
        QTest::addColumn<int>("width");
        // Widths that leave a remainder after the four-, eight- and sixteen-pixel steps, and whole steps.
        for (const int width : {1, 3, 4, 5, 7, 8, 9, 16, 37, 70})
            QTest::addRow("%d pixels", width) << width;
    }
    // Every variant gives the one-pixel blend's bits, and writes no pixel past the row, written
    // through the cache or past it from any alignment; runs of opaque drawing pixels, which leave
    // the layers under unread, come up too.
    void row_blends_agree()
    {
        QFETCH(int, width);
        std::mt19937 gen(std::uint32_t(width) * 7919u);
        // The remainder by 4 picks the kind of row: 0 and 3 stay random, 1 makes blocks of sixteen
        // opaque with every third pixel between them, and 2 makes the whole row opaque. At width
        // 37 the second kind has pixels 0 to 15, 18, 21, 24, 27 and 30, and 32 to 36 opaque.
        for (int trial = 0; trial < 64; ++trial) {
            const std::vector<std::uint32_t> below = row(gen, width);
            std::vector<std::uint32_t> drawing = row(gen, width);
            // Opaque runs of sixteen and of fewer pixels; premultiplied stays valid: channels <= alpha.
            if (trial % 4 == 1)
                for (int x = 0; x < width; ++x)
                    if ((x / 16) % 2 == 0 || x % 3 == 0)
                        drawing[std::size_t(x)] |= 0xff000000u;
            if (trial % 4 == 2)
                for (std::uint32_t& pixel : drawing)
                    pixel |= 0xff000000u;
            // Fills the places around the row; a blend that writes too far changes one of them.
            const std::uint32_t guard = gen();
            std::vector<std::uint32_t> expected(std::size_t(width) + 1, guard);
            detail::over_row(OverRows::scalar, expected.data(), below.data(), drawing.data(), width);
            QCOMPARE(expected.back(), guard);
            // The scalar blend is the yardstick for the others, so it is checked itself where the
            // answer needs no arithmetic: alpha 0 shows the layer below and alpha 255 the drawing.
            for (int x = 0; x < width; ++x) {
                const std::uint32_t s = drawing[std::size_t(x)];
                if (s >> 24 == 0)
                    QCOMPARE(expected[std::size_t(x)], below[std::size_t(x)]);
                else if (s >> 24 == 255)
                    QCOMPARE(expected[std::size_t(x)], s);
            }
            for (const OverRows variant : {OverRows::sse2, OverRows::avx2}) {
                // A processor without these instructions would fault on them, so the variant is
                // skipped.
                if (!detail::over_rows_available(variant))
                    continue;
                for (const bool stream : {false, true}) {
                    // Offsets in pixels of 4 bytes, which move the start by 0, 4, 12 and 20 bytes,
                    // so the rows cannot all begin on a 16-byte boundary.
                    for (const int offset : {0, 1, 3, 5}) {
                        std::vector<std::uint32_t> blended(std::size_t(width + offset) + 1, guard);
                        detail::over_row(variant, blended.data() + offset, below.data(), drawing.data(), width,
                                         stream);
                        // Takes in the last guard as well, so one comparison covers the pixels and
                        // an overrun. For width 5 and offset 3 it holds elements 3 to 8 of nine.
                        const std::vector<std::uint32_t> written(blended.begin() + offset, blended.end());
                        QVERIFY2(written == expected, variant == OverRows::sse2 ? "SSE2" : "AVX2");
                        // The places before the row must be untouched too, which a store rounded
                        // down to an aligned address would break.
                        QVERIFY(std::all_of(blended.begin(), blended.begin() + offset,
                                            [guard](std::uint32_t p) { return p == guard; }));
                    }
                }
            }
        }
    }

    void refuses_what_the_blend_does_not_take_data()
    {
        QTest::addColumn<QSize>("above_size");
        QTest::addColumn<int>("above_mode");
        QTest::addColumn<bool>("above_covers");
        QTest::addColumn<QSize>("drawing_size");
        QTest::addColumn<int>("layer_mode");
        QTest::addColumn<bool>("patched");
        const QSize canvas(96, 64), narrow(48, 64);
        const int over = QPainter::CompositionMode_SourceOver, multiply = QPainter::CompositionMode_Multiply,
                  xor_mode = QPainter::CompositionMode_Xor;
        QTest::newRow("layers it takes") << canvas << multiply << true << canvas << over << true;
        QTest::newRow("layer over in another mode") << canvas << xor_mode << true << canvas << over << false;
        // The same mode as the row above, but this layer's pixels begin at x 70 and y 40, outside
        // the patched area, so its mode does not matter.
        QTest::newRow("that layer transparent there") << canvas << xor_mode << false << canvas << over << true;
        QTest::newRow("layer over of another size") << narrow << over << true << canvas << over << false;
        QTest::newRow("drawing of another size") << canvas << multiply << true << narrow << over << false;
        QTest::newRow("painted layer in another mode") << canvas << multiply << true << canvas << xor_mode << false;
    }
    // A patch, whole or in bands, either gives the composite's pixels of its area or is refused
    // before it writes a pixel, whichever input the blend would not take.
    void refuses_what_the_blend_does_not_take()
    {
        QFETCH(QSize, above_size);
        QFETCH(int, above_mode);
        QFETCH(bool, above_covers);
        QFETCH(QSize, drawing_size);
        QFETCH(int, layer_mode);
        QFETCH(bool, patched);
        const QSize canvas(96, 64);
        // Covers x 4 to 33 and y 2 to 21.
        const QRect area(4, 2, 30, 20); // within the first tile
        const BlendInput below{painted(canvas, QRect(QPoint(), canvas), QColor(40, 90, 160, 200)),
                               QPainter::CompositionMode_SourceOver, 1.0};
        // Half-transparent and reaching to x 37, past the right edge of the area, so the layers
        // below show through and the patch has to stop at its own edge.
        const QImage drawing = painted(drawing_size, QRect(8, 4, 30, 12), QColor(200, 30, 30, 120));
        const BlendInput above{painted(above_size, above_covers ? QRect(10, 10, 30, 30) : QRect(70, 40, 20, 20),
                                       QColor(250, 220, 20, 160)),
                               QPainter::CompositionMode(above_mode), 0.75};
        const auto mode = QPainter::CompositionMode(layer_mode);

        QImage expected(canvas, argb32());
        expected.fill(Qt::transparent);
        // The reference comes from the general blend. A layer above with no pixels in the area is
        // left out, as it would change nothing that is compared.
        if (patched) {
            std::vector<BlendInput> all{below, BlendInput{drawing, mode, 1.0}};
            if (above_covers)
                all.push_back(above);
            QVERIFY(blend_stack(expected, all));
        }
        // A start that is not blank, so that pixels cleared or written outside the area show up.
        const QImage start = painted(canvas, QRect(QPoint(), canvas), QColor(1, 2, 3, 4));
        QImage wanted = start.copy();
        // In the area the composite replaces the old pixels instead of being blended over them.
        // Rows are copied in bytes, 4 to a pixel: 120 bytes from byte 16. For a refusal the wanted
        // image stays equal to the start.
        if (patched)
            for (int y = area.top(); y <= area.bottom(); ++y)
                std::copy_n(expected.constScanLine(y) + area.left() * 4, area.width() * 4,
                            wanted.scanLine(y) + area.left() * 4);
        for (const bool in_bands : {false, true}) {
            PatchStack stack(0, QStringLiteral("painted"), canvas);
            // The painted layer's image is null because its pixels come from the drawing passed
            // with the patch; its mode and opacity are what count here.
            stack.take_layers(SceneRenderer::StackSplit{{below}, BlendInput{QImage(), mode, 1.0}, {above}});
            QImage target = start.copy();
            // Declared outside the branch, so it lives through the whole run of bands.
            QImage spare;
            bool done = false;
            if (in_bands) {
                done = stack.begin_bands(target, spare, drawing, area);
                // Bands may be patched only after begin_bands has accepted, and end_bands closes
                // the run. One band covers the whole area here.
                if (done) {
                    stack.patch_band(drawing, area);
                    stack.end_bands();
                }
            } else {
                done = stack.patch(target, drawing, area);
            }
            QCOMPARE(done, patched);
            // Compared after a refusal too, which is how a partial write before refusing would be
            // found.
            QCOMPARE(target, wanted);
        }
    }
};

MORVANE_TEST_MAIN(TestPatchStack)
#include "test_patch_stack.moc"
