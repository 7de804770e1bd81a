#pragma once

// The 52 x 34 thumbnails of the layer list, drawn from the drawing a layer shows at the current
// frame with its filter and colour adjustments, and kept in a least-recently-used cache keyed on
// everything that changes what they show.

#include <cstddef>

#include <QIcon>
#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>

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
    void insert(const QString& key, const QIcon& icon, const QString& memory_level);

    // The key of a layer at the current frame: id, revision, type, source frame, filter name,
    // strength (4 decimals) and colour, and every colour adjustment.
    static QString key(const RasterProject& project, const Layer& layer);

private:
    BoundedCache<QString, QIcon> _icons{256, static_cast<std::size_t>(-1)};
};

} // namespace morvane
