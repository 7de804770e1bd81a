/*
 * Builds the images a brush paints with: repeating grain tiles tinted in the brush colour, and
 * single stamps either tinted or in their own colours. A request is reduced to a cache key, and on
 * a miss the picture comes from a custom file, from the folder images taken by load_sources, or
 * from drawing code, in that order. Grain and tinted stamps work as masks: only the alpha of the
 * source counts, and the brush colour is cut to it. The custom loaders empty the cache that
 * depends on them, so their pictures show from the next request on.
 */
#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <numbers>
#include <optional>
#include <vector>

#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QPolygonF>
#include <QTransform>

#include "core/brush/brush_engine.h"
#include "core/common/image.h"
#include "core/util/numeric.h"

namespace morvane {

namespace {

const QString CUSTOM = QStringLiteral("custom");

// Gives a null image when the file can't be read, which read_sources takes to mean there is no
// such picture.
QImage load_premultiplied(const QString& path)
{
    QImageReader reader(path);
    QImage image = reader.read();
    if (image.isNull())
        return {};
    if (image.format() != argb32())
        image.convertTo(argb32());
    return image;
}

// Within 512 x 512, keeping the aspect ratio. A sliver (say 2000 x 1) keeps at least one pixel
// across, where Qt's aspect fit would round it to an empty image.
QImage bounded_512(const QImage& image)
{
    if (image.width() <= 512 && image.height() <= 512)
        return image;
    // 2048 x 1024 becomes 512 x 256. The final size is worked out here first, so the scaling below
    // can ignore the ratio and hit it exactly.
    QSize fitted = image.size().scaled(512, 512, Qt::KeepAspectRatio);
    fitted = fitted.expandedTo(QSize(1, 1));
    return image.scaled(fitted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// The largest picture a custom grain or stamp is decoded from before it is fitted: 16384 px a
// side and 64 megapixels (256 MB decoded), checked from the file's header before decoding.
constexpr int CUSTOM_PICTURE_SIDE = 16384;
constexpr qint64 CUSTOM_PICTURE_PIXELS = qint64{64} << 20;

// A picture file fitted within 512 x 512 and in the one pixel format; nothing when unreadable or
// larger than the limits above.
std::optional<QImage> read_custom_picture(const QString& path)
{
    QImageReader reader(path);
    // The limit is in megabytes: 64 Mi pixels at 4 bytes each make 256, and one more leaves a
    // picture right at the pixel limit some room.
    reader.setAllocationLimit(static_cast<int>(CUSTOM_PICTURE_PIXELS * 4 >> 20) + 1);
    const QSize size = reader.size();
    // A format that can't tell its size from the header gives an invalid one; the check is then
    // skipped and the allocation limit set above bounds the decoding. The product is taken in 64
    // bits, as two large int sides could overflow.
    if (size.isValid()
        && (size.width() > CUSTOM_PICTURE_SIDE || size.height() > CUSTOM_PICTURE_SIDE
            || qint64{size.width()} * size.height() > CUSTOM_PICTURE_PIXELS))
        return std::nullopt;
    QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    // Fitting comes before the conversion, so at most 512 x 512 pixels are converted.
    image = bounded_512(image);
    image.convertTo(argb32());
    return image;
}

// Scaled smoothly to fit size x size keeping its aspect ratio, centred on a transparent square.
QImage fit_centred(const QImage& source, int size)
{
    QImage result = empty_image(size, size);
    if (source.isNull())
        return result;
    // A 128 x 64 source in a 64 square scales to 64 x 32 and is drawn at (0, 16).
    const QImage scaled = source.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QPainter painter(&result);
    painter.drawImage(QPoint((size - scaled.width()) / 2, (size - scaled.height()) / 2), scaled);
    return result;
}

// The classic 31-bit linear congruential generator of the texture recipes.
class RecipeRandom {
public:
    // The seed depends on name and size alone, so a recipe repeats exactly in each run. Letters
    // are weighted by position, so reordering them changes the seed: "ab" at size 8 gives 1 * 97 +
    // 2 * 98 + 8 * 97 = 1069.
    RecipeRandom(const QString& name, int size)
    {
        qint64 seed = 0;
        for (qsizetype i = 0; i < name.size(); ++i)
            seed += static_cast<qint64>(i + 1) * name.at(i).unicode();
        seed += static_cast<qint64>(size) * 97;
        _state = static_cast<quint64>(seed) & 2147483647u;
    }
    double next()
    {
        // The state stays below 2^31 and the multiplier below 2^31, so the product fits 64 bits
        // before the mask cuts it back.
        _state = (1103515245u * _state + 12345u) & 2147483647u;
        // The divisor is the largest state, so the result runs from 0 to 1 with both ends
        // possible.
        return static_cast<double>(_state) / 2147483647.0;
    }

private:
    quint64 _state;
};

int whole(double v)
{
    return static_cast<int>(truncate(v));
}

// The clamp keeps a computed alpha inside what QColor accepts.
QColor white(int alpha)
{
    return QColor(255, 255, 255, std::clamp(alpha, 0, 255));
}

// Leaves the painter with no pen and with this brush; a caller that mixes discs with other shapes
// must set its own again.
void disc(QPainter& p, double x, double y, double radius, int alpha)
{
    p.setPen(Qt::NoPen);
    p.setBrush(white(alpha));
    p.drawEllipse(QPointF(x, y), radius, radius);
}

// Background alpha for the default recipe of _procedural_texture. Names outside the table, such as
// "dry" when its file is absent, get 175.
int grain_base(const QString& name)
{
    static const std::pair<const char*, int> BASES[] = {
        {"charcoal", 118}, {"chalk", 142}, {"gouache", 205}, {"graphite", 150}, {"paper", 185},
        {"grain", 138},    {"crayon", 165}, {"pastel", 125},  {"felt", 205},
    };
    for (const auto& [n, base] : BASES)
        if (name == QLatin1String(n))
            return base;
    return 175;
}

// The stamp shapes share one geometry: centre (size / 2, size / 2), radius 0.43 size.
QPolygonF star_polygon(double cx, double cy, double r, int corners, double inner)
{
    QPolygonF polygon;
    // corners counts tips and notches together, so it must be even: 10 gives a five-pointed star
    // with a vertex every 36 degrees, 8 a four-pointed one.
    const double step = 360.0 / corners;
    for (int k = 0; k < corners; ++k) {
        // Starting at -90 degrees puts the first tip straight up, since y grows downwards. Even k
        // are tips at r, odd k are notches at inner * r.
        const double angle = (-90.0 + step * k) * std::numbers::pi / 180.0;
        const double d = (k % 2 == 0) ? r : inner * r;
        polygon << QPointF(cx + d * std::cos(angle), cy + d * std::sin(angle));
    }
    return polygon;
}

// Two curves, over the top from the left tip to the right one and back underneath. The tips lie at
// cx - r and cx + r, which the midrib in _builtin_stamp_source relies on to stay inside.
QPainterPath leaf_path(double cx, double cy, double r)
{
    QPainterPath path(QPointF(cx - r, cy));
    path.cubicTo(QPointF(cx - 0.18 * r, cy - r), QPointF(cx + 0.72 * r, cy - 0.65 * r), QPointF(cx + r, cy));
    path.cubicTo(QPointF(cx + 0.58 * r, cy + 0.82 * r), QPointF(cx - 0.25 * r, cy + r), QPointF(cx - r, cy));
    path.closeSubpath();
    return path;
}

// Fills with the pen and brush the caller has set. Opacity applies to each part by itself, so
// overlaps grow denser: with an opaque brush at 0.72, two layers cover 1 - 0.28 * 0.28 = 0.92. The
// painter's opacity is left at 1, whatever it was before.
void cloud_parts(QPainter& p, double cx, double cy, double r, double part_opacity)
{
    p.setOpacity(part_opacity);
    p.drawEllipse(QPointF(cx - 0.42 * r, cy + 0.05 * r), 0.48 * r, 0.38 * r);
    p.drawEllipse(QPointF(cx, cy - 0.22 * r), 0.58 * r, 0.52 * r);
    p.drawEllipse(QPointF(cx + 0.42 * r, cy + 0.08 * r), 0.44 * r, 0.35 * r);
    p.drawRoundedRect(QRectF(cx - 0.84 * r, cy, 1.68 * r, 0.62 * r), 0.22 * r, 0.22 * r);
    p.setOpacity(1.0);
}

} // namespace

namespace {

// What one folder yields, by the names brushes ask for. Copying it is cheap, because QImage copies
// share their pixels until one is written.
struct BrushSources {
    std::map<QString, QImage> textures;
    std::map<QString, QImage> stamps;
};

// An empty folder name reads no files and leaves just a null "dry" entry, so the engine draws its
// textures and stamps itself.
BrushSources read_sources(const QString& folder)
{
    BrushSources sources;
    const QDir dir(folder);
    const std::pair<const char*, const char*> textures[] = {
        {"dry", "dry_brush_alpha_64.png"},
        {"paint_grain", "paint_grain_alpha_128.png"},
        {"bristle_asset", "bristle_alpha_128.png"},
        {"sponge_asset", "sponge_alpha_128.png"},
        {"water_wash", "water_wash_alpha_128.png"},
    };
    for (const auto& [name, file] : textures) {
        QImage image = folder.isEmpty() ? QImage() : load_premultiplied(dir.filePath(QString::fromLatin1(file)));
        // A picture that could not be read is left out, except "dry", whose entry stays with a
        // null image. Lookups in the texture map must therefore test for null as well as for
        // presence.
        if (!image.isNull() || QLatin1String(name) == QLatin1String("dry"))
            sources.textures[QString::fromLatin1(name)] = image;
    }
    const std::pair<const char*, const char*> stamps[] = {
        {"paint_dab", "paint_dab_stamp_color_128.png"},
        {"foliage", "foliage_stamp_color_128.png"},
    };
    for (const auto& [name, file] : stamps) {
        QImage image = folder.isEmpty() ? QImage() : load_premultiplied(dir.filePath(QString::fromLatin1(file)));
        if (!image.isNull())
            sources.stamps[QString::fromLatin1(name)] = image;
    }
    return sources;
}

} // namespace

void BrushEngine::load_sources(const QString& folder)
{
    // The images beside the program do not change while it runs, and every canvas makes an
    // engine: each folder is read once per process, and the engines share its images, which
    // nobody writes.
    static std::mutex mutex;
    static std::map<QString, BrushSources> read;
    // Held through the disk reading too, so a second engine asking for the same folder waits and
    // then finds the images instead of reading them again.
    const std::lock_guard lock(mutex);
    auto found = read.find(folder);
    // The result is kept even when files were missing, so a folder filled later is not looked at
    // again in this process.
    if (found == read.end())
        found = read.emplace(folder, read_sources(folder)).first;
    texture_sources = found->second.textures;
    stamp_sources = found->second.stamps;
}

// The small numbers are shifted to different bit positions so that, say, tile and strength
// swapping values don't cancel out under XOR.
std::size_t TextureCacheKeyHash::operator()(const TextureCacheKey& key) const noexcept
{
    std::size_t h = qHash(key.name) ^ (static_cast<std::size_t>(key.color) * 0x9E3779B97F4A7C15ull);
    h ^= static_cast<std::size_t>(key.tile) << 1 ^ static_cast<std::size_t>(key.strength) << 9
        ^ static_cast<std::size_t>(key.contrast) << 17 ^ static_cast<std::size_t>(key.rotation) << 25;
    return h ^ qHash(key.custom_path);
}

// For a stamp read from the folder, source equals name. The shift on the source hash keeps the two
// from cancelling to zero, which would make such stamps collide.
std::size_t StampCacheKeyHash::operator()(const StampCacheKey& key) const noexcept
{
    std::size_t h = qHash(key.name) ^ (qHash(key.source) << 1) ^ (static_cast<std::size_t>(key.color) * 31u);
    return h ^ (static_cast<std::size_t>(key.size) << 3) ^ (static_cast<std::size_t>(key.opacity) << 20)
        ^ (key.recolor ? 0x5bd1e995u : 0u);
}

// Resolves the name, rounds the settings into a key, and builds the tile on a miss: source,
// scaling, contrast and strength, tint, rotation. The reference points into texture_cache, so
// don't hold it across load_custom_texture, which clears that cache.
const TextureTile& BrushEngine::_texture_brush(const QString& texture_name)
{
    const QString asked = texture_name.isEmpty() ? QStringLiteral("dry") : texture_name;
    // The override beats the brush's own texture. An override of "custom" with no picture loaded
    // falls back to the texture asked for.
    QString name = texture_override.isEmpty() ? asked : texture_override;
    if (name == CUSTOM && custom_texture.isNull())
        name = asked;

    const double nominal = clamp(size, 0.05, 256.0);
    const double raw = std::max(8.0, nominal * 4.0 * texture_scale);
    // Rounding to multiples of 8 lets nearby brush sizes share a tile. At scale 1, size 11.5 gives
    // 46 and then 48; size 1 gives 8, raised to 12; size 50 gives 200, cut to 128.
    const int tile = static_cast<int>(clamp(static_cast<double>(round_to_int(raw / 8.0) * 8), 12.0, 128.0));
    // Strength is kept in steps of 0.05, contrast in steps of 0.1 and rotation in steps of 5
    // degrees, so a slider drag does not fill the cache with nearly equal tiles. The floored
    // modulo brings negative angles into range: -15 becomes 345.
    const int strength_key = static_cast<int>(round_to_int(texture_strength * 20.0));
    const int contrast_key = static_cast<int>(round_to_int(texture_contrast * 10.0));
    const int rotation_key = static_cast<int>(floor_mod(round_to_int(texture_rotation / 5.0) * 5, std::int64_t{360}));

    // Alpha is forced to opaque because the tile is filled with the opaque colour; brushes that
    // differ just in colour alpha share an entry. The path counts for the custom texture alone.
    TextureCacheKey key{color.rgb() | 0xff000000u, name, tile, strength_key, contrast_key, rotation_key,
                        name == CUSTOM ? custom_texture_path : QString()};
    if (TextureTile* hit = texture_cache.get(key))
        return *hit;

    QImage source;
    if (name == CUSTOM) {
        source = custom_texture;
    } else {
        const auto found = texture_sources.find(name);
        if (found != texture_sources.end() && !found->second.isNull())
            source = found->second;
        else
            source = _procedural_texture(name, tile);
    }
    if (source.isNull()) {
        source = QImage(64, 64, argb32());
        source.fill(white(190));
    }
    // The tile must be exactly square, so a source of another shape is stretched to it.
    QImage mask = (source.width() == tile && source.height() == tile)
        ? source.convertToFormat(argb32())
        : source.scaled(tile, tile, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).convertToFormat(argb32());

    // Taken from the rounded keys and not from the settings, so a tile depends on nothing outside
    // its key. The lower bounds keep a zero setting from flattening or wiping out the grain.
    const double c = std::max(0.25, contrast_key / 10.0);
    const double k = std::max(0.05, strength_key / 20.0);
    if (std::abs(c - 1.0) > 0.01 || std::abs(k - 1.0) > 0.01) {
        for (int y = 0; y < mask.height(); ++y) {
            auto* row = reinterpret_cast<QRgb*>(mask.scanLine(y));
            for (int x = 0; x < mask.width(); ++x) {
                const QRgb straight = qUnpremultiply(row[x]);
                const double a = qAlpha(straight) / 255.0;
                // Contrast spreads alpha around one half, then strength scales it. Alpha 204 is
                // 0.8; contrast 2 takes it to 1.1, clamped to 1, and strength 0.4 makes it 0.4, so
                // 102 is stored.
                const double adjusted = clamp(clamp((a - 0.5) * c + 0.5, 0.0, 1.0) * k, 0.0, 1.0);
                const int alpha = static_cast<int>(round_to_int(adjusted * 255.0));
                row[x] = qPremultiply(qRgba(qRed(straight), qGreen(straight), qBlue(straight), alpha));
            }
        }
    }

    QImage coloured(tile, tile, argb32());
    coloured.fill(QColor(color.red(), color.green(), color.blue(), 255));
    {
        // DestinationIn keeps the colour already there and multiplies its alpha by the mask's, so
        // the mask's own colours don't matter. The inner block ends the painter before the brush
        // takes the image.
        QPainter painter(&coloured);
        painter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        painter.drawImage(0, 0, mask);
    }
    QBrush brush(coloured);
    // The turn is put on the brush and not on the pixels, so the tile stays an unrotated square
    // that repeats without gaps.
    if (rotation_key != 0) {
        QTransform turn;
        turn.rotate(rotation_key);
        brush.setTransform(turn);
    }
    return texture_cache.insert(key, TextureTile{coloured, rotation_key, brush}, 0);
}

// Draws a recipe in white on a transparent square, where alpha carries the grain. The order of the
// random.next() calls is part of each recipe: swapping two of them, or adding one, changes the
// whole pattern. As the size feeds the seed, another tile size gives a new layout and not a scaled
// copy.
QImage BrushEngine::_procedural_texture(const QString& name, int size)
{
    const int n = std::max(1, size);
    const double s = n;
    QImage image = empty_image(n, n);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    RecipeRandom random(name, n);
    const auto background = [&](int alpha) { p.fillRect(QRectF(0, 0, s, s), white(alpha)); };
    const auto pen = [&](int alpha, double width) {
        p.setPen(QPen(white(alpha), width));
        p.setBrush(Qt::NoBrush);
    };

    if (name == QLatin1String("halftone")) {
        // At n = 64 the step is 8 and the first centre is at 4. The radius is at most 0.4 of the
        // step, so neighbouring dots don't touch.
        const int step = std::max(5, n / 8);
        for (int y = step / 2; y < n; y += step) {
            for (int x = step / 2; x < n; x += step) {
                const double radius = std::max(1.0, step * (0.18 + 0.22 * random.next()));
                const int alpha = whole(120 + 110 * random.next());
                disc(p, x, y, radius, alpha);
            }
        }
    } else if (name == QLatin1String("grass")) {
        background(32);
        pen(160, std::max(1.0, s / 64.0));
        for (int i = 0, count = std::max(18, n); i < count; ++i) {
            const double x = random.next() * s;
            // Blades start between 0.35 and 1.05 of the height, some just below the tile, and rise
            // 0.12 to 0.40 of it while leaning at most 0.06 either way.
            const double y = s * (0.35 + 0.7 * random.next());
            const double ex = x + (random.next() - 0.5) * s * 0.12;
            const double ey = y - s * (0.12 + 0.28 * random.next());
            p.drawLine(QPointF(x, y), QPointF(ex, ey));
        }
    } else if (name == QLatin1String("rock")) {
        background(72);
        p.setPen(Qt::NoPen);
        for (int i = 0, count = std::max(20, n / 2); i < count; ++i) {
            const double radius = std::max(1.0, s * (0.018 + 0.09 * random.next()));
            const int alpha = whole(75 + 165 * random.next());
            const double x = random.next() * s;
            const double y = random.next() * s;
            p.setBrush(white(alpha));
            p.drawRoundedRect(QRectF(x, y, 2.2 * radius, 1.4 * radius), 0.3 * radius, 0.3 * radius);
        }
    } else if (name == QLatin1String("crosshatch")) {
        background(28);
        pen(185, std::max(1.0, s / 48.0));
        const int step = std::max(5, n / 10);
        // The range runs a full tile past both sides: lines leaning right must start at negative
        // offsets to reach the lower left corner, and lines leaning left beyond n to reach the
        // lower right one.
        for (int offset = -n; offset < 2 * n; offset += step) {
            p.drawLine(QPointF(offset, 0), QPointF(offset - s, s));
            p.drawLine(QPointF(offset, 0), QPointF(offset + s, s));
        }
    } else if (name == QLatin1String("bristle")) {
        background(45);
        p.setPen(Qt::NoPen);
        for (int i = 0, count = std::max(18, n / 2); i < count; ++i) {
            const double x = random.next() * s;
            const double w = std::max(0.8, s * (0.008 + 0.02 * random.next()));
            const int alpha = whole(90 + 150 * random.next());
            p.setBrush(white(alpha));
            // Each bristle overshoots the top and bottom by a tenth of the tile, so its rounded
            // ends fall outside and it looks continuous.
            p.drawRoundedRect(QRectF(x, -0.1 * s, w, 1.2 * s), w, w);
        }
    } else if (name == QLatin1String("sponge")) {
        background(24);
        for (int i = 0, count = std::max(28, n); i < count; ++i) {
            const double radius = std::max(1.0, s * (0.012 + 0.075 * random.next()));
            const int alpha = whole(55 + 175 * random.next());
            const double x = random.next() * s;
            const double y = random.next() * s;
            disc(p, x, y, radius, alpha);
        }
    } else if (name == QLatin1String("speckle")) {
        // No background is laid here, so the gaps between specks stay fully transparent.
        for (int i = 0, count = std::max(60, 3 * n); i < count; ++i) {
            const double radius = std::max(0.6, s * (0.004 + 0.018 * random.next()));
            const int alpha = whole(70 + 185 * random.next());
            const double x = random.next() * s;
            const double y = random.next() * s;
            disc(p, x, y, radius, alpha);
        }
    } else if (name == QLatin1String("noise")) {
        // Up to about 32 cells across: n = 128 gives 4-pixel cells, while a tile below 64 gets one
        // cell per pixel.
        const int step = std::max(1, n / 32);
        for (int y = 0; y < n; y += step)
            for (int x = 0; x < n; x += step)
                p.fillRect(QRectF(x, y, step, step), white(whole(20 + 225 * random.next())));
    } else if (name == QLatin1String("canvas")) {
        background(170);
        pen(70, std::max(1.0, s / 42.0));
        const int step = std::max(4, n / 12);
        for (int offset = 0; offset < n; offset += step) {
            p.drawLine(QPointF(offset, 0), QPointF(offset, s));
            p.drawLine(QPointF(0, offset), QPointF(s, offset));
        }
    } else if (name == QLatin1String("watercolour")) {
        background(108);
        for (int i = 0, count = std::max(18, n / 2); i < count; ++i) {
            const int alpha = whole(18 + 70 * random.next());
            const double radius = std::max(2.0, s * (0.04 + 0.16 * random.next()));
            const double x = random.next() * s;
            const double y = random.next() * s;
            disc(p, x, y, radius, alpha);
        }
    } else {
        // Also the fallback for names without a recipe of their own. Charcoal reaches alpha 140
        // per disc and the others 105, which makes it the roughest.
        background(grain_base(name));
        const bool charcoal = name == QLatin1String("charcoal");
        for (int i = 0, count = std::max(40, 2 * n); i < count; ++i) {
            const int alpha = whole(20 + random.next() * (charcoal ? 120 : 85));
            const double radius = std::max(0.7, s * (0.008 + 0.045 * random.next()));
            const double x = random.next() * s;
            const double y = random.next() * s;
            disc(p, x, y, radius, alpha);
        }
    }
    p.end();
    return image;
}

// Turns any picture into a white mask in three steps: a coarse sample decides how to read it, each
// pixel then gets a raw coverage, and the raw values are stretched to the full alpha range. An
// empty input gives a null image.
QImage BrushEngine::_normalized_texture_mask(const QImage& input)
{
    QImage image = input.format() == argb32() ? input : input.convertToFormat(argb32());
    const int w = image.width();
    const int h = image.height();
    if (w <= 0 || h <= 0)
        return {};
    // A side of 512 is sampled every 10 pixels, so the decision costs about 52 x 52 reads.
    const int sx = std::max(1, w / 48);
    const int sy = std::max(1, h / 48);
    int lowest = 255;
    int highest = 0;
    double border_sum = 0.0;
    int border_count = 0;
    for (int y = 0; y < h; y += sy) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < w; x += sx) {
            const QRgb straight = qUnpremultiply(row[x]);
            const int a = qAlpha(straight);
            lowest = std::min(lowest, a);
            highest = std::max(highest, a);
            // The border is the outer two sample steps on each side: for 512 wide, x below 20 or
            // from 492 on.
            if (x < 2 * sx || y < 2 * sy || x >= w - 2 * sx || y >= h - 2 * sy) {
                border_sum += qGray(straight);
                ++border_count;
            }
        }
    }
    // An opaque picture has no spread in alpha, so its brightness is used as coverage instead.
    const bool alpha_meaningful = highest - lowest >= 20 && lowest < 245;
    // A light border is taken as paper with dark marks on it, so brightness is inverted to make
    // the marks paint. Fully transparent border pixels unpremultiply to black and count as dark.
    const bool invert = border_count > 0 && border_sum / border_count >= 128.0;

    std::vector<int> raw(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    std::size_t i = 0;
    for (int y = 0; y < h; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < w; ++x, ++i) {
            const QRgb straight = qUnpremultiply(row[x]);
            const int luma = qGray(straight);
            const int luma_alpha = invert ? 255 - luma : luma;
            // Where alpha has meaning it leads, and brightness scales it between 0.35 and 1: alpha
            // 200 gives 70 on the dark end and 200 on the light end.
            raw[i] = alpha_meaningful
                ? static_cast<int>(round_to_int(qAlpha(straight) * (0.35 + 0.65 * luma_alpha / 255.0)))
                : luma_alpha;
        }
    }
    std::vector<int> sorted = raw;
    std::sort(sorted.begin(), sorted.end());
    const auto n = static_cast<std::int64_t>(sorted.size());
    // The lowest and highest 2 percent are ignored, so a few stray pixels don't set the range: of
    // 10000 values, entries 199 and 9800 are used. The bounds keep both indexes valid down to a
    // single pixel.
    const std::int64_t low_index = std::max<std::int64_t>(0, truncate_to_int(n * 0.02) - 1);
    const std::int64_t high_index = std::min<std::int64_t>(n - 1, truncate_to_int(n * 0.98));
    const int low = sorted[static_cast<std::size_t>(low_index)];
    const int high = sorted[static_cast<std::size_t>(high_index)];
    // At least 8, which avoids dividing by zero on an even picture and keeps faint noise from
    // being blown up to full contrast.
    const int span = std::max(8, high - low);

    QImage mask(w, h, argb32());
    i = 0;
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<QRgb*>(mask.scanLine(y));
        for (int x = 0; x < w; ++x, ++i) {
            // With low 40 and high 240, a raw value of 90 gives 50 / 200 = 0.25, stored as alpha
            // 64.
            const double v = clamp(static_cast<double>(raw[i] - low), 0.0, static_cast<double>(span)) / span;
            const int alpha = static_cast<int>(round_to_int(255.0 * v));
            row[x] = qPremultiply(qRgba(255, 255, 255, alpha));
        }
    }
    return mask;
}

// Nothing is changed until both steps have succeeded, so a failed load returns false and leaves
// the former texture in use.
bool BrushEngine::load_custom_texture(const QString& path)
{
    const std::optional<QImage> image = read_custom_picture(path);
    if (!image || image->width() == 0 || image->height() == 0)
        return false;
    QImage mask = _normalized_texture_mask(*image);
    if (mask.isNull())
        return false;
    custom_texture = mask;
    custom_texture_path = path;
    // From here the custom texture replaces whichever one a brush asks for. The cache must be
    // cleared because its key holds the path and not the contents: loading the same path after the
    // file changed would otherwise find old tiles.
    texture_override = CUSTOM;
    texture_cache.clear();
    return true;
}

// Unlike the texture, the picture keeps its colours and sets no override; it shows when a stamp
// named "custom" is asked for. A failed load keeps the former one.
bool BrushEngine::load_custom_stamp(const QString& path)
{
    std::optional<QImage> image = read_custom_picture(path);
    if (!image)
        return false;
    custom_stamp = std::move(*image);
    custom_stamp_path = path;
    stamp_cache.clear();
    return true;
}

// The shape for a tinted stamp. Pictures come back with their own colours, which _colored_stamp
// ignores by using just the alpha. Names without a picture or a drawing, including "custom" with
// nothing loaded, end as a disc.
QImage BrushEngine::_stamp_alpha(const QString& name, int size) const
{
    if (name == CUSTOM && !custom_stamp.isNull())
        return fit_centred(custom_stamp, size);
    const auto found = stamp_sources.find(name);
    if (found != stamp_sources.end() && !found->second.isNull())
        return fit_centred(found->second, size);

    QImage image = empty_image(size, size);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255));
    const double cx = size / 2.0;
    const double cy = size / 2.0;
    const double r = 0.43 * size;
    if (name == QLatin1String("star"))
        p.drawPolygon(star_polygon(cx, cy, r, 10, 0.44));
    else if (name == QLatin1String("spark"))
        p.drawPolygon(star_polygon(cx, cy, r, 8, 0.16));
    else if (name == QLatin1String("leaf"))
        p.drawPath(leaf_path(cx, cy, r));
    else if (name == QLatin1String("cloud"))
        cloud_parts(p, cx, cy, r, 0.72);
    else
        p.drawEllipse(QPointF(cx, cy), r, r);
    return image;
}

// The counterpart of _stamp_alpha for stamps in their own colours, with the same order of lookup.
QImage BrushEngine::_stamp_source_rgba(const QString& name, int size) const
{
    QImage source;
    if (name == CUSTOM && !custom_stamp.isNull()) {
        source = custom_stamp;
    } else {
        const auto found = stamp_sources.find(name);
        if (found != stamp_sources.end())
            source = found->second;
        else
            source = _builtin_stamp_source(name, size);
    }
    if (source.isNull())
        source = _builtin_stamp_source(QStringLiteral("round"), size);
    return fit_centred(source, size);
}

QImage BrushEngine::_builtin_stamp_source(const QString& name, int size)
{
    QImage image = empty_image(size, size);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    const double cx = size / 2.0;
    const double cy = size / 2.0;
    // Must match _stamp_alpha, so a stamp keeps its shape when tinting is switched. The margin
    // holds the outline: at size 100 the star's tips are at 43, half its 3.5 pen adds 1.75, and
    // the edge is at 50.
    const double r = 0.43 * size;
    // Changes the pen alone, so the brush set beforehand still fills the shape; the floor of 1 in
    // the widths below keeps small stamps outlined.
    const auto outline = [&](const QColor& colour, double width) {
        p.setPen(QPen(colour, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    };
    if (name == QLatin1String("star") || name == QLatin1String("spark")) {
        const bool star = name == QLatin1String("star");
        p.setBrush(QColor(star ? 0xFFD34D : 0xFFF176));
        outline(QColor(36, 39, 44), std::max(0.035 * size, 1.0));
        p.drawPolygon(star ? star_polygon(cx, cy, r, 10, 0.44) : star_polygon(cx, cy, r, 8, 0.16));
    } else if (name == QLatin1String("leaf")) {
        p.setBrush(QColor(0x5CA65C));
        outline(QColor(0x2F6633), std::max(0.025 * size, 1.0));
        p.drawPath(leaf_path(cx, cy, r));
        outline(QColor(0x2F6633), std::max(0.018 * size, 1.0));
        p.drawLine(QPointF(cx - 0.75 * r, cy), QPointF(cx + 0.7 * r, cy));
    } else if (name == QLatin1String("cloud")) {
        p.setBrush(QColor(245, 248, 250, 190));
        outline(QColor(0xD5DAE0), std::max(0.018 * size, 1.0));
        cloud_parts(p, cx, cy, r, 1.0);
    } else {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x2F7FD3));
        p.drawEllipse(QPointF(cx, cy), r, r);
    }
    return image;
}

// Works on a copy and leaves the input as it was. Colours are unpremultiplied first, so fading
// changes coverage and not hue: alpha 200 at opacity 0.25 becomes 50.
QImage BrushEngine::_apply_stamp_opacity(const QImage& image, double opacity)
{
    const double o = clamp(opacity, 0.0, 1.0);
    QImage copy = image.convertToFormat(argb32());
    // At this opacity no alpha would round to another value (255 * 0.999 is 254.7, stored as 255),
    // so the loop can be skipped.
    if (o >= 0.999)
        return copy;
    for (int y = 0; y < copy.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(copy.scanLine(y));
        for (int x = 0; x < copy.width(); ++x) {
            const QRgb straight = qUnpremultiply(row[x]);
            if (qAlpha(straight) == 0)
                continue;
            const int alpha = static_cast<int>(round_to_int(qAlpha(straight) * o));
            row[x] = qPremultiply(qRgba(qRed(straight), qGreen(straight), qBlue(straight), alpha));
        }
    }
    return copy;
}

// The reference points into stamp_cache, so don't hold it across load_custom_stamp, which clears
// that cache.
const QImage& BrushEngine::_colored_stamp(const QString& stamp_name, int size, double opacity)
{
    // Names where the picture comes from, following the lookup order of _stamp_alpha, so a drawn
    // stamp and a loaded one with the same name get separate entries.
    QString source_id = QStringLiteral("builtin");
    if (stamp_name == CUSTOM && !custom_stamp.isNull())
        source_id = custom_stamp_path;
    else if (const auto found = stamp_sources.find(stamp_name); found != stamp_sources.end() && !found->second.isNull())
        source_id = stamp_name;
    const double o = clamp(opacity, 0.0, 1.0);
    // Without tinting the colour is entered as 0, so a change of brush colour still finds the
    // stamp. Opacity is rounded to 255 steps, and requests within one step share an image.
    StampCacheKey key{stamp_name, source_id, stamp_recolor_enabled, stamp_recolor_enabled ? color.rgba() : 0u, size,
                      static_cast<int>(round_to_int(o * 255.0))};
    if (QImage* hit = stamp_cache.get(key))
        return *hit;
    QImage result;
    if (stamp_recolor_enabled) {
        const QImage alpha = _stamp_alpha(stamp_name, size);
        result = QImage(size, size, argb32());
        QColor fill = color;
        // Opacity goes into the fill, and DestinationIn then multiplies it by the shape's alpha:
        // opacity 0.5 over a mask alpha of 128 leaves about 64.
        fill.setAlphaF(static_cast<float>(o));
        result.fill(fill);
        QPainter painter(&result);
        painter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        painter.drawImage(0, 0, alpha);
    } else {
        result = _apply_stamp_opacity(_stamp_source_rgba(stamp_name, size), o);
    }
    // Must be read before the move below, which empties result; arguments have no fixed order of
    // evaluation, so it can't be computed inside the call.
    const auto bytes = static_cast<std::size_t>(result.sizeInBytes());
    return stamp_cache.insert(key, std::move(result), bytes);
}

} // namespace morvane
