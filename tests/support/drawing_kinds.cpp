/*
 * Paints repeatable test images with QPainter. A kind selects one of three fixed-size generators
 * or the general sample drawing, whose size the caller can choose. Each generator starts its own
 * random engine from a constant seed and draws positions, colours and sizes from it in sequence.
 * Adding, removing or moving a draw from the engine therefore changes everything painted after it.
 */
#include "support/drawing_kinds.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <algorithm>
#include <random>

namespace morvane::testing {

namespace {

constexpr int WIDTH = 1920;
constexpr int HEIGHT = 1080;

QImage transparent(int width, int height)
{
    // A new QImage holds uninitialised pixels, so it has to be filled before anything is painted
    // over it.
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// Keeps the upper 24 of 32 random bits and divides by 2^24, so the result is at least 0 and below
// 1. Scaled by 359 and cut to an integer, it gives hues from 0 to 358, within the range QColor
// accepts.
double unit(std::mt19937& gen) { return static_cast<double>(gen() >> 8) / static_cast<double>(1u << 24); }

QPointF somewhere(std::mt19937& gen) { return {unit(gen) * WIDTH, unit(gen) * HEIGHT}; }

// Line art: thin antialiased pencil strokes on transparency.
QImage strokes()
{
    QImage image = transparent(WIDTH, HEIGHT);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    std::mt19937 gen(11);
    for (int i = 0; i < 160; ++i) {
        QPainterPath path(somewhere(gen));
        for (int j = 0; j < 3; ++j)
            path.cubicTo(somewhere(gen), somewhere(gen), somewhere(gen));
        // Grey runs from 0 to 59, so the slightly raised blue stays below 70. Alpha runs from 150
        // to 254.
        const int grey = static_cast<int>(unit(gen) * 60);
        painter.setPen(QPen(QColor(grey, grey, grey + 10, 150 + static_cast<int>(unit(gen) * 105)), 1.0 + unit(gen) * 3.0,
                            Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.drawPath(path);
    }
    return image;
}

// A finished painting: opaque, every pixel covered by soft overlapping dabs, with paper grain.
QImage dense_paint()
{
    QImage image = transparent(WIDTH, HEIGHT);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, HEIGHT);
    sky.setColorAt(0, QColor(90, 130, 200));
    sky.setColorAt(1, QColor(230, 190, 140));
    // The gradient covers the whole canvas first, so no pixel depends on being hit by a dab.
    painter.fillRect(image.rect(), sky);
    std::mt19937 gen(12);
    painter.setPen(Qt::NoPen);
    for (int i = 0; i < 2500; ++i) {
        const QPointF c = somewhere(gen);
        const double r = 8 + unit(gen) * 90;
        QRadialGradient dab(c, r);
        const QColor colour = QColor::fromHsv(static_cast<int>(unit(gen) * 359), 80 + static_cast<int>(unit(gen) * 150),
                                              60 + static_cast<int>(unit(gen) * 190));
        // The rim has the colour of the centre with zero alpha, so each dab fades out without a
        // hard edge.
        QColor edge = colour;
        edge.setAlpha(0);
        QColor centre = colour;
        centre.setAlpha(60 + static_cast<int>(unit(gen) * 140));
        dab.setColorAt(0, centre);
        dab.setColorAt(1, edge);
        painter.setBrush(dab);
        painter.drawEllipse(c, r, r);
    }
    // Painting has to end before the pixels are changed directly through scanLine().
    painter.end();
    for (int y = 0; y < HEIGHT; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < WIDTH; ++x) {
            // The top byte modulo 7 gives 0 to 6, shifted to -3 to 3. One value serves all three
            // channels, so the grain mainly changes brightness.
            const int grain = static_cast<int>((gen() >> 24) % 7) - 3;
            const QRgb p = line[x];
            // Without the clamp, 254 + 3 = 257 would wrap to 1 in its byte. Alpha is 255, so
            // premultiplied and plain colours are the same here.
            line[x] = qRgba(std::clamp(qRed(p) + grain, 0, 255), std::clamp(qGreen(p) + grain, 0, 255),
                            std::clamp(qBlue(p) + grain, 0, 255), 255);
        }
    }
    return image;
}

// A cel: flat colour fills with dark outlines on transparency.
QImage flat_cel()
{
    QImage image = transparent(WIDTH, HEIGHT);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    std::mt19937 gen(13);
    for (int i = 0; i < 30; ++i) {
        QPainterPath shape(somewhere(gen));
        for (int j = 0; j < 3; ++j)
            shape.cubicTo(somewhere(gen), somewhere(gen), somewhere(gen));
        // Closing the path makes the outline run along the last edge too, not just the fill.
        shape.closeSubpath();
        painter.setPen(QPen(QColor(20, 15, 25), 3.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(QColor::fromHsv(static_cast<int>(unit(gen) * 359), 90 + static_cast<int>(unit(gen) * 120),
                                         170 + static_cast<int>(unit(gen) * 85)));
        painter.drawPath(shape);
    }
    return image;
}

} // namespace

QImage drawing_of_kind(DrawingKind kind)
{
    switch (kind) {
    case STROKES: return strokes();
    case DENSE_PAINT: return dense_paint();
    case FLAT_CEL: return flat_cel();
    // This kind leaves the switch and gets the sample drawing at its default size, as would any
    // value not listed.
    case BENCH_DRAWING: break;
    }
    return sample_drawing();
}

QImage sample_drawing(int width, int height)
{
    QImage image = transparent(width, height);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    std::mt19937 gen(1234);
    // Hides the free function of the same name and uses the same formula, bound to the local
    // engine.
    const auto unit = [&gen] { return static_cast<double>(gen() >> 8) / static_cast<double>(1u << 24); };
    for (int i = 0; i < 40; ++i) {
        QPainterPath path(QPointF(unit() * width, unit() * height));
        for (int j = 0; j < 6; ++j)
            path.cubicTo(QPointF(unit() * width, unit() * height), QPointF(unit() * width, unit() * height),
                         QPointF(unit() * width, unit() * height));
        // Positions scale with the image, but pen widths and the radii below do not, so a smaller
        // image looks more crowded.
        painter.setPen(QPen(QColor::fromHsv(static_cast<int>(unit() * 359), 200, 160), 2.0 + unit() * 10.0,
                            Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.drawPath(path);
    }
    for (int i = 0; i < 12; ++i) {
        const QPointF c(unit() * width, unit() * height);
        const double r = 30 + unit() * 150;
        painter.setPen(QPen(Qt::black, 4));
        painter.setBrush(QColor::fromHsv(static_cast<int>(unit() * 359), 120, 230, 200));
        painter.drawEllipse(c, r, r);
    }
    return image;
}

} // namespace morvane::testing
