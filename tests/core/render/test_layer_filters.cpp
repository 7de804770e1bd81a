#include <QGuiApplication>
#include <QPainter>
#include <QtTest>

#include "core/common/image.h"
#include "core/render/layer_filters.h"
#include "support/test_environment.h"

using namespace morvane;

namespace {

// A 200 x 200 canvas with an opaque white square in the middle.
QImage square()
{
    QImage image = empty_image(200, 200);
    QPainter painter(&image);
    painter.fillRect(QRect(80, 80, 40, 40), Qt::white);
    return image;
}

int alpha_at(const QImage& image, int x, int y)
{
    return qAlpha(image.pixel(x, y));
}

} // namespace

class LayerFiltersTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void blend_modes_data();
    void blend_modes();
    void blur();
    void shadow_offset_and_darkness_data();
    void shadow_offset_and_darkness();
    void glow_colours_the_surroundings();
    void tint_only_covered_pixels();
    void noise_tile_is_fixed();
    void noise_and_sharpen_coverage();
    void filters_never_paint_on_the_source();
};

void LayerFiltersTest::blend_modes_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("mode");
    QTest::newRow("Normal") << "Normal" << int(QPainter::CompositionMode_SourceOver);
    QTest::newRow("Multiply") << "Multiply" << int(QPainter::CompositionMode_Multiply);
    QTest::newRow("Screen") << "Screen" << int(QPainter::CompositionMode_Screen);
    QTest::newRow("Overlay") << "Overlay" << int(QPainter::CompositionMode_Overlay);
    QTest::newRow("lower case is unknown") << "multiply" << int(QPainter::CompositionMode_SourceOver);
    QTest::newRow("junk") << "Dissolve" << int(QPainter::CompositionMode_SourceOver);
}

void LayerFiltersTest::blend_modes()
{
    QFETCH(QString, name);
    QFETCH(int, mode);
    QCOMPARE(int(blend_composition_mode(name)), mode);
}

void LayerFiltersTest::blur()
{
    const QImage source = square();
    const QImage unchanged = _blur_image(source, 0.0);
    QCOMPARE(unchanged, source);
    QVERIFY(unchanged.constBits() != source.constBits()); // a copy
    QVERIFY(_blur_image(QImage(), 1.0).isNull());

    const QImage soft = _blur_image(source, 0.1);
    const QImage strong = _blur_image(source, 1.0);
    QCOMPARE(strong.size(), source.size());
    QCOMPARE(strong.format(), argb32());
    // Coverage spreads beyond the square's edge, further for a stronger blur.
    QCOMPARE(alpha_at(source, 76, 100), 0);
    QVERIFY(alpha_at(strong, 76, 100) > 0);
    QCOMPARE(alpha_at(soft, 74, 100), 0);
    QVERIFY(alpha_at(strong, 74, 100) > 0);
    QVERIFY(alpha_at(strong, 100, 100) > 0);
}

void LayerFiltersTest::shadow_offset_and_darkness_data()
{
    QTest::addColumn<double>("strength");
    QTest::addColumn<int>("offset");
    QTest::addColumn<int>("max_alpha");
    QTest::newRow("strength 0") << 0.0 << 3 << 80;
    QTest::newRow("strength 1") << 1.0 << 19 << 200;
}

void LayerFiltersTest::shadow_offset_and_darkness()
{
    QFETCH(double, strength);
    QFETCH(int, offset);
    QFETCH(int, max_alpha);
    // A 1-pixel-wide vertical bar shows the shadow's offset below and right of it.
    QImage bar = empty_image(200, 200);
    {
        QPainter painter(&bar);
        painter.fillRect(QRect(60, 20, 60, 160), Qt::white);
    }
    const QImage result = apply_layer_filter(bar, QStringLiteral("Shadow"), strength, QString());
    // The bar itself stays white and opaque.
    QCOMPARE(result.pixel(90, 100), qRgba(255, 255, 255, 255));
    // Right of the bar, the shadow: darkest alpha near the offset's band, never above max.
    int darkest = 0;
    for (int x = 120; x < 120 + offset + 6 && x < 200; ++x)
        darkest = std::max(darkest, alpha_at(result, x, 100));
    QVERIFY2(darkest > 0 && darkest <= max_alpha, qPrintable(QString::number(darkest)));
    QVERIFY(qRed(result.pixel(121, 100)) == 0); // black
    // Nothing above-left of the bar: the shadow only goes down and right.
    QCOMPARE(alpha_at(result, 59 - offset, 100), 0);
}

void LayerFiltersTest::glow_colours_the_surroundings()
{
    const QImage result = apply_layer_filter(square(), QStringLiteral("Glow"), 0.0, QStringLiteral("#FF0000"));
    // Strength 0 still blurs; the halo is red, the square stays white.
    QCOMPARE(result.pixel(100, 100), qRgba(255, 255, 255, 255));
    const QRgb halo = result.pixel(79, 100); // the light blur spreads about one pixel
    QVERIFY(qAlpha(halo) > 0);
    QVERIFY(qAlpha(halo) <= 64 + 1); // at most alpha 0.25 of full coverage
    QCOMPARE(qGreen(halo), 0);
    QVERIFY(qRed(halo) > 0);
}

void LayerFiltersTest::tint_only_covered_pixels()
{
    const QImage result = apply_layer_filter(square(), QStringLiteral("Color Tint"), 1.0, QStringLiteral("#0000FF"));
    QCOMPARE(result.pixel(10, 10), 0u);
    const QRgb inside = result.pixel(100, 100);
    QCOMPARE(qAlpha(inside), 255);
    QVERIFY(qBlue(inside) == 255 && qRed(inside) < 60); // 0.9 of the way to blue
}

void LayerFiltersTest::noise_tile_is_fixed()
{
    const QImage tile = noise_tile();
    QCOMPARE(tile.size(), QSize(64, 64));
    QCOMPARE(tile, noise_tile());
    double sum = 0;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            const QRgb p = tile.pixel(x, y);
            QCOMPARE(qAlpha(p), 255);
            QVERIFY(qRed(p) == qGreen(p) && qGreen(p) == qBlue(p));
            sum += qRed(p);
        }
    QVERIFY(std::abs(sum / 4096.0 - 127.5) < 8.0);
}

void LayerFiltersTest::noise_and_sharpen_coverage()
{
    const QImage sharpened = apply_layer_filter(square(), QStringLiteral("Line Sharpen"), 1.0, QString());
    QCOMPARE(alpha_at(sharpened, 10, 10), 0);
    QCOMPARE(alpha_at(sharpened, 100, 100), 255);
    // Overlay of the tile over the whole layer: covered pixels stay opaque, and empty ones
    // take the tile at the painter's opacity 0.22 (alpha 0.22 + 0 - 0).
    const QImage noisy = apply_layer_filter(square(), QStringLiteral("Noise"), 1.0, QString());
    QCOMPARE(alpha_at(noisy, 100, 100), 255);
    QVERIFY(std::abs(alpha_at(noisy, 10, 10) - 56) <= 1);
    QCOMPARE(alpha_at(apply_layer_filter(square(), QStringLiteral("Noise"), 0.0, QString()), 10, 10), 0);
    // Overlay leaves white as it is; on mid grey the tile shows unevenly.
    QImage grey = empty_image(64, 64);
    grey.fill(qRgba(128, 128, 128, 255));
    const QImage grainy = apply_layer_filter(grey, QStringLiteral("Noise"), 1.0, QString());
    QSet<QRgb> seen;
    for (int x = 0; x < 64; ++x)
        seen.insert(grainy.pixel(x, 10));
    QVERIFY(seen.size() > 5);
}

void LayerFiltersTest::filters_never_paint_on_the_source()
{
    const QImage source = square();
    const QImage before = source.copy();
    for (const char* name : {"Blur", "Glow", "Shadow", "Color Tint", "Noise", "Line Sharpen", "Opacity FX", "None"})
        (void)apply_layer_filter(source, QString::fromLatin1(name), 0.7, QStringLiteral("#33CC99"));
    QCOMPARE(source, before);
    QCOMPARE(apply_layer_filter(source, QStringLiteral("Opacity FX"), 1.0, QString()), source);
}

MORVANE_TEST_MAIN(LayerFiltersTest)
#include "test_layer_filters.moc"
