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
    std::mt19937 gen(seed);
    QImage image(width, height, argb32());
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const unsigned kind = gen() >> 30;
            int a = kind == 0 ? 0 : kind == 1 ? 255 : static_cast<int>(gen() >> 24);
            const auto channel = [&] { return a == 0 ? 0 : static_cast<int>((gen() >> 24) % (a + 1)); };
            const int r = channel(), g = channel(), b = channel();
            line[x] = qRgba(r, g, b, a);
        }
    }
    return image;
}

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

class ScanlineBlendTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void matches_the_raster_engine_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<double>("opacity");
        QTest::addColumn<QSize>("size");
        for (const auto& [name, mode] : {std::pair{"source over", QPainter::CompositionMode_SourceOver},
                                         std::pair{"multiply", QPainter::CompositionMode_Multiply},
                                         std::pair{"screen", QPainter::CompositionMode_Screen},
                                         std::pair{"overlay", QPainter::CompositionMode_Overlay}}) {
            for (const double opacity : {1.0, 0.75, 0.5, 0.05}) {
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
        QImage expected = target.copy();
        QPainter painter(&expected);
        painter.setOpacity(opacity);
        painter.setCompositionMode(composition);
        painter.drawImage(0, 0, source);
        painter.end();
        QImage ours = target.copy();
        QVERIFY(blend_separable(ours, source, composition, opacity));
        QVERIFY2(largest_difference(ours, expected) <= 1, qPrintable(QString::number(largest_difference(ours, expected))));
    }

    void a_stack_matches_the_painter_layer_by_layer()
    {
        QImage expected = random_premultiplied(640, 240, 5);
        QImage ours = expected.copy();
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
        QVERIFY(!blend_stack(untouched, {stack[0], {stack[1].image, QPainter::CompositionMode_Darken, 1.0}}));
        QCOMPARE(untouched, ours);
    }

    void refuses_what_it_does_not_blend()
    {
        QImage target = empty_image(8, 8);
        const QImage source = random_premultiplied(8, 8, 3);
        const QImage before = target.copy();
        QVERIFY(!blend_separable(target, source, QPainter::CompositionMode_Plus, 1.0));
        QVERIFY(!blend_separable(target, random_premultiplied(9, 8, 3), QPainter::CompositionMode_Multiply, 1.0));
        QVERIFY(!blend_separable(target, source.convertToFormat(QImage::Format_ARGB32), QPainter::CompositionMode_Multiply,
                                 1.0));
        QCOMPARE(target, before);
        QVERIFY(blend_separable(target, source, QPainter::CompositionMode_Screen, 0.0));
        QCOMPARE(target, before);
    }
};

MORVANE_TEST_MAIN(ScanlineBlendTest)
#include "test_scanline_blend.moc"
