#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <unordered_set>
#include <utility>
#include <vector>

#include <QImage>
#include <QPointF>
#include <QRect>
#include <QString>
#include <QStringList>

#include "core/project/frame_key.h"
#include "core/project/project_change.h"
#include "core/project/scene_model.h"
#include "core/render/scanline_blend.h"
#include "core/util/bounded_cache.h"

namespace morvane {

// Entries of the filtered-image and text caches belong to one layer, so that a change of a
// layer can drop exactly its entries; `signature` holds the rest of the cache key.
struct LayerCacheKey {
    QString layer_id;
    QString signature;
    friend bool operator==(const LayerCacheKey&, const LayerCacheKey&) = default;
};

} // namespace morvane

template <>
struct std::hash<morvane::LayerCacheKey> {
    std::size_t operator()(const morvane::LayerCacheKey& key) const noexcept
    {
        return qHash(key.signature, qHash(key.layer_id));
    }
};

namespace morvane {

// Read access to the drawings of a scene, as a renderer needs them.
class DrawingSource {
public:
    virtual ~DrawingSource() = default;
    // The drawing of the key at exactly `frame` (transparent when none is stored).
    virtual QImage decode(int frame, const QString& layer_id) const = 0;
    // The key a live edit is painting into, if one is open: nothing drawn from it is cached.
    virtual std::optional<FrameKey> live_edit_key() const = 0;
    // Told after a frame was drawn, so that a source with a bounded cache may trim it.
    virtual void frame_drawn(int frame) const { (void)frame; }
    // Told the drawings a composite is about to read, bottom first, so that a source may decode
    // the missing ones side by side instead of one after another.
    virtual void prepare(const std::vector<FrameKey>& keys) const { (void)keys; }
};

// Draws a scene: composites, final frames and text layers, with the scene, filter and text
// caches that make repeated requests cheap. It reads the model and the drawings only, so a
// renderer of its own can draw a copy of a scene elsewhere (an exporter, a thumbnailer). Its
// caches follow the scene's change notices through on_change().
class SceneRenderer {
public:
    SceneRenderer(const SceneModel& model, const DrawingSource& drawings);
    SceneRenderer(const SceneRenderer&) = delete;
    SceneRenderer& operator=(const SceneRenderer&) = delete;

    // The visible layers of `frame` stacked into a transparent image covering `source_rect`
    // (default the canvas) at `scale`; null when the rectangle misses the canvas. The result may
    // be the scene cache's own entry: callers that paint on it take a copy.
    QImage composite(int frame, double scale = 1.0, const std::optional<QRect>& source_rect = std::nullopt,
                     const QString& reference_mode = QStringLiteral("all"), bool include_text = true,
                     const std::optional<QStringList>& bypass_filter_layer_ids = std::nullopt);
    // The layers of `frame` around `layer_id` as the full-size composite blends them, for a view
    // that recomposites only that layer's changes: blending `below`, then the layer, then `above`
    // gives the composite's own pixels. `layer` holds only how the layer is blended (its image is
    // left null: the caller blends the drawing it paints), and is absent when the layer adds
    // nothing to the frame. Nothing when the composite does not blend every layer in its one
    // pass over the canvas (a layer moved or filtered on the way, a mode of the painter's own).
    struct StackSplit {
        std::vector<BlendInput> below;
        std::optional<BlendInput> layer;
        std::vector<BlendInput> above;
    };
    std::optional<StackSplit> split_stack(int frame, const QString& layer_id,
                                          const std::optional<QStringList>& bypass_filter_layer_ids = std::nullopt);
    // The composite on the background and under the camera.
    QImage frame_image(int frame, double scale = 1.0, bool force_background = false,
                       const QString& reference_mode = QStringLiteral("all"), bool include_text = true);
    QImage export_frame_image(int frame, bool force_background = true);

    struct TextLine {
        QString text;
        QPointF baseline; // in the box's own coordinates, before rotation and scale
    };
    // The lines of a text layer that are drawn and where; shared by rendering and the text tool.
    static std::vector<TextLine> text_layer_lines(const TextData& data);
    QImage render_text_layer(const Layer& layer, double scale = 1.0);
    // The part `area` of render_text_layer at full size, drawn afresh and kept nowhere.
    QImage render_text_area(const Layer& layer, const QRect& area) const;
    // The pixels render_text_layer draws at full size, drawn over the part of the canvas the text
    // can reach where that is known, else over the whole canvas: `image` covers `area` and holds
    // every pixel of `bounds`, the bounds of the drawn pixels (empty when none are drawn).
    struct TextPixels {
        QRect area;
        QImage image;
        QRect bounds;
    };
    TextPixels text_layer_pixels(const Layer& layer);
    // The bounds of the canvas pixels in which two drawings of a text layer differ.
    static QRect text_pixels_changed(const TextPixels& before, const TextPixels& after);
    QImage filtered_image(const QImage& image, const Layer& layer, int source_frame);

    // The caches' response to a change of the scene.
    void on_change(const ProjectChange& change);
    // Sets the cache bounds for the model's current memory level, trimming the caches.
    void apply_cache_bounds();
    void drop_filter_entries(const QString& layer_id); // every layer's for an empty id
    // Keeps only the `count` most recently used filter entries.
    void keep_recent_filters(std::size_t count);
    void clear_caches();

    const BoundedCache<QString, QImage>& scene_cache() const { return _scene_cache; }
    const BoundedCache<LayerCacheKey, QImage>& filter_cache() const { return _filter_cache; }
    const BoundedCache<LayerCacheKey, QImage>& text_cache() const { return _text_cache; }
    // For tests that fill the caches directly.
    BoundedCache<QString, QImage>& scene_cache() { return _scene_cache; }
    BoundedCache<LayerCacheKey, QImage>& filter_cache() { return _filter_cache; }
    BoundedCache<LayerCacheKey, QImage>& text_cache() { return _text_cache; }

private:
    struct LayerPlan;
    struct LayerInput;
    // The layers a composite of `frame` draws, bottom first, each with what its look depends on
    // added to `signature` when one is given.
    std::vector<LayerPlan> plan_layers(int frame, const QString& mode, bool include_text,
                                       const std::unordered_set<QString>& bypass, QStringList* signature) const;
    static bool filter_required(const LayerPlan& entry);
    double planned_opacity(const LayerPlan& entry) const;
    // Nothing when the layer draws nothing.
    // A text layer drawn unmoved at full size is drawn over `area` of the canvas alone when one is
    // given.
    std::optional<LayerInput> layer_input(const LayerPlan& entry, double scale,
                                          const std::optional<QRect>& area = std::nullopt);
    void drop_layer_entries(const QString& layer_id);
    // Where a text layer can draw on the canvas at full size; empty when it draws nothing, nothing
    // when that is not known.
    static std::optional<QRect> text_reach(const TextData& data);
    LayerCacheKey text_pixels_key(const Layer& layer) const;

    const SceneModel& _model;
    const DrawingSource& _drawings;
    BoundedCache<LayerCacheKey, QImage> _filter_cache;
    BoundedCache<QString, QImage> _scene_cache;
    BoundedCache<LayerCacheKey, QImage> _text_cache;
    // The drawings of the last text layers asked for, newest first: each keystroke asks for the
    // layer's pixels before and after, and its patch is taken from the one after.
    static constexpr std::size_t TEXT_PIXELS_KEPT = 2;
    std::vector<std::pair<LayerCacheKey, TextPixels>> _text_pixels;
    QImage _noise_tile;
};

} // namespace morvane
