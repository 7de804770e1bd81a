/*
 * Draws the small icon of a layer and keeps it for reuse. A lookup builds a key from the layer's
 * state and returns a stored icon on a match; otherwise the layer's image is fetched, filtered,
 * shrunk, blended onto an opaque tile and stored. Whatever the drawing reads must be reflected in
 * the key, or a stale icon would be returned. The cache is bounded by the number of icons, and
 * that bound follows the memory level.
 */
#include "ui/panels/layer_list_thumbnails.h"

#include <array>

#include <QHash>
#include <QPixmap>

#include "core/colour/color_adjustments.h"
#include "core/common/image.h"
#include "core/health/memory.h"
#include "core/project/raster_project.h"
#include "core/render/byte_mul.h"
#include "core/render/layer_filters.h"
#include "core/util/numeric.h"

namespace morvane {

namespace {

// #2A2D31, opaque.
constexpr QRgb TILE_COLOUR = 0xFF2A2D31u;

// `aggressive` overrides the level, and a level that is neither of the two named ones gets the
// full 256.
std::size_t thumbnail_bound(const QString& memory_level, bool aggressive)
{
    if (aggressive || memory_level == QLatin1String(MEMORY_CRITICAL))
        return 24;
    return memory_level == QLatin1String(MEMORY_CONSTRAINED) ? 64 : 256;
}

// Filters that read neighbouring pixels; the others, like the colour adjustments, change each
// pixel on its own and so give the same thumbnail applied after nearest scaling.
bool spatial_filter(const QString& name)
{
    return name == u"Blur" || name == u"Glow" || name == u"Shadow" || name == u"Noise" || name == u"Line Sharpen";
}

// Nearest-neighbour: each target pixel takes the source pixel under its centre. A loop of our
// own, since QImage::scaled sets up a painter for every call, which costs more than the few
// hundred pixels of a thumbnail.
QImage scaled_preview(const QImage& image)
{
    const QRect rect = layer_thumbnail_rect(image.size());
    // The null result means "no preview" to layer_thumbnail_tile, which then returns the bare
    // tile.
    if (image.isNull() || rect.isEmpty())
        return {};
    // The loop below reads each pixel as one 32-bit QRgb, so other formats have to be converted
    // first.
    const QImage source = image.format() == argb32() ? image : image.convertToFormat(argb32());
    QImage scaled(rect.size(), argb32());
    const int sw = source.width();
    const int sh = source.height();
    const int dw = rect.width();
    const int dh = rect.height();
    // Has room because a preview is at most 52 wide; a LAYER_THUMBNAIL_SIZE wider than 64 would
    // need a larger array.
    std::array<int, 64> columns{};
    // Worked out once and reused for each row. For a source 520 wide and a target of 52, x = 0
    // reads column 520 / 104 = 5 and x = 51 reads 103 * 520 / 104 = 515. The result stays below
    // `sw`, and the 64-bit product cannot overflow.
    for (int x = 0; x < dw; ++x)
        columns[static_cast<std::size_t>(x)] = static_cast<int>((2 * qint64(x) + 1) * sw / (2 * qint64(dw)));
    for (int y = 0; y < dh; ++y) {
        const int source_y = static_cast<int>((2 * qint64(y) + 1) * sh / (2 * qint64(dh)));
        const auto* row = reinterpret_cast<const QRgb*>(source.constScanLine(source_y));
        auto* target = reinterpret_cast<QRgb*>(scaled.scanLine(y));
        for (int x = 0; x < dw; ++x)
            target[x] = row[columns[static_cast<std::size_t>(x)]];
    }
    return scaled;
}

} // namespace

QRect layer_thumbnail_rect(QSize source)
{
    if (source.isEmpty())
        return {};
    // 1920 x 1080 becomes 52 x 29 at (0, 2). A very flat 5200 x 10 would round to height 0, so it
    // is raised to 1 and lands at (0, 16).
    const QSize size = source.scaled(LAYER_THUMBNAIL_SIZE, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    return {(LAYER_THUMBNAIL_SIZE.width() - size.width()) / 2, (LAYER_THUMBNAIL_SIZE.height() - size.height()) / 2,
            size.width(), size.height()};
}

QImage layer_thumbnail_tile(const QImage& preview)
{
    QImage tile(LAYER_THUMBNAIL_SIZE, argb32());
    tile.fill(TILE_COLOUR);
    // A preview that was already reduced comes through unchanged, because fitting a fitted size
    // gives the same size. For that reason the rectangle taken from `scaled` below has exactly its
    // dimensions, and the loops stay inside both images.
    QImage scaled = scaled_preview(preview);
    if (scaled.isNull())
        return tile;
    if (scaled.format() != argb32())
        scaled.convertTo(argb32());
    // Source over the opaque tile, as the raster engine blends, without a painter per icon.
    const QRect rect = layer_thumbnail_rect(scaled.size());
    // The source is added unscaled, so its colours must already be multiplied by alpha. Alpha 255
    // replaces the tile pixel, alpha 0 leaves it, and alpha 128 gives 128 + 127 = 255, so the tile
    // stays opaque.
    for (int y = 0; y < rect.height(); ++y) {
        const auto* source = reinterpret_cast<const QRgb*>(scaled.constScanLine(y));
        auto* target = reinterpret_cast<QRgb*>(tile.scanLine(rect.top() + y)) + rect.left();
        for (int x = 0; x < rect.width(); ++x)
            target[x] = source[x] + byte_mul(target[x], 255u - qAlpha(source[x]));
    }
    return tile;
}

// Covers only part of the key, which is enough: equal keys hash equally, and keys that differ only
// in, say, filter colour collide and are told apart by operator==.
std::size_t LayerThumbnailKeyHash::operator()(const LayerThumbnailKey& key) const noexcept
{
    return qHashMulti(0, key.layer_id, key.revision, key.source_frame.value_or(-1), key.filter_name,
                      key.filter_strength);
}

LayerThumbnailKey LayerThumbnailCache::key(const RasterProject& project, const Layer& layer)
{
    const SceneModel& scene = project.scene();
    // The values follow the member order of LayerThumbnailKey. A text layer has no source frame,
    // so one icon serves it at every frame; a raster layer reuses its icon while the same drawing
    // is held. Rounding lets strengths such as 0.50001 and 0.50004 share an entry.
    return {layer.id,
            layer.revision,
            layer.is_text(),
            layer.is_text() ? std::nullopt : scene.source_frame(layer.id, scene.current_frame()),
            layer.filter_name,
            round_to_decimals(layer.filter_strength, 4),
            layer.filter_color,
            layer.color_adjustments};
}

QIcon LayerThumbnailCache::thumbnail(RasterProject& project, const Layer& layer)
{
    const LayerThumbnailKey cache_key = key(project, layer);
    if (const QIcon* hit = _icons.get(cache_key))
        return *hit;

    const SceneModel& scene = project.scene();
    QImage preview;
    if (layer.is_text()) {
        const QImage text = project.render_text_layer(layer, 0.12);
        // Uses the scene's first frame, not the current one, in keeping with a text key that
        // records no frame.
        preview = scaled_preview(project.filtered_image(text, layer, scene.frame_start()));
    } else {
        const std::optional<int> source = scene.source_frame(layer.id, scene.current_frame());
        const std::optional<QImage> shown = project.display_image(scene.current_frame(), layer.id);
        // With nothing to show, `preview` stays null and the plain tile is cached like any other
        // icon.
        if (shown && !shown->isNull()) {
            if (!source) {
                preview = scaled_preview(*shown);
            } else if (spatial_filter(layer.filter_name)) {
                // Filtered at full size before shrinking, because the same blur applied to a
                // thumbnail would spread over a far larger share of the picture.
                preview = scaled_preview(project.filtered_image(*shown, layer, *source));
            } else {
                // Shrinking first limits the work to at most 52 x 34 = 1768 pixels, however large
                // the drawing is.
                preview = apply_color_adjustments(scaled_preview(*shown), layer.color_adjustments);
                if (preview.format() != argb32())
                    preview.convertTo(argb32());
                preview = apply_layer_filter(std::move(preview), layer.filter_name, layer.filter_strength,
                                             layer.filter_color);
            }
        }
    }
    const QIcon icon(QPixmap::fromImage(layer_thumbnail_tile(preview), Qt::NoFormatConversion));
    insert(cache_key, icon, scene.memory_pressure_level());
    return icon;
}

void LayerThumbnailCache::insert(const LayerThumbnailKey& key, const QIcon& icon, const QString& memory_level)
{
    // The bound is set again on each insert, so it can grow back once memory pressure eases. The
    // icon is stored with a size of 0, so only the count limits the cache.
    _icons.set_limits(thumbnail_bound(memory_level, false), _icons.max_bytes());
    _icons.insert(key, icon, 0);
}

void LayerThumbnailCache::trim(const QString& memory_level, bool aggressive)
{
    // The lower bound holds until the next insert, which sets it again from the memory level
    // alone.
    _icons.set_limits(thumbnail_bound(memory_level, aggressive), _icons.max_bytes());
}

} // namespace morvane
