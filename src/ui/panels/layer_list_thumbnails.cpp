#include "ui/panels/layer_list_thumbnails.h"

#include <QPainter>
#include <QPixmap>

#include "core/colour/color_adjustments.h"
#include "core/common/image.h"
#include "core/health/memory.h"
#include "core/project/raster_project.h"
#include "core/render/layer_filters.h"
#include "core/util/json.h"
#include "core/util/numeric.h"

namespace morvane {

namespace {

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

QImage scaled_preview(const QImage& image)
{
    const QRect rect = layer_thumbnail_rect(image.size());
    if (image.isNull() || rect.isEmpty())
        return {};
    return image.scaled(rect.size(), Qt::IgnoreAspectRatio, Qt::FastTransformation);
}

} // namespace

QRect layer_thumbnail_rect(QSize source)
{
    if (source.isEmpty())
        return {};
    const QSize size = source.scaled(LAYER_THUMBNAIL_SIZE, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    return {(LAYER_THUMBNAIL_SIZE.width() - size.width()) / 2, (LAYER_THUMBNAIL_SIZE.height() - size.height()) / 2,
            size.width(), size.height()};
}

QImage layer_thumbnail_tile(const QImage& preview)
{
    QImage tile(LAYER_THUMBNAIL_SIZE, argb32());
    tile.fill(QColor(QStringLiteral("#2A2D31")));
    if (preview.isNull())
        return tile;
    const QImage scaled = scaled_preview(preview);
    QPainter painter(&tile);
    painter.drawImage(layer_thumbnail_rect(scaled.size()).topLeft(), scaled);
    return tile;
}

QString LayerThumbnailCache::key(const RasterProject& project, const Layer& layer)
{
    const SceneModel& scene = project.scene();
    const std::optional<int> source =
        layer.is_text() ? std::nullopt : scene.source_frame(layer.id, scene.current_frame());
    const Json fields = Json::array({to_std(layer.id), layer.revision, to_std(layer.layer_type),
                                     source ? Json(*source) : Json(nullptr), to_std(layer.filter_name),
                                     round_to_decimals(layer.filter_strength, 4), to_std(layer.filter_color),
                                     layer.color_adjustments.to_json()});
    return QString::fromStdString(fields.dump(-1, ' ', true));
}

QIcon LayerThumbnailCache::thumbnail(RasterProject& project, const Layer& layer)
{
    const QString cache_key = key(project, layer);
    if (const QIcon* hit = _icons.get(cache_key))
        return *hit;

    const SceneModel& scene = project.scene();
    QImage preview;
    if (layer.is_text()) {
        preview = scaled_preview(project.filtered_image(project.render_text_layer(layer, 0.12), layer, scene.frame_start()));
    } else {
        const std::optional<int> source = scene.source_frame(layer.id, scene.current_frame());
        const std::optional<QImage> shown = project.display_image(scene.current_frame(), layer.id);
        if (shown && !shown->isNull()) {
            if (!source) {
                preview = scaled_preview(*shown);
            } else if (spatial_filter(layer.filter_name)) {
                preview = scaled_preview(project.filtered_image(*shown, layer, *source));
            } else {
                preview = apply_color_adjustments(scaled_preview(*shown), layer.color_adjustments);
                if (preview.format() != argb32())
                    preview.convertTo(argb32());
                preview = apply_layer_filter(std::move(preview), layer.filter_name, layer.filter_strength,
                                             layer.filter_color);
            }
        }
    }
    const QIcon icon(QPixmap::fromImage(layer_thumbnail_tile(preview)));
    insert(cache_key, icon, scene.memory_pressure_level());
    return icon;
}

void LayerThumbnailCache::insert(const QString& key, const QIcon& icon, const QString& memory_level)
{
    _icons.set_limits(thumbnail_bound(memory_level, false), _icons.max_bytes());
    _icons.insert(key, icon, 0);
}

void LayerThumbnailCache::trim(const QString& memory_level, bool aggressive)
{
    _icons.set_limits(thumbnail_bound(memory_level, aggressive), _icons.max_bytes());
}

} // namespace morvane
