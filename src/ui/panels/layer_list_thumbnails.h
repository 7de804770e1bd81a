#pragma once

// The 52 x 34 thumbnails of the layer list, drawn from the drawing a layer shows at the current
// frame with its filter and colour adjustments, and kept in a least-recently-used cache keyed on
// everything that changes what they show.

#include <cstddef>
#include <optional>

#include <QIcon>
#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>

#include "core/colour/color_adjustments.h"
#include "core/util/bounded_cache.h"

namespace morvane {

class RasterProject;
struct Layer;

inline constexpr QSize LAYER_THUMBNAIL_SIZE{52, 34};

// Where a preview of `source` goes on the tile: the largest size inside the tile that keeps the
// aspect ratio, centred (offsets rounded down).
QRect layer_thumbnail_rect(QSize source);
// The tile: #2A2D31 with `preview` (any size; null for none) scaled into it nearest-neighbour.
QImage layer_thumbnail_tile(const QImage& preview);

// What a thumbnail shows depends on: the layer, its revision and type, the key it shows
// (raster layers), its filter (the strength to 4 decimals) and every colour adjustment.
struct LayerThumbnailKey {
    QString layer_id{};
    int revision = 0;
    bool text = false;
    std::optional<int> source_frame{};
    QString filter_name{};
    double filter_strength = 0.0;
    QString filter_color{};
    ColorAdjustments adjustments{};

    bool operator==(const LayerThumbnailKey&) const = default;
};

struct LayerThumbnailKeyHash {
    std::size_t operator()(const LayerThumbnailKey& key) const noexcept;
};

class LayerThumbnailCache {
public:
    // The cached icon of the layer as it shows at the project's current frame, or a fresh one
    // (stored, then the cache trimmed to the bound of the memory level).
    QIcon thumbnail(RasterProject& project, const Layer& layer);
    // Drops the least recently used icons down to 256, 64 at "constrained" and 24 at
    // "critical" or when `aggressive`.
    void trim(const QString& memory_level, bool aggressive = false);
    void clear() { _icons.clear(); }
    std::size_t size() const { return _icons.size(); }
    bool empty() const { return _icons.empty(); }
    // Stores an icon under `key` as a drawn one is stored; for tests of the bound.
    void insert(const LayerThumbnailKey& key, const QIcon& icon, const QString& memory_level);

    // The key of a layer at the project's current frame.
    static LayerThumbnailKey key(const RasterProject& project, const Layer& layer);

private:
    BoundedCache<LayerThumbnailKey, QIcon, LayerThumbnailKeyHash> _icons{256, static_cast<std::size_t>(-1)};
};

} // namespace morvane
