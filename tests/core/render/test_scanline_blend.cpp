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
        const QRect area(37, 11, 203, 61);
        QImage part = target.copy();
        QVERIFY(blend_stack(part, stack, area));
        QImage expected = target.copy();
        QPainter painter(&expected);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(area.topLeft(), whole, area);
        painter.end();
        QCOMPARE(part, expected);

        QImage untouched = target.copy();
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
            painter.save();
            painter.setOpacity(input.opacity);
            painter.scale(scale, scale);
            painter.drawImage(QPointF(0, 0), input.image);
            painter.restore();
        }
        painter.end();
        QVERIFY(blend_stack_scaled(ours, stack, scale));
        QCOMPARE(ours, expected);

        // Only source-over, and one size for all.
        QImage untouched = ours.copy();
        QVERIFY(!blend_stack_scaled(untouched, {stack[0], {stack[1].image, QPainter::CompositionMode_Multiply, 1.0}},
                                    scale));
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
        QVERIFY(!blend_separable(target, source.convertToFormat(QImage::Format_ARGB32), QPainter::CompositionMode_Multiply,
                                 1.0));
        QCOMPARE(target, before);
        QVERIFY(blend_separable(target, source, QPainter::CompositionMode_Screen, 0.0));
        QCOMPARE(target, before);
    }
};

MORVANE_TEST_MAIN(ScanlineBlendTest)
#include "test_scanline_blend.moc"
