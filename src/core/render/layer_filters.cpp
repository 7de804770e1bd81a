/*
 * Applies a named filter to a layer's image and maps blend mode names to painter modes.
 * apply_layer_filter limits the strength to 0..1 and picks the branch by name; Glow, Shadow and
 * Line Sharpen build on _blur_image, and Noise on the shared tile. Images arrive by value, so
 * painting on one detaches it from the caller's pixels.
 */
#include "core/render/layer_filters.h"

#include <random>

#include "core/common/image.h"
#include "core/util/numeric.h"

namespace morvane {

namespace {

constexpr int NOISE_TILE_SIZE = 64;
constexpr unsigned NOISE_SEED = 184189;

// The coverage of `image` coloured with `colour` (alpha multiplied by its coverage).
QImage coloured_coverage(QImage image, const QColor& colour)
{
    QPainter painter(&image);
    // SourceIn keeps only the fill, scaled by the alpha already there: a fill of alpha 0.5 on a
    // pixel of alpha 0.5 leaves 0.25.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(image.rect(), colour);
    painter.end();
    return image;
}

// Text that is no colour gives black, and `alpha` replaces any alpha the text carried.
QColor colour_with_alpha(const QString& text, double alpha)
{
    QColor colour = QColor::fromString(text);
    if (!colour.isValid())
        colour = Qt::black;
    colour.setAlphaF(static_cast<float>(clamp(alpha, 0.0, 1.0)));
    return colour;
}

} // namespace

// Any name but these three blends as SourceOver.
QPainter::CompositionMode blend_composition_mode(const QString& blend_mode)
{
    if (blend_mode == u"Multiply")
        return QPainter::CompositionMode_Multiply;
    if (blend_mode == u"Screen")
        return QPainter::CompositionMode_Screen;
    if (blend_mode == u"Overlay")
        return QPainter::CompositionMode_Overlay;
    return QPainter::CompositionMode_SourceOver;
}

// Blurs by shrinking smoothly and enlarging back to the old size, which loses fine detail.
QImage _blur_image(const QImage& image, double amount)
{
    // Written as a negated test so that a NaN amount also returns the plain copy.
    if (image.isNull() || !(amount > 0.01))
        return image.copy();
    // A larger amount shrinks more: 0.15 gives 1 / 2.5 = 0.4, so 100 pixels become 40; an amount
    // of 1 leaves 9.
    const double factor = clamp(1.0 / (1.0 + 10.0 * amount), 0.08, 0.85);
    // At least one pixel is kept, as scaling to a width of 0 would give a null image.
    const int w = std::max(1, static_cast<int>(truncate_to_int(image.width() * factor)));
    const int h = std::max(1, static_cast<int>(truncate_to_int(image.height() * factor)));
    QImage small = image.scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QImage result = small.scaled(image.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (result.format() != argb32())
        result.convertTo(argb32());
    return result;
}

// Built on the first call and shared afterwards; the fixed seed makes the grain the same in every
// run.
QImage noise_tile()
{
    static const QImage tile = [] {
        QImage image(NOISE_TILE_SIZE, NOISE_TILE_SIZE, argb32());
        std::mt19937 gen(NOISE_SEED);
        for (int y = 0; y < NOISE_TILE_SIZE; ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < NOISE_TILE_SIZE; ++x) {
                // The top 8 of the generator's 32 bits give a grey of 0 to 255.
                const int grey = static_cast<int>(gen() >> 24);
                line[x] = qRgb(grey, grey, grey);
            }
        }
        return image;
    }();
    return tile;
}

QImage apply_layer_filter(QImage image, const QString& filter_name, double strength, const QString& filter_color)
{
    if (image.isNull())
        return image;
    const double s = clamp(strength, 0.0, 1.0);
    if (filter_name == u"Blur")
        return _blur_image(image, s);
    if (filter_name == u"Glow") {
        // The minimum of 0.15 keeps a soft halo even at strength 0; its alpha runs from 0.25 to
        // 0.8.
        const QImage glow = coloured_coverage(_blur_image(image, std::max(0.15, s)),
                                              colour_with_alpha(filter_color, 0.25 + 0.55 * s));
        QImage result = empty_image(image.width(), image.height());
        QPainter painter(&result);
        painter.setCompositionMode(QPainter::CompositionMode_Plus);
        painter.drawImage(0, 0, glow);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        painter.drawImage(0, 0, image);
        painter.end();
        return result;
    }
    if (filter_name == u"Shadow") {
        // Alpha runs from 80 to 200; strength 0.5 gives 140.
        QColor black(0, 0, 0, static_cast<int>(truncate_to_int(80.0 + 120.0 * s)));
        const QImage shadow = coloured_coverage(_blur_image(image, std::max(0.12, 0.8 * s)), black);
        // The offset is in pixels of the given image, whatever its size: strength 0.5 gives 11.
        // Shadow pushed past the right or bottom edge is cut off.
        const int d = std::max(2, static_cast<int>(round_to_int(3.0 + 16.0 * s)));
        QImage result = empty_image(image.width(), image.height());
        QPainter painter(&result);
        painter.drawImage(d, d, shadow);
        painter.drawImage(0, 0, image);
        painter.end();
        return result;
    }
    if (filter_name == u"Color Tint") {
        QPainter painter(&image);
        // SourceAtop keeps the image's alpha, so transparent areas take no tint.
        painter.setCompositionMode(QPainter::CompositionMode_SourceAtop);
        painter.fillRect(image.rect(), colour_with_alpha(filter_color, 0.1 + 0.8 * s));
        painter.end();
        return image;
    }
    if (filter_name == u"Noise") {
        QPainter painter(&image);
        painter.setCompositionMode(QPainter::CompositionMode_Overlay);
        painter.setOpacity(0.22 * s);
        painter.fillRect(image.rect(), QBrush(noise_tile()));
        painter.end();
        return image;
    }
    if (filter_name == u"Line Sharpen") {
        // A separate copy, because the painter changes `image` while this is drawn onto it.
        // Multiplying the image by itself darkens its mid tones; the faint blur on top softens the
        // edges.
        const QImage unchanged = image.copy();
        const QImage blurred = _blur_image(image, 0.1 + 0.2 * s);
        QPainter painter(&image);
        painter.setCompositionMode(QPainter::CompositionMode_Multiply);
        painter.setOpacity(0.15 + 0.35 * s);
        painter.drawImage(0, 0, unchanged);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        painter.setOpacity(0.08 + 0.18 * s);
        painter.drawImage(0, 0, blurred);
        painter.end();
        return image;
    }
    return image;
}

} // namespace morvane
