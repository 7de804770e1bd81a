#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <map>
#include <optional>

#include <QBrush>
#include <QColor>
#include <QImage>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QString>

#include "core/brush/presets.h"
#include "core/brush/tablet_sample.h"
#include "core/util/bounded_cache.h"

namespace morvane {

class TileUndo;

// Keyword set of set_dynamics; absent members leave their fields alone.
struct BrushDynamics {
    std::optional<double> flow = std::nullopt;
    std::optional<double> spacing = std::nullopt;
    std::optional<double> streamline = std::nullopt;
    std::optional<double> scatter = std::nullopt;
    std::optional<double> rotation_jitter = std::nullopt;
    std::optional<bool> follow_stroke_rotation = std::nullopt;
};

// Keyword set of set_advanced_dynamics; absent members leave their fields alone.
struct BrushAdvancedDynamics {
    std::optional<double> size_jitter = std::nullopt;
    std::optional<double> opacity_jitter = std::nullopt;
    std::optional<double> tilt_influence = std::nullopt;
    std::optional<QString> texture_override = std::nullopt;
    std::optional<double> texture_scale = std::nullopt;
    std::optional<double> texture_strength = std::nullopt;
    std::optional<double> texture_contrast = std::nullopt;
    std::optional<double> texture_rotation = std::nullopt;
};

struct TextureCacheKey {
    QRgb color = 0; // opaque RGB of the brush colour
    QString name;
    int tile = 0;
    int strength = 0;
    int contrast = 0;
    int rotation = 0;
    QString custom_path;
    friend bool operator==(const TextureCacheKey&, const TextureCacheKey&) = default;
};

struct StampCacheKey {
    QString name;
    QString source;
    bool recolor = false;
    QRgb color = 0; // ARGB of the brush colour when recolouring, else 0 ("source-rgba")
    int size = 0;
    int opacity = 255;
    friend bool operator==(const StampCacheKey&, const StampCacheKey&) = default;
};

struct TextureCacheKeyHash {
    std::size_t operator()(const TextureCacheKey& key) const noexcept;
};
struct StampCacheKeyHash {
    std::size_t operator()(const StampCacheKey& key) const noexcept;
};

// A cached texture: the tile of the brush colour masked by the grain, and its pattern brush.
struct TextureTile {
    QImage tile;
    int rotation = 0;
    QBrush brush;
};

// The folder of optional brush images beside the program.
QString default_brush_asset_folder();

// The brush of the drawing surface: every brush setting, the pressure response, and the painter
// of stroke segments.
class BrushEngine {
public:
    BrushEngine();
    explicit BrushEngine(const QString& asset_folder);

    // Fields, read directly by the panels; change them only through the setters.
    QString preset = DEFAULT_BRUSH_PRESET;
    double size = 4.0;
    QColor color = QColor(0x2F, 0x7F, 0xD3);
    double pressure_curve = 1.0;
    double pressure_smoothing = 0.12;
    bool tilt_enabled = true;
    bool size_pressure_enabled = true;
    bool opacity_pressure_enabled = true;
    double minimum_size_ratio = 0.02;
    double minimum_opacity_ratio = 0.05;
    double brush_opacity = 1.0;
    double pressure_sensitivity = 1.15;
    bool start_taper_enabled = true;
    bool end_taper_enabled = true;
    double taper_length_scale = 1.0;
    std::map<QString, QImage> texture_sources;
    std::map<QString, QImage> stamp_sources;
    BoundedCache<TextureCacheKey, TextureTile, TextureCacheKeyHash> texture_cache{24, static_cast<std::size_t>(-1)};
    std::optional<QColor> stroke_mix_color = std::nullopt;
    std::optional<QColor> stroke_smudge_color = std::nullopt;
    double flow = 1.0;
    double spacing_multiplier = 1.0;
    double streamline = 0.55;
    double scatter = 0.0;
    double rotation_jitter = 0.0;
    bool follow_stroke_rotation = true;
    double size_jitter = 0.0;
    double opacity_jitter = 0.0;
    double tilt_influence = 0.28;
    QString texture_override;
    double texture_scale = 1.0;
    double texture_strength = 1.0;
    double texture_contrast = 1.0;
    double texture_rotation = 0.0;
    QImage custom_texture;
    QString custom_texture_path;
    QImage custom_stamp;
    QString custom_stamp_path;
    bool stamp_recolor_enabled = false;
    // Besides the 40 entries, at most STAMP_CACHE_BYTES of images: a pressure stroke with a large
    // stamp makes a new size per segment, and 40 stamps of 1000 px and more would hold hundreds of MB.
    static constexpr std::size_t STAMP_CACHE_BYTES = std::size_t{64} << 20;
    BoundedCache<StampCacheKey, QImage, StampCacheKeyHash> stamp_cache{40, STAMP_CACHE_BYTES};

    const BrushPreset& spec() const { return *_spec; }

    // Setters clamp silently.
    void set_preset(const QString& name);
    void set_dynamics(const BrushDynamics& dynamics);
    void set_advanced_dynamics(const BrushAdvancedDynamics& dynamics);
    void set_stamp_recolor_enabled(bool enabled);
    bool load_custom_texture(const QString& path);
    void clear_custom_texture();
    bool load_custom_stamp(const QString& path);
    void set_size(double px);
    void set_color(const QColor& value);
    void set_pressure_curve(double factor);
    void set_pressure_smoothing(double fraction);
    void set_tilt_enabled(bool enabled);
    void set_brush_opacity(double fraction);
    void set_pressure_dynamics(bool size_enabled, bool opacity_enabled, double minimum_size, double minimum_opacity);
    void set_stroke_taper(bool start_enabled, bool end_enabled, double length_scale, double sensitivity);

    // Pressure, spacing and taper shaping; allocation-free.
    double taper_length_pixels() const;
    static double taper_ease(double value);
    double pressure_response(const TabletSample& sample) const;
    double pressure_width(const TabletSample& sample) const;
    double pressure_opacity(const TabletSample& sample) const;
    double adaptive_spacing(double distance, double elapsed, double width) const;
    static QRectF segment_rect(QPointF start, QPointF end, double width)
    {
        const double margin = std::max(2.0, width * 0.8 + 2.0);
        const double dx = end.x() - start.x();
        const double dy = end.y() - start.y();
        return QRectF(std::min(start.x(), end.x()) - margin, std::min(start.y(), end.y()) - margin,
                      std::abs(dx) + 2.0 * margin, std::abs(dy) + 2.0 * margin);
    }

    // Stroke painting, in place on the caller's image.
    void begin_stroke(const QImage& image, QPointF point);
    // Paints one segment and returns the area it may have changed. `undo`, when given, captures
    // that area first. An empty clip path means no clip.
    QRectF render_segment(QImage& image, QPointF start, QPointF end, const TabletSample& sample, TileUndo* undo,
                          bool alpha_locked = false, const QPainterPath& clip_path = QPainterPath(),
                          bool flat_caps = false);
    // The pixels the last render_segment may really have changed, within its returned area: the
    // reach of the lines it blended itself, the whole area where a painter drew.
    const QRect& last_painted_area() const { return _last_painted; }
    void end_stroke();

    // Textures and stamps.
    const TextureTile& _texture_brush(const QString& texture_name);
    const QImage& _colored_stamp(const QString& stamp_name, int size, double opacity);
    static QImage _procedural_texture(const QString& name, int size);
    static QImage _normalized_texture_mask(const QImage& image);
    QImage _stamp_alpha(const QString& name, int size) const;
    QImage _stamp_source_rgba(const QString& name, int size) const;
    static QImage _builtin_stamp_source(const QString& name, int size);
    static QImage _apply_stamp_opacity(const QImage& image, double opacity);

    // Shared helpers of segment painting.
    static double _deterministic_unit(double v);
    static QColor _mix_colors(const QColor& first, const QColor& second, double w);
    static QColor _sample_average_color(const QImage& image, QPointF point, double radius);

private:
    void load_sources(const QString& folder);
    double width_for(double response, double tilt_amount) const;
    double opacity_for(double response) const;
    // pressure_response of the last sample painted, with what it depends on.
    double remembered_response(const TabletSample& sample);
    struct ResponseMemo {
        double pressure = std::numeric_limits<double>::quiet_NaN();
        double gamma = 0.0;
        double curve = 0.0;
        double sensitivity = 0.0;
        double value = 0.0;
    };
    ResponseMemo _response;
    const BrushPreset* _spec = nullptr;
    QRect _last_painted;
};

} // namespace morvane
